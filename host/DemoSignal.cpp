/*
 * Synthesizes the demo's two stereo signals sample by sample at 48000 Hz: a mix of kick, snare and
 * hats over a pad, and a low pulse for the sidechain. Both use one beat grid of half a second, so
 * each pulse falls on a kick of the mix. A small shift-and-xor generator with a fixed seed
 * supplies the noise for the snare and hats, so every run produces the same samples. The mix is
 * faded in and out, and the pulse is not.
 */
#include "DemoSignal.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

constexpr int kSampleRate = kDemoSampleRate;
constexpr double kBeatSeconds = 0.5; // 120 beats a minute

// Seeded white noise in [-1, 1).
class Noise {
  public:
    double next() {
        mState ^= mState << 13;
        mState ^= mState >> 17;
        mState ^= mState << 5;
        // mState spans the range of a 32-bit unsigned value. Dividing by 2^31 and subtracting 1
        // maps it into [-1, 1), so a state of 2^31 gives 0.
        return static_cast<double>(mState) / 2147483648.0 - 1.0;
    }

  private:
    uint32_t mState = 0x9E3779B9u;
};

// Kick on every beat, snare on beats 2 and 4, closed hats on the eighths, over a slowly swelling
// A-minor pad that is detuned a little between the channels.
StereoAudio drumsOverPad(size_t frames) {
    StereoAudio signal{std::vector<float>(frames), std::vector<float>(frames), kSampleRate};
    Noise noise;
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    const double padHz[] = {110.0, 130.81, 164.81, 220.0};
    double kickPhase = 0.0;
    double previousNoise = 0.0;
    for (size_t k = 0; k < frames; ++k) {
        const double t = static_cast<double>(k) / kSampleRate;
        const double sinceBeat = std::fmod(t, kBeatSeconds);
        const double sinceEighth = std::fmod(t, kBeatSeconds / 2);
        // Beats are counted from 0, so the odd ones are the second and fourth of each bar. For
        // example, t = 0.7 s gives beat 1, which has a snare.
        const bool snareBeat = static_cast<int>(t / kBeatSeconds) % 2 == 1;

        // The kick's pitch falls from 150 Hz toward 50 Hz within its first tens of milliseconds.
        // Adding the frequency into a running phase keeps this sweep free of jumps.
        kickPhase += kTwoPi * (50.0 + 100.0 * std::exp(-sinceBeat / 0.04)) / kSampleRate;
        // Only the first sample of each beat lies less than one sample period past the beat. The
        // phase restarts there, so each kick starts from zero.
        if (sinceBeat < 1.0 / kSampleRate) {
            kickPhase = 0.0;
        }
        const double kick = 0.7 * std::exp(-sinceBeat / 0.18) * std::sin(kickPhase);
        const double white = noise.next();
        const double snare =
            snareBeat ? std::exp(-sinceBeat / 0.09) * (0.35 * white) +
                            0.2 * std::exp(-sinceBeat / 0.05) * std::sin(kTwoPi * 190.0 * sinceBeat)
                      : 0.0;
        // The difference between successive noise samples keeps mostly the high frequencies, which
        // gives the hats their hiss.
        const double hat = 0.08 * std::exp(-sinceEighth / 0.02) * (white - previousNoise);
        previousNoise = white;

        // The swell is 0 at t = 0, peaks at 4 s and has an 8-second period, so the pad swells once
        // over the demo. The pad gain on the next lines then runs from 0.012 to 0.04.
        const double swell = 0.5 + 0.5 * std::sin(kTwoPi * 0.125 * t - std::numbers::pi / 2);
        double padLeft = 0.0;
        double padRight = 0.0;
        for (const double hz : padHz) {
            for (int harmonic = 1; harmonic <= 3; ++harmonic) {
                // Each note gets three harmonics at 1/h amplitude, shifted 0.3 Hz down on the left
                // and 0.3 Hz up on the right.
                padLeft += std::sin(kTwoPi * (hz - 0.3) * harmonic * t) / harmonic;
                padRight += std::sin(kTwoPi * (hz + 0.3) * harmonic * t) / harmonic;
            }
        }
        const double pad = 0.04 * (0.3 + 0.7 * swell);
        signal.left[k] = static_cast<float>(0.6 * (kick + 0.8 * snare + 0.6 * hat + pad * padLeft));
        signal.right[k] = static_cast<float>(0.6 * (kick + 0.6 * snare + 0.9 * hat + pad * padRight));
    }
    return signal;
}

// A short low thump on every beat: what a kick track would send to a ducking compressor.
StereoAudio beatPulse(size_t frames) {
    StereoAudio signal{std::vector<float>(frames), std::vector<float>(frames), kSampleRate};
    for (size_t k = 0; k < frames; ++k) {
        const double t = static_cast<double>(k) / kSampleRate;
        const double sinceBeat = std::fmod(t, kBeatSeconds);
        // The pulse is 60 ms of a 60 Hz sine decaying with a 20 ms time constant, and it is the
        // same in both channels.
        const double pulse = sinceBeat < 0.06 ? 0.9 * std::exp(-sinceBeat / 0.02) *
                                                    std::sin(2.0 * std::numbers::pi * 60.0 * sinceBeat)
                                              : 0.0;
        signal.left[k] = signal.right[k] = static_cast<float>(pulse);
    }
    return signal;
}

// Short fades at both ends, so the files start and stop without a click.
void fadeEnds(StereoAudio& signal) {
    // The fade is 480 frames, or 10 ms. The gain rises as k/480, so the first and the last frames
    // both become 0.
    const size_t fade = kSampleRate / 100;
    const size_t frames = signal.left.size();
    for (size_t k = 0; k < fade && k < frames; ++k) {
        const auto gain = static_cast<float>(static_cast<double>(k) / fade);
        for (std::vector<float>* channel : {&signal.left, &signal.right}) {
            (*channel)[k] *= gain;
            (*channel)[frames - 1 - k] *= gain;
        }
    }
}

size_t demoFrames() {
    // 8 s × 48000 Hz gives 384000 frames, and both signals have this length.
    return static_cast<size_t>(kDemoSeconds * kSampleRate);
}

} // namespace

StereoAudio demoMix() {
    StereoAudio mix = drumsOverPad(demoFrames());
    fadeEnds(mix);
    return mix;
}

StereoAudio demoPulse() {
    return beatPulse(demoFrames());
}
