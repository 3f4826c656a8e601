/*
 * Provides the test host's signal generators and measures, a small generator unit registered
 * through the Audio Component API, and HostedUnit's wrappers over the Audio Unit calls. A signal
 * reaches a unit either through a render callback, which gets the StereoSignal itself as its
 * refCon, or through the registered source unit, whose signal pointer is set by
 * kSourceSignalProperty. HostedUnit keeps its own sample time and advances it only after a
 * successful render, so back-to-back render calls carry contiguous timestamps.
 */
#include "HostedUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

// Buffer 0 takes left and every other buffer takes right. Reads wrap on the signal's length: a
// 100-frame signal at position 98 played for 4 frames gives samples 98, 99, 0, 1. The position
// advances once per call, after all channels are filled, so every channel reads the same frames.
void StereoSignal::play(UInt32 frames, AudioBufferList* data) {
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
        const std::vector<float>& source = c == 0 ? left : right;
        auto* out = static_cast<float*>(data->mBuffers[c].mData);
        for (UInt32 k = 0; k < frames; ++k) {
            // The empty test comes first so the modulo never divides by a size of zero.
            out[k] = source.empty() ? 0.0f : source[(position + k) % source.size()];
        }
    }
    position += frames;
}

// Flags, timestamp and bus are ignored; every call continues from where the previous one stopped.
OSStatus StereoSignal::renderCallback(void* signal, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                                      UInt32, UInt32 frames, AudioBufferList* data) {
    static_cast<StereoSignal*>(signal)->play(frames, data);
    return noErr;
}

StereoSignal sine(double frequency, double amplitude, double sampleRate, size_t frames) {
    StereoSignal signal;
    for (size_t k = 0; k < frames; ++k) {
        // The phase is computed from k rather than accumulated, so no rounding builds up. The
        // right channel is 0.5 radians ahead, so the two channels have equal amplitude but are not
        // identical.
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(k) / sampleRate;
        signal.left.push_back(static_cast<float>(amplitude * std::sin(phase)));
        signal.right.push_back(static_cast<float>(amplitude * std::sin(phase + 0.5)));
    }
    return signal;
}

StereoSignal noise(unsigned seed, double amplitude, size_t frames) {
    std::mt19937 generator(seed);
    // Both channels draw from one generator in turn, so left takes draws 1, 3, 5… and right takes
    // draws 2, 4, 6….
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    StereoSignal signal;
    for (size_t k = 0; k < frames; ++k) {
        signal.left.push_back(static_cast<float>(uniform(generator)));
        signal.right.push_back(static_cast<float>(uniform(generator)));
    }
    return signal;
}

StereoSignal silence(size_t frames) {
    StereoSignal signal;
    signal.left.assign(frames, 0.0f);
    signal.right.assign(frames, 0.0f);
    return signal;
}

double rms(const std::vector<float>& left, const std::vector<float>& right, size_t begin, size_t end) {
    double sum = 0.0;
    for (size_t k = begin; k < end; ++k) {
        sum += static_cast<double>(left[k]) * left[k] + static_cast<double>(right[k]) * right[k];
    }
    // The squares of both channels are summed in double and divided by twice the frame count. A
    // sine of amplitude 0.5 on both channels, over whole periods, gives about 0.354. An empty
    // range, begin == end, gives 0/0.
    return std::sqrt(sum / (2.0 * static_cast<double>(end - begin)));
}

bool allFinite(const StereoBuffer& buffer) {
    const auto finite = [](float x) { return std::isfinite(x); };
    return std::all_of(buffer.left.begin(), buffer.left.end(), finite) &&
           std::all_of(buffer.right.begin(), buffer.right.end(), finite);
}

std::string firstDifference(const StereoBuffer& a, const StereoBuffer& b) {
    for (size_t k = 0; k < std::min(a.left.size(), b.left.size()); ++k) {
        // Comparing four bytes compares the float bit patterns: +0 and −0 differ, and two NaNs
        // with the same bits match.
        if (std::memcmp(&a.left[k], &b.left[k], 4) != 0 || std::memcmp(&a.right[k], &b.right[k], 4) != 0) {
            return "first difference at frame " + std::to_string(k) + ": " + std::to_string(a.left[k]) + "/" +
                   std::to_string(a.right[k]) + " against " + std::to_string(b.left[k]) + "/" +
                   std::to_string(b.right[k]);
        }
    }
    // Only the common prefix is compared. Equal prefixes with unequal lengths report "different
    // lengths".
    return a.left.size() == b.left.size() ? "no difference" : "different lengths";
}

