// The nodes of the core chain without an operation of their own: DC blockers, control ticks,
// the sidechain switch and the stereo link.

#include "DspTestSupport.h"

#include <gtest/gtest.h>

using namespace dsptest;

namespace {

// Each case holds the coefficients that the first call must compute at that rate, compared
// exactly; they follow k = π/rate, b = 1/(k+1), a = (1−k)·b, the same equations the bit-for-bit
// test below uses.
struct DcCase {
    double rateHz;
    double a;
    double b;
};

const DcCase kDcCases[] = {
    {44100.0, 0.9998575342916561, 0.999928767145828},
    {48000.0, 0.9998691088729045, 0.9999345544364522},
};

} // namespace

TEST(DcBlocker, FirstCallSetsCoefficientsFromTheRate) {
    for (const DcCase& c : kDcCases) {
        SCOPED_TRACE(c.rateHz);
        DcBlockerState s{};
        // From a zeroed state the recursion variable starts at the input, so an input of 1 gives
        // an output of a·1 = a, and −1 gives −a.
        const StereoPair y0 = processDcBlocker(s, c.rateHz, {1.0, -1.0});
        EXPECT_EQ(s.a, c.a);
        EXPECT_EQ(s.b, c.b);
        // The output is scaled by a and the recursion uses b, not the reverse.
        EXPECT_EQ(y0.left, c.a);
        EXPECT_EQ(y0.right, -c.a);
        // The same input again makes the input difference zero, so the recursion variable becomes
        // b·1 and the output a·b; swapping a and b would give the same product here, which is why
        // the first call's output is checked too.
        const StereoPair y1 = processDcBlocker(s, c.rateHz, {1.0, -1.0});
        EXPECT_EQ(y1.left, c.a * c.b);
        EXPECT_EQ(y1.right, c.a * -c.b);
    }
}

// The coefficients are computed only on the first call: after a call at 44100 Hz, a call at 96000
// Hz leaves the 44100 Hz values in place.
TEST(DcBlocker, KeepsItsFirstCoefficientsWhenTheRateChanges) {
    DcBlockerState s{};
    processDcBlocker(s, 44100.0, {0.5, 0.5});
    processDcBlocker(s, 96000.0, {0.5, 0.5});
    EXPECT_EQ(s.a, kDcCases[0].a);
    EXPECT_EQ(s.b, kDcCases[0].b);
}

TEST(DcBlocker, RemovesAConstant) {
    DcBlockerState s{};
    StereoPair y{};
    // Four seconds at 48000 Hz is 192000 frames; the constant's trace decays by b per frame, and
    // b^192000 is about exp(−12.6), roughly 3.5e-6, so 0.75 falls to about 2.6e-6, under the 1e-5
    // bound.
    for (int n = 0; n < 48000 * 4; ++n) {
        y = processDcBlocker(s, 48000.0, {0.75, -0.25});
    }
    EXPECT_LT(std::fabs(y.left), 1e-5);
    EXPECT_LT(std::fabs(y.right), 1e-5);
}

TEST(DcBlocker, RecurrenceMatchesItsEquationsBitForBit) {
    DcBlockerState s{};
    const double k = kPi / 48000.0;
    const double b = 1.0 / (k + 1.0);
    const double a = (1.0 - k) * b;
    double x1[2] = {}, w1[2] = {};
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (int n = 0; n < 5000; ++n) {
        // The left lane gets a 0.3 offset so that it carries a constant; x1 and w1 mirror the
        // per-lane state of the node.
        const double x[2] = {d(rng) + 0.3, d(rng)};
        const StereoPair y = processDcBlocker(s, 48000.0, {x[0], x[1]});
        for (int lane = 0; lane < 2; ++lane) {
            // The expression keeps the node's order of operations, since sameBits fails on any
            // change of rounding.
            const double w = b * w1[lane] + (x[lane] - x1[lane]);
            x1[lane] = x[lane];
            w1[lane] = w;
            ASSERT_TRUE(sameBits(lane == 0 ? y.left : y.right, a * w)) << "frame " << n;
        }
    }
}

namespace {

struct PeriodCase {
    double rateHz;
    int32_t period;
};

// The periods fit floor(rate·256/44100) with a lower limit of 1: 48000 gives 278.6, so 278; 100
// gives 0.58, so 1; 172.265625 gives exactly 1.
const PeriodCase kPeriodCases[] = {
    {22050.0, 128}, {32000.0, 185}, {44100.0, 256}, {48000.0, 278},
    {100.0, 1},     {172.0, 1},     {172.265625, 1}, {345.0, 2},
};

} // namespace

