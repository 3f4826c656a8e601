/*
 * Drives a plug-in instance through the Audio Unit API as a host would: the parameter list and
 * information, value texts, host settings, and the saved state. The state is the ClassInfo
 * dictionary with identity keys, a name and a data block of one double per parameter. Checks of
 * the result read the values straight from the plug-in object through parameterValues. Each test
 * makes fresh instances, so every one starts from the defaults.
 */
#include "../support/ExpectedParametersInProcess.h"
#include "PluginFixture.h"

#include <array>
#include <cmath>
#include <string>

namespace {

// Copies through a zeroed 256-byte buffer. It does not release the string, so callers release what
// the API handed them.
std::string text(CFStringRef string) {
    char buffer[256] = {};
    CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8);
    return buffer;
}

// ClassInfo hands back a reference, so the size passed is that of a pointer. The caller owns the
// returned dictionary and must CFRelease it.
CFMutableDictionaryRef stateOf(PluginInstance& instance) {
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    EXPECT_EQ(AudioUnitGetProperty(instance.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                   &size),
              noErr);
    return const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(state));
}

// The property's data is the reference itself, so set passes its address with the size of a
// CFPropertyListRef.
OSStatus restore(PluginInstance& instance, CFDictionaryRef state) {
    return instance.set(kAudioUnitProperty_ClassInfo, static_cast<CFPropertyListRef>(state));
}

// The caller's reference to value is given up here, so pass only an object just created, such as
// the results of integer or dataOf.
void setValue(CFMutableDictionaryRef state, const char* key, CFTypeRef value) {
    CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    CFDictionarySetValue(state, k, value);
    CFRelease(k);
    CFRelease(value);
}

// Returns a new number that the caller owns.
CFNumberRef integer(SInt32 v) { return CFNumberCreate(nullptr, kCFNumberSInt32Type, &v); }

using Values = expected::PerParameter<double>;
constexpr size_t kDataBytes = expected::kParameterCount * sizeof(double); // a state's block of every value

// Builds a block of exactly bytes bytes, copying at most kDataBytes from values and leaving any
// extra as zeros. For example, 40 bytes holds the first five doubles, kDataBytes + 8 holds every
// value plus eight zero bytes, and 0 gives empty data. The guard keeps memcpy away from the empty
// vector.
CFDataRef dataOf(const Values& values, size_t bytes) {
    std::vector<UInt8> raw(bytes, 0);
    if (bytes > 0) {
        std::memcpy(raw.data(), values.data(), std::min(bytes, kDataBytes));
    }
    return CFDataCreate(nullptr, raw.data(), static_cast<CFIndex>(raw.size()));
}

constexpr Values kDefaults = expected::initialValues();

// Maps the expected table's kind of unit to the Audio Unit constant. The return after the switch
// covers a value that matches none of the cases.
AudioUnitParameterUnit auUnitOf(expected::HostUnit unit) {
    switch (unit) {
    case expected::HostUnit::generic:
        return kAudioUnitParameterUnit_Generic;
    case expected::HostUnit::custom:
        return kAudioUnitParameterUnit_CustomUnit;
    case expected::HostUnit::boolean:
        return kAudioUnitParameterUnit_Boolean;
    }
    return kAudioUnitParameterUnit_Generic;
}

// Reads the plug-in object itself rather than going through AudioUnitGetParameter, so restores are
// judged by what the plug-in holds.
Values parameterValues(PluginInstance& instance) {
    Values values{};
    for (int i = 0; i < expected::kParameterCount; ++i) {
        values[static_cast<size_t>(i)] = instance.plug().GetParam(i)->Value();
    }
    return values;
}

} // namespace

TEST(PluginInstance, AFreshInstanceOffersItsParametersNoPresetsAndNoLatency) {
    PluginInstance instance;
    UInt32 size = 0;
    ASSERT_EQ(AudioUnitGetPropertyInfo(instance.unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                                       &size, nullptr),
              noErr);
    // The list holds one parameter ID per parameter, so only its size is checked.
    EXPECT_EQ(size, expected::kParameterCount * sizeof(AudioUnitParameterID));
    CFArrayRef presets = instance.get<CFArrayRef>(kAudioUnitProperty_FactoryPresets);
    EXPECT_EQ(CFArrayGetCount(presets), 0);
    CFRelease(presets);
    EXPECT_EQ(instance.get<Float64>(kAudioUnitProperty_Latency), 0.0);
    const AUPreset preset = instance.get<AUPreset>(kAudioUnitProperty_PresentPreset);
    EXPECT_EQ(text(preset.presetName), "");
    CFRelease(preset.presetName);

    // get reads exactly two entries, since it passes the size of the array. Both must offer stereo
    // in and stereo out.
    const auto channels = instance.get<std::array<AUChannelInfo, 2>>(kAudioUnitProperty_SupportedNumChannels);
    for (const AUChannelInfo& c : channels) {
        EXPECT_EQ(c.inChannels, 2);
        EXPECT_EQ(c.outChannels, 2);
    }
    // Two input elements, one output element.
    EXPECT_EQ(instance.get<UInt32>(kAudioUnitProperty_ElementCount, kAudioUnitScope_Input), 2u);
    EXPECT_EQ(instance.get<UInt32>(kAudioUnitProperty_ElementCount, kAudioUnitScope_Output), 1u);
    EXPECT_EQ(parameterValues(instance), kDefaults);
}

