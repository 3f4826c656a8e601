#pragma once

// Places the editor's controls on a grid derived from one cell width. Lives for one run of the
// layout function; its destructor frames each parameter group around the controls of that group.

#include "EditorGrid.h"
#include "IControls.h"
#include "ParameterDescriptor.h"
#include "ScaleMarks.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class Quorvaltimen;
class IVPlotControlGrid;

class Layout {
  public:
    Layout(Quorvaltimen* plug, iplug::igraphics::IGraphics* graphics, const ParameterDescriptor* descriptors,
           int descriptorCount, float cellWidth);
    ~Layout();
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    // The distinct group names of the rows, in the order they first appear; compared exactly.
    static std::vector<std::string> collectGroups(const ParameterDescriptor* descriptors,
                                                  int descriptorCount);

    // A knob cell at (x, y): the cell's panel, the parameter's name, its value caption and the knob.
    void attachKnob(int paramIdx, float x, float y);
    // A toggle cell at (x, y): the cell's panel, the parameter's name and a text toggle in the knob box.
    void attachToggle(int paramIdx, float x, float y);
    // The gain meters with their scale, frame and title; outside every group.
    void attachMeter(const char* label, int divisions, float x, float y, float minDb, float maxDb);
    // The transfer-function plot with its title and numbers; the controls of the linked parameters
    // mark it for redrawing at every display tick. Outside every group.
    void attachPlot(float x, float y, const char* label, std::function<double(double)> plotFunc,
                    int numPoints, std::initializer_list<int> linkedParams, int xMin, int xMax, int yMin,
                    int yMax, int cols, int rows);

  private:
    Layout(Quorvaltimen* plug, iplug::igraphics::IGraphics* graphics, const ParameterDescriptor* descriptors,
           int descriptorCount, const GridMetrics& grid);

    iplug::igraphics::IRECT cellRect(float x, float y) const;
    iplug::igraphics::IRECT nameRect(float x, float y) const;
    iplug::igraphics::IRECT knobRect(float x, float y) const;
    iplug::igraphics::IRECT valueRect(float x, float y) const;
    // The meter area or the plot square: one label band in, half a spacing unit down, the given
    // width wide and the tall size high.
    iplug::igraphics::IRECT tallBlockRect(float x, float y, float width) const;
    // The cell's transparent panel (it makes the whole cell part of its group's frame) and the name.
    void attachCellBase(const iplug::IParam& param, float x, float y);
    // The title below a tall block: the block extended downwards to end 28 px below it.
    void attachTitle(const char* label, const iplug::igraphics::IRECT& block);
    // Scale numbers on the background colour, each box fitted to its text.
    void attachNumbers(const std::vector<ScaleNumber>& numbers, const iplug::igraphics::IText& text);
    void installRedrawHook(iplug::igraphics::IControl& control) const;

    Quorvaltimen* mPlug;
    iplug::igraphics::IGraphics* mGraphics;
    float mX;
    float mY;
    iplug::igraphics::ISVG mKnobSVG;
    std::vector<std::string> mGroups;
    float mCellWidth;   // CW
    float mLabelHeight; // LH = 0.15 CW
    float mCellHeight;  // CH = CW + LH
    float mKnobSize;    // K = CW - 2 LH
    float mTallSize;    // K2 = 2 CH - 3 LH
    iplug::igraphics::IText mToggleText;
    IVPlotControlGrid* mPlot;
};