// Every node with a control tick computes the same period at its first call.
TEST(ControlTick, PeriodAtTheFirstCallFollowsTheInternalRate) {
    for (const PeriodCase& c : kPeriodCases) {
        SCOPED_TRACE(c.rateHz);
        SidechainSwitchState sw{};
        processSidechainSwitch(sw, c.rateHz, {}, {});
        EXPECT_EQ(sw.period, c.period);
        StereoLinkState link{};
        processStereoLink(link, c.rateHz, {});
        EXPECT_EQ(link.period, c.period);
        RampedParameterState smoother{};
        smooth(smoother, c.rateHz, kThresholdSmoother);
        EXPECT_EQ(smoother.period, c.period);
        MixState mix{};
        processMix(mix, c.rateHz);
        EXPECT_EQ(mix.period, c.period);
    }
}

// At 100 Hz the period is 1, so every call is a tick that copies the pending value into current
// and clears changed.
TEST(ControlTick, AtAPeriodOfOneEveryCallIsATick) {
    StereoLinkState link{};
    for (int n = 0; n < 5; ++n) {
        link.value = static_cast<float>(20 * n);
        link.changed = 1;
        processStereoLink(link, 100.0, {1.0, 0.0});
        EXPECT_EQ(link.current, static_cast<float>(20 * n));
        EXPECT_EQ(link.changed, 0);
    }
}

namespace {

struct SelectionCase {
    float value;
    bool sidechain;
};

// Floors 0, 0 and 2 are even and pick the main input; floor(−0.5) is −1 and floor(3.0) is 3, both
// odd, so they pick the sidechain.
const SelectionCase kSelectionCases[] = {
    {0.0f, false}, {1.0f, true}, {0.999f, false}, {2.0f, false}, {-0.5f, true}, {3.0f, true},
};

constexpr StereoPair kMain{0.25, -0.5};
constexpr StereoPair kSide{0.75, 0.125};

} // namespace

TEST(SidechainSwitch, FloorOfTheValueSelectsTheSourceByItsLowestBit) {
    for (const SelectionCase& c : kSelectionCases) {
        SCOPED_TRACE(c.value);
        SidechainSwitchState s{};
        s.value = c.value;
        s.changed = 1;
        const StereoPair d = processSidechainSwitch(s, 44100.0, kMain, kSide);
        const StereoPair expected = c.sidechain ? kSide : kMain;
        EXPECT_EQ(d.left, expected.left);
        EXPECT_EQ(d.right, expected.right);
    }
}

// At 44100 Hz the period is 256: the first call is a tick that takes 0; calls 1 to 255 keep the
// main input, and call 256 is the next tick, which sees only the last value, 1.
TEST(SidechainSwitch, ChangeTakesEffectAtTheNextTickAndOnlyTheLastValueCounts) {
    SidechainSwitchState s{};
    s.changed = 1; // the initialiser's 0
    processSidechainSwitch(s, 44100.0, kMain, kSide);
    s.value = 1.0f;
    s.changed = 1;
    for (int n = 1; n < 256; ++n) {
        if (n == 100) {
            s.value = 2.0f; // overwritten before the tick: never seen
            s.changed = 1;
        }
        if (n == 200) {
            s.value = 1.0f;
            s.changed = 1;
        }
        ASSERT_EQ(processSidechainSwitch(s, 44100.0, kMain, kSide).left, kMain.left) << "call " << n;
    }
    EXPECT_EQ(processSidechainSwitch(s, 44100.0, kMain, kSide).left, kSide.left);
    EXPECT_EQ(s.selector, 1);
}

// Each lane keeps 1 − p/200 of itself and takes p/200 of the other: at 50 %, {1, 0} becomes {0.75,
// 0.25}.
TEST(StereoLink, BlendsTheLanesByHalfTheLinkPercentage) {
    struct Case {
        float percent;
        StereoPair in;
        StereoPair out;
    };
    const Case cases[] = {
        {0.0f, {1.0, 0.0}, {1.0, 0.0}},
        {100.0f, {1.0, 0.0}, {0.5, 0.5}},
        {100.0f, {0.25, 0.75}, {0.5, 0.5}},
        {50.0f, {1.0, 0.0}, {0.75, 0.25}},
        {50.0f, {0.0, 1.0}, {0.25, 0.75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        StereoLinkState s{};
        s.value = c.percent;
        s.changed = 1;
        // The first call on a zeroed state is a tick, so the marked value is in effect at once.
        const StereoPair y = processStereoLink(s, 48000.0, c.in);
        EXPECT_EQ(y.left, c.out.left);
        EXPECT_EQ(y.right, c.out.right);
    }
}

// Without changed set, the tick keeps current at 0 %, and the input passes through unchanged.
TEST(StereoLink, StartsAtZeroPercentUntilATickTakesAValue) {
    StereoLinkState s{};
    s.value = 100.0f; // written but not marked changed
    const StereoPair y = processStereoLink(s, 48000.0, {1.0, 0.0});
    EXPECT_EQ(y.left, 1.0);
    EXPECT_EQ(y.right, 0.0);
}
