// Linear ramps: the parameter smoothers (with the makeup gain) and the dry/wet mix gains.

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace dsptest;

namespace {

double decibelsToGain(double db) { return std::max(exp10(db * 0.05), 1e-5); }

struct SmootherCase {
    const char* name;
    SmootherIndex smoother;
    bool makeup;      // the target is a linear factor
    double rateHz;
    bool fromZero;    // value applied before the first frame: the ramp starts at 0
    float from;       // otherwise the value held at rest first
    float to;
    int32_t steps;    // frames from the tick to the target, the tick's own frame included
    int32_t period;   // frames between ticks at this rate
};

const SmootherCase kSmootherCases[] = {
    {"threshold from 0 at 48k", kThresholdSmoother, false, 48000.0, true, 0, -50.0f, 480, 278},
    {"post ratio from 0 at 48k", kPostRatioSmoother, false, 48000.0, true, 0, 20.0f, 1920, 278},
    {"pre ratio from 0 at 48k", kPreRatioSmoother, false, 48000.0, true, 0, 1.0f, 96, 278},
    {"softness from 0 at 48k", kSoftnessSmoother, false, 48000.0, true, 0, 0.0f, 1, 278},
    {"color from 0 at 48k", kColorSmoother, false, 48000.0, true, 0, 0.0f, 1, 278},
    {"makeup from 0 at 48k", kMakeupSmoother, true, 48000.0, true, 0, 0.0f, 480, 278},
    {"threshold from 0 at 44.1k", kThresholdSmoother, false, 44100.0, true, 0, -50.0f, 441, 256},
    {"post ratio from 0 at 44.1k", kPostRatioSmoother, false, 44100.0, true, 0, 20.0f, 1764, 256},
    {"pre ratio from 0 at 44.1k", kPreRatioSmoother, false, 44100.0, true, 0, 1.0f, 88, 256},
    {"makeup from 0 at 44.1k", kMakeupSmoother, true, 44100.0, true, 0, 0.0f, 441, 256},
    {"threshold -50 to -40 at 48k", kThresholdSmoother, false, 48000.0, false, -50.0f, -40.0f, 96, 278},
    {"threshold -50 to -49.2 truncates 7.68", kThresholdSmoother, false, 48000.0, false, -50.0f, -49.2f, 7, 278},
    {"threshold less than a step", kThresholdSmoother, false, 48000.0, false, -50.0f, -49.9f, 1, 278},
    {"threshold to the value reached", kThresholdSmoother, false, 48000.0, false, -50.0f, -50.0f, 1, 278},
    {"color -24 to 24 at 44.1k", kColorSmoother, false, 44100.0, false, -24.0f, 24.0f, 423, 256},
    {"makeup 0 to 50 dB at 48k", kMakeupSmoother, true, 48000.0, false, 0.0f, 50.0f, 151309, 278},
    {"makeup -6 to 0 dB at 48k", kMakeupSmoother, true, 48000.0, false, -6.0f, 0.0f, 239, 278},
};

// Runs one smoother case and checks the tick frame, the step count, the linear path and the
// exact landing on the target in both lanes.
void checkSmootherRamp(const SmootherCase& c) {
    RampedParameterState s{};
    const double target = c.makeup ? decibelsToGain(c.to) : c.to;
    double start = 0.0;
    int32_t tick = 0;
    if (c.fromZero) {
        s.value = c.to;
        s.changed = 1;
    } else {
        s.value = c.from;
        const StereoPair first = smooth(s, c.rateHz, c.smoother); // at rest on the stored value at once
        start = c.makeup ? decibelsToGain(c.from) : c.from;
        ASSERT_EQ(first.left, start);
        s.value = c.to;
        s.changed = 1;
        for (int32_t n = 1; n < c.period; ++n) {
            ASSERT_EQ(smooth(s, c.rateHz, c.smoother).left, start) << "frame " << n << " is before the tick";
        }
        tick = c.period;
    }
    const double increment = (target - start) / c.steps;
    for (int32_t j = 0; j < c.steps; ++j) {
        const StereoPair y = smooth(s, c.rateHz, c.smoother);
        ASSERT_TRUE(sameBits(y.left, y.right));
        if (j + 1 < c.steps) {
            ASSERT_NE(y.left, target) << "target reached early, frame " << tick + j;
            ASSERT_NEAR(y.left, start + (j + 1) * increment, 1e-9 * std::fabs(target - start) + 1e-12);
        } else {
            ASSERT_EQ(y.left, target) << "frame " << tick + j;
        }
    }
    EXPECT_EQ(smooth(s, c.rateHz, c.smoother).left, target); // stays at rest
}

} // namespace

