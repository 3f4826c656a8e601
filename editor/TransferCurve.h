#pragma once

// The transfer curve that the editor plots: output level against input level through the
// processor's own static gain curve, with the curve values the processor used last.

#include "main__Processor.h"

#include <functional>

class Quorvaltimen;

// One axis of the plot, in whole decibels.
struct PlotAxis {
    int minDb;
    int maxDb;
    constexpr double spanDb() const { return maxDb - minDb; }
};

// Input levels run across the plot (u = 0 to 1), output levels up it (heights -1 to +1).
inline constexpr PlotAxis kPlotInputAxis{-70, 0};
inline constexpr PlotAxis kPlotOutputAxis{-60, 10};
// What an output at or below 1e-5 plots at, before scaling: far below the plot.
inline constexpr double kCurveSilenceDb = -110.0;

// The plot height for u in [0, 1]: the left gain of the static curve for the input level at u
// (with the right level 0), applied to that level, placed on the output axis.
double transferCurveHeight(double u, const CurveParameters& curve);

// The chosen rate variant's latest curve values, each read with one relaxed atomic load, after
// one relaxed load of the variant choice. Never blocks the audio thread.
CurveParameters loadChosenCurveValues(const main__Processor& processor);

// The curve the processor's smoothers settle on for the plug-in's current parameter values.
CurveParameters settledCurveValues(const Quorvaltimen& plug);

// What the plot draws: the processor's latest curve values; until the processor has published any
// (before its first frame they all read 0), the curve it will settle on.
CurveParameters plottedCurveValues(const Quorvaltimen& plug);

// The plot function: reads the plug-in's processor at every call.
std::function<double(double)> MakeTransferCurveFunction(const Quorvaltimen* plug);
