// auhost demo: a demo signal made here, rendered through the unit plain and with its sidechain.

#include "AudioFile.h"
#include "Commands.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>

namespace {

const char* const kHelp = R"(usage: auhost demo OUTDIR [--bundle DIR]

Makes an 8-second demo at 48000 Hz (drum-like bursts over a pad, and a pulse on every beat for
the sidechain) and renders it through the unit twice with the demo settings below: plain, and
with "Sidechain" on. Writes OUTDIR/demo-input.wav, demo-sidechain.wav, demo-plain.wav and
demo-sidechain-on.wav (32-bit float WAV) and prints a summary line for each render.

demo settings: Threshold -30 dB, Post-Threshold 4, Attack 5 ms, Release 150 ms, Makeup 4 dB.

Exit status: 0 done, 1 the unit failed, 2 bad input.
)";

constexpr int kSampleRate = 48000;
constexpr double kSeconds = 8.0;
constexpr double kBeatSeconds = 0.5; // 120 beats a minute

// A moderate bus compression; the parameters' defaults compress far harder.
const std::vector<std::pair<std::string, std::string>> kDemoSettings = {
    {"Threshold", "-30"}, {"Post-Threshold", "4"}, {"Attack", "5"}, {"Release", "150"}, {"Makeup", "4"}};

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// Seeded white noise in [-1, 1).
class Noise {
  public:
    double next() {
        mState ^= mState << 13;
        mState ^= mState >> 17;
        mState ^= mState << 5;
        return static_cast<double>(mState) / 2147483648.0 - 1.0;
    }

  private:
    uint32_t mState = 0x9E3779B9u;
};

// Kick on every beat, snare on beats 2 and 4, closed hats on the eighths, over a slowly swelling
// A-minor pad that is detuned a little between the channels.
Stereo drumsOverPad(size_t frames) {
    Stereo signal{std::vector<float>(frames), std::vector<float>(frames)};
    Noise noise;
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    const double padHz[] = {110.0, 130.81, 164.81, 220.0};
    double kickPhase = 0.0;
    double previousNoise = 0.0;
    for (size_t k = 0; k < frames; ++k) {
        const double t = static_cast<double>(k) / kSampleRate;
        const double sinceBeat = std::fmod(t, kBeatSeconds);
        const double sinceEighth = std::fmod(t, kBeatSeconds / 2);
        const bool snareBeat = static_cast<int>(t / kBeatSeconds) % 2 == 1;

        kickPhase += kTwoPi * (50.0 + 100.0 * std::exp(-sinceBeat / 0.04)) / kSampleRate;
        if (sinceBeat < 1.0 / kSampleRate) {
            kickPhase = 0.0;
        }
        const double kick = 0.7 * std::exp(-sinceBeat / 0.18) * std::sin(kickPhase);
        const double white = noise.next();
        const double snare =
            snareBeat ? std::exp(-sinceBeat / 0.09) * (0.35 * white) +
                            0.2 * std::exp(-sinceBeat / 0.05) * std::sin(kTwoPi * 190.0 * sinceBeat)
                      : 0.0;
        const double hat = 0.08 * std::exp(-sinceEighth / 0.02) * (white - previousNoise);
        previousNoise = white;

        const double swell = 0.5 + 0.5 * std::sin(kTwoPi * 0.125 * t - std::numbers::pi / 2);
        double padLeft = 0.0;
        double padRight = 0.0;
        for (const double hz : padHz) {
            for (int harmonic = 1; harmonic <= 3; ++harmonic) {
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
Stereo beatPulse(size_t frames) {
    Stereo signal{std::vector<float>(frames), std::vector<float>(frames)};
    for (size_t k = 0; k < frames; ++k) {
        const double t = static_cast<double>(k) / kSampleRate;
        const double sinceBeat = std::fmod(t, kBeatSeconds);
        const double pulse = sinceBeat < 0.06 ? 0.9 * std::exp(-sinceBeat / 0.02) *
                                                    std::sin(2.0 * std::numbers::pi * 60.0 * sinceBeat)
                                              : 0.0;
        signal.left[k] = signal.right[k] = static_cast<float>(pulse);
    }
    return signal;
}

// Short fades at both ends, so the files start and stop without a click.
void fadeEnds(Stereo& signal) {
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

void writeWav(const std::string& path, const Stereo& signal) {
    AudioFileWriter writer(path, kSampleRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writer.write(signal.left.data(), signal.right.data(), signal.left.size());
    writer.commit();
}

} // namespace

int runDemo(Arguments& arguments) {
    if (arguments.helpAsked()) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    std::string folder;
    std::string bundlePath = defaultBundlePath();
    while (!arguments.empty()) {
        if (!arguments.takeOption("--bundle", bundlePath)) {
            if (!folder.empty()) {
                throw InputError("demo takes one OUTDIR (see auhost demo --help)");
            }
            folder = arguments.takePlain();
        }
    }
    if (folder.empty()) {
        throw InputError("demo needs an OUTDIR (see auhost demo --help)");
    }
    const LoadedBundle bundle = loadBundle(bundlePath);
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        throw InputError("cannot make folder " + folder + ": " + failure.message());
    }

    const auto frames = static_cast<size_t>(kSeconds * kSampleRate);
    Stereo input = drumsOverPad(frames);
    Stereo pulse = beatPulse(frames);
    fadeEnds(input);
    const std::string inputPath = folder + "/demo-input.wav";
    const std::string pulsePath = folder + "/demo-sidechain.wav";
    writeWav(inputPath, input);
    writeWav(pulsePath, pulse);
    std::printf("%-13s %-28s %.2f s at %d Hz: drum-like bursts over a pad\n", "input", inputPath.c_str(),
                kSeconds, kSampleRate);
    std::printf("%-13s %-28s a pulse on every beat\n", "sidechain", pulsePath.c_str());

    struct Take {
        const char* label;
        const char* file;
        bool sidechainOn;
    };
    std::vector<std::pair<std::string, RenderReport>> takes;
    for (const Take& take :
         {Take{"plain", "demo-plain.wav", false}, Take{"sidechain on", "demo-sidechain-on.wav", true}}) {
        RenderJob job;
        job.input = inputPath;
        job.output = folder + "/" + take.file;
        job.sidechain = pulsePath;
        job.settings = kDemoSettings;
        job.settings.emplace_back("Sidechain", take.sidechainOn ? "On" : "Off");
        takes.emplace_back(take.label, renderFile(bundle, job));
    }
    std::string settings;
    for (const std::string& setting : takes.front().second.changedSettings) {
        settings += (settings.empty() ? "" : ", ") + setting;
    }
    std::printf("%-13s %s\n", "settings", settings.c_str());
    for (const auto& [label, report] : takes) {
        std::printf("%-13s %-28s %s\n", label.c_str(), report.output.c_str(), summaryLine(report).c_str());
    }
    return 0;
}
