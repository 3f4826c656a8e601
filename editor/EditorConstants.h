#pragma once

// The editor's colours, text styles and vector style. Each derived constant is defined after the
// one it is made from: inline variables of one header are initialised in the order written.

#include "EditorGrid.h"
#include "IGraphicsStructs.h"

inline constexpr const char* kEditorFontID = "Roboto-Regular";

inline constexpr iplug::igraphics::IColor kBackgroundColor(255, 255, 164, 0); // opaque orange
inline constexpr iplug::igraphics::IColor kForegroundColor(255, 0, 0, 0);     // opaque black
inline constexpr iplug::igraphics::IColor kMouseOverColor = kForegroundColor.WithOpacity(0.5f); // alpha 127

// The group frames' labels, as large as the spacing unit.
inline const iplug::igraphics::IText kGroupText(kEditorSpacing, iplug::igraphics::COLOR_BLACK, kEditorFontID,
                                                iplug::igraphics::EAlign::Center,
                                                iplug::igraphics::EVAlign::Middle);
inline const iplug::igraphics::IText kAxisText(14.f, kForegroundColor, kEditorFontID,
                                               iplug::igraphics::EAlign::Center,
                                               iplug::igraphics::EVAlign::Middle);
// Parameter names and block titles.
inline const iplug::igraphics::IText kTitleText =
    kGroupText.WithSize(20.f).WithVAlign(iplug::igraphics::EVAlign::Bottom);

inline const iplug::igraphics::IVStyle kEditorStyle = [] {
    using namespace iplug::igraphics;
    IVStyle style;
    style.hideCursor = true;
    style.showLabel = true;
    style.showValue = true;
    style.drawFrame = true;
    style.drawShadows = false;
    style.emboss = false;
    style.roundness = 0.f;
    style.frameThickness = 1.f;
    style.shadowOffset = 3.f;
    style.widgetFrac = 1.f;
    style.angle = 0.f;
    style.colorSpec.mColors[kBG] = COLOR_TRANSPARENT;
    style.colorSpec.mColors[kFG] = kForegroundColor;
    style.colorSpec.mColors[kPR] = COLOR_TRANSPARENT;
    style.colorSpec.mColors[kFR] = kForegroundColor;
    style.colorSpec.mColors[kHL] = COLOR_TRANSPARENT;
    style.colorSpec.mColors[kSH] = IColor(60, 0, 0, 0);
    style.colorSpec.mColors[kX1] = COLOR_TRANSPARENT;
    style.colorSpec.mColors[kX2] = COLOR_TRANSPARENT;
    style.colorSpec.mColors[kX3] = COLOR_TRANSPARENT;
    style.labelText = DEFAULT_LABEL_TEXT;
    style.valueText = DEFAULT_VALUE_TEXT;
    return style;
}();