TEST(Smoothers, RampStepCountsAndExactLanding) {
    for (const SmootherCase& c : kSmootherCases) {
        SCOPED_TRACE(c.name);
        checkSmootherRamp(c);
    }
}

TEST(Smoothers, NoChangeBeforeTheFirstFrameYieldsTheStoredValueAtOnce) {
    RampedParameterState threshold{};
    threshold.value = -50.0f;
    EXPECT_EQ(smooth(threshold, 48000.0, kThresholdSmoother).left, -50.0);
    RampedParameterState makeup{};
    makeup.value = 0.0f;
    const StereoPair k = smooth(makeup, 48000.0, kMakeupSmoother);
    EXPECT_EQ(k.left, 1.0);
    EXPECT_EQ(k.right, 1.0);
}

TEST(Smoothers, OnlyTheLastOfSeveralValuesBetweenTicksIsTaken) {
    RampedParameterState s{};
    s.value = -50.0f;
    smooth(s, 48000.0, kThresholdSmoother);
    s.value = -10.0f;
    s.changed = 1;
    for (int n = 1; n < 200; ++n) {
        smooth(s, 48000.0, kThresholdSmoother);
    }
    s.value = -40.0f;
    s.changed = 1;
    for (int n = 200; n < 278; ++n) {
        ASSERT_EQ(smooth(s, 48000.0, kThresholdSmoother).left, -50.0);
    }
    // The ramp goes from -50 to -40 in 96 steps, as if -10 had never been applied.
    EXPECT_NEAR(smooth(s, 48000.0, kThresholdSmoother).left, -50.0 + 10.0 / 96.0, 1e-12);
    for (int j = 1; j < 95; ++j) {
        smooth(s, 48000.0, kThresholdSmoother);
    }
    EXPECT_EQ(smooth(s, 48000.0, kThresholdSmoother).left, -40.0);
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

TEST(Smoothers, SpeedAndPeriodKeepTheFirstFramesRate) {
    RampedParameterState s{};
    s.value = -50.0f;
    smooth(s, 48000.0, kThresholdSmoother);
    s.value = -40.0f;
    s.changed = 1;
    for (int n = 1; n < 278; ++n) {
        smooth(s, 96000.0, kThresholdSmoother);
    }
    EXPECT_EQ(s.period, 278);
    EXPECT_EQ(s.speed, 9.6);
    smooth(s, 96000.0, kThresholdSmoother);
    EXPECT_EQ(s.stepsLeft, 95); // 96 steps, one taken
}

namespace {

struct MixCase {
    const char* name;
    double rateHz;
    bool fromZero;
    float from;
    float to;
    int32_t steps;
    int32_t period;
};

const MixCase kMixCases[] = {
    {"100 % from 0 at 48k", 48000.0, true, 0, 100.0f, 480, 278},
    {"50 % from 0 at 48k", 48000.0, true, 0, 50.0f, 240, 278},
    {"100 % from 0 at 44.1k", 44100.0, true, 0, 100.0f, 441, 256},
    {"50 % from 0 at 44.1k", 44100.0, true, 0, 50.0f, 220, 256},
    {"100 to 0 % at 48k", 48000.0, false, 100.0f, 0.0f, 480, 278},
    {"100 to 90 % at 48k", 48000.0, false, 100.0f, 90.0f, 47, 278},
    {"100 to 90 % at 44.1k", 44100.0, false, 100.0f, 90.0f, 44, 256},
    {"37 to 38 % at 48k", 48000.0, false, 37.0f, 38.0f, 4, 278},
    {"37 to 38 % at 44.1k", 44100.0, false, 37.0f, 38.0f, 4, 256},
    {"to the value reached", 48000.0, false, 60.0f, 60.0f, 1, 278},
};

struct MixTargets {
    double dry;
    double wet;
};

MixTargets targetsFor(float percent) {
    const double m = static_cast<double>(percent) * 0.01;
    return {1.0 - m, m};
}

void checkMixRamp(const MixCase& c) {
    MixState s{};
    MixTargets start{0.0, 0.0};
    const MixTargets target = targetsFor(c.to);
    int32_t tick = 0;
    if (c.fromZero) {
        s.value = c.to;
        s.changed = 1;
    } else {
        s.value = c.from;
        start = targetsFor(c.from);
        const MixGains first = processMix(s, c.rateHz);
        ASSERT_EQ(first.dry.left, start.dry);
        ASSERT_EQ(first.wet.right, start.wet);
        s.value = c.to;
        s.changed = 1;
        for (int32_t n = 1; n < c.period; ++n) {
            ASSERT_EQ(processMix(s, c.rateHz).wet.left, start.wet) << "frame " << n << " is before the tick";
        }
        tick = c.period;
    }
    for (int32_t j = 0; j < c.steps; ++j) {
        const MixGains g = processMix(s, c.rateHz);
        ASSERT_TRUE(sameBits(g.dry.left, g.dry.right));
        ASSERT_TRUE(sameBits(g.wet.left, g.wet.right));
        const double progress = static_cast<double>(j + 1) / c.steps;
        if (j + 1 < c.steps) {
            const bool arrived = g.dry.left == target.dry && g.wet.left == target.wet;
            ASSERT_FALSE(arrived) << "target reached early, frame " << tick + j;
            ASSERT_NEAR(g.dry.left, start.dry + progress * (target.dry - start.dry), 1e-12);
            ASSERT_NEAR(g.wet.left, start.wet + progress * (target.wet - start.wet), 1e-12);
            if (!c.fromZero) {
                ASSERT_NEAR(g.dry.left + g.wet.left, 1.0, 1e-12); // a crossfade
            }
        } else {
            ASSERT_EQ(g.dry.left, target.dry) << "frame " << tick + j;
            ASSERT_EQ(g.wet.left, target.wet) << "frame " << tick + j;
        }
    }
}

} // namespace

TEST(Mix, RampStepCountsAndExactLanding) {
    for (const MixCase& c : kMixCases) {
        SCOPED_TRACE(c.name);
        checkMixRamp(c);
    }
}

TEST(Mix, NoChangeBeforeTheFirstFrameYieldsTheTargetsAtOnce) {
    for (const float percent : {100.0f, 50.0f, 0.0f}) {
        SCOPED_TRACE(percent);
        MixState s{};
        s.value = percent;
        const MixGains g = processMix(s, 48000.0);
        EXPECT_EQ(g.dry.left, targetsFor(percent).dry);
        EXPECT_EQ(g.wet.right, targetsFor(percent).wet);
    }
}

TEST(Mix, OnlyTheLastOfSeveralValuesBetweenTicksIsTaken) {
    MixState s{};
    s.value = 100.0f;
    processMix(s, 48000.0);
    for (int n = 1; n < 278; ++n) {
        s.value = static_cast<float>(n % 100);
        s.changed = 1;
        processMix(s, 48000.0);
    }
    s.value = 90.0f;
    s.changed = 1;
    // Only 90 % is seen: the 47-step ramp from 100 %.
    for (int j = 0; j < 46; ++j) {
        ASSERT_NE(processMix(s, 48000.0).wet.left, targetsFor(90.0f).wet);
    }
    EXPECT_EQ(processMix(s, 48000.0).wet.left, targetsFor(90.0f).wet);
}

TEST(Mix, SpeedAndPeriodKeepTheFirstFramesRate) {
    MixState s{};
    s.value = 100.0f;
    processMix(s, 44100.0);
    for (int n = 1; n < 300; ++n) {
        processMix(s, 96000.0);
    }
    EXPECT_EQ(s.period, 256);
    EXPECT_EQ(s.speed.left, 441.0);
    EXPECT_EQ(s.speed.right, 441.0);
}
