#pragma once

// Where tests aim at the editor, in logical pixels, from the editor's own grid.

#include "EditorGrid.h"

// A rectangle of the grid: left, top, right, bottom.
struct GridRect {
    float left;
    float top;
    float right;
    float bottom;
};

// A parameter's cell: a cell width across and a cell height down from its place.
constexpr GridRect cellRect(int paramIdx) {
    const GridPlace cell = cellPlace(paramIdx);
    return {cell.x, cell.y, cell.x + kEditorGrid.cellWidth, cell.y + kEditorGrid.cellHeight};
}

// A cell's knob box, where its knob or its toggle lies: a label band in from the cell's left and top,
// the knob size a side.
constexpr GridRect knobBox(int paramIdx) {
    const GridRect cell = cellRect(paramIdx);
    const float left = cell.left + kEditorGrid.labelHeight;
    const float top = cell.top + kEditorGrid.labelHeight;
    return {left, top, left + kEditorGrid.knobSize, top + kEditorGrid.knobSize};
}

// The centre of a parameter cell's knob box: a press there takes its knob or its toggle.
constexpr GridPlace knobCentre(int paramIdx) {
    const GridRect box = knobBox(paramIdx);
    return {(box.left + box.right) / 2.f, (box.top + box.bottom) / 2.f};
}

// The meter area and the plot's square: a label band in from the block's place, half a gap down, the
// given width wide and the tall size high.
constexpr GridRect tallBlock(GridPlace place, float width) {
    const float left = place.x + kEditorGrid.labelHeight;
    const float top = place.y + kEditorSpacing / 2.f;
    return {left, top, left + width, top + kEditorGrid.tallSize};
}
inline constexpr GridRect kMeterArea = tallBlock(kMeterPlace, kEditorGrid.knobSize);
inline constexpr GridRect kPlotSquare = tallBlock(kPlotPlace, kEditorGrid.tallSize);
