#pragma once

// An instance of the plug-in opened in-process the way a host opens it: the component is
// registered with the factory, instances come from AudioComponentInstanceNew, and every call goes
// through the Audio Unit API. The plug-in object itself is reachable for checks of its internals.

#include "Quorvaltimen.h"

#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" AudioComponentPlugInInterface* Quorvaltimen_Factory(const AudioComponentDescription*);

inline AudioComponentDescription quorvaltimenDescription() {
    return {kAudioUnitType_Effect, FourCharCodeFromChars("iJ5V"), FourCharCodeFromChars("Vstr"), 0, 0};
}

// The plug-in's factory, remembering the last instance block it made so a test can reach the object.
inline AudioComponentPlugInInterface*& lastPlugInInterface() {
    static AudioComponentPlugInInterface* last = nullptr;
    return last;
}
inline AudioComponentPlugInInterface* recordingFactory(const AudioComponentDescription* description) {
    return lastPlugInInterface() = Quorvaltimen_Factory(description);
}

inline AudioComponent registeredComponent() {
    static AudioComponent component = [] {
        const AudioComponentDescription description = quorvaltimenDescription();
        return AudioComponentRegister(&description, CFSTR("Vostri: Quorvaltimen"), 65792, recordingFactory);
    }();
    return component;
}

// A stereo source that a render callback reads from: left and right sample functions of the frame.
struct TestSignal {
    std::vector<float> left;
    std::vector<float> right;
    size_t position = 0;

    static OSStatus render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                           AudioBufferList* data) {
        auto* signal = static_cast<TestSignal*>(refCon);
        for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
            const std::vector<float>& source = c == 0 ? signal->left : signal->right;
            auto* out = static_cast<float*>(data->mBuffers[c].mData);
            for (UInt32 k = 0; k < frames; ++k) {
                out[k] = source.empty() ? 0.0f : source[(signal->position + k) % source.size()];
            }
        }
        signal->position += frames;
        return noErr;
    }
};

class PluginInstance {
  public:
    PluginInstance() {
        EXPECT_EQ(AudioComponentInstanceNew(registeredComponent(), &unit), noErr);
        plugInInterface = lastPlugInInterface();
    }
    ~PluginInstance() { AudioComponentInstanceDispose(unit); }
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    Quorvaltimen& plug() {
        // The object sits behind the instance block's header.
        return *static_cast<Quorvaltimen*>(iplug::IPlugAU::FromInstanceBlock(plugInInterface));
    }

    template <typename T> OSStatus set(AudioUnitPropertyID id, const T& value, AudioUnitScope scope = 0,
                                       AudioUnitElement element = 0) {
        return AudioUnitSetProperty(unit, id, scope, element, &value, sizeof(T));
    }
    template <typename T> T get(AudioUnitPropertyID id, AudioUnitScope scope = 0, AudioUnitElement element = 0) {
        T value{};
        UInt32 size = sizeof(T);
        EXPECT_EQ(AudioUnitGetProperty(unit, id, scope, element, &value, &size), noErr) << "property " << id;
        return value;
    }
    float parameter(AudioUnitParameterID id) {
        AudioUnitParameterValue value = 0;
        EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &value), noErr);
        return value;
    }
    OSStatus setParameter(AudioUnitParameterID id, float value) {
        return AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0);
    }

    void connect(TestSignal& signal, AudioUnitElement bus = 0) {
        const AURenderCallbackStruct callback{TestSignal::render, &signal};
        ASSERT_EQ(set(kAudioUnitProperty_SetRenderCallback, callback, kAudioUnitScope_Input, bus), noErr);
    }

    // Renders frames into left/right; returns the result code.
    OSStatus render(UInt32 frames, std::vector<float>& left, std::vector<float>& right) {
        left.assign(frames, 0.0f);
        right.assign(frames, 0.0f);
        struct {
            UInt32 count;
            AudioBuffer buffers[2];
        } list{2, {{1, frames * 4, left.data()}, {1, frames * 4, right.data()}}};
        AudioTimeStamp time{};
        time.mSampleTime = sampleTime;
        time.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        const OSStatus result =
            AudioUnitRender(unit, &flags, &time, 0, frames, reinterpret_cast<AudioBufferList*>(&list));
        sampleTime += frames;
        return result;
    }

    AudioUnit unit = nullptr;
    AudioComponentPlugInInterface* plugInInterface = nullptr;
    double sampleTime = 0;
};
