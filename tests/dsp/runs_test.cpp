// The shortcuts a run of frames takes against the frame-by-frame steps they replace: the countdown of
// a node whose ticks find nothing to do, the constant-input interpolator's repeated cycle, and a smoother
// at rest. Each must leave exactly the state and the outputs of the frames it stands for.

#include "DspTestSupport.h"

#include <gtest/gtest.h>

using namespace dsptest;

namespace {

bool sameBranch(const HalfBandBranchState& a, const HalfBandBranchState& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool samePair(StereoPair a, StereoPair b) {
    return sameBits(a.left, b.left) && sameBits(a.right, b.right);
}

} // namespace

TEST(Runs, IdleCountdownAdvancesAsFrameByFrameTicks) {
    for (const int32_t period : {1, 2, 7, 256, 1114}) {
        for (int32_t countdown = 1; countdown <= period; countdown += std::max(1, period / 5)) {
            for (const uint32_t frames : {0u, 1u, 2u, 6u, 127u, 128u, 1024u, 3000u}) {
                SCOPED_TRACE(testing::Message() << period << " " << countdown << " " << frames);
                int32_t stepped = countdown;
                for (uint32_t k = 0; k < frames; ++k) {
                    if (isControlTick(1, stepped)) {
                        stepped = period;
                    }
                }
                int32_t advanced = countdown;
                advanceIdleCountdown(advanced, period, frames);
                EXPECT_EQ(advanced, stepped);
            }
        }
    }
}

// From a fresh filter (no cycle yet), and from a settled one at both phases of its cycle, for run lengths
// that end on either phase.
TEST(Runs, ConstantInputInterpolatorRepeatsItsCycleAndEndsInTheSteppedState) {
    const StereoPair rate{2000.0, 1000.0 / 30.0};
    for (const int warmUp : {0, 1, 5, 2000, 2001}) {
        for (const uint32_t frames : {1u, 2u, 3u, 4u, 5u, 77u, 128u}) {
            SCOPED_TRACE(testing::Message() << warmUp << " warm-up frames, run of " << frames);
            HalfBandState stepped{};
            for (int k = 0; k < warmUp; ++k) {
                interpolateHalfBand2x(stepped, rate);
            }
            HalfBandState run = stepped;
            StereoPair out[kRunFrames][2];
            upsampleHalfBandConstant(run, rate, out, frames);
            for (uint32_t k = 0; k < frames; ++k) {
                interpolateHalfBand2x(stepped, rate);
                ASSERT_TRUE(samePair(out[k][0], stepped.slot[0]) && samePair(out[k][1], stepped.slot[1]))
                    << "frame " << k;
            }
            stepped.index = 2; // the follower takes both samples
            EXPECT_TRUE(sameBranch(run.branchA, stepped.branchA));
            EXPECT_TRUE(sameBranch(run.branchB, stepped.branchB));
            EXPECT_TRUE(samePair(run.slot[0], stepped.slot[0]) && samePair(run.slot[1], stepped.slot[1]));
            EXPECT_EQ(run.index, stepped.index);
        }
    }
}

// A ramp that ends inside the run, a change waiting for a tick, and a smoother long at rest.
TEST(Runs, SmootherRunWritesEveryFrameAndLeavesTheSteppedState) {
    struct Case {
        const char* name;
        int settleFrames; // frames stepped after the first value before the change
        float change;     // NAN for none
    };
    const Case cases[] = {{"ramp ends inside the run", 300, -20.0f},
                          {"change waits for the next tick", 10, -45.0f},
                          {"long at rest", 3000, NAN}};
    for (const Case& c : cases) {
        for (const uint32_t frames : {1u, 50u, 128u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", run of " << frames);
            RampedParameterState stepped{};
            stepped.value = -50.0f;
            for (int k = 0; k < c.settleFrames; ++k) {
                smoothThreshold(stepped, 48000.0);
            }
            if (!std::isnan(c.change)) {
                stepped.value = c.change;
                stepped.changed = 1;
            }
            RampedParameterState run = stepped;
            StereoPair out[kRunFrames];
            const uint32_t restFrom =
                rampUntilRest<identityTarget>(run, 48000.0, kDecibelRampPerSecond, out, frames);
            for (uint32_t k = 0; k < frames; ++k) {
                const StereoPair v = smoothThreshold(stepped, 48000.0);
                const StereoPair& fromRun = k < restFrom ? out[k] : run.current; // at rest: held
                ASSERT_TRUE(samePair(fromRun, v)) << "frame " << k;
            }
            EXPECT_EQ(run.countdown, stepped.countdown);
            EXPECT_EQ(run.stepsLeft, stepped.stepsLeft);
            EXPECT_EQ(run.changed, stepped.changed);
            EXPECT_EQ(run.initialised, stepped.initialised);
            EXPECT_TRUE(samePair(run.current, stepped.current) && samePair(run.target, stepped.target) &&
                        samePair(run.increment, stepped.increment));
        }
    }
}
