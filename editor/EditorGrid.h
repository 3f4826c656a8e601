#pragma once

// The editor's grid in logical pixels: the metrics of its cells, the places of the parameter cells,
// the meter block and the plot, and the editor's size, all from one cell width and the spacing
// unit. Plain numbers, so that tests driving the editor through a host can aim at its controls.

// The spacing unit G: the gap around the blocks, and the size of the group frames' labels.
inline constexpr float kEditorSpacing = 19.f;

// The metrics of a grid of cells one width wide.
struct GridMetrics {
    float cellWidth;   // CW
    float labelHeight; // LH = 0.15 CW: a label band
    float cellHeight;  // CH = CW + LH
    float knobSize;    // K = CW − 2 LH: the side of a cell's knob box
    float tallSize;    // K2 = 2 CH − 3 LH: the height of the meter block and the side of the plot
};

constexpr GridMetrics gridMetrics(float cellWidth) {
    const float labelHeight = 0.15f * cellWidth;
    const float cellHeight = cellWidth + labelHeight;
    return {cellWidth, labelHeight, cellHeight, cellWidth - 2.f * labelHeight,
            2.f * cellHeight - 3.f * labelHeight};
}

inline constexpr GridMetrics kEditorGrid = gridMetrics(125.f);

// The top-left corner of a block or cell.
struct GridPlace {
    float x;
    float y;
};

namespace editor_grid {
inline constexpr float CW = kEditorGrid.cellWidth;
inline constexpr float CH = kEditorGrid.cellHeight;
inline constexpr float G = kEditorSpacing;
} // namespace editor_grid

// Across the editor, each after a gap of G: the plot (two cell widths), the meter block (one), the
// cell columns 1 to 3, columns 4 and 5, and column 6; then a last gap.
inline constexpr GridPlace kPlotPlace{editor_grid::G, editor_grid::G / 2.f};
inline constexpr GridPlace kMeterPlace{2.f * editor_grid::CW + 2.f * editor_grid::G, editor_grid::G / 2.f};
inline constexpr int kCellColumnCount = 6;
inline constexpr float kCellColumns[kCellColumnCount] = {
    3.f * editor_grid::CW + 3.f * editor_grid::G, 4.f * editor_grid::CW + 3.f * editor_grid::G,
    5.f * editor_grid::CW + 3.f * editor_grid::G, 6.f * editor_grid::CW + 4.f * editor_grid::G,
    7.f * editor_grid::CW + 4.f * editor_grid::G, 8.f * editor_grid::CW + 5.f * editor_grid::G};
// Two rows of cells, half a gap from the top.
inline constexpr float kCellRows[2] = {editor_grid::G / 2.f, editor_grid::CH + editor_grid::G / 2.f};

// The cell of a parameter: six to a row, in index order.
constexpr GridPlace cellPlace(int paramIdx) {
    return {kCellColumns[paramIdx % kCellColumnCount], kCellRows[paramIdx / kCellColumnCount]};
}

// The editor's size: the last column and a gap across; the two rows with half a gap above and
// below, rounded up to a whole pixel.
inline constexpr int kEditorWidth =
    static_cast<int>(kCellColumns[kCellColumnCount - 1] + editor_grid::CW + editor_grid::G);
inline constexpr int kEditorHeight = [] {
    const float bottom = kCellRows[1] + editor_grid::CH + editor_grid::G / 2.f;
    const auto whole = static_cast<int>(bottom);
    return bottom > static_cast<float>(whole) ? whole + 1 : whole;
}();

// The side of the corner handle at the editor's bottom-right corner, in screen pixels at every scale.
inline constexpr float kCornerResizerSize = 20.f;
