// The static gain curve and the gain computer node that feeds it from its smoothers.

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace dsptest;

namespace {

// Five curve settings for one channel, in the same order as the argument pairs of
// computeStaticGain; threshold and softness are in dB, and the ratios enter the curve as the
// slopes 1/postRatio above the threshold and 1/preRatio below it.
struct Curve {
    double threshold;
    double postRatio;
    double preRatio;
    double softness;
    double color;
};

// At level 1 (0 dB), d = 50 and the output is -50 + 50/20 = -47.5 dB, so the gain is 10^(-2.375) ≈
// 0.0042170, as the table expects.
constexpr Curve kDefaults{-50.0, 20.0, 1.0, 0.0, 0.0};
// A softness of 24 dB gives a knee from -62 to -38 dB; at its centre the output is -50 -
// 144·(0.95/48) ≈ -52.85 dB, a gain of about 0.72028.
constexpr Curve kKnee{-50.0, 20.0, 1.0, 24.0, 0.0};
// Zero ratios make both slopes infinite, so a level below 0 dB gives -inf dB and a gain of
// 1e-5/level, a level above it gives +inf, and exactly 0 dB gives 0·inf, a NaN; the last two both
// end at the 1.5 ceiling.
constexpr Curve kAllZero{0.0, 0.0, 0.0, 0.0, 0.0};

// Feeds the same level and curve to both channels and reads only the left result.
double gainOf(double level, const Curve& c) {
    return computeStaticGain(level, level, c.threshold, c.threshold, c.postRatio, c.postRatio, c.preRatio,
                             c.preRatio, c.softness, c.softness, c.color, c.color)
        .left;
}

// Amplitude from decibels, the inverse of 20·log10.
double dbToLevel(double db) { return std::pow(10.0, db / 20.0); }

struct GainCase {
    const char* name;
    double level;
    Curve curve;
    double gain;
    // Zero selects exact equality in TableOfCases rather than a tolerance.
    double tolerance; // 0: exact
};

// The largest double below 1e-5, so the strict less-than at the floor is tested from both sides.
const double kJustBelowFloor = std::nextafter(1e-5, 0.0);

// Example for "power floored": 2e-5 is about -94 dB, d ≈ -44, slope 2 gives about -138 dB, far
// below the 1e-5 power floor, so the gain is 1e-5 / 2e-5 = 0.5.
const GainCase kGainCases[] = {
    // Silence and the 1e-5 boundary.
    {"level 0", 0.0, kDefaults, 1.0, 0},
    {"level below 1e-5", 5e-6, kDefaults, 1.0, 0},
    {"negative level", -0.5, kDefaults, 1.0, 0},
    {"just below 1e-5", kJustBelowFloor, {-50.0, 20.0, 1.5, 0.0, 0.0}, 1.0, 0},
    {"exactly 1e-5 gets the curve's gain (ceiling)", 1e-5, {-50.0, 20.0, 1.5, 0.0, 0.0}, 1.5, 0},
    {"power floored at 1e-5, divided by the level itself", 2e-5, {-50.0, 20.0, 0.5, 0.0, 0.0}, 0.5, 0},
    // Defaults and the knee.
    {"defaults at 0 dB", 1.0, kDefaults, 0.0042169650342858224, 5e-8},
    {"knee centre", dbToLevel(-50.0), kKnee, 0.72028, 5e-6},
    {"knee lower edge equals the lower line", dbToLevel(-62.0), kKnee, 1.0, 1e-12},
    {"knee upper edge equals the upper line", dbToLevel(-38.0), kKnee, 0.26915, 5e-6},
    // Softness 0: lower line below the threshold, upper line from it on.
    {"no knee, just below", dbToLevel(-21.0), {-20.0, 4.0, 0.5, 0.0, 0.0}, dbToLevel(-1.0), 1e-12},
    {"no knee, at the threshold", dbToLevel(-20.0), {-20.0, 4.0, 0.5, 0.0, 0.0}, 1.0, 1e-12},
    {"no knee, just above", dbToLevel(-19.0), {-20.0, 4.0, 0.5, 0.0, 0.0}, dbToLevel(-0.75), 1e-12},
    // Pre-threshold ratio.
    {"pre ratio 1", dbToLevel(-30.0), {-20.0, 4.0, 1.0, 0.0, 0.0}, 1.0, 1e-12},
    {"pre ratio 0.5 expands", dbToLevel(-30.0), {-20.0, 4.0, 0.5, 0.0, 0.0}, dbToLevel(-10.0), 1e-12},
    {"pre ratio 1.5 lifts", dbToLevel(-30.0), {-20.0, 4.0, 1.5, 0.0, 0.0}, 1.4678, 5e-5},
    // Color bump and the ceiling.
    {"color 6 at the threshold hits the ceiling", dbToLevel(-20.0), {-20.0, 4.0, 1.0, 0.0, 6.0}, 1.5, 0},
    {"color 6 at -|C| adds half of it", dbToLevel(-26.0), {-20.0, 4.0, 1.0, 0.0, 6.0}, 1.41254, 5e-6},
    {"small color keeps a 1 dB width", dbToLevel(-20.0), {-20.0, 4.0, 1.0, 0.0, -0.5}, 0.94406, 5e-6},
    {"small color at 1 dB gives half", dbToLevel(-21.0), {-20.0, 4.0, 1.0, 0.0, -0.5}, dbToLevel(-0.25), 1e-12},
    // All ten curve values zero, as read before a variant's first frame.
    {"zero curve, level 1e-5", 1e-5, kAllZero, 1e-5 / 1e-5, 0},
    {"zero curve, level 0.5", 0.5, kAllZero, 1e-5 / 0.5, 0},
    {"zero curve, level 0.999", 0.999, kAllZero, 1e-5 / 0.999, 0},
    {"zero curve, level 1 (not a number)", 1.0, kAllZero, 1.5, 0},
    {"zero curve, level 2", 2.0, kAllZero, 1.5, 0},
    {"zero curve, silence", 1e-6, kAllZero, 1.0, 0},
};

} // namespace

