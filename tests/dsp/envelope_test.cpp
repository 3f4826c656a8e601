// The envelope follower: attack/release one-pole at twice the core rate between half-band filters.

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace dsptest;

namespace {

constexpr double kAttackRate = 2000.0;              // 0.5 ms
constexpr double kReleaseRate = 33.33333206176758;  // 30 ms

// A follower fed a level sequence with fixed rates, recording E (left lane).
class EnvelopeFixture {
public:
    EnvelopeFixture(double coreRateHz, double attackRate, double releaseRate)
        : rateHz_(coreRateHz), attack_(attackRate), release_(releaseRate) {}

    double step(double level) {
        EnvelopeFollowerIo io{{level, level}, {attack_, attack_}, {release_, release_}, {}};
        processEnvelopeFollower(state_, rateHz_, io);
        EXPECT_TRUE(sameBits(io.envelope.left, io.envelope.right));
        return io.envelope.left;
    }

    // Feeds `level` until E crosses `crossing` (upwards when rising); returns the number of frames
    // from the first frame at the new level to the first frame at or beyond the crossing.
    int framesUntil(double level, double crossing, bool rising, int limit = 200000) {
        for (int n = 0; n < limit; ++n) {
            const double e = step(level);
            if (rising ? e >= crossing : e <= crossing) {
                return n;
            }
        }
        return -1;
    }

    void hold(double level, int frames) {
        for (int n = 0; n < frames; ++n) {
            step(level);
        }
    }

private:
    double rateHz_;
    double attack_;
    double release_;
    EnvelopeFollowerState state_{};
};

} // namespace

TEST(EnvelopeFollower, ZeroLevelOnAZeroedStateGivesExactlyZero) {
    EnvelopeFixture f(48000.0, kAttackRate, kReleaseRate);
    for (int n = 0; n < 2000; ++n) {
        ASSERT_EQ(f.step(0.0), 0.0) << "frame " << n;
    }
}

// With settled rates at 48 kHz: 0 -> 1 reaches 1/2 after about 19 frames and 1 - 1/e after about
// 27; 1 -> 0 reaches 1/2 after about 1001 frames and 1/e after about 1443.
TEST(EnvelopeFollower, AttackAndReleaseTimesAtFortyEightKilohertz) {
    struct Crossing {
        double from;
        double to;
        double crossing;
        int frames;
    };
    const Crossing crossings[] = {
        {0.0, 1.0, 0.5, 19},
        {0.0, 1.0, 1.0 - std::exp(-1.0), 27},
        {1.0, 0.0, 0.5, 1001},
        {1.0, 0.0, std::exp(-1.0), 1443},
    };
    for (const Crossing& c : crossings) {
        SCOPED_TRACE(c.crossing);
        EnvelopeFixture f(48000.0, kAttackRate, kReleaseRate);
        f.hold(c.from, 20000);
        const int frames = f.framesUntil(c.to, c.crossing, c.to > c.from);
        EXPECT_GE(frames, c.frames - 1);
        EXPECT_LE(frames, c.frames + 1);
    }
}

TEST(EnvelopeFollower, EqualRatesMakeRiseAndFallMirrorImages) {
    EnvelopeFixture up(48000.0, 100.0, 100.0);
    EnvelopeFixture down(48000.0, 100.0, 100.0);
    up.hold(0.0, 100);
    down.hold(1.0, 20000);
    for (int n = 0; n < 3000; ++n) {
        const double rising = up.step(1.0);
        const double falling = down.step(0.0);
        ASSERT_NEAR(rising + falling, 1.0, 1e-9) << "frame " << n;
    }
}

TEST(EnvelopeFollower, TimeConstantsInSecondsDoNotDependOnTheCoreRate) {
    // The release half-time measured at the three internal rates of a 192 kHz host.
    double seconds[3] = {};
    const double rates[3] = {192000.0, 96000.0, 48000.0};
    for (int i = 0; i < 3; ++i) {
        EnvelopeFixture f(rates[i], kAttackRate, kReleaseRate);
        f.hold(1.0, 200000);
        seconds[i] = f.framesUntil(0.0, 0.5, false) / rates[i];
    }
    EXPECT_NEAR(seconds[0], seconds[2], 3.0 / 48000.0);
    EXPECT_NEAR(seconds[1], seconds[2], 3.0 / 48000.0);
    EXPECT_NEAR(seconds[2], 1001.0 / 48000.0, 2.0 / 48000.0);
}

