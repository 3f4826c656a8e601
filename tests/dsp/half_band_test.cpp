// Polyphase IIR half-band decimators and interpolators (2x and 4x), against a direct high-rate
// oracle, plus their DC gain, impulse placement and frequency response.

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace dsptest;

namespace {

using Signal = std::vector<double>;

constexpr double kA[3] = {0.039151597768068314, 0.30264684557914734, 0.6746159195899963};
constexpr double kB[3] = {0.1473771184682846, 0.48246854543685913, 0.8830050230026245};

// The naive oracle: the half-band filter run at the high rate on the whole signal,
// H(z) = A(z²) + z⁻¹·B(z²), each all-pass section as y[n] = (x[n] − y[n−2])·c + x[n−2].
Signal allPassZ2(const Signal& x, double c) {
    Signal y(x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n) {
        const double x2 = n >= 2 ? x[n - 2] : 0.0;
        const double y2 = n >= 2 ? y[n - 2] : 0.0;
        y[n] = (x[n] - y2) * c + x2;
    }
    return y;
}

Signal branchZ2(const Signal& x, const double (&c)[3]) {
    return allPassZ2(allPassZ2(allPassZ2(x, c[0]), c[1]), c[2]);
}

// Filter at the high rate, keep every second sample (the one where the newer input arrives).
Signal oracleDecimate2x(const Signal& high) {
    const Signal a = branchZ2(high, kA);
    const Signal b = branchZ2(high, kB);
    Signal low;
    for (size_t n = 1; n < high.size(); n += 2) {
        low.push_back((a[n] + b[n - 1]) * 0.5);
    }
    return low;
}

// Stuff zeros between the samples and filter at the high rate.
Signal oracleInterpolate2x(const Signal& low) {
    Signal stuffed(low.size() * 2, 0.0);
    for (size_t k = 0; k < low.size(); ++k) {
        stuffed[2 * k] = low[k];
    }
    const Signal a = branchZ2(stuffed, kA);
    const Signal b = branchZ2(stuffed, kB);
    Signal high(stuffed.size());
    for (size_t n = 0; n < stuffed.size(); ++n) {
        high[n] = a[n] + (n >= 1 ? b[n - 1] : 0.0);
    }
    return high;
}

// The fast paths, fed and read with the buffer protocol, one pair per sample (left, right).
template <typename State, size_t Ratio>
std::vector<StereoPair> decimate(const std::vector<StereoPair>& high, StereoPair (*op)(State&)) {
    State s{};
    std::vector<StereoPair> low;
    for (size_t n = 0; n + Ratio <= high.size(); n += Ratio) {
        for (size_t j = 0; j < Ratio; ++j) {
            s.slot[s.index++] = high[n + j];
        }
        low.push_back(op(s));
    }
    return low;
}

template <typename State, size_t Ratio>
std::vector<StereoPair> interpolate(const std::vector<StereoPair>& low, void (*op)(State&, StereoPair)) {
    State s{};
    std::vector<StereoPair> high;
    for (const StereoPair x : low) {
        op(s, x);
        for (size_t j = 0; j < Ratio; ++j) {
            high.push_back(s.slot[s.index++]);
        }
    }
    return high;
}

std::vector<StereoPair> randomPairs(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<StereoPair> out(n);
    for (StereoPair& p : out) {
        p = {d(rng), d(rng)};
    }
    return out;
}

Signal lane(const std::vector<StereoPair>& pairs, bool right) {
    Signal out;
    for (const StereoPair p : pairs) {
        out.push_back(right ? p.right : p.left);
    }
    return out;
}

void expectLanesEqual(const std::vector<StereoPair>& fast, const Signal& left, const Signal& right) {
    ASSERT_EQ(fast.size(), left.size());
    for (size_t n = 0; n < fast.size(); ++n) {
        ASSERT_EQ(fast[n].left, left[n]) << "sample " << n;
        ASSERT_EQ(fast[n].right, right[n]) << "sample " << n;
    }
}

} // namespace

TEST(HalfBand, DecimatorsMatchDirectFilteringAndDropping) {
    const std::vector<StereoPair> x = randomPairs(4096, 3);
    const std::vector<StereoPair> by2 = decimate<HalfBandState, 2>(x, decimateHalfBand2x);
    expectLanesEqual(by2, oracleDecimate2x(lane(x, false)), oracleDecimate2x(lane(x, true)));
    const std::vector<StereoPair> by4 = decimate<HalfBand4xState, 4>(x, decimateHalfBand4x);
    expectLanesEqual(by4, oracleDecimate2x(oracleDecimate2x(lane(x, false))),
                     oracleDecimate2x(oracleDecimate2x(lane(x, true))));
}

TEST(HalfBand, InterpolatorsMatchZeroStuffingAndDirectFiltering) {
    const std::vector<StereoPair> x = randomPairs(1024, 4);
    const std::vector<StereoPair> by2 = interpolate<HalfBandState, 2>(x, interpolateHalfBand2x);
    expectLanesEqual(by2, oracleInterpolate2x(lane(x, false)), oracleInterpolate2x(lane(x, true)));
    const std::vector<StereoPair> by4 = interpolate<HalfBand4xState, 4>(x, interpolateHalfBand4x);
    expectLanesEqual(by4, oracleInterpolate2x(oracleInterpolate2x(lane(x, false))),
                     oracleInterpolate2x(oracleInterpolate2x(lane(x, true))));
}

