#pragma once

// Curve values for the editor's tests, the same on both channels as the processor publishes them.

#include "main__Processor.h"

inline CurveParameters curveOf(double thresholdDb, double postRatio, double preRatio, double softnessDb,
                               double colorDb) {
    return {{thresholdDb, thresholdDb},
            {postRatio, postRatio},
            {preRatio, preRatio},
            {softnessDb, softnessDb},
            {colorDb, colorDb}};
}

// The ten values in the order they are published, for comparing and printing.
inline CurveValueSlots slotsOf(const CurveParameters& curve) {
    return std::bit_cast<CurveValueSlots>(curve);
}