// ---- the upstream unit

namespace {

struct SourceUnitBlock {
    // The interface comes first, so the pointer the factory returns is also the block pointer that
    // sourceBlock casts back.
    AudioComponentPlugInInterface plugInInterface;
    StereoSignal* signal;
};

SourceUnitBlock* sourceBlock(void* self) {
    return static_cast<SourceUnitBlock*>(self);
}

OSStatus sourceOpen(void*, AudioComponentInstance) {
    return noErr;
}
OSStatus sourceClose(void* self) {
    // Frees the block that sourceFactory allocated; open has nothing to do because the factory
    // already built it.
    delete sourceBlock(self);
    return noErr;
}
OSStatus sourceInitialize(void*) {
    return noErr;
}
OSStatus sourceSetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement,
                           const void* data, UInt32 size) {
    // The property carries the pointer itself, copied byte for byte. Any other ID or size is
    // refused. Scope and element are ignored.
    if (id != kSourceSignalProperty || size != sizeof(StereoSignal*)) {
        return kAudioUnitErr_InvalidProperty;
    }
    std::memcpy(&sourceBlock(self)->signal, data, sizeof(StereoSignal*));
    return noErr;
}
OSStatus sourceRender(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 bus,
                      UInt32 frames, AudioBufferList* data) {
    StereoSignal* signal = sourceBlock(self)->signal;
    // Only output bus 0 plays, and only once a signal has been set.
    if (bus != 0 || signal == nullptr) {
        return kAudioUnitErr_NoConnection;
    }
    signal->play(frames, data);
    return noErr;
}

AudioComponentMethod sourceLookup(SInt16 selector) {
    switch (selector) {
    case kAudioUnitInitializeSelect:
        return reinterpret_cast<AudioComponentMethod>(sourceInitialize);
    case kAudioUnitSetPropertySelect:
        return reinterpret_cast<AudioComponentMethod>(sourceSetProperty);
    case kAudioUnitRenderSelect:
        return reinterpret_cast<AudioComponentMethod>(sourceRender);
    // Any other selector gets null, so the unit answers nothing beyond Initialize, SetProperty,
    // Render, open and close.
    default:
        return nullptr;
    }
}

AudioComponentPlugInInterface* sourceFactory(const AudioComponentDescription*) {
    return &(new SourceUnitBlock{{sourceOpen, sourceClose, sourceLookup, nullptr}, nullptr})->plugInInterface;
}

} // namespace

AudioComponent sourceUnitComponent() {
    // The static local registers the component once per process; every later call returns the same
    // component.
    static const AudioComponent component = [] {
        const AudioComponentDescription description{FourCharCodeFromChars("augn"),
                                                    FourCharCodeFromChars("Sgnl"),
                                                    FourCharCodeFromChars("QvTs"), 0, 0};
        return AudioComponentRegister(&description, CFSTR("Test: Signal"), 1, sourceFactory);
    }();
    return component;
}

// ---- instances

AudioUnit openInstance(AudioComponent component) {
    AudioUnit unit = nullptr;
    // EXPECT_EQ records a failure without stopping, so the returned unit can be null.
    EXPECT_EQ(AudioComponentInstanceNew(component, &unit), noErr);
    return unit;
}

AudioUnit openInstance(ComponentRoutineProcPtr entry) {
    ComponentInstance instance = nullptr;
    EXPECT_EQ(OpenComponentWithEntry(entry, &instance), noErr);
    return instance;
}

HostedUnit::~HostedUnit() {
    // A unit handed over by release() is left for the caller to dispose.
    if (mUnit != nullptr) {
        EXPECT_EQ(AudioComponentInstanceDispose(mUnit), noErr);
    }
}

OSStatus HostedUnit::setParameter(AudioUnitParameterID id, float value) {
    return AudioUnitSetParameter(mUnit, id, kAudioUnitScope_Global, 0, value, 0);
}

float HostedUnit::parameter(AudioUnitParameterID id) {
    AudioUnitParameterValue value = 0.0f;
    EXPECT_EQ(AudioUnitGetParameter(mUnit, id, kAudioUnitScope_Global, 0, &value), noErr)
        << "parameter " << id;
    return value;
}