TEST(HalfBand, ConstantInputGivesTheSameConstantOut) {
    const std::vector<StereoPair> c(4000, StereoPair{0.7, -0.2});
    const std::vector<std::vector<StereoPair>> outputs = {
        decimate<HalfBandState, 2>(c, decimateHalfBand2x),
        decimate<HalfBand4xState, 4>(c, decimateHalfBand4x),
        interpolate<HalfBandState, 2>(c, interpolateHalfBand2x),
        interpolate<HalfBand4xState, 4>(c, interpolateHalfBand4x),
    };
    for (const std::vector<StereoPair>& out : outputs) {
        for (size_t n = out.size() - 8; n < out.size(); ++n) {
            EXPECT_NEAR(out[n].left, 0.7, 1e-12);
            EXPECT_NEAR(out[n].right, -0.2, 1e-12);
        }
    }
}

TEST(HalfBand, ImpulsesLandOnTheirBranches) {
    const double a = kA[0] * kA[1] * kA[2];
    const double b = kB[0] * kB[1] * kB[2];
    HalfBandState older{};
    older.slot[0] = {1.0, 0.0}; // the older sample goes through branch B
    EXPECT_EQ(decimateHalfBand2x(older).left, b * 0.5);
    EXPECT_EQ(older.index, 0);
    HalfBandState newer{};
    newer.slot[1] = {0.0, 1.0}; // the newer one through branch A
    EXPECT_EQ(decimateHalfBand2x(newer).right, a * 0.5);
    HalfBandState up{};
    interpolateHalfBand2x(up, {1.0, 1.0});
    EXPECT_EQ(up.slot[0].left, a); // first high-rate sample from branch A
    EXPECT_EQ(up.slot[1].left, b);
    EXPECT_EQ(up.index, 0);
}

namespace {

// Amplitude of the decimator's steady-state output for a unit sine at `cycles` / `highSamples`
// of the high rate, by projection on the output frequency over whole periods.
double decimatorGain(int cycles) {
    constexpr int kLowSamples = 5000;
    constexpr int kWarmUp = 2000;
    const int highSamples = 2 * (kWarmUp + kLowSamples);
    std::vector<StereoPair> x(static_cast<size_t>(highSamples));
    for (int n = 0; n < highSamples; ++n) {
        const double v = std::cos(2.0 * kPi * cycles * n / (2.0 * kLowSamples));
        x[static_cast<size_t>(n)] = {v, v};
    }
    const std::vector<StereoPair> y = decimate<HalfBandState, 2>(x, decimateHalfBand2x);
    if (2 * cycles == 2 * kLowSamples) { // half the high rate folds onto DC
        double mean = 0.0;
        for (int k = kWarmUp; k < kWarmUp + kLowSamples; ++k) {
            mean += y[static_cast<size_t>(k)].left;
        }
        return std::fabs(mean / kLowSamples);
    }
    double re = 0.0, im = 0.0;
    for (int k = kWarmUp; k < kWarmUp + kLowSamples; ++k) {
        const double phase = 2.0 * kPi * 2.0 * cycles * k / (2.0 * kLowSamples);
        re += y[static_cast<size_t>(k)].left * std::cos(phase);
        im += y[static_cast<size_t>(k)].left * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / kLowSamples;
}

double toDb(double gain) { return 20.0 * std::log10(gain); }

} // namespace

// Frequencies in 1/10000 of the high rate.
TEST(HalfBand, DecimatorRejectsFromPointThreeOfTheHighRateUp) {
    for (const int f : {3000, 3100, 3300, 3500, 3750, 4000, 4500, 4900, 4999, 5000}) {
        SCOPED_TRACE(f);
        EXPECT_LE(toDb(decimatorGain(f)), -103.8);
    }
}

TEST(HalfBand, DecimatorPassbandIsFlat) {
    for (const int f : {10, 500, 1000, 1500, 2000, 2200, 2314}) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(toDb(decimatorGain(f)), 0.0, 0.01);
    }
}

// A quarter of the high rate folds onto the low rate's Nyquist frequency, so it is approached from
// both sides; the two branches make the filter power-complementary about that point.
TEST(HalfBand, DecimatorIsThreeDecibelsDownAtAQuarterOfTheHighRate) {
    const double justBelow = toDb(decimatorGain(2499));
    const double justAbove = toDb(decimatorGain(2501));
    EXPECT_GT(justBelow, -3.0103);
    EXPECT_LT(justAbove, -3.0103);
    EXPECT_NEAR((justBelow + justAbove) * 0.5, -3.0103, 0.005);
    for (const int f : {2300, 2400, 2450, 2499}) {
        SCOPED_TRACE(f);
        const double below = decimatorGain(f);
        const double above = decimatorGain(5000 - f);
        EXPECT_NEAR(below * below + above * above, 1.0, 1e-6);
    }
}
