/*
 * Reads and writes audio files through libsndfile and measures whether a render compressed.
 * readAudio splits interleaved frames into a left and a right vector and collects the file's text
 * tags. gainByLevel turns input, output and key into per-window levels, keeps the windows that are
 * audible in both input and output, and averages the gain over the quieter and the louder half of
 * them by key level. demoProblems reads the demo's input, its sidechain and two renders from one
 * folder, runs these measures on each render, prints each measure and returns the problems it
 * finds as text.
 */
#include "AudioChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

AudioData readAudio(const std::string& path) {
    AudioData audio;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return audio;
    }
    // The buffer holds frames times channels samples; got can be smaller than info.frames when the
    // read stops early, and only got frames are split out below.
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    // Every libsndfile text type from the first to the last is asked for, and the types the file
    // lacks stay out of the map.
    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type) {
        if (const char* text = sf_get_string(file, type); text != nullptr) {
            audio.strings[type] = text;
        }
    }
    sf_close(file);
    audio.sampleRate = info.samplerate;
    audio.channels = info.channels;
    audio.format = info.format;
    // Left is each frame's first sample and right its last, so a mono file puts the same sample in
    // both; with 2 channels, frame k takes interleaved[2k] and interleaved[2k+1].
    const auto step = static_cast<size_t>(info.channels);
    for (size_t k = 0; k < static_cast<size_t>(got); ++k) {
        audio.left.push_back(interleaved[k * step]);
        audio.right.push_back(interleaved[k * step + step - 1]);
    }
    return audio;
}

// With two channels the samples are interleaved as left then right for each frame, so right must
// be at least as long as left; with one channel only left is used. The texts are set before any
// audio is written.
bool writeAudio(const std::string& path, int format, int sampleRate, int channels,
                const std::vector<float>& left, const std::vector<float>& right,
                const std::map<int, std::string>& strings) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    for (const auto& [type, text] : strings) {
        sf_set_string(file, type, text.c_str());
    }
    std::vector<float> interleaved;
    for (size_t k = 0; k < left.size(); ++k) {
        interleaved.push_back(left[k]);
        if (channels == 2) {
            interleaved.push_back(right[k]);
        }
    }
    const auto frames = static_cast<sf_count_t>(left.size());
    // The file is closed even when the write fell short; true needs both the full frame count
    // written and a close that succeeds.
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

// An AudioData with no samples counts as finite.
bool allFinite(const AudioData& audio) {
    const auto finite = [](float s) { return std::isfinite(s); };
    return std::all_of(audio.left.begin(), audio.left.end(), finite) &&
           std::all_of(audio.right.begin(), audio.right.end(), finite);
}

namespace {

// Each full window gives the mean power of both channels in dB: 4 frames of 0.1 in both channels
// sum to 0.08, which divided by 8 is 0.01, or -20 dB. A trailing partial window is dropped, an
// all-zero window gives minus infinity, and right is read as being as long as left, as readAudio
// makes it.
std::vector<double> windowLevelsDb(const AudioData& audio, size_t windowFrames) {
    std::vector<double> levels;
    for (size_t start = 0; start + windowFrames <= audio.frames(); start += windowFrames) {
        double sum = 0.0;
        for (size_t k = start; k < start + windowFrames; ++k) {
            sum += double{audio.left[k]} * audio.left[k] + double{audio.right[k]} * audio.right[k];
        }
        levels.push_back(10.0 * std::log10(sum / (2.0 * static_cast<double>(windowFrames))));
    }
    return levels;
}

} // namespace

