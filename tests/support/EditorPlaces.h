#pragma once

// Where tests aim at the editor, in logical pixels, from the editor's own grid.

#include "EditorGrid.h"

// The centre of a parameter cell's knob box: a press there takes its knob or its toggle.
constexpr GridPlace knobCentre(int paramIdx) {
    const GridPlace cell = cellPlace(paramIdx);
    const float half = kEditorGrid.labelHeight + kEditorGrid.knobSize / 2.f;
    return {cell.x + half, cell.y + half};
}

// The plot's square: a label band in from the plot's place, half a gap down, the tall size a side.
struct PlotSquare {
    float left;
    float top;
    float right;
    float bottom;
};
inline constexpr PlotSquare kPlotSquare{kPlotPlace.x + kEditorGrid.labelHeight,
                                        kPlotPlace.y + kEditorSpacing / 2.f,
                                        kPlotPlace.x + kEditorGrid.labelHeight + kEditorGrid.tallSize,
                                        kPlotPlace.y + kEditorSpacing / 2.f + kEditorGrid.tallSize};
