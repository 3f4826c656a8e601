// State-variable filters: coefficients, clamps and floors, retune checks, DC behaviour.

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace dsptest;

namespace {

// A filter as the initialiser leaves it, run once at `rateHz` so that it tunes.
SvfState tunedFilter(float fc, float q, double rateHz) {
    // Setting changed makes this first processSvf call retune from fc, Q and the rate; the input
    // is zero.
    SvfState s{};
    s.fc = fc;
    s.Q = q;
    s.changed = 1;
    processSvf(s, rateHz, {0.0, 0.0});
    return s;
}

struct CoefficientCase {
    float fc;
    float q;
    double rateHz;
    double g;
    double k;
    double h;
};

const CoefficientCase kCoefficientCases[] = {
    {16000.0f, 0.4f, 44100.0, 2.1747680392833413, 2.4999999627470975, 0.08955328637721555},
    {100.0f, 0.70710677f, 44100.0, 0.007123913374818055, 1.4142135865763297, 0.9899760125111915},
};

} // namespace

TEST(Svf, CoefficientsAtKnownSettings) {
    for (const CoefficientCase& c : kCoefficientCases) {
        SCOPED_TRACE(c.fc);
        const SvfState s = tunedFilter(c.fc, c.q, c.rateHz);
        EXPECT_EQ(s.g, c.g);
        // The state keeps g + k as one sum, so the test checks gk rather than k.
        EXPECT_EQ(s.gk, c.g + c.k);
        EXPECT_EQ(s.h, c.h);
    }
}

TEST(Svf, CutoffIsClampedBelowTheNyquistLimit) {
    struct Case {
        double rateHz;
        double clampedHz;
    };
    // Both cases clamp to 0.49 of the rate: 16 kHz at 32 kHz becomes 15680 Hz, and at 22050 Hz it
    // becomes 10804.5 Hz.
    for (const Case c : {Case{32000.0, 15680.0}, Case{22050.0, 10804.5}}) {
        SCOPED_TRACE(c.rateHz);
        const SvfState s = tunedFilter(16000.0f, 0.4f, c.rateHz);
        const double expectedG = std::tan(kPi * c.clampedHz / c.rateHz);
        EXPECT_NEAR(s.g, expectedG, expectedG * 1e-12);
    }
}

TEST(Svf, CutoffsBelowFiveHertzSitAtFiveHertz) {
    const double g5 = tunedFilter(5.0f, 0.70710677f, 48000.0).g;
    EXPECT_NEAR(g5, std::tan(kPi * 5.0 / 48000.0), 1e-18);
    for (const float fc : {1.0f, 0.0f, 2.5f, 4.99f}) {
        SCOPED_TRACE(fc);
        EXPECT_EQ(tunedFilter(fc, 0.70710677f, 48000.0).g, g5);
    }
    // The floor applies only below 5 Hz: 5.01 Hz already gives a larger g.
    EXPECT_GT(tunedFilter(5.01f, 0.70710677f, 48000.0).g, g5);
}