TEST(StaticGainCurve, TableOfCases) {
    for (const GainCase& c : kGainCases) {
        SCOPED_TRACE(c.name);
        const double g = gainOf(c.level, c.curve);
        if (c.tolerance == 0) {
            EXPECT_EQ(g, c.gain);
        } else {
            EXPECT_NEAR(g, c.gain, c.tolerance);
        }
    }
}

// With softness 0 both edges fall on the threshold, and there the two lines meet at t.
TEST(StaticGainCurve, NeverAboveTheCeilingAndContinuousAtTheKneeEdges) {
    const Curve curves[] = {kDefaults, kKnee, {-20.0, 0.5, 1.5, 12.0, 24.0}, {-10.0, 1.0, 0.5, 6.0, -24.0}};
    for (const Curve& c : curves) {
        for (double db = -99.0; db <= 20.0; db += 0.25) {
            ASSERT_LE(gainOf(dbToLevel(db), c), 1.5);
        }
        // Values 1e-9 dB either side of each knee edge must agree to a relative 1e-8.
        const double h = c.softness * 0.5;
        for (const double edge : {c.threshold - h, c.threshold + h}) {
            const double below = gainOf(dbToLevel(edge - 1e-9), c);
            const double above = gainOf(dbToLevel(edge + 1e-9), c);
            EXPECT_NEAR(below, above, 1e-8 * above);
        }
    }
}

