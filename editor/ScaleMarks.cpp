/*
 * Places the decibel scale marks of the meter and the plot as rectangles in logical pixels.
 * levelsBelow yields the whole levels, from one step under the top down to just above the bottom.
 * The three number functions pair each level with a box one cell across whose edges sit half a
 * cell either side of a grid line. meterTickLines works on its own, straight from the range and
 * the division count.
 */
#include "ScaleMarks.h"

using iplug::igraphics::IRECT;

namespace {

float half(int i) {
    return static_cast<float>(i) + 0.5f;
}

// The whole levels of a scale's numbers: from top - step (in float, truncated) downwards by the step
// truncated, while above bottom. None for a step below 1 dB.
std::vector<int> levelsBelow(float top, float step, int bottom) {
    // A fractional step is truncated for the stride but not for the start. For example, top 0 and
    // step 7.5 start at int(-7.5) = -7 and then go -14, -21 and so on.
    const auto wholeStep = static_cast<int>(step);
    std::vector<int> levels;
    if (wholeStep < 1) {
        return levels;
    }
    // With top 0, step 10 and bottom -60 this gives -10, -20, -30, -40 and -50. -60 is left out
    // because the test is strictly above the bottom.
    for (auto v = static_cast<int>(top - step); v > bottom; v -= wholeStep) {
        levels.push_back(v);
    }
    return levels;
}

} // namespace

std::vector<IRECT> meterTickLines(const IRECT& area, int divisions, float minDb, float maxDb) {
    const float range = maxDb - minDb;
    // Lines are placed at whole-dB offsets from the top. For example, range 60 and 6 divisions
    // give a step of 10, so k runs 10, 20, 30, 40, 50: five rectangles whose bottoms lie at H·k/60
    // below the top.
    const auto wholeStep = static_cast<int>(range / static_cast<float>(divisions));
    const auto wholeRange = static_cast<int>(range);
    std::vector<IRECT> lines;
    if (wholeStep < 1) {
        return lines;
    }
    for (int k = wholeStep; k < wholeRange; k += wholeStep) {
        lines.emplace_back(area.L, area.T, area.R, area.T + area.H() * static_cast<float>(k) / range);
    }
    return lines;
}

std::vector<ScaleNumber> meterScaleNumbers(const IRECT& area, int divisions, float minDb, float maxDb) {
    const float divisionHeight = area.H() / static_cast<float>(divisions);
    std::vector<ScaleNumber> numbers;
    int i = 0;
    for (const int v :
         levelsBelow(maxDb, (maxDb - minDb) / static_cast<float>(divisions), static_cast<int>(minDb))) {
        // half(i) and half(i + 1) centre the i-th box on the line one division lower. Box 0 is
        // centred at T + 1·divisionHeight, the line of the first level.
        numbers.push_back({v, IRECT(area.L, area.T + divisionHeight * half(i), area.R,
                                    area.T + divisionHeight * half(i + 1))});
        ++i;
    }
    return numbers;
}

std::vector<ScaleNumber> plotOutputNumbers(const IRECT& square, int yMin, int yMax, int cols, int rows) {
    const float colWidth = square.W() / static_cast<float>(cols);
    const float rowHeight = square.H() / static_cast<float>(rows);
    const float step = static_cast<float>(yMax - yMin) / static_cast<float>(rows);
    std::vector<ScaleNumber> numbers;
    int i = 0;
    for (const int v : levelsBelow(static_cast<float>(yMax), step, yMin)) {
        numbers.push_back({v, IRECT(square.L, square.T + rowHeight * half(i), square.L + colWidth,
                                    square.T + rowHeight * half(i + 1))});
        ++i;
    }
    return numbers;
}

std::vector<ScaleNumber> plotInputNumbers(const IRECT& square, int xMin, int xMax, int cols, int rows) {
    const float colWidth = square.W() / static_cast<float>(cols);
    const float rowHeight = square.H() / static_cast<float>(rows);
    const float step = static_cast<float>(xMax - xMin) / static_cast<float>(cols);
    std::vector<ScaleNumber> numbers;
    // The first and highest level goes in the box centred on vertical line cols - 1, the rightmost
    // inner line. For example, with 7 columns over -70 to 0 dB, the levels -10 to -60 take c = 5
    // down to 0.
    int c = cols - 2;
    for (const int v : levelsBelow(static_cast<float>(xMax), step, xMin)) {
        numbers.push_back({v, IRECT(square.L + half(c) * colWidth, square.T,
                                    square.L + half(c + 1) * colWidth, square.T + rowHeight)});
        --c;
    }
    return numbers;
}
