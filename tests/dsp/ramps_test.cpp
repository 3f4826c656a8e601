// Linear ramps: the parameter smoothers (with the makeup gain) and the dry/wet mix gains. Both take
// a new value at a control tick and ramp to it in equal steps, so one table of cases checks both.

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace dsptest;

namespace {

double decibelsToGain(double db) {
    return std::max(exp10(db * 0.05), 1e-5);
}

// The smoother of a parameter, or the mix, as the tests drive it: values stored or written as the
// initialiser and the apply functions do, and every lane's value on each frame (the smoother's two;
// the mix's dry left, dry right, wet left, wet right).
class Ramp {
  public:
    explicit Ramp(ParameterIndex parameter) : parameter_(parameter) {
        for (int i = 0; i < kSmootherCount; ++i) {
            if (kSmootherRamps[static_cast<size_t>(i)].parameter == parameter) {
                smootherIndex_ = static_cast<SmootherIndex>(i);
            }
        }
    }

    // A value with no change flagged, as the initialiser leaves it.
    void store(float value) { set(value, 0); }
    // A value flagged as changed, as an apply function leaves it.
    void write(float value) { set(value, 1); }

    std::vector<double> step(double rateHz) {
        if (parameter_ == kMix) {
            const MixGains g = processMix(mix_, rateHz);
            return {g.dry.left, g.dry.right, g.wet.left, g.wet.right};
        }
        const StereoPair y = smooth(smoother_, rateHz, smootherIndex_);
        return {y.left, y.right};
    }

    // The lanes' values at rest on `value`.
    std::vector<double> targetsFor(float value) const {
        if (parameter_ == kMix) {
            const double m = static_cast<double>(value) * 0.01;
            return {1.0 - m, 1.0 - m, m, m};
        }
        const double t = parameter_ == kMakeup ? decibelsToGain(value) : value;
        return {t, t};
    }

  private:
    void set(float value, uint8_t changed) {
        if (parameter_ == kMix) {
            mix_.value = value;
            mix_.changed = changed;
        } else {
            smoother_.value = value;
            smoother_.changed = changed;
        }
    }