TEST(PluginInstance, ParameterInformationAsTheHostSeesIt) {
    PluginInstance instance;
    // Asked first about "Softness", the host numbers the "Knee" clump 1.
    const auto softness = instance.get<AudioUnitParameterInfo>(kAudioUnitProperty_ParameterInfo,
                                                                kAudioUnitScope_Global, kSoftness);
    EXPECT_EQ(softness.clumpID, 1u);
    CFRelease(softness.cfNameString);

    for (AudioUnitParameterID id = 0; id < expected::kParameterCount; ++id) {
        const expected::Parameter& e = expected::parameters[id];
        SCOPED_TRACE(e.name);
        const auto info = instance.get<AudioUnitParameterInfo>(kAudioUnitProperty_ParameterInfo,
                                                               kAudioUnitScope_Global, id);
        EXPECT_STREQ(info.name, e.name);
        EXPECT_EQ(text(info.cfNameString), e.name);
        CFRelease(info.cfNameString);
        EXPECT_EQ(info.unit, auUnitOf(e.hostUnit));
        if (e.hostUnit == expected::HostUnit::custom) {
            EXPECT_EQ(text(info.unitName), e.label);
        }
        EXPECT_EQ(info.minValue, e.minimum);
        EXPECT_EQ(info.maxValue, e.maximum);
        EXPECT_EQ(info.defaultValue, e.initial);
        // Flags that every parameter must carry, whatever its kind.
        const UInt32 always = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable |
                              kAudioUnitParameterFlag_IsHighResolution | kAudioUnitParameterFlag_HasCFNameString |
                              kAudioUnitParameterFlag_HasClump;
        EXPECT_EQ(info.flags & always, always);
        // Logarithmic display goes with an exponential shape, and value strings only with the
        // switch.
        EXPECT_EQ((info.flags & kAudioUnitParameterFlag_DisplayLogarithmic) != 0, e.exponential);
        EXPECT_EQ((info.flags & kAudioUnitParameterFlag_ValuesHaveStrings) != 0, e.boolean); // "Off", "On"
        EXPECT_EQ(info.flags & kAudioUnitParameterFlag_NonRealTime, 0u);
    }

    // Clump 1 is the number the host gave the "Knee" clump when it asked about "Softness" above.
    AudioUnitParameterNameInfo clump{1, kAudioUnitParameterName_Full, nullptr};
    UInt32 size = sizeof clump;
    ASSERT_EQ(AudioUnitGetProperty(instance.unit, kAudioUnitProperty_ParameterClumpName, kAudioUnitScope_Global, 0,
                                   &clump, &size),
              noErr);
    EXPECT_EQ(text(clump.outName), "Knee");
    CFRelease(clump.outName);

    CFArrayRef strings = instance.get<CFArrayRef>(kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global,
                                                  kSidechain);
    ASSERT_EQ(CFArrayGetCount(strings), 2);
    EXPECT_EQ(text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, 0))), "Off");
    EXPECT_EQ(text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, 1))), "On");
    CFRelease(strings);
}

TEST(PluginInstance, TextsForAndFromTheHost) {
    PluginInstance instance;
    struct Case {
        int index;
        float value;
        const char* text;
    };
    for (const Case& c : {Case{kThreshold, -9.9f, "-9.9"}, Case{kRelease, 1000.0f, "1.00 s"},
                          Case{kSidechain, 1.0f, "On"}, Case{kMix, 50.0f, "50 %"}}) {
        // The request points at the value to show. The string it returns belongs to the caller.
        AudioUnitParameterStringFromValue request{static_cast<AudioUnitParameterID>(c.index), &c.value, nullptr};
        UInt32 size = sizeof request;
        ASSERT_EQ(AudioUnitGetProperty(instance.unit, kAudioUnitProperty_ParameterStringFromValue,
                                       kAudioUnitScope_Global, 0, &request, &size),
                  noErr);
        EXPECT_EQ(text(request.outString), c.text);
        CFRelease(request.outString);
    }
    // The reverse direction: a typed "On" gives the switch's 1.
    AudioUnitParameterValueFromString typed{kSidechain, CFSTR("On"), 0.0f};
    UInt32 size = sizeof typed;
    ASSERT_EQ(AudioUnitGetProperty(instance.unit, kAudioUnitProperty_ParameterValueFromString,
                                   kAudioUnitScope_Global, 0, &typed, &size),
              noErr);
    EXPECT_EQ(typed.outValue, 1.0f);
}

