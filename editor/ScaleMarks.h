#pragma once

// Where the decibel scales of the meter block and the plot put their lines and numbers. Levels are
// whole decibels; positions are logical pixels. A step below 1 dB gives no marks.

#include "IGraphicsStructs.h"

#include <string>
#include <vector>

struct ScaleNumber {
    int levelDb;
    iplug::igraphics::IRECT bounds; // centred on the number's line
    std::string text() const { return std::to_string(levelDb); }
};

// The meter's scale lines across the area, one for each whole step below the top: rectangles from
// the area's top to each line (a frame drawn around each one draws the line as its bottom edge).
std::vector<iplug::igraphics::IRECT> meterTickLines(const iplug::igraphics::IRECT& area, int divisions,
                                                    float minDb, float maxDb);

// The meter's numbers, from one step below the top downwards while above the bottom; each box is
// one division high, centred on its line and spanning the area's width.
std::vector<ScaleNumber> meterScaleNumbers(const iplug::igraphics::IRECT& area, int divisions, float minDb,
                                           float maxDb);

// The plot's output levels, one per inner horizontal grid line from the top down, each in a box of
// one cell centred on its line and on the middle of the first column.
std::vector<ScaleNumber> plotOutputNumbers(const iplug::igraphics::IRECT& square, int yMin, int yMax,
                                           int cols, int rows);

// The plot's input levels, one per inner vertical grid line from the right to the left, each in a
// box of one cell centred on its line and on the middle of the first row.
std::vector<ScaleNumber> plotInputNumbers(const iplug::igraphics::IRECT& square, int xMin, int xMax, int cols,
                                          int rows);
