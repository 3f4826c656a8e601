#pragma once

// Audio files for the host's tests, and the measures that tell whether a render compressed.

#include <sndfile.h>

#include <map>
#include <string>
#include <vector>

struct AudioData {
    int sampleRate = 0;
    int channels = 0;
    int format = 0;
    std::vector<float> left; // a mono file's one channel is in both
    std::vector<float> right;
    std::map<int, std::string> strings; // the file's texts by SF_STR_ type
    size_t frames() const { return left.size(); }
};

// Empty data (channels 0) when libsndfile cannot read the file.
AudioData readAudio(const std::string& path);
// Writes one channel (left) or two, with the texts the format holds; false when libsndfile
// refuses the audio.
bool writeAudio(const std::string& path, int format, int sampleRate, int channels,
                const std::vector<float>& left, const std::vector<float>& right,
                const std::map<int, std::string>& strings = {});

bool allFinite(const AudioData& audio);

// How a render changed the level, window by window (RMS of both channels, in dB): the mean gain
// over the windows where `key` is loudest (its upper half) and over those where it is quietest.
// Windows that are silent in the input or the output are left out.
struct GainByLevel {
    double loudDb = 0.0;
    double quietDb = 0.0;
    size_t windows = 0;
};
GainByLevel gainByLevel(const AudioData& input, const AudioData& output, const AudioData& key,
                        size_t windowFrames);

// The findings of a look at auhost demo's folder; empty when all is well.
std::vector<std::string> demoProblems(const std::string& folder);