TEST(Svf, QOfZeroOrBelowOrNotANumberGivesDampingOfAThousand) {
    // 0.0005 would give a damping of 2000, yet it also yields exactly 1000, so the damping is
    // capped at 1000 as well as replacing non-positive and NaN Q.
    for (const float q : {0.0f, -1.0f, 0.0005f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(q);
        const SvfState s = tunedFilter(1000.0f, q, 48000.0);
        EXPECT_EQ(s.gk, s.g + 1000.0);
    }
}

// Retune checks fall on the filter's calls 0, 256, 512, ... whatever the rate.
TEST(Svf, NewCutoffIsTakenOnlyAtTheNextRetuneCheck) {
    for (const double rateHz : {44100.0, 96000.0}) {
        SCOPED_TRACE(rateHz);
        SvfState s = tunedFilter(1.0f, 0.70710677f, rateHz); // call 0
        const double g0 = s.g;
        const double g100 = tunedFilter(100.0f, 0.70710677f, rateHz).g;
        const double g200 = tunedFilter(200.0f, 0.70710677f, rateHz).g;
        // The change at call 10 waits until the check at call 256, and the change at call 300
        // waits until call 512; the 1 Hz start sits at the 5 Hz floor.
        for (int call = 1; call < 600; ++call) {
            if (call == 10) {
                s.fc = 100.0f;
                s.changed = 1;
            }
            if (call == 300) {
                s.fc = 200.0f;
                s.changed = 1;
            }
            processDetectorHighPass(s, rateHz, {0.1, 0.1});
            const double expected = call < 256 ? g0 : call < 512 ? g100 : g200;
            ASSERT_EQ(s.g, expected) << "call " << call;
        }
    }
}

TEST(Svf, RateChangeAloneDoesNotRetune) {
    SvfState s = tunedFilter(16000.0f, 0.4f, 44100.0);
    // Without changed set, 599 calls at 32 kHz leave g at its 44.1 kHz value.
    for (int call = 1; call < 600; ++call) {
        processMainLowPass(s, 32000.0, {0.1, 0.1});
    }
    EXPECT_EQ(s.g, kCoefficientCases[0].g);
    // The next change retunes at the rate of that moment.
    s.changed = 1;
    // The check at call 768 falls in this range and retunes at 32 kHz, which clamps 16 kHz to
    // 15680 Hz.
    for (int call = 600; call < 800; ++call) {
        processMainLowPass(s, 32000.0, {0.1, 0.1});
    }
    EXPECT_EQ(s.g, tunedFilter(16000.0f, 0.4f, 32000.0).g);
}

TEST(Svf, ConstantInputHighPassDecaysToZeroLowPassTendsToTheConstant) {
    SvfState highPass = tunedFilter(100.0f, 0.70710677f, 48000.0);
    SvfState lowPass = tunedFilter(16000.0f, 0.4f, 48000.0);
    StereoPair hp{}, lp{};
    // 48000 frames is one second of constant input.
    for (int n = 0; n < 48000; ++n) {
        hp = processDetectorHighPass(highPass, 48000.0, {0.8, -0.3});
        lp = processDetectorLowPass(lowPass, 48000.0, {0.8, -0.3});
    }
    EXPECT_LT(std::fabs(hp.left), 1e-9);
    EXPECT_LT(std::fabs(hp.right), 1e-9);
    EXPECT_NEAR(lp.left, 0.8, 1e-12);
    EXPECT_NEAR(lp.right, -0.3, 1e-12);
}

TEST(Svf, HighPassAtItsCutoffIsThreeDecibelsDown) {
    // A Butterworth high-pass (Q = 1/sqrt 2): |H| = 1/sqrt 2 at the cutoff.
    SvfState s = tunedFilter(500.0f, 0.70710677f, 48000.0);
    double peak = 0.0;
    for (int n = 0; n < 48000; ++n) {
        const double x = std::sin(2.0 * kPi * 500.0 * n / 48000.0);
        const double y = processDetectorHighPass(s, 48000.0, {x, x}).left;
        // Only the second half is measured, after the start-up transient has died away.
        if (n > 24000) {
            peak = std::max(peak, std::fabs(y));
        }
    }
    EXPECT_NEAR(peak, std::sqrt(0.5), 1e-3);
}

TEST(Svf, FilterStepMatchesItsEquationsBitForBit) {
    SvfState s = tunedFilter(2500.0f, 0.9f, 48000.0);
    // These mirror the filter's two integrator states per lane; they start at zero because tuning
    // on zero input leaves the filter's states at zero, as the bit-exact match from frame 0
    // requires.
    double s1[2] = {}, s2[2] = {};
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (int n = 0; n < 5000; ++n) {
        // The right lane is held at zero on every third frame.
        const double x[2] = {d(rng), n % 3 == 0 ? 0.0 : d(rng)};
        const SvfOutputs out = processSvf(s, 48000.0, {x[0], x[1]});
        for (int lane = 0; lane < 2; ++lane) {
            const double hp = ((x[lane] - s1[lane] * s.gk) - s2[lane]) * s.h;
            const double u = s.g * hp;
            const double bp = s1[lane] + u;
            const double w = s.g * bp;
            const double lp = s2[lane] + w;
            // Each integrator advances by twice its input increment: s1 + 2u, and s2 + 2w.
            s1[lane] = u + bp;
            s2[lane] = w + lp;
            ASSERT_TRUE(sameBits(lane == 0 ? out.hp.left : out.hp.right, hp)) << "frame " << n;
            ASSERT_TRUE(sameBits(lane == 0 ? out.lp.left : out.lp.right, lp)) << "frame " << n;
        }
    }
}
