#include "Editor.h"

#include "EditorConstants.h"
#include "EditorControls.h"
#include "Layout.h"
#include "Quorvaltimen.h"
#include "TransferCurve.h"

using namespace iplug::igraphics;

namespace {

struct CellPlace {
    float x;
    float y;
};

void layOutEditor(Quorvaltimen* plug, IGraphics* g) {
    const auto W = static_cast<float>(g->Width());
    const auto H = static_cast<float>(g->Height());

    g->EnableMouseOver(true);
    g->EnableMultiTouch(g->PlatformSupportsMultiTouch());
    g->AttachPanelBackground(kBackgroundColor);
    g->AttachCornerResizer(new ICornerResizerControlNoDblClick(IRECT(0.f, 0.f, W, H), kCornerResizerSize,
                                                               IColor(10, 0, 0, 0), kForegroundColor,
                                                               kForegroundColor),
                           EUIResizerMode::Scale, false);
    g->LoadFont(kEditorFontID, "Roboto-Regular.ttf");

    Layout layout(plug, g, parameterDescriptors.data(), kParameterCount, 125.f);
    const float CW = layout.GetCellWidth();
    const float CH = layout.GetCellHeight();
    const float G = editorSpacing();

    // Two rows of six columns: three columns, a gap, two columns, a gap, one column.
    const float rows[2] = {G / 2.f, CH + G / 2.f};
    const float columns[6] = {3.f * CW + 3.f * G, 4.f * CW + 3.f * G, 5.f * CW + 3.f * G,
                              6.f * CW + 4.f * G, 7.f * CW + 4.f * G, 8.f * CW + 5.f * G};
    for (int i = 0; i < kParameterCount; ++i) {
        const float x = columns[i % 6];
        const float y = rows[i / 6];
        if (parameterDescriptors[static_cast<size_t>(i)].boolean != 0) {
            layout.attachToggle(i, x, y);
        } else {
            layout.attachKnob(i, x, y);
        }
    }

    layout.attachMeter("Gain", 11, 2.f * CW + 2.f * G, G / 2.f, -27.f, 6.f);
    layout.attachPlot(G, G / 2.f, "Transfer Function", MakeTransferCurveFunction(plug), 70,
                      {kThreshold, kPostThreshold, kPreThreshold, kSoftness, kColor}, kPlotInputAxis.minDb,
                      kPlotInputAxis.maxDb, kPlotOutputAxis.minDb, kPlotOutputAxis.maxDb, 7, 7);
}

} // namespace

IGraphicsMac* MakeEditorGraphics(IGEditorDelegate& delegate, int width, int height, int fps, float scale) {
    auto* graphics = new IGraphicsMac(delegate, width, height, fps, scale);
    graphics->SetBundleID(kQuorvaltimenBundleID);
    graphics->SetSharedResourcesSubPath("Quorvaltimen");
    return graphics;
}

std::function<IGraphics*()> MakeGraphicsMaker(Quorvaltimen* plug) {
    return [plug]() { return MakeEditorGraphics(*plug, kEditorWidth, kEditorHeight, kEditorFPS, 1.f); };
}

std::function<void(IGraphics*)> MakeLayoutFunction(Quorvaltimen* plug) {
    return [plug](IGraphics* graphics) { layOutEditor(plug, graphics); };
}