TEST(PluginInstance, HostSettingsAreSteppedAndClampedAndOtherScopesRefused) {
    PluginInstance instance;
    // A host setting is stepped: 0.7 on the switch reads back as 1. Threshold 12 clamps to 0.
    EXPECT_EQ(instance.setParameter(kSidechain, 0.7f), noErr);
    EXPECT_EQ(instance.parameter(kSidechain), 1.0f);
    EXPECT_EQ(instance.setParameter(kThreshold, 12.0f), noErr);
    EXPECT_EQ(instance.parameter(kThreshold), 0.0f);
    // Only the global scope takes parameters. An ID past the last parameter is refused with a
    // different error.
    EXPECT_EQ(AudioUnitSetParameter(instance.unit, kThreshold, kAudioUnitScope_Input, 0, -20.0f, 0),
              kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(instance.setParameter(expected::kParameterCount, 1.0f), kAudioUnitErr_InvalidParameter);
    // Neither refused call moved the threshold from the 0 it was clamped to.
    EXPECT_EQ(instance.parameter(kThreshold), 0.0f);
}

TEST(PluginInstance, AFreshStateHoldsTheIdentityAndTheDefaults) {
    PluginInstance instance;
    CFMutableDictionaryRef state = stateOf(instance);
    // The version is the 65792 the fixture registers the component with. The other three are the
    // identity codes as signed 32-bit numbers.
    const std::pair<const char*, SInt32> integers[] = {
        {"version", 65792}, {"type", 1635083896}, {"subtype", 1766470998}, {"manufacturer", 1450407026}};
    for (const auto& [key, expected] : integers) {
        CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
        SInt32 value = 0;
        ASSERT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(state, k)), kCFNumberSInt32Type,
                                     &value));
        EXPECT_EQ(value, expected) << key;
        CFRelease(k);
    }
    EXPECT_EQ(text(static_cast<CFStringRef>(CFDictionaryGetValue(state, CFSTR("name")))), "");
    const auto data = static_cast<CFDataRef>(CFDictionaryGetValue(state, CFSTR("data")));
    // A fresh data block has exactly one double per parameter, holding the defaults.
    ASSERT_EQ(CFDataGetLength(data), static_cast<CFIndex>(kDataBytes));
    Values values{};
    std::memcpy(values.data(), CFDataGetBytePtr(data), kDataBytes);
    EXPECT_EQ(values, kDefaults);
    CFRelease(state);
}

TEST(PluginInstance, AStateWrittenAndReadBackRestoresEveryValue) {
    PluginInstance source;
    const Values values =
        expected::perParameter<double>(10.2, 250, -17.3, 4.5, 0.7, 6.1, 1, 80, 35, 12.5, -3.3, 64);
    for (int i = 0; i < expected::kParameterCount; ++i) {
        ASSERT_EQ(source.setParameter(static_cast<AudioUnitParameterID>(i), static_cast<float>(values[static_cast<size_t>(i)])), noErr);
    }
    CFMutableDictionaryRef state = stateOf(source);
    PluginInstance target;
    EXPECT_EQ(restore(target, state), noErr);
    // Compared with the source rather than with values, because the host settings were stepped and
    // clamped on the way in.
    EXPECT_EQ(parameterValues(target), parameterValues(source));
    CFRelease(state);
}