GainByLevel gainByLevel(const AudioData& input, const AudioData& output, const AudioData& key,
                        size_t windowFrames) {
    constexpr double kSilentDb = -80.0;
    const std::vector<double> in = windowLevelsDb(input, windowFrames);
    const std::vector<double> out = windowLevelsDb(output, windowFrames);
    const std::vector<double> keyLevels = windowLevelsDb(key, windowFrames);
    std::vector<std::pair<double, double>> windows; // key level, gain
    for (size_t w = 0; w < std::min({in.size(), out.size(), keyLevels.size()}); ++w) {
        // Windows silent in either the input or the output, minus infinity included, are skipped,
        // since their difference says nothing about gain.
        if (in[w] > kSilentDb && out[w] > kSilentDb) {
            windows.emplace_back(keyLevels[w], out[w] - in[w]);
        }
    }
    GainByLevel result;
    result.windows = windows.size();
    // With fewer than two usable windows both means stay 0 and only the count is filled in.
    if (windows.size() < 2) {
        return result;
    }
    // Sorting the pairs orders the windows by key level, with ties broken by gain; the lower half
    // by count is the quiet side and the rest the loud side, so with 5 windows the quiet mean
    // covers 2 and the loud mean 3.
    std::sort(windows.begin(), windows.end());
    const size_t half = windows.size() / 2;
    const auto meanGain = [](auto begin, auto end) {
        return std::accumulate(begin, end, 0.0, [](double sum, const auto& w) { return sum + w.second; }) /
               static_cast<double>(end - begin);
    };
    result.quietDb = meanGain(windows.begin(), windows.begin() + static_cast<std::ptrdiff_t>(half));
    result.loudDb = meanGain(windows.begin() + static_cast<std::ptrdiff_t>(half), windows.end());
    return result;
}

// Both renders are measured against the same input; the plain render uses the input as its key,
// the sidechain render the sidechain file.
std::vector<std::string> demoProblems(const std::string& folder) {
    // A compressor turns the loud parts down more than the quiet ones; with the sidechain on, the
    // parts where the sidechain is loud.
    constexpr double kLeastDifferenceDb = 3.0;
    std::vector<std::string> problems;
    const AudioData input = readAudio(folder + "/demo-input.wav");
    const AudioData pulse = readAudio(folder + "/demo-sidechain.wav");
    // Without input frames, or with a sidechain of a different length, there is nothing to
    // compare, and that one problem is returned on its own.
    if (input.frames() == 0 || pulse.frames() != input.frames()) {
        return {"the demo's input and sidechain are missing or of different lengths"};
    }
    // Windows of half a beat: the first half of each holds the beat's pulse and what the
    // compressor's release carries over from it, the second half the recovery.
    const size_t window = static_cast<size_t>(input.sampleRate) / 4;
    // Render holds its key by reference; input and pulse outlive the loop, so those references
    // stay valid for every pass.
    struct Render {
        const char* file;
        const AudioData& key;
    };
    for (const Render& render : {Render{"demo-plain.wav", input}, Render{"demo-sidechain-on.wav", pulse}}) {
        const std::string name = render.file;
        const AudioData output = readAudio(folder + "/" + name);
        // A missing file reads as channels 0 and lands here, and its remaining checks are skipped.
        if (output.channels != 2 || output.sampleRate != input.sampleRate) {
            problems.push_back(name + " is missing or not stereo at the input's rate");
            continue;
        }
        if (output.frames() != input.frames()) {
            problems.push_back(name + " has " + std::to_string(output.frames()) + " frames, the input " +
                               std::to_string(input.frames()));
        }
        if (!allFinite(output)) {
            problems.push_back(name + " holds samples that are not finite");
        }
        // window is a quarter of the input's rate in frames, 12000 at 48000 Hz. A frame-count
        // problem does not stop the measure, which uses only the windows all three files share.
        const GainByLevel gain = gainByLevel(input, output, render.key, window);
        char text[200];
        // Comparing addresses tells whether the input itself served as key, which names the key in
        // the label.
        std::snprintf(text, sizeof text, "%s: gain %.1f dB where the %s is loud, %.1f dB where it is quiet",
                      render.file, gain.loudDb, &render.key == &input ? "input" : "sidechain", gain.quietDb);
        // The loud side must be turned down more than 3 dB beyond the quiet side: loud -6 with
        // quiet -1 passes, as -6 is below -4, while loud -3 with quiet -1 fails. With too few
        // windows both are 0 and the render is reported.
        if (!(gain.loudDb < gain.quietDb - kLeastDifferenceDb)) {
            problems.push_back(std::string(text) + ": not compressed");
        }
        // Every render's measure is printed, whether or not it passed.
        std::printf("%s\n", text);
    }
    return problems;
}
