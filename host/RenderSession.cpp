/*
 * Prepares a unit for offline stereo rendering and then drives it. The constructor sets a 32-bit
 * float, non-interleaved stereo stream format on the main input, the output and, optionally, the
 * sidechain bus, and installs InputFeed::pull as each input bus's render callback, all before
 * initialising the unit. Before each render, callers fill the main and sidechain feed buffers, up
 * to the maximum frames given at construction. Each render then pulls from those buffers, writes
 * into the session's growing left and right output vectors, and advances a running sample time
 * that stays shared across pre-roll and real rendering.
 */
#include "RenderSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Render callback for one input bus; `feed` is the InputFeed registered with it. It refuses a
// request larger than the feed's buffers. Buffer 0 gets the left channel and every later buffer
// gets the right. Each buffer's byte size is set to exactly `frames` floats.
OSStatus InputFeed::pull(void* feed, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                         UInt32 frames, AudioBufferList* data) {
    const auto* input = static_cast<const InputFeed*>(feed);
    if (frames > input->left.size()) {
        return kAudioUnitErr_TooManyFramesToProcess;
    }
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
        AudioBuffer& buffer = data->mBuffers[c];
        if (buffer.mData == nullptr || buffer.mDataByteSize < frames * sizeof(float)) {
            return kAudio_ParamError;
        }
        std::memcpy(buffer.mData, (c == 0 ? input->left : input->right).data(), frames * sizeof(float));
        buffer.mDataByteSize = frames * sizeof(float);
    }
    return noErr;
}

// The arguments ask for 32 valid bits in 32-bit float samples, native little-endian,
// non-interleaved, so each channel has its own buffer, matching the two separate buffers
// InputFeed::pull fills.
AudioStreamBasicDescription canonicalStreamFormat(double sampleRate, UInt32 channels) {
    AudioStreamBasicDescription format;
    FillOutASBDForLPCM(format, sampleRate, channels, 32, 32, true, false, true);
    return format;
}

namespace {

// Turns any non-noErr status from a set-up step into std::runtime_error naming that step and the
// code, so a partially set-up unit never renders.
void require(OSStatus result, const std::string& what) {
    if (result != noErr) {
        throw std::runtime_error("the unit refuses " + what + " (error " + std::to_string(result) + ")");
    }
}

} // namespace

RenderSession::RenderSession(const Unit& unit, double sampleRate, UInt32 maxFrames, bool withSidechain)
    : mUnit(unit), mMaxFrames(maxFrames) {
    const AudioStreamBasicDescription format = canonicalStreamFormat(sampleRate, 2);
    require(unit.set(kAudioUnitProperty_StreamFormat, format, kAudioUnitScope_Input, 0),
            "the main input format");
    require(unit.set(kAudioUnitProperty_StreamFormat, format, kAudioUnitScope_Output, 0),
            "the output format");
    if (withSidechain) {
        require(unit.set(kAudioUnitProperty_StreamFormat, format, kAudioUnitScope_Input, 1),
                "the sidechain format");
    }
    // Formats, maximum slice size and callbacks are set before AudioUnitInitialize below, since a
    // unit takes such changes while uninitialised; the feeds are sized here too so pull never
    // reads past them.
    require(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, maxFrames), "the maximum frames per slice");
    require(unit.set(kAudioUnitProperty_SetRenderCallback, AURenderCallbackStruct{InputFeed::pull, &main},
                     kAudioUnitScope_Input, 0),
            "the main input callback");
    if (withSidechain) {
        require(unit.set(kAudioUnitProperty_SetRenderCallback,
                         AURenderCallbackStruct{InputFeed::pull, &sidechain}, kAudioUnitScope_Input, 1),
                "the sidechain callback");
    }
    for (InputFeed* feed : {&main, &sidechain}) {
        feed->left.assign(maxFrames, 0.0f);
        feed->right.assign(maxFrames, 0.0f);
    }
    require(AudioUnitInitialize(unit.get()), "to initialise");
    // Reset clears whatever state initialisation left, so the pre-roll starts from a known state.
    require(AudioUnitReset(unit.get(), kAudioUnitScope_Global, 0), "to reset");
}

RenderSession::~RenderSession() {
    AudioUnitUninitialize(mUnit.get());
    // The callbacks point into this object.
    mUnit.set(kAudioUnitProperty_SetRenderCallback, AURenderCallbackStruct{nullptr, nullptr},
              kAudioUnitScope_Input, 0);
    mUnit.set(kAudioUnitProperty_SetRenderCallback, AURenderCallbackStruct{nullptr, nullptr},
              kAudioUnitScope_Input, 1);
}

OSStatus RenderSession::render(UInt32 frames) {
    // The output vectors only grow, so a smaller later block reuses the storage and the data
    // pointers stay valid for the caller.
    left.resize(std::max<size_t>(left.size(), frames));
    right.resize(std::max<size_t>(right.size(), frames));
    StereoBufferList output(left.data(), right.data(), frames);
    return render(frames, output.get());
}

OSStatus RenderSession::render(UInt32 frames, AudioBufferList* output) {
    AudioTimeStamp time{};
    time.mSampleTime = mSampleTime;
    time.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus result = AudioUnitRender(mUnit.get(), &flags, &time, 0, frames, output);
    // The sample time advances even when rendering fails, so the next call's time stamp still
    // follows on from this one.
    mSampleTime += frames;
    return result;
}

void RenderSession::feedSilence() {
    for (InputFeed* feed : {&main, &sidechain}) {
        std::fill(feed->left.begin(), feed->left.end(), 0.0f);
        std::fill(feed->right.begin(), feed->right.end(), 0.0f);
    }
}

// Zeroes both feeds once, then renders in slices of at most the maximum frames; for example, 2400
// frames with a 512 maximum gives four blocks of 512 and one of 352. It stops at the first error.
OSStatus RenderSession::renderSilence(int64_t frames) {
    feedSilence();
    for (int64_t done = 0; done < frames;) {
        const auto block = static_cast<UInt32>(std::min<int64_t>(frames - done, mMaxFrames));
        if (const OSStatus result = render(block); result != noErr) {
            return result;
        }
        done += block;
    }
    return noErr;
}

// Copies `frames` frames starting at `position`, wrapping to the start: with 1000 frames, position
// 990 and 20 frames, it copies frames 990 to 999 and then 0 to 9, leaving position at 10.
void AudioLoop::copyInto(InputFeed& feed, UInt32 frames) {
    for (UInt32 k = 0; k < frames; ++k, position = (position + 1) % audio->frames()) {
        feed.left[k] = audio->left[position];
        feed.right[k] = audio->right[position];
    }
}
