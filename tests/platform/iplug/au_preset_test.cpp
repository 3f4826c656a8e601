// The wrapper's preset answers while a host thread selects presets: the present preset and the
// saved state always name one preset as it was, number and name together.

#include "IPlugAU.h"
#include "TestPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// Preset i is named kPresetNames[i]. The reads below index this array by the reported preset
// number, so its order must match the order of the MakePreset calls.
const char* const kPresetNames[] = {"Soft", "Hard"};

class TwoPresetUnit : public iplug::IPlugAU {
  public:
    // The config asks for two preset slots and both are filled here, so 0 and 1 are the only
    // preset numbers a read may report.
    TwoPresetUnit() : IPlugAU(iplug::InstanceInfo{}, TestConfig(1, 2)) {
        for (const char* name : kPresetNames) {
            MakePreset(name);
        }
    }
    void ProcessBlock(double**, double**, int) override {}
};

// Converts through a zeroed 64-byte buffer, which is enough for the short preset names used here.
std::string textOf(CFStringRef string) {
    char text[64] = {};
    CFStringGetCString(string, text, sizeof text, kCFStringEncodingUTF8);
    return text;
}

// Reads the whole saved state through the ClassInfo property and takes its preset-name entry. The
// name is returned as a std::string, so both the key and the state are released before returning.
std::string savedPresetName(TwoPresetUnit& unit) {
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    EXPECT_EQ(unit.DoGetProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
              noErr);
    CFStringRef key = CFStringCreateWithCString(nullptr, kAUPresetNameKey, kCFStringEncodingUTF8);
    const std::string name =
        textOf(static_cast<CFStringRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), key)));
    CFRelease(key);
    CFRelease(state);
    return name;
}

} // namespace

TEST(PresetsWhileAHostThreadSelects, ThePresentPresetAndTheSavedStateNameOnePreset) {
    TwoPresetUnit unit;
    std::atomic<bool> going{true};
    std::thread selecting([&] {
        // Alternates presets 0 and 1 as fast as it can until the reader finishes, so every read
        // below races a selection.
        for (int i = 0; going.load(); ++i) {
            const AUPreset preset{i % 2, nullptr};
            EXPECT_EQ(unit.DoSetProperty(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                                         sizeof preset),
                      noErr);
        }
    });
    constexpr int kReads = 20000;
    int mismatched = 0;
    for (int i = 0; i < kReads; ++i) {
        AUPreset present{};
        UInt32 size = sizeof present;
        ASSERT_EQ(
            unit.DoGetProperty(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &present, &size),
            noErr);
        ASSERT_TRUE(present.presetNumber == 0 || present.presetNumber == 1) << present.presetNumber;
        // A name that does not belong to the reported number means the number and the name came
        // from different selections.
        mismatched += textOf(present.presetName) != kPresetNames[present.presetNumber];
        CFRelease(present.presetName);
        const std::string saved = savedPresetName(unit); // a torn read here shows under the thread sanitizer
        // The saved state only has to name one of the two presets, because a selection may land
        // between the two reads.
        mismatched += saved != kPresetNames[0] && saved != kPresetNames[1];
    }
    going.store(false);
    selecting.join();
    EXPECT_EQ(mismatched, 0) << "of " << kReads << " reads";
}