TEST(PluginInstance, ARestoreOfAnotherPluginOrOfWrongTypesIsRefusedAndChangesNothing) {
    struct Case {
        const char* name;
        const char* key;
        CFTypeRef value; // nullptr: the key is removed
    };
    PluginInstance source;
    ASSERT_EQ(source.setParameter(kThreshold, -20.0f), noErr);
    CFMutableDictionaryRef good = stateOf(source);
    // Each case replaces one key of a good state, or removes it when value is null. The numbers
    // are created here and released after the loop.
    const Case cases[] = {
        {"another subtype", "subtype", integer(0x41424344)},
        {"another manufacturer", "manufacturer", integer(0x41424344)},
        {"another type", "type", integer(static_cast<SInt32>(FourCharCodeFromChars("aumu")))},
        {"type as a string", "type", CFSTR("aufx")},
        {"version as a string", "version", CFSTR("1")},
        {"data as a string", "data", CFSTR("AAAA")},
        {"name as a number", "name", integer(3)},
        {"missing version", "version", nullptr},
        {"missing name", "name", nullptr},
        {"missing data", "data", nullptr},
    };
    PluginInstance target;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so a case differs from the good state only in its own key.
        CFMutableDictionaryRef state = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                 &kCFTypeDictionaryValueCallBacks);
        const CFIndex count = CFDictionaryGetCount(good);
        std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(good, keys.data(), values.data());
        for (CFIndex i = 0; i < count; ++i) {
            if (text(static_cast<CFStringRef>(keys[static_cast<size_t>(i)])) == c.key) {
                if (c.value != nullptr) {
                    CFDictionarySetValue(state, keys[static_cast<size_t>(i)], c.value);
                }
            } else {
                CFDictionarySetValue(state, keys[static_cast<size_t>(i)], values[static_cast<size_t>(i)]);
            }
        }
        // Every bad state is refused as a whole: the target keeps the defaults it started with,
        // and no value is taken from the keys that were good.
        EXPECT_EQ(restore(target, state), kAudioUnitErr_InvalidPropertyValue);
        EXPECT_EQ(parameterValues(target), kDefaults);
        CFRelease(state);
    }
    // Only the numbers were created; the CFSTR strings are constants and are not released.
    for (const Case& c : cases) {
        if (c.value != nullptr && CFGetTypeID(c.value) == CFNumberGetTypeID()) {
            CFRelease(c.value);
        }
    }
    // A null state and a state that is not a dictionary are refused the same way.
    EXPECT_EQ(restore(target, nullptr), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(restore(target, reinterpret_cast<CFDictionaryRef>(CFSTR("not a dictionary"))),
              kAudioUnitErr_InvalidPropertyValue);
    CFRelease(good);
}

TEST(PluginInstance, ShortLongAndOutOfRangeDataBlocks) {
    using expected::perParameter;
    const Values stored = perParameter<double>(10, 200, -20, 4, 0.5, 6, 1, 80, 35, 12, -3, 64);
    const auto defaultsWithTheSwitchAt = [](double value) {
        Values values = kDefaults;
        values[kSidechain] = value;
        return values;
    };
    struct Case {
        const char* name;
        Values values;
        size_t bytes;
        // A shorter block changes only the values it covers.
        Values restored; // starting from a state where every parameter is at `before`
    };
    const Values before = perParameter<double>(2, 100, -30, 2, 1.2, 3, 0, 40, 20, 6, 5, 50);
    // In the clamp case, the seventh value 0.49 rounds down to 0 and the last value 120 clamps to
    // 100.
    const Case cases[] = {
        {"40 bytes: five values, the rest keep theirs", stored, 40,
         perParameter<double>(10, 200, -20, 4, 0.5, 3, 0, 40, 20, 6, 5, 50)},
        {"0 bytes: every parameter keeps its value", stored, 0, before},
        {"8 bytes more: the last eight ignored", stored, kDataBytes + 8, stored},
        {"stepped and clamped", perParameter<double>(0.5, 1, 10.0, 30, 0.1, 60, 0.49, 600, 150, 30, -40, 120),
         kDataBytes, perParameter<double>(0.5, 30, 0, 20, 0.5, 50, 0, 500, 100, 24, -24, 100)},
        {"the switch rounds halves up", defaultsWithTheSwitchAt(0.5), kDataBytes, defaultsWithTheSwitchAt(1)},
        {"the switch clamps", defaultsWithTheSwitchAt(3.0), kDataBytes, defaultsWithTheSwitchAt(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginInstance instance;
        for (int i = 0; i < expected::kParameterCount; ++i) {
            // The starting values go in through the host, so they pass through float.
            instance.setParameter(static_cast<AudioUnitParameterID>(i), static_cast<float>(before[static_cast<size_t>(i)]));
        }
        CFMutableDictionaryRef state = stateOf(instance);
        // Swaps only the data block; the identity keys stay as the instance wrote them.
        setValue(state, "data", dataOf(c.values, c.bytes));
        EXPECT_EQ(restore(instance, state), noErr);
        const Values values = parameterValues(instance);
        for (int i = 0; i < expected::kParameterCount; ++i) {
            // The tolerance covers values that went through float, such as the 1.2 set as a
            // starting value.
            EXPECT_NEAR(values[static_cast<size_t>(i)], c.restored[static_cast<size_t>(i)], 1e-5)
                << "parameter " << i;
        }
        CFRelease(state);
    }
}

TEST(PluginInstance, AnyVersionIsAccepted) {
    PluginInstance instance;
    CFMutableDictionaryRef state = stateOf(instance);
    // The version key must be present and be a number, as the previous test shows, but its value
    // is not compared.
    setValue(state, "version", integer(7));
    EXPECT_EQ(restore(instance, state), noErr);
    CFRelease(state);
}