TEST(StaticGainCurve, ChannelsUseTheirOwnArguments) {
    // A right level of 0 is below 1e-5, so the right gain is exactly 1 whatever the left channel
    // does.
    const StereoPair plot = computeStaticGain(0.3, 0.0, -30, -30, 4, 4, 1, 1, 6, 6, 2, 2);
    const StereoPair both = computeStaticGain(0.3, 0.3, -30, -30, 4, 4, 1, 1, 6, 6, 2, 2);
    EXPECT_EQ(plot.right, 1.0);
    EXPECT_TRUE(sameBits(plot.left, both.left));
    // Different curve values per channel.
    const StereoPair mixed = computeStaticGain(0.3, 0.3, -30, -10, 4, 2, 1, 1, 6, 0, 2, 0);
    EXPECT_TRUE(sameBits(mixed.left, both.left));
    EXPECT_TRUE(sameBits(mixed.right, computeStaticGain(0.3, 0.3, -10, -10, 2, 2, 1, 1, 0, 0, 0, 0).right));
}

namespace {

// The curve as its steps read, one channel, in the stated evaluation order.
double referenceGain(double e, const Curve& c) {
    // Silence, negative levels and anything under 1e-5 get unity gain without touching the curve.
    if (e < 1e-5) {
        return 1.0;
    }
    const double t = c.threshold;
    const double x = 20.0 * std::log10(std::max(e, 1e-5));
    const double d = x - t;
    const double a = 1.0 / c.postRatio;
    const double b = 1.0 / c.preRatio;
    const double h = c.softness * 0.5;
    // Keeps k finite when softness is 0; the knee branch is then never taken, since d < -0 and d <
    // 0 cover the same values.
    const double m = 2.0 * c.softness > 1e-7 ? 2.0 * c.softness : 1e-7;
    const double k = (a - b) / m;
    double y = 0.0;
    if (d < -h) {
        y = t + d * b;
    } else if (d < h) {
        // The quadratic k(x - (t+h))² + a·x + t(1 - a), expanded and grouped as the code under
        // test evaluates it so rounding agrees bit for bit; it equals t + d·a at d = h and t + d·b
        // at d = -h.
        y = (x * (a - (t + h) * (2.0 * k)) + ((t - t * a) + k * ((t + h) * (t + h)))) + k * (x * x);
    } else {
        y = t + d * a;
    }
    // The bump's width is |color| dB, but never under 1 dB; color 6 at d = -6 gives u = -1 and
    // adds 3 dB, a gain of 1.41254.
    const double n = std::fabs(c.color) > 1.0 ? std::fabs(c.color) : 1.0;
    const double u = d * (1.0 / n);
    y = y + c.color / (u * u + 1.0);
    const double power = exp10(y * 0.05);
    // The power floor caps how far expansion reduces the gain: at most down to 1e-5/e.
    const double g = (power < 1e-5 ? 1e-5 : power) / e;
    // A NaN fails this comparison and so also takes the 1.5 ceiling.
    return g < 1.5 ? g : 1.5;
}

// A level whose dB value is exactly `db`, found among the doubles next to 10^(db/20).
double levelAtExactly(double db) {
    double e = std::pow(10.0, db / 20.0);
    // Walks at most 4096 neighbouring doubles toward the target until the dB value rounds to it
    // exactly; the expectation below reports a failure to find one.
    for (int i = 0; i < 4096 && 20.0 * std::log10(e) != db; ++i) {
        e = 20.0 * std::log10(e) > db ? std::nextafter(e, 0.0) : std::nextafter(e, 1.0);
    }
    EXPECT_EQ(20.0 * std::log10(e), db);
    return e;
}

} // namespace

