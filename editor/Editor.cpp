/*
 * Builds the editor through two closures that the plug-in hands to its editor delegate. The
 * graphics maker creates a macOS context at the grid's size, and the layout function fills that
 * context with background, resizer, font, one cell per parameter, the gain meter and the
 * transfer-function plot. The group frames come last, from the Layout object's destructor when
 * layOutEditor returns.
 */
#include "Editor.h"

#include "EditorConstants.h"
#include "EditorControls.h"
#include "Layout.h"
#include "Quorvaltimen.h"
#include "TransferCurve.h"

using namespace iplug::igraphics;

namespace {

// Every parameter has a cell on the grid's two rows.
static_assert(kParameterCount <= 2 * kCellColumnCount);

// The Layout is a local that lives until this function ends, so its destructor adds the group
// frames only after every cell, the meter and the plot are attached.
void layOutEditor(Quorvaltimen* plug, IGraphics* g) {
    const auto W = static_cast<float>(g->Width());
    const auto H = static_cast<float>(g->Height());

    g->EnableMouseOver(true);
    g->EnableMultiTouch(g->PlatformSupportsMultiTouch());
    g->AttachPanelBackground(kBackgroundColor);
    // The resizer spans the whole editor on a nearly transparent fill, and Scale mode makes a drag
    // rescale the drawing rather than reflow the controls.
    g->AttachCornerResizer(new ICornerResizerControlNoDblClick(IRECT(0.f, 0.f, W, H), kCornerResizerSize,
                                                               IColor(10, 0, 0, 0), kForegroundColor,
                                                               kForegroundColor),
                           EUIResizerMode::Scale, false);
    g->LoadFont(kEditorFontID, "Roboto-Regular.ttf");

    // All the cell metrics come from the 125 px cell width: label band 18.75, cell height 143.75,
    // knob box 87.5 and tall size 231.25.
    Layout layout(plug, g, parameterDescriptors.data(), kParameterCount, kEditorGrid.cellWidth);
    for (int i = 0; i < kParameterCount; ++i) {
        // Parameter i goes to column i % 6 of row i / 6, so index 7 lands in the second column of
        // the second row.
        const GridPlace cell = cellPlace(i);
        // A nonzero boolean flag in the descriptor picks a text toggle instead of a knob.
        if (parameterDescriptors[static_cast<size_t>(i)].boolean != 0) {
            layout.attachToggle(i, cell.x, cell.y);
        } else {
            layout.attachKnob(i, cell.x, cell.y);
        }
    }

    // The meters and their scale span −27 to +6 dB.
    layout.attachMeter("Gain", 11, kMeterPlace.x, kMeterPlace.y, -27.f, 6.f);
    // The plot is sampled at 70 points and drawn on a 7 by 7 grid. The listed parameters' controls
    // keep it redrawn, so they must already be attached, as the loop above ensures.
    layout.attachPlot(kPlotPlace.x, kPlotPlace.y, "Transfer Function", MakeTransferCurveFunction(plug), 70,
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
