#pragma once

// The transfer curve that the editor plots: output level against input level through the
// processor's own static gain curve, with the curve values the processor used last.

#include "main__Processor.h"

#include <array>
#include <functional>

class Quorvaltimen;

using CurveValues = std::array<double, kCurveValueCount>;

// Both axes span 70 dB: input -70 to 0 dB (u = 0 to 1), output -60 to +10 dB.
inline constexpr double kCurveSpanDb = 70.0;
// Output levels map to plot heights -1 (at -60 dB) to +1 (at +10 dB).
inline constexpr double kCurveOutputOffsetDb = 10.0;
// What an output at or below 1e-5 plots at, before scaling: far below the plot.
inline constexpr double kCurveSilenceDb = -110.0;

// The plot height for u in [0, 1]: the left gain of the static curve for the input level
// 70 u - 70 dB (with the right level 0), applied to that level, in dB, minus 10 dB, scaled so that
// 70 dB span the height 2 and centred on 0.
double transferCurveHeight(double u, const CurveValues& curve);

// The chosen rate variant's latest curve values, each read with one relaxed atomic load, after
// one relaxed load of the variant choice. Never blocks the audio thread.
CurveValues loadChosenCurveValues(const main__Processor& processor);

// The plot function: reads the plug-in's processor at every call.
std::function<double(double)> MakeTransferCurveFunction(const Quorvaltimen* plug);