TEST(StaticGainCurve, MatchesItsStepsBitForBitOverTheParameterRanges) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto in = [&](double lo, double hi) { return lo + (hi - lo) * unit(rng); };
    for (int i = 0; i < 20000; ++i) {
        // Softness is zero every seventh case and |color| under 1 every fifth, so the no-knee path
        // and the 1 dB minimum width are reached.
        const Curve left{in(-50, 0), in(0.5, 20), in(0.5, 1.5), i % 7 == 0 ? 0.0 : in(0, 24),
                         i % 5 == 0 ? in(-1, 1) : in(-24, 24)};
        const Curve right{in(-50, 0), in(0.5, 20), in(0.5, 1.5), in(0, 24), in(-24, 24)};
        // Levels around each threshold, so that every region of the curve is met.
        const double levelL = dbToLevel(left.threshold + in(-30, 30));
        // Down to -110 dB, past the 1e-5 (-100 dB) floor.
        const double levelR = dbToLevel(in(-110, 20));
        const StereoPair g = computeStaticGain(levelL, levelR, left.threshold, right.threshold, left.postRatio,
                                               right.postRatio, left.preRatio, right.preRatio, left.softness,
                                               right.softness, left.color, right.color);
        ASSERT_TRUE(sameBits(g.left, referenceGain(levelL, left))) << "case " << i;
        ASSERT_TRUE(sameBits(g.right, referenceGain(levelR, right))) << "case " << i;
    }
}

// At d = h the upper line holds, at d = -h the knee; with no knee d = 0 takes the upper line.
TEST(StaticGainCurve, RegionTestsAreStrictAtTheirEdges) {
    // h = 3.75 puts the edges at -19.5 and -27 dB, both exact in binary, so d lands exactly on ±h.
    const Curve knee{-23.25, 3.0, 0.7, 7.5, 0.0};
    const Curve noKnee{-23.25, 3.0, 0.7, 0.0, 0.0};
    const struct {
        double db;
        const Curve& curve;
    } cases[] = {{-19.5, knee}, {-27.0, knee}, {-23.25, noKnee}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.db);
        const double e = levelAtExactly(c.db);
        EXPECT_TRUE(sameBits(gainOf(e, c.curve), referenceGain(e, c.curve)));
    }
}

TEST(GainComputer, PublishesTheCurveValuesItComputedWith) {
    GainComputerState s{};
    // Values are set with no changed flag, so no ramp runs and the first frame already computes
    // with them.
    s.thresholdSmoother.value = -30.0f;
    s.postRatioSmoother.value = 4.0f;
    s.preRatioSmoother.value = 1.5f;
    s.softnessSmoother.value = 6.0f;
    s.colorSmoother.value = -3.0f;
    for (const double v : s.lastCurveValues) {
        EXPECT_EQ(v, 0.0);
    }
    const StereoPair g = processGainComputer(s, 48000.0, {0.2, 0.01});
    // Left and right of each setting in turn: threshold, post ratio, pre ratio, softness, color.
    const double expected[10] = {-30, -30, 4, 4, 1.5, 1.5, 6, 6, -3, -3};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(loadCurveValue(s.lastCurveValues[i]), expected[i]) << "position " << i;
    }
    const StereoPair direct = computeStaticGain(0.2, 0.01, -30, -30, 4, 4, 1.5, 1.5, 6, 6, -3, -3);
    EXPECT_TRUE(sameBits(g.left, direct.left));
    EXPECT_TRUE(sameBits(g.right, direct.right));
    EXPECT_EQ(s.initialised, 1u);
}

TEST(GainComputer, CurveValuesFollowTheSmoothersRamp) {
    GainComputerState s{};
    s.thresholdSmoother.value = -50.0f;
    // Only the threshold ramps; the test requires it to fall strictly on every frame, stay equal
    // on both channels and end exactly at -50 after 480 frames.
    s.thresholdSmoother.changed = 1; // ramps from 0 over 480 frames at 48 kHz
    s.postRatioSmoother.value = 20.0f;
    s.preRatioSmoother.value = 1.0f;
    double previous = 0.0;
    for (int n = 0; n < 480; ++n) {
        processGainComputer(s, 48000.0, {0.1, 0.1});
        const double t = loadCurveValue(s.lastCurveValues[0]);
        ASSERT_LT(t, previous);
        ASSERT_EQ(t, loadCurveValue(s.lastCurveValues[1]));
        previous = t;
    }
    EXPECT_EQ(previous, -50.0);
}
