// The anti-aliased full-wave rectifier of the detector.

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace dsptest;

namespace {

// Each call starts from a fresh zeroed state, so every sequence begins with zero history; that
// zero history is why the first two outputs ramp.
std::vector<StereoPair> rectify(const std::vector<StereoPair>& input) {
    AdaaRectifierState s{};
    std::vector<StereoPair> out;
    for (const StereoPair x : input) {
        out.push_back(processAdaaRectifier(s, x));
    }
    return out;
}

std::vector<StereoPair> constant(double left, double right, int frames) {
    return std::vector<StereoPair>(static_cast<size_t>(frames), StereoPair{left, right});
}

} // namespace

// Tracing the equations from zero history for x = 0.5 gives 4·(0.125/6/0.5) = 1/6, then 4·(0.125 −
// 1/24) = 1/3, then the x ≈ x[n−2] fallback gives |(0.5+0.5)/2| = 0.5. For −0.3 the same steps
// give 0.1, 0.2 and 0.3.
TEST(Rectifier, ConstantInputRisesInThirdsThenHoldsItsMagnitudeExactly) {
    const std::vector<StereoPair> y = rectify(constant(0.5, -0.3, 8));
    EXPECT_EQ(y[0].left, 0.16666666666666666);
    EXPECT_EQ(y[1].left, 0.33333333333333337);
    EXPECT_NEAR(y[0].right, 0.1, 1e-16);
    EXPECT_NEAR(y[1].right, 0.2, 1e-16);
    for (size_t n = 2; n < y.size(); ++n) {
        EXPECT_EQ(y[n].left, 0.5);
        EXPECT_EQ(y[n].right, 0.3);
    }
}

TEST(Rectifier, ConstantsOfAnySizeFollowTheSamePattern) {
    for (const double c : {1e-7, -2e-6, 0.001, -1.0, 7.5}) {
        SCOPED_TRACE(c);
        const std::vector<StereoPair> y = rectify(constant(c, c, 5));
        const double magnitude = std::fabs(c);
        EXPECT_NEAR(y[0].left, magnitude / 3.0, magnitude * 1e-15);
        EXPECT_NEAR(y[1].left, 2.0 * magnitude / 3.0, magnitude * 1e-15);
        EXPECT_EQ(y[2].left, magnitude);
        EXPECT_EQ(y[4].right, magnitude);
    }
}

// Both +0 and −0 input must come out as +0.
TEST(Rectifier, ZeroInputGivesPositiveZero) {
    for (const StereoPair y : rectify(constant(0.0, -0.0, 6))) {
        EXPECT_EQ(y.left, 0.0);
        EXPECT_FALSE(std::signbit(y.left));
        EXPECT_FALSE(std::signbit(y.right));
    }
}

// From frame 2 on, x equals x[n−2], so the midpoint branch runs with m = ±0.5 and e = ±1. Because
// f2 is even, the difference term vanishes, and y = 2·f1(m)/e = 2·0.125 = 0.25, the mean of |x|
// over a line from −0.5 to 0.5.
TEST(Rectifier, AlternatingInputUsesTheMidpointFallbackAndGivesTheMeanOfTheMagnitude) {
    std::vector<StereoPair> input;
    for (int n = 0; n < 8; ++n) {
        const double x = n % 2 == 0 ? 0.5 : -0.5;
        input.push_back({x, -x});
    }
    const std::vector<StereoPair> y = rectify(input);
    for (size_t n = 2; n < y.size(); ++n) {
        EXPECT_EQ(y[n].left, 0.25);
        EXPECT_EQ(y[n].right, 0.25);
    }
}

// The left output must be bit-identical whether the right channel is zero or noise.
TEST(Rectifier, ChannelsAreIndependent) {
    std::vector<StereoPair> leftOnly, withNoise;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (int n = 0; n < 200; ++n) {
        const double x = std::sin(0.1 * n);
        leftOnly.push_back({x, 0.0});
        withNoise.push_back({x, noise(rng)});
    }
    const std::vector<StereoPair> a = rectify(leftOnly);
    const std::vector<StereoPair> b = rectify(withNoise);
    for (size_t n = 0; n < a.size(); ++n) {
        ASSERT_EQ(a[n].right, 0.0);
        ASSERT_TRUE(sameBits(a[n].left, b[n].left)) << "frame " << n;
    }
}