    ParameterIndex parameter_;
    SmootherIndex smootherIndex_ = kSmootherCount;
    RampedParameterState smoother_{};
    MixState mix_{};
};

struct RampCase {
    const char* name;
    ParameterIndex parameter; // of the smoother, or kMix
    double rateHz;            // of the first frame, which sets the speed and the tick period for good
    bool fromZero;            // value applied before the first frame: the ramp starts at 0
    float from;               // otherwise the value held at rest first
    float to;                 // written after the first frame (or before it, from 0)
    int32_t steps;            // frames from the tick to the target, the tick's own frame included
    int32_t period;           // frames between ticks at the first frame's rate
    double laterRateHz = 0.0; // the rate passed on the frames after the first; 0 for the same
    float passing = NAN;      // written on every frame before the tick but the last, then `to`; NAN for none
};

const RampCase kRampCases[] = {
    {"threshold from 0 at 48k", kThreshold, 48000.0, true, 0, -50.0f, 480, 278},
    {"post ratio from 0 at 48k", kPostThreshold, 48000.0, true, 0, 20.0f, 1920, 278},
    {"pre ratio from 0 at 48k", kPreThreshold, 48000.0, true, 0, 1.0f, 96, 278},
    {"softness from 0 at 48k", kSoftness, 48000.0, true, 0, 0.0f, 1, 278},
    {"color from 0 at 48k", kColor, 48000.0, true, 0, 0.0f, 1, 278},
    {"makeup from 0 at 48k", kMakeup, 48000.0, true, 0, 0.0f, 480, 278},
    {"threshold from 0 at 44.1k", kThreshold, 44100.0, true, 0, -50.0f, 441, 256},
    {"post ratio from 0 at 44.1k", kPostThreshold, 44100.0, true, 0, 20.0f, 1764, 256},
    {"pre ratio from 0 at 44.1k", kPreThreshold, 44100.0, true, 0, 1.0f, 88, 256},
    {"makeup from 0 at 44.1k", kMakeup, 44100.0, true, 0, 0.0f, 441, 256},
    {"threshold -50 to -40 at 48k", kThreshold, 48000.0, false, -50.0f, -40.0f, 96, 278},
    {"threshold -50 to -49.2 truncates 7.68", kThreshold, 48000.0, false, -50.0f, -49.2f, 7, 278},
    {"threshold less than a step", kThreshold, 48000.0, false, -50.0f, -49.9f, 1, 278},
    {"threshold to the value reached", kThreshold, 48000.0, false, -50.0f, -50.0f, 1, 278},
    {"color -24 to 24 at 44.1k", kColor, 44100.0, false, -24.0f, 24.0f, 423, 256},
    {"makeup 0 to 50 dB at 48k", kMakeup, 48000.0, false, 0.0f, 50.0f, 151309, 278},
    {"makeup -6 to 0 dB at 48k", kMakeup, 48000.0, false, -6.0f, 0.0f, 239, 278},
    {"mix 100 % from 0 at 48k", kMix, 48000.0, true, 0, 100.0f, 480, 278},
    {"mix 50 % from 0 at 48k", kMix, 48000.0, true, 0, 50.0f, 240, 278},
    {"mix 100 % from 0 at 44.1k", kMix, 44100.0, true, 0, 100.0f, 441, 256},
    {"mix 50 % from 0 at 44.1k", kMix, 44100.0, true, 0, 50.0f, 220, 256},
    {"mix 100 to 0 % at 48k", kMix, 48000.0, false, 100.0f, 0.0f, 480, 278},
    {"mix 100 to 90 % at 48k", kMix, 48000.0, false, 100.0f, 90.0f, 47, 278},
    {"mix 100 to 90 % at 44.1k", kMix, 44100.0, false, 100.0f, 90.0f, 44, 256},
    {"mix 37 to 38 % at 48k", kMix, 48000.0, false, 37.0f, 38.0f, 4, 278},
    {"mix 37 to 38 % at 44.1k", kMix, 44100.0, false, 37.0f, 38.0f, 4, 256},
    {"mix to the value reached", kMix, 48000.0, false, 60.0f, 60.0f, 1, 278},
    // The first frame's rate holds for good: the speed and the tick period are set at the first use.
    {"threshold at 96k after a first frame at 48k", kThreshold, 48000.0, false, -50.0f, -40.0f, 96, 278,
     96000.0},
    {"mix at 96k after a first frame at 44.1k", kMix, 44100.0, false, 100.0f, 90.0f, 44, 256, 96000.0},
    // Of several values written between two ticks only the last is taken: the ramp goes from the value
    // at rest, as if the others had never been written.
    {"threshold: only the last of several values", kThreshold, 48000.0, false, -50.0f, -40.0f, 96, 278, 0.0,
     -10.0f},
    {"mix: only the last of several values", kMix, 48000.0, false, 100.0f, 90.0f, 47, 278, 0.0, 30.0f},
};

// Runs one case and checks the tick frame, the step count, the linear path of every lane (both
// channels alike) and the exact landing on the target.
void checkRamp(const RampCase& c) {
    Ramp ramp(c.parameter);
    const double laterRateHz = c.laterRateHz != 0.0 ? c.laterRateHz : c.rateHz;
    const std::vector<double> target = ramp.targetsFor(c.to);
    std::vector<double> start(target.size(), 0.0);
    int32_t tick = 0;
    if (c.fromZero) {
        ramp.write(c.to);
    } else {
        ramp.store(c.from);
        start = ramp.targetsFor(c.from);
        ASSERT_EQ(ramp.step(c.rateHz), start) << "at rest on the stored value at once";
        for (int32_t n = 1; n < c.period; ++n) {
            ramp.write(std::isnan(c.passing) || n == c.period - 1 ? c.to : c.passing);
            ASSERT_EQ(ramp.step(laterRateHz), start) << "frame " << n << " is before the tick";
        }
        tick = c.period;
    }
    for (int32_t j = 0; j < c.steps; ++j) {
        const std::vector<double> y = ramp.step(j == 0 && c.fromZero ? c.rateHz : laterRateHz);
        for (size_t lane = 0; lane < y.size(); lane += 2) {
            ASSERT_TRUE(sameBits(y[lane], y[lane + 1])) << "the two channels of lane " << lane;
        }
        if (j + 1 < c.steps) {
            ASSERT_NE(y, target) << "target reached early, frame " << tick + j;
            for (size_t lane = 0; lane < y.size(); ++lane) {
                // The rounding of one addition per step, with room to spare.
                const double tolerance =
                    1e-15 * c.steps * std::max({1.0, std::fabs(start[lane]), std::fabs(target[lane])});
                const double expected = start[lane] + (j + 1) * (target[lane] - start[lane]) / c.steps;
                ASSERT_NEAR(y[lane], expected, tolerance) << "lane " << lane << ", frame " << tick + j;
            }
        } else {
            ASSERT_EQ(y, target) << "frame " << tick + j;
        }
    }
    EXPECT_EQ(ramp.step(laterRateHz), target) << "stays at rest";
}

} // namespace

TEST(Ramps, StepCountsLinearPathAndExactLanding) {
    for (const RampCase& c : kRampCases) {
        SCOPED_TRACE(c.name);
        checkRamp(c);
    }
}

TEST(Ramps, NoChangeBeforeTheFirstFrameYieldsTheStoredValueAtOnce) {
    struct Case {
        ParameterIndex parameter;
        float value;
    };
    for (const Case c : {Case{kThreshold, -50.0f}, Case{kMakeup, 0.0f}, Case{kMix, 100.0f}, Case{kMix, 50.0f},
                         Case{kMix, 0.0f}}) {
        SCOPED_TRACE(testing::Message()
                     << parameterDescriptors[c.parameter].displayName << " at " << c.value);
        Ramp ramp(c.parameter);
        ramp.store(c.value);
        EXPECT_EQ(ramp.step(48000.0), ramp.targetsFor(c.value));
    }
}

TEST(Smoothers, ChangeDuringARampStartsANewRampFromTheCurrentValue) {
    RampedParameterState s{};
    s.value = -50.0f;
    s.changed = 1; // ramps from 0 to -50 over 480 frames
    double current = 0.0;
    for (int n = 0; n < 278; ++n) {
        current = smooth(s, 48000.0, kThresholdSmoother).left;
    }
    s.value = 0.0f;
    s.changed = 1;
    // New ramp from the current value with trunc(9.6 · |0 - current|) steps.
    const int32_t steps = static_cast<int32_t>(9.6 * std::fabs(current));
    for (int j = 0; j + 1 < steps; ++j) {
        ASSERT_NE(smooth(s, 48000.0, kThresholdSmoother).left, 0.0);
    }
    EXPECT_EQ(smooth(s, 48000.0, kThresholdSmoother).left, 0.0);
}
