#pragma once

#include <array>
#include <cstdint>
#include <functional>

// One processor parameter, described once; the host parameters, the editor's groups and the
// processor's parameter list are all derived from these rows.
struct ParameterDescriptor {
    const char* id;          // the processor's name: lower camel case ending in "In"
    const char* displayName; // shown to the host and in the editor
    const char* unit;        // "ms", "dB", "Hz", "%" or ""
    float minimum;
    float maximum;
    float step;
    float initialValue;
    uint8_t automatable;    // 1: the host may automate it
    uint8_t boolean;        // 1: an off/on switch
    uint8_t thirdFlag;      // clear in every row; read by nothing
    const char* group;      // parameter group in the host and the editor
    const char* textValues; // display texts of the steps, separated by "|"; empty in every row
};

enum ParameterIndex {
    kAttack,
    kRelease,
    kThreshold,
    kPostThreshold,
    kPreThreshold,
    kMakeup,
    kSidechain,
    kHighPass,
    kStereoLink,
    kSoftness,
    kColor,
    kMix,
    kParameterCount
};

inline constexpr std::array<ParameterDescriptor, kParameterCount> parameterDescriptors{{
    {"attackIn", "Attack", "ms", 0.5f, 50.0f, 0.1f, 0.5f, 1, 0, 0, "Main", ""},
    {"releaseIn", "Release", "ms", 30.0f, 3000.0f, 1.0f, 30.0f, 1, 0, 0, "Main", ""},
    {"thresholdIn", "Threshold", "dB", -50.0f, 0.0f, 0.1f, -50.0f, 1, 0, 0, "Main", ""},
    {"ratio0In", "Post-Threshold", "", 0.5f, 20.0f, 0.1f, 20.0f, 1, 0, 0, "Ratios", ""},
    {"ratio1In", "Pre-Threshold", "", 0.5f, 1.5f, 0.1f, 1.0f, 1, 0, 0, "Ratios", ""},
    {"makeupIn", "Makeup", "dB", -6.0f, 50.0f, 0.1f, 0.0f, 1, 0, 0, "Utility", ""},
    {"sidechainIn", "Sidechain", "", 0.0f, 1.0f, 0.001f, 0.0f, 1, 1, 0, "Detector", ""},
    {"cutoffIn", "High Pass", "Hz", 1.0f, 500.0f, 1.0f, 1.0f, 1, 0, 0, "Detector", ""},
    {"stereoLinkIn", "Stereo Link", "%", 0.0f, 100.0f, 1.0f, 0.0f, 1, 0, 0, "Detector", ""},
    {"softnessIn", "Softness", "dB", 0.0f, 24.0f, 0.1f, 0.0f, 1, 0, 0, "Knee", ""},
    {"colorIn", "Color", "dB", -24.0f, 24.0f, 0.1f, 0.0f, 1, 0, 0, "Knee", ""},
    {"mixIn", "Mix", "%", 0.0f, 100.0f, 1.0f, 100.0f, 1, 0, 0, "Utility", ""},
}};

// One element of the processor's parameter list: the row, the last value taken for it, and the
// function that writes a value into the processor.
struct ParameterEntry {
    ParameterDescriptor descriptor;
    float currentValue;
    std::function<void(float)> apply;
};

using ParameterList = std::array<ParameterEntry, kParameterCount>;
