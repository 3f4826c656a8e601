// libFuzzer target: a class-info restore on an open, initialised instance of the plug-in, reached
// through the Audio Unit API. The first byte chooses what the rest is: even, an XML property list
// handed over as the state; odd, the bytes of the "data" block of a state with the plug-in's own
// identity. Every restore answers noErr or -10851; a refused one changes no parameter; after an
// accepted one every parameter is finite and in range, the state read back restores the same
// values, and the next block renders finite audio.

#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CoreFoundation.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

// The plug-in's factory, linked into this fuzzer and registered in-process by Instance's
// constructor under the identity the class-info states below also carry.
extern "C" AudioComponentPlugInInterface* Quorvaltimen_Factory(const AudioComponentDescription*);

namespace {

// Frames per render: both the unit's maximum frames per slice and the count every renderFinite
// asks for, as well as the length of each input and output row.
constexpr UInt32 kFrames = 64;

void require(bool condition) {
    if (!condition) {
        std::abort(); // a finding: libFuzzer keeps the input
    }
}

// One unit made once and kept for the whole run, so whatever one input's restore leaves in it is
// the starting state of the next; ids and parameters share an index, and sampleTime carries the
// render clock across inputs.
struct Instance {
    AudioUnit unit = nullptr;
    std::vector<AudioUnitParameterID> ids;          // as the unit lists them
    std::vector<AudioUnitParameterInfo> parameters; // one per listed ID
    float input[2][kFrames] = {};
    float output[2][kFrames] = {};
    double sampleTime = 0;

    // Render callback for the input bus: copies the fixed input rows into the buffers the unit
    // asks for, channel c from row c, and always succeeds.
    static OSStatus pull(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                         UInt32 frames, AudioBufferList* data) {
        auto* instance = static_cast<Instance*>(refCon);
        for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
            auto* samples = static_cast<float*>(data->mBuffers[c].mData);
            for (UInt32 k = 0; k < frames; ++k) {
                samples[k] = instance->input[c][k];
            }
        }
        return noErr;
    }

    // The maximum slice size and the input callback are set before AudioUnitInitialize, and the
    // parameter list is read after it, once the unit is initialised.
    Instance() {
        const AudioComponentDescription description{kAudioUnitType_Effect, FourCharCodeFromChars("iJ5V"),
                                                    FourCharCodeFromChars("Vstr"), 0, 0};
        AudioComponent component =
            AudioComponentRegister(&description, CFSTR("Vostri: Quorvaltimen"), 65792, Quorvaltimen_Factory);
        require(AudioComponentInstanceNew(component, &unit) == noErr);
        const UInt32 maxFrames = kFrames;
        const AURenderCallbackStruct callback{pull, this};
        require(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global,
                                     0, &maxFrames, sizeof maxFrames) == noErr);
        require(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                     &callback, sizeof callback) == noErr);
        require(AudioUnitInitialize(unit) == noErr);
        // A property-info query gives the list's size in bytes; dividing by the ID size gives the
        // count, so 40 bytes of 4-byte IDs makes 10 entries.
        UInt32 listSize = 0;
        require(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                                         &listSize, nullptr) == noErr);
        ids.resize(listSize / sizeof(AudioUnitParameterID));
        // An empty list fails here, so the checks below always have at least one parameter to
        // compare.
        require(!ids.empty() &&
                AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                                     ids.data(), &listSize) == noErr);
        for (const AudioUnitParameterID id : ids) {
            AudioUnitParameterInfo info{};
            UInt32 size = sizeof info;
            require(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id,
                                         &info, &size) == noErr);
            // Only the numeric limits are kept, so a name handed over for release is released at
            // once.
            if (info.cfNameString != nullptr && (info.flags & kAudioUnitParameterFlag_CFNameRelease) != 0) {
                CFRelease(info.cfNameString);
            }
            parameters.push_back(info);
        }
        // A fixed sine and cosine, at most 0.5 and 0.25 in size, give every render the same
        // non-silent input.
        for (UInt32 k = 0; k < kFrames; ++k) {
            input[0][k] = 0.5f * std::sin(0.1f * static_cast<float>(k));
            input[1][k] = 0.25f * std::cos(0.07f * static_cast<float>(k));
        }
    }

    // Values come back as raw bit patterns, so comparisons are exact and a NaN equals itself,
    // which a float comparison would not give.
    std::vector<UInt32> values() const {
        std::vector<UInt32> bits;
        for (const AudioUnitParameterID id : ids) {
            AudioUnitParameterValue value = 0;
            require(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &value) == noErr);
            bits.push_back(std::bit_cast<UInt32>(value));
        }
        return bits;
    }

    // ClassInfo is set by passing the address of the property-list reference with the reference's
    // own size; a null reference is passed on as it is.
    OSStatus restore(CFPropertyListRef state) const {
        return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                    sizeof state);
    }

    // The local struct has the layout of an AudioBufferList with two single-channel buffers of 64
    // floats, 256 bytes each, pointing into output; the time stamp advances by kFrames per call,
    // 0, 64, 128 and so on across the whole run.
    void renderFinite() {
        struct {
            UInt32 count;
            AudioBuffer buffers[2];
        } list{2, {{1, kFrames * 4, output[0]}, {1, kFrames * 4, output[1]}}};
        AudioTimeStamp time{};
        time.mSampleTime = sampleTime;
        time.mFlags = kAudioTimeStampSampleTimeValid;
        sampleTime += kFrames;
        AudioUnitRenderActionFlags flags = 0;
        require(AudioUnitRender(unit, &flags, &time, 0, kFrames, reinterpret_cast<AudioBufferList*>(&list)) ==
                noErr);
        for (const auto& channel : output) {
            for (const float sample : channel) {
                require(std::isfinite(sample));
            }
        }
    }
};

