#include "ScaleMarks.h"

using iplug::igraphics::IRECT;

namespace {

float half(int i) {
    return static_cast<float>(i) + 0.5f;
}

} // namespace

std::vector<IRECT> meterTickLines(const IRECT& area, int divisions, float minDb, float maxDb) {
    const float range = maxDb - minDb;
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
    const float step = (maxDb - minDb) / static_cast<float>(divisions);
    const auto wholeStep = static_cast<int>(step);
    const auto bottom = static_cast<int>(minDb);
    const float divisionHeight = area.H() / static_cast<float>(divisions);
    std::vector<ScaleNumber> numbers;
    if (wholeStep < 1) {
        return numbers;
    }
    int i = 0;
    for (auto v = static_cast<int>(maxDb - step); v > bottom; v -= wholeStep, ++i) {
        numbers.push_back({v, IRECT(area.L, area.T + divisionHeight * half(i), area.R,
                                    area.T + divisionHeight * half(i + 1))});
    }
    return numbers;
}

std::vector<ScaleNumber> plotOutputNumbers(const IRECT& square, int yMin, int yMax, int cols, int rows) {
    const float colWidth = square.W() / static_cast<float>(cols);
    const float rowHeight = square.H() / static_cast<float>(rows);
    const float step = static_cast<float>(yMax - yMin) / static_cast<float>(rows);
    const auto wholeStep = static_cast<int>(step);
    std::vector<ScaleNumber> numbers;
    if (wholeStep < 1) {
        return numbers;
    }
    int i = 0;
    for (auto v = static_cast<int>(static_cast<float>(yMax) - step); v > yMin; v -= wholeStep, ++i) {
        numbers.push_back({v, IRECT(square.L, square.T + rowHeight * half(i), square.L + colWidth,
                                    square.T + rowHeight * half(i + 1))});
    }
    return numbers;
}

std::vector<ScaleNumber> plotInputNumbers(const IRECT& square, int xMin, int xMax, int cols, int rows) {
    const float colWidth = square.W() / static_cast<float>(cols);
    const float rowHeight = square.H() / static_cast<float>(rows);
    const float step = static_cast<float>(xMax - xMin) / static_cast<float>(cols);
    const auto wholeStep = static_cast<int>(step);
    std::vector<ScaleNumber> numbers;
    if (wholeStep < 1) {
        return numbers;
    }
    int c = cols - 2;
    for (auto v = static_cast<int>(static_cast<float>(xMax) - step); v > xMin; v -= wholeStep, --c) {
        numbers.push_back({v, IRECT(square.L + half(c) * colWidth, square.T,
                                    square.L + half(c + 1) * colWidth, square.T + rowHeight)});
    }
    return numbers;
}
