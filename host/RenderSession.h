#pragma once

// Offline rendering of stereo audio through a unit, block by block, the way a host's engine pulls it.

#include "AudioFile.h"
#include "Unit.h"

#include <vector>

// Audio for one of the unit's input buses, pulled through its render callback: the host puts the
// next block into left and right before each render.
struct InputFeed {
    std::vector<float> left;
    std::vector<float> right;
    static OSStatus pull(void* feed, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                         UInt32 bus, UInt32 frames, AudioBufferList* data);
};

// A signal played round and round: each call copies its next frames into a feed (no allocation,
// so the render thread may call it).
struct AudioLoop {
    const StereoAudio* audio;
    size_t position = 0;
    void copyInto(InputFeed& feed, UInt32 frames);
};

// An AudioBufferList with room for two buffers.
struct StereoBufferList {
    UInt32 mNumberBuffers = 2;
    AudioBuffer mBuffers[2] = {};
    StereoBufferList() = default;
    StereoBufferList(float* left, float* right, UInt32 frames)
        : mBuffers{{1, frames * 4, left}, {1, frames * 4, right}} {}
    AudioBufferList* get() { return reinterpret_cast<AudioBufferList*>(this); }
};

// The canonical format: 32-bit float, non-interleaved, one buffer per channel.
AudioStreamBasicDescription canonicalStreamFormat(double sampleRate, UInt32 channels);

// A unit made ready for stereo rendering: the stream formats at the rate, the maximum frames per
// slice, the render callbacks of the main bus (and of the sidechain bus), initialised and reset.
class RenderSession {
  public:
    // std::runtime_error naming the call the unit refused.
    RenderSession(const Unit& unit, double sampleRate, UInt32 maxFrames, bool withSidechain);
    ~RenderSession();
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    // Renders `frames` from the feeds into left and right (resized to fit).
    OSStatus render(UInt32 frames);
    // Renders into the host's own buffer list; each call advances the sample time.
    OSStatus render(UInt32 frames, AudioBufferList* output);
    // Fills both feeds (main and sidechain) with silence.
    void feedSilence();
    // Renders `frames` of silence on every input, in blocks of the maximum frames per slice, and
    // drops the output: the feeds hold silence afterwards.
    OSStatus renderSilence(int64_t frames);

    InputFeed main;
    InputFeed sidechain;
    std::vector<float> left;
    std::vector<float> right;

  private:
    const Unit& mUnit;
    UInt32 mMaxFrames;
    double mSampleTime = 0.0;
};