Instance* instance = nullptr;

// Builds a state dictionary whose identity fields match the registration in Instance and whose
// data entry carries the fuzz bytes; each created value is released right after the dictionary
// takes it, so the caller owns just the dictionary.
CFPropertyListRef stateWithData(const uint8_t* bytes, size_t size) {
    CFMutableDictionaryRef state = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                             &kCFTypeDictionaryValueCallBacks);
    const auto add = [state](const char* key, CFTypeRef value) {
        CFDictionarySetValue(state, CFStringMakeConstantString(key), value);
        CFRelease(value);
    };
    for (const auto& [key, value] : {std::pair<const char*, SInt32>{"version", 65792},
                                     {"type", static_cast<SInt32>(FourCharCodeFromChars("aufx"))},
                                     {"subtype", static_cast<SInt32>(FourCharCodeFromChars("iJ5V"))},
                                     {"manufacturer", static_cast<SInt32>(FourCharCodeFromChars("Vstr"))}}) {
        add(key, CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
    }
    add("name", CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8));
    add("data", CFDataCreate(nullptr, bytes, static_cast<CFIndex>(size)));
    return state;
}

} // namespace

// libFuzzer calls this once before any input, so the unit is built and initialised a single time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    instance = new Instance(); // lives for the whole run
    return 0;
}

// An empty input has no selector byte and is skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    CFPropertyListRef state = nullptr;
    // The first byte picks the shape by parity: 0x02 means the rest is parsed as a property list,
    // 0x03 means it becomes the data block.
    if (data[0] % 2 == 0) {
        CFDataRef text = CFDataCreate(nullptr, data + 1, static_cast<CFIndex>(size - 1));
        // Bytes that do not parse leave state null, and that null is still handed to restore.
        state = CFPropertyListCreateWithData(nullptr, text, 0, nullptr, nullptr);
        CFRelease(text);
    } else {
        state = stateWithData(data + 1, size - 1);
    }
    const std::vector<UInt32> before = instance->values();
    const OSStatus result = instance->restore(state);
    // Any other status counts as a finding, as does a crash inside the unit.
    require(result == noErr || result == kAudioUnitErr_InvalidPropertyValue);
    const std::vector<UInt32> after = instance->values();
    // A refused restore must leave every parameter bit-for-bit as it was.
    if (result != noErr) {
        require(after == before);
    } else {
        // parameters[i] describes ids[i], so each value is checked against its own limits; a NaN
        // already fails the isfinite test.
        for (size_t i = 0; i < after.size(); ++i) {
            const float value = std::bit_cast<float>(after[i]);
            require(std::isfinite(value) && value >= instance->parameters[i].minValue &&
                    value <= instance->parameters[i].maxValue);
        }
        // The unit's own state is read back and restored at once; it must be accepted and give
        // exactly the same bits, which checks that writing and reading the state agree.
        CFPropertyListRef saved = nullptr;
        UInt32 savedSize = sizeof saved;
        require(AudioUnitGetProperty(instance->unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                     &saved, &savedSize) == noErr);
        require(instance->restore(saved) == noErr && instance->values() == after);
        CFRelease(saved);
    }
    // A render follows every input, accepted or refused, and its output must be finite.
    instance->renderFinite();
    // state is null when parsing failed, so it is released only when present.
    if (state != nullptr) {
        CFRelease(state);
    }
    return 0;
}
