/*
 * Implements the editor's three custom controls. The corner resizer swallows double-clicks. The
 * text toggle recolours its text on every draw from the framework's mouse-over flag. The plot
 * control draws its own fill, label, full grid, curves and frame in place of the base plot's
 * drawing.
 */
#include "EditorControls.h"

using namespace iplug::igraphics;

// The empty body keeps the base class's double-click handling from running.
void ICornerResizerControlNoDblClick::OnMouseDblClick(float, float, const IMouseMod&) {}

ITextToggleControlMouseOver::ITextToggleControlMouseOver(const IRECT& bounds, int paramIdx,
                                                         const char* offText, const char* onText,
                                                         const IText& text, const IColor& bgColor,
                                                         const IColor& mouseOverColor)
    : ITextToggleControl(bounds, paramIdx, offText, onText, text, bgColor), mNormalColor(text.mFGColor),
      mMouseOverColor(mouseOverColor) {}

void ITextToggleControlMouseOver::Draw(IGraphics& g) {
    // This relies on mouse-over tracking, which the editor's layout function enables on the
    // context.
    mText.mFGColor = mMouseIsOver ? mMouseOverColor : mNormalColor;
    // Draws through ITextControl::Draw with the recoloured text.
    ITextControl::Draw(g);
}

IVPlotControlGrid::IVPlotControlGrid(const IRECT& bounds, const std::initializer_list<Plot>& funcs,
                                     int numPoints, const char* label, const IVStyle& style, float min,
                                     float max, bool useLayer, int cols, int rows)
    : IVPlotControl(bounds, funcs, numPoints, label, style, min, max, useLayer) {
    mCols = cols;
    mRows = rows;
}

void IVPlotControlGrid::Draw(IGraphics& g) {
    g.FillRect(GetColor(kBG), mRECT, &mBlend);
    // MakeRects sets the label and widget areas that the steps below read.
    MakeRects(g, mRECT);
    if (mLabelBounds.H() > 0.f && mStyle.showLabel) {
        DrawLabel(g);
    }
    // If the widget area is 231.25 px wide, 7 columns give cells of about 33.04 px.
    const float cellWidth = mWidgetBounds.W() / static_cast<float>(mCols);
    const float cellHeight = mWidgetBounds.H() / static_cast<float>(mRows);
    // The graphics context keeps no cached layers, so a layered plot is drawn directly as well.
    DrawGridAndPlots(g, cellWidth, cellHeight);
}

void IVPlotControlGrid::DrawGridAndPlots(IGraphics& g, float cellWidth, float cellHeight) {
    // The grid uses the style's shadow colour, a translucent black in the editor's style.
    g.DrawGrid(GetColor(kSH), mWidgetBounds, cellWidth, cellHeight, &mBlend, 1.f);
    const int n = static_cast<int>(mPoints.size());
    const double range = static_cast<double>(mMax - mMin);
    if (n >= 2) { // a curve needs two points
        for (const Plot& plot : mPlots) {
            for (int i = 0; i < n; ++i) {
                // u runs evenly from 0 to 1 across the points; with 70 points, point 35 gets 35/69
                // ≈ 0.507.
                const auto u = static_cast<double>(static_cast<float>(i) / static_cast<float>(n - 1));
                const double y = plot.func(u);
                // Maps y from mMin..mMax onto 0..1; with the editor's range of −1 to 1, y = 0
                // becomes 0.5.
                mPoints[static_cast<size_t>(i)] = static_cast<float>((y - static_cast<double>(mMin)) / range);
            }
            // With no x array, the points are spread evenly across the widget width.
            g.DrawData(plot.color, mWidgetBounds, mPoints.data(), n, nullptr, &mBlend, kCurveThickness);
        }
    }
    // The frame is drawn last so it lies over the curves.
    if (mStyle.drawFrame) {
        g.DrawRect(GetColor(kFR), mWidgetBounds, &mBlend, mStyle.frameThickness);
    }
}