TEST(EnvelopeFollower, ANewSampleRateTakesEffectAtTheNextCall) {
    // The one-pole's coefficient is not set up once: it follows the rate of every call.
    EnvelopeFollowerState a{}, b{};
    auto run = [](EnvelopeFollowerState& s, double rateHz, double level) {
        EnvelopeFollowerIo io{{level, level}, {kAttackRate, kAttackRate}, {kReleaseRate, kReleaseRate}, {}};
        processEnvelopeFollower(s, rateHz, io);
        return io.envelope.left;
    };
    for (int n = 0; n < 200; ++n) {
        run(a, 48000.0, 0.5);
        run(b, 48000.0, 0.5);
    }
    EXPECT_NE(run(a, 48000.0, 1.0), run(b, 96000.0, 1.0));
}

TEST(EnvelopeOnePole, StepMatchesItsEquationsBitForBit) {
    EnvelopeOnePoleState st{};
    double s[2] = {};
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> d(0.0, 1.0);
    const double rates[3] = {2000.0, 33.33333206176758, 100.0};
    for (int n = 0; n < 5000; ++n) {
        // Rates that repeat bit for bit and rates that never do.
        const double rate[2] = {n % 4 == 0 ? 20.0 + 1000.0 * d(rng) : rates[n % 3], rates[(n / 7) % 3]};
        EnvelopeOnePoleIo io{{d(rng), d(rng)}, {rate[0], rate[1]}, {}, {}};
        processEnvelopeOnePole(st, 48000.0, io);
        const double c = 1.0 / (48000.0 * 2.0 * 2.0);
        for (int lane = 0; lane < 2; ++lane) {
            const double g = std::tan(rate[lane] * c);
            const double gain = g / (g + 1.0);
            const double x = lane == 0 ? io.x.left : io.x.right;
            const double v = gain * (x - s[lane]);
            const double y = s[lane] + v;
            s[lane] = v + y;
            ASSERT_TRUE(sameBits(lane == 0 ? io.y.left : io.y.right, y)) << "frame " << n;
            ASSERT_TRUE(sameBits(lane == 0 ? io.s.left : io.s.right, s[lane])) << "frame " << n;
        }
    }
}

// The follower's per-sub-sample rate choice, r + (a - r)·sel, against its equations, with the
// resamplers of the follower as its inputs and output.
TEST(EnvelopeFollower, SubSampleStepsMatchTheirEquationsBitForBit) {
    EnvelopeFollowerState st{};
    HalfBandState level{}, attack{}, release{}, down{};
    double s[2] = {};
    std::mt19937 rng(19);
    std::uniform_real_distribution<double> d(0.0, 1.0);
    for (int n = 0; n < 3000; ++n) {
        const StereoPair in{n % 200 < 100 ? d(rng) : 0.01 * d(rng), d(rng)};
        // Settled rates, then rates that move on every frame.
        const StereoPair a = n < 1000 ? StereoPair{2000.0, 300.0} : StereoPair{50.0 + 1950.0 * d(rng), 100.0 * d(rng)};
        const StereoPair r = n < 1000 ? StereoPair{33.33333206176758, 5.0} : StereoPair{0.3 + 40.0 * d(rng), d(rng)};
        EnvelopeFollowerIo io{in, a, r, {}};
        processEnvelopeFollower(st, 96000.0, io);

        interpolateHalfBand2x(level, in);
        interpolateHalfBand2x(attack, a);
        interpolateHalfBand2x(release, r);
        for (int k = 0; k < 2; ++k) {
            const StereoPair xk = level.slot[k], ak = attack.slot[k], rk = release.slot[k];
            StereoPair y{};
            for (int lane = 0; lane < 2; ++lane) {
                const double x = lane == 0 ? xk.left : xk.right;
                const double ar = lane == 0 ? ak.left : ak.right;
                const double rr = lane == 0 ? rk.left : rk.right;
                const double sel = x - s[lane] < 0.0 ? 0.0 : 1.0;
                const double rate = rr + (ar - rr) * sel;
                const double g = std::tan(rate * (1.0 / (96000.0 * 4.0)));
                const double v = g / (g + 1.0) * (x - s[lane]);
                const double out = s[lane] + v;
                s[lane] = v + out;
                (lane == 0 ? y.left : y.right) = out;
            }
            down.slot[k] = y;
        }
        const StereoPair e = decimateHalfBand2x(down);
        ASSERT_TRUE(sameBits(io.envelope.left, e.left)) << "frame " << n;
        ASSERT_TRUE(sameBits(io.envelope.right, e.right)) << "frame " << n;
    }
}