std::vector<AudioUnitParameterID> HostedUnit::parameterIds() {
    UInt32 size = 0;
    EXPECT_EQ(AudioUnitGetPropertyInfo(mUnit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                                       &size, nullptr),
              noErr);
    // The byte size from the property info gives the count. The resize after the get keeps only
    // the IDs actually written.
    std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
    EXPECT_EQ(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                                   ids.data(), &size),
              noErr);
    ids.resize(size / sizeof(AudioUnitParameterID));
    return ids;
}

AudioUnitParameterInfo HostedUnit::parameterInfo(AudioUnitParameterID id) {
    AudioUnitParameterInfo info{};
    EXPECT_EQ(get(kAudioUnitProperty_ParameterInfo, info, kAudioUnitScope_Global, id), noErr)
        << "parameter " << id;
    // The name string is released only when the flag says the caller owns it. The pointer is then
    // cleared so no caller uses it afterwards.
    if ((info.flags & kAudioUnitParameterFlag_CFNameRelease) != 0) {
        CFRelease(info.cfNameString);
    }
    info.cfNameString = nullptr;
    return info;
}

std::vector<float> HostedUnit::parameters() {
    std::vector<float> values;
    for (const AudioUnitParameterID id : parameterIds()) {
        values.push_back(parameter(id));
    }
    return values;
}

OSStatus HostedUnit::initialize(double sampleRate, UInt32 maxFrames) {
    // Each failing step returns its status at once, so AudioUnitInitialize is only reached after
    // both properties are set.
    if (const OSStatus result =
            set(kAudioUnitProperty_SampleRate, Float64{sampleRate}, kAudioUnitScope_Output);
        result != noErr) {
        return result;
    }
    if (const OSStatus result = set(kAudioUnitProperty_MaximumFramesPerSlice, maxFrames); result != noErr) {
        return result;
    }
    return AudioUnitInitialize(mUnit);
}

OSStatus HostedUnit::connect(StereoSignal& signal, AudioUnitElement bus) {
    return set(kAudioUnitProperty_SetRenderCallback,
               AURenderCallbackStruct{StereoSignal::renderCallback, &signal}, kAudioUnitScope_Input, bus);
}

OSStatus HostedUnit::connect(AudioUnit upstream, AudioUnitElement bus) {
    // Links output 0 of the upstream unit to this unit's input bus.
    return set(kAudioUnitProperty_MakeConnection, AudioUnitConnection{upstream, 0, bus},
               kAudioUnitScope_Input, bus);
}

OSStatus HostedUnit::render(UInt32 frames, float* left, float* right) {
    // This local struct has the AudioBufferList layout with room for two buffers. Each buffer is
    // mono, and its byte size is frames × 4 floats.
    struct {
        UInt32 count;
        AudioBuffer buffers[2];
    } list{2, {{1, frames * 4, left}, {1, frames * 4, right}}};
    AudioTimeStamp time{};
    time.mSampleTime = mSampleTime;
    time.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus result =
        AudioUnitRender(mUnit, &flags, &time, 0, frames, reinterpret_cast<AudioBufferList*>(&list));
    // After a failed call the sample time stays put, so the next attempt renders at the same time.
    if (result == noErr) {
        mSampleTime += frames;
    }
    return result;
}

StereoBuffer HostedUnit::renderInBlocks(size_t frames, const std::vector<UInt32>& blockSizes) {
    StereoBuffer out{std::vector<float>(frames), std::vector<float>(frames)};
    size_t done = 0;
    for (size_t i = 0; done < frames; ++i) {
        // Sizes cycle by block number. For 1000 frames with sizes {256, 100}, the blocks are 256,
        // 100, 256, 100, 256, then min(100, 32) = 32. After an error the remaining frames stay
        // zero.
        const auto n =
            static_cast<UInt32>(std::min<size_t>(blockSizes[i % blockSizes.size()], frames - done));
        const OSStatus result = render(n, &out.left[done], &out.right[done]);
        EXPECT_EQ(result, noErr) << "block of " << n << " frames at frame " << done;
        if (result != noErr) {
            break;
        }
        done += n;
    }
    return out;
}

CFPropertyListRef HostedUnit::copyState() {
    CFPropertyListRef state = nullptr;
    // A failed get leaves the returned state null.
    EXPECT_EQ(get(kAudioUnitProperty_ClassInfo, state), noErr);
    return state;
}

OSStatus HostedUnit::restoreState(CFPropertyListRef state) {
    return set(kAudioUnitProperty_ClassInfo, state);
}