TEST(Rectifier, SineGivesThePreviousMagnitudeRoundedAtZeroCrossings) {
    // 1 kHz at 48 kHz, frame 0 exactly on a rising zero crossing, after two periods of warm-up.
    AdaaRectifierState s{};
    StereoPair y{};
    // Starting at −96 gives two 48-frame periods of warm-up before the crossing at frame 0.
    for (int n = -96; n <= 2; ++n) {
        const double x = std::sin(2.0 * kPi * 1000.0 * n / 48000.0);
        y = processAdaaRectifier(s, {x, x});
        if (n == 1) {
            EXPECT_NEAR(y.left, 0.0435, 5e-5);
        }
        if (n == 2) {
            EXPECT_NEAR(y.left, 0.1298, 5e-5);
        }
        // Away from zero crossings the output tracks |x| one frame late.
        if (n == -40) { // away from the crossings: very nearly |x[n-1]|
            EXPECT_NEAR(y.left, std::fabs(std::sin(2.0 * kPi * 1000.0 * (n - 1) / 48000.0)), 5e-3);
        }
    }
}

TEST(Rectifier, RecoversThreeFramesAfterANotANumber) {
    std::vector<StereoPair> input = constant(0.5, 0.5, 12);
    input[5].left = std::numeric_limits<double>::quiet_NaN();
    const std::vector<StereoPair> y = rectify(input);
    for (size_t n = 0; n < y.size(); ++n) {
        SCOPED_TRACE(n);
        // The NaN stays in the two-frame input history, so frames 5 to 7 are NaN; by frame 8 the
        // history is constant 0.5 again and the output is exact.
        EXPECT_EQ(std::isnan(y[n].left), n >= 5 && n <= 7);
        if (n >= 2) {
            EXPECT_EQ(y[n].right, 0.5); // the other channel never sees it
        }
    }
    EXPECT_EQ(y[8].left, 0.5);
}

namespace {

// One channel of the rectifier, step by step as its equations read.
struct ReferenceRectifier {
    // x1 and x2 are the last two inputs, p1 is the last first divided difference, and p2 is the
    // last f2 value.
    double x1 = 0.0, x2 = 0.0, p1 = 0.0, p2 = 0.0;

    static double sign(double x) { return x > 0.0 ? 1.0 : -1.0; }
    // f1 is x·|x|/2 and f2 is |x|³/6, the first and second antiderivatives of |x|; since both
    // vanish at zero, sign giving −1 for zero does no harm.
    static double f1(double x) { return x * x * (0.5 * sign(x)); }
    static double f2(double x) { return x * (x * x) * (sign(x) * 0.16666666666666666); }

    double step(double x) {
        const double f2n = f2(x);
        const double dx = x - x1;
        // When x and x1 are within 1e-7, f1 at their midpoint replaces the division by a near-zero
        // step.
        const double d1n = std::fabs(dx) < 1e-7 ? f1((x + x1) * 0.5) : (f2n - p2) / dx;
        const double d = x - x2;
        double y = 0.0;
        if (std::fabs(d) < 1e-7) {
            const double m = (x + x2) * 0.5;
            const double e = m - x1;
            // This is the inner fallback, used when the midpoint also nearly equals x1; it returns
            // the magnitude of their mean.
            y = std::fabs(e) < 1e-7 ? std::fabs((m + x1) * 0.5) : (2.0 / e) * (f1(m) + (p2 - f2(m)) / e);
        } else {
            y = (2.0 / d) * (d1n - p1);
        }
        x2 = x1;
        x1 = x;
        p1 = d1n;
        p2 = f2n;
        // Adding +0.0 turns a −0 result into +0.
        return y + 0.0;
    }
};

} // namespace

TEST(Rectifier, MatchesItsEquationsBitForBitIncludingTheFallbacks) {
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::uniform_int_distribution<int> kind(0, 5);
    AdaaRectifierState s{};
    ReferenceRectifier left, right;
    double previous[2] = {};
    double beforePrevious[2] = {};
    for (int n = 0; n < 20000; ++n) {
        double x[2];
        for (int lane = 0; lane < 2; ++lane) {
            switch (kind(rng)) {
            // Cases 0 to 3 force the fallbacks: an exact repeat, a repeat within the 1e-7
            // threshold, x equal to x[n−2], and zero. Cases 4 and 5 draw random values.
            case 0: x[lane] = previous[lane]; break;                 // equal neighbours
            case 1: x[lane] = previous[lane] + 5e-8; break;           // nearly equal
            case 2: x[lane] = beforePrevious[lane]; break;            // x[n] = x[n-2]
            case 3: x[lane] = 0.0; break;
            default: x[lane] = d(rng); break;
            }
            beforePrevious[lane] = previous[lane];
            previous[lane] = x[lane];
        }
        const StereoPair y = processAdaaRectifier(s, {x[0], x[1]});
        ASSERT_TRUE(sameBits(y.left, left.step(x[0]))) << "frame " << n;
        ASSERT_TRUE(sameBits(y.right, right.step(x[1]))) << "frame " << n;
    }
}
