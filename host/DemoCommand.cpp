// auhost demo: a demo signal made here, rendered through the unit plain and with its sidechain.

#include "AudioFile.h"
#include "Commands.h"
#include "DemoSignal.h"

#include <cstdio>
#include <filesystem>

namespace {

// Printed as the command's help. It names the same four files, the float format and the settings
// that run and kDemoSettings below use.
constexpr char kHelp[] = R"(usage: auhost demo OUTDIR [--bundle DIR]

Makes an 8-second demo at 48000 Hz (drum-like bursts over a pad, and a pulse on every beat for
the sidechain) and renders it through the unit twice with the demo settings below, as auhost
render does (after its pre-roll of silence): plain, and with "Sidechain" on. Writes
OUTDIR/demo-input.wav, demo-sidechain.wav, demo-plain.wav and demo-sidechain-on.wav (32-bit
float WAV) and prints a summary line for each render.

demo settings: Threshold -30 dB, Post-Threshold 4, Attack 5 ms, Release 150 ms, Makeup 4 dB.

Exit status: 0 done, 1 the unit failed, 2 bad input.
)";

// A moderate bus compression; the parameters' defaults compress far harder.
const std::vector<std::pair<std::string, std::string>> kDemoSettings = {
    {"Threshold", "-30"}, {"Post-Threshold", "4"}, {"Attack", "5"}, {"Release", "150"}, {"Makeup", "4"}};

// Writes a stereo signal at the signal's own rate with 32-bit float samples. The frame count is
// taken from the left channel, and the demo signals build both channels with that many frames.
void writeWav(const std::string& path, const StereoAudio& signal) {
    AudioFileWriter writer(path, signal.sampleRate, outputFormat(path, signal.sampleRate, SF_FORMAT_FLOAT, 2),
                           2);
    writer.write(signal.left.data(), signal.right.data(), signal.left.size());
    writer.commit();
}

int run(Arguments& arguments) {
    std::string folder;
    // Bundle options may come anywhere among the arguments. Every other argument is taken as
    // OUTDIR, and a second one is a misuse.
    while (!arguments.empty()) {
        if (!arguments.takeBundleOption()) {
            if (!folder.empty()) {
                throw arguments.misuse("demo takes one OUTDIR");
            }
            folder = arguments.takePlain();
        }
    }
    if (folder.empty()) {
        throw arguments.misuse("demo needs an OUTDIR");
    }
    // The bundle is opened before the folder is made or any file is written.
    const LoadedBundle bundle = arguments.openBundle();
    std::error_code failure;
    // This error_code overload reports a failure instead of throwing, and a folder that already
    // exists is not a failure.
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        throw InputError("cannot make folder " + folder + ": " + failure.message());
    }

    const StereoAudio input = demoMix();
    const StereoAudio pulse = demoPulse();
    const std::string inputPath = folder + "/demo-input.wav";
    const std::string pulsePath = folder + "/demo-sidechain.wav";
    // Both renders below read these two files from disk, so they are written before either job
    // runs.
    writeWav(inputPath, input);
    writeWav(pulsePath, pulse);
    std::printf("%-13s %-28s %.2f s at %d Hz: drum-like bursts over a pad\n", "input", inputPath.c_str(),
                kDemoSeconds, kDemoSampleRate);
    std::printf("%-13s %-28s a pulse on every beat\n", "sidechain", pulsePath.c_str());

    struct Take {
        const char* label;
        const char* file;
        bool sidechainOn;
    };
    std::vector<std::pair<std::string, RenderReport>> takes;
    // The two jobs differ only in their output file, their sidechain path and the added
    // "Sidechain" setting. Each starts from its own copy of kDemoSettings, so the first job's
    // settings do not leak into the second.
    for (const Take& take :
         {Take{"plain", "demo-plain.wav", false}, Take{"sidechain on", "demo-sidechain-on.wav", true}}) {
        RenderJob job;
        job.input = inputPath;
        job.output = folder + "/" + take.file;
        job.sidechain = take.sidechainOn ? pulsePath : ""; // unheard while "Sidechain" is off
        job.command = "demo";
        job.settings = kDemoSettings;
        if (take.sidechainOn) {
            job.settings.emplace_back("Sidechain", "On");
        }
        takes.emplace_back(take.label, renderFile(bundle, job));
    }
    // The settings line comes from the plain render's report alone, which has no "Sidechain" entry
    // of its own.
    std::printf("%-13s %s\n", "settings", settingsText(takes.front().second).c_str());
    for (const auto& [label, report] : takes) {
        std::printf("%-13s %-28s %s\n", label.c_str(), report.output.c_str(), summaryLine(report).c_str());
    }
    return 0;
}

} // namespace

const Command kDemoCommand{"demo", kHelp, run};
