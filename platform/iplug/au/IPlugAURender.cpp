// The render: its notifications, the input pulled and converted, the processing or the bypass copy.

#include "IPlugAU.h"

#include <algorithm>

namespace iplug {

namespace {

// An AudioBufferList with room for the buffers of one stereo bus.
struct StereoBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[2];
    AudioBufferList* get() { return reinterpret_cast<AudioBufferList*>(this); }
};

} // namespace

OSStatus IPlugAU::DoAddRenderNotify(AURenderCallback proc, void* userData) {
    if (proc == nullptr) {
        return kAudio_ParamError;
    }
    const auto lock = LockConfiguration();
    return mRenderNotifications.Add(proc, userData) ? noErr : kAudioUnitErr_CannotDoInCurrentContext;
}

OSStatus IPlugAU::DoRemoveRenderNotify(AURenderCallback proc, void* userData) {
    const auto lock = LockConfiguration();
    mRenderNotifications.Remove(proc, userData, mRenders);
    return noErr;
}

OSStatus IPlugAU::PullInput(const InputSources& inputs, int bus, AudioUnitRenderActionFlags* flags,
                            const AudioTimeStamp* timeStamp, UInt32 nFrames) {
    const InputSource& source = inputs[static_cast<size_t>(bus)];
    StereoBufferList list{kMaxChannels, {}};
    for (int c = 0; c < kMaxChannels; ++c) {
        list.mBuffers[c] = {1, static_cast<UInt32>(nFrames * sizeof(float)),
                            &mInputFloat[InputChannel(bus, c)]};
    }
    list.mNumberBuffers = mInputChannels[static_cast<size_t>(bus)];
    AudioUnitRenderActionFlags pullFlags = flags != nullptr ? *flags : 0;
    const OSStatus result = source.sourceUnit != nullptr
                                ? AudioUnitRender(source.sourceUnit, &pullFlags, timeStamp,
                                                  source.sourceOutput, nFrames, list.get())
                                : source.callback(source.callbackRefCon, &pullFlags, timeStamp,
                                                  static_cast<UInt32>(bus), nFrames, list.get());
    if (result != noErr) {
        return result;
    }
    if (list.mNumberBuffers < mInputChannels[static_cast<size_t>(bus)]) {
        return kAudioUnitErr_InvalidPropertyValue; // fewer buffers than the bus has channels
    }
    for (int c = 0; c < kMaxChannels; ++c) {
        // A mono bus feeds both channels; the source may hand back buffers of its own.
        const AudioBuffer& buffer =
            list.mBuffers[std::min<UInt32>(static_cast<UInt32>(c), list.mNumberBuffers - 1)];
        if (buffer.mData == nullptr || buffer.mDataByteSize < nFrames * sizeof(float)) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        const auto* samples = static_cast<const float*>(buffer.mData);
        double* converted = &mInputDouble[InputChannel(bus, c)];
        for (UInt32 k = 0; k < nFrames; ++k) {
            converted[k] = samples[k];
        }
    }
    return noErr;
}

OSStatus IPlugAU::DoRender(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                           UInt32 outputBus, UInt32 nFrames, AudioBufferList* ioData) {
    const RenderGate::Render inFlight(mRenders);
    if (!inFlight.Entered()) {
        // Another render of this unit is in flight (on another thread, or this call comes from
        // inside it): a unit renders one slice at a time, so this one can only be done later.
        return kAudioUnitErr_CannotDoInCurrentContext;
    }
    if (!mInitialized.load()) {
        return kAudioUnitErr_Uninitialized;
    }
    if (outputBus != 0) {
        return kAudioUnitErr_InvalidElement;
    }
    if (nFrames > mMaxFrames.load() || timeStamp == nullptr ||
        (timeStamp->mFlags & kAudioTimeStampSampleTimeValid) == 0) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    if (ioData == nullptr || ioData->mNumberBuffers != mOutputChannels) {
        return kAudio_ParamError;
    }
    const InputSources& sources = ActiveInputs(); // read once: a change meanwhile goes to the other set
    if (!sources[0].connected()) {
        return kAudioUnitErr_NoConnection;
    }
    mRenderNotifications.Notify(kAudioUnitRenderAction_PreRender, timeStamp, outputBus, nFrames, ioData);
    const OSStatus result = RenderNoticed(sources, ioActionFlags, timeStamp, nFrames, ioData);
    // Every pre-render notice is followed by a post-render one, flagged when the render failed.
    const AudioUnitRenderActionFlags post =
        result == noErr ? kAudioUnitRenderAction_PostRender
                        : kAudioUnitRenderAction_PostRender | kAudioUnitRenderAction_PostRenderError;
    mRenderNotifications.Notify(post, timeStamp, outputBus, nFrames, ioData);
    return result;
}

// The render once its arguments are checked: pulls the inputs, processes and converts.
OSStatus IPlugAU::RenderNoticed(const InputSources& sources, AudioUnitRenderActionFlags* ioActionFlags,
                                const AudioTimeStamp* timeStamp, UInt32 nFrames, AudioBufferList* ioData) {
    const size_t maxFrames = mZeros.size();
    if (const OSStatus pulled = PullInput(sources, 0, ioActionFlags, timeStamp, nFrames); pulled != noErr) {
        return pulled;
    }
    double* inputs[4] = {&mInputDouble[InputChannel(0, 0)], &mInputDouble[InputChannel(0, 1)], mZeros.data(),
                         mZeros.data()};
    if (sources[1].connected()) {
        if (const OSStatus pulled = PullInput(sources, 1, ioActionFlags, timeStamp, nFrames);
            pulled != noErr) {
            return pulled;
        }
        inputs[2] = &mInputDouble[InputChannel(1, 0)];
        inputs[3] = &mInputDouble[InputChannel(1, 1)];
    }

    float* outputFloat[2];
    for (UInt32 c = 0; c < mOutputChannels; ++c) {
        AudioBuffer& buffer = ioData->mBuffers[c];
        if (buffer.mData == nullptr) {
            buffer.mData = &mOwnOutputFloat[c * maxFrames];
        } else if (buffer.mDataByteSize < nFrames * sizeof(float)) {
            return kAudio_ParamError;
        }
        buffer.mDataByteSize = static_cast<UInt32>(nFrames * sizeof(float));
        outputFloat[c] = static_cast<float*>(buffer.mData);
    }

    // Bypass copies the input; otherwise the processing's output.
    double* outputs[2] = {&mOutputDouble[0], &mOutputDouble[maxFrames]};
    const double* const* played = inputs;
    if (!GetBypassed()) {
        ProcessBlock(inputs, outputs, static_cast<int>(nFrames));
        played = outputs;
    }
    for (UInt32 c = 0; c < mOutputChannels; ++c) {
        for (UInt32 k = 0; k < nFrames; ++k) {
            outputFloat[c][k] = static_cast<float>(played[c][k]);
        }
    }
    return noErr;
}

} // namespace iplug
