#pragma once

// The editor's own controls: the corner handle that ignores double-clicks, the text toggle whose
// text darkens under the pointer, and the plot that draws a full grid under its curves.

#include "IControls.h"

// The editor's corner resizer. A double-click does nothing (the base would restore the size and
// scale the editor was built with).
class ICornerResizerControlNoDblClick : public iplug::igraphics::ICornerResizerControl {
  public:
    using ICornerResizerControl::ICornerResizerControl;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
};

// A text toggle drawn in mMouseOverColor while the pointer is over it, else in the colour of the
// text style it was given.
class ITextToggleControlMouseOver : public iplug::igraphics::ITextToggleControl {
  public:
    ITextToggleControlMouseOver(const iplug::igraphics::IRECT& bounds, int paramIdx, const char* offText,
                                const char* onText, const iplug::igraphics::IText& text,
                                const iplug::igraphics::IColor& bgColor,
                                const iplug::igraphics::IColor& mouseOverColor);
    void Draw(iplug::igraphics::IGraphics& g) override;

  private:
    iplug::igraphics::IColor mNormalColor;
    iplug::igraphics::IColor mMouseOverColor;
};

// A plot whose grid of mCols by mRows cells and whose curves fill the whole widget area, on a plain
// fill of the style's background colour.
class IVPlotControlGrid : public iplug::igraphics::IVPlotControl {
  public:
    static constexpr float kCurveThickness = 2.f;

    IVPlotControlGrid(const iplug::igraphics::IRECT& bounds, const std::initializer_list<Plot>& funcs,
                      int numPoints, const char* label, const iplug::igraphics::IVStyle& style, float min,
                      float max, bool useLayer, int cols, int rows);
    void Draw(iplug::igraphics::IGraphics& g) override;

    int GetCols() const { return mCols; }
    int GetRows() const { return mRows; }
    // The normalised heights of the curve drawn last (0 at the bottom edge, 1 at the top).
    const std::vector<float>& GetPoints() const { return mPoints; }

  private:
    void DrawGridAndPlots(iplug::igraphics::IGraphics& g, float cellWidth, float cellHeight);
};
