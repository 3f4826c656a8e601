#pragma once

// Offline rendering of stereo audio through a unit, block by block, the way a host's engine pulls it.

#include "AudioFile.h"
#include "Component.h"

#include <cmath>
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

// Peak and RMS level of the finite samples added; NaN and infinite ones are left out and counted.
class LevelMeter {
  public:
    void add(const float* samples, size_t count);
    double peakDb() const;
    double rmsDb() const;
    size_t nonFinite() const { return mNonFinite; }

  private:
    double mPeak = 0.0;
    double mSumOfSquares = 0.0;
    size_t mCount = 0; // of finite samples
    size_t mNonFinite = 0;
};

// The level change the unit makes, in fixed windows of the signal: each window's output RMS over
// its input RMS in dB, for the windows whose input lies above -90 dBFS (a quieter one says nothing
// of the gain). NaN and infinite samples count as silence, as the unit takes them, and a window
// whose output is silent counts as -300 dB, so the figures stay numbers. The windows do not depend
// on how the host splits the signal into blocks; a last window left incomplete is not counted. A host cannot
// read the unit's gain meters, which feed only its editor; this is what it can measure.
class WindowGainMeter {
  public:
    explicit WindowGainMeter(size_t windowFrames) : mWindowFrames(windowFrames) {}
    void add(const float* inLeft, const float* inRight, const float* outLeft, const float* outRight,
             size_t frames);
    bool empty() const { return mWindows == 0; }
    double meanDb() const { return mSumDb / static_cast<double>(mWindows); }
    double lowestDb() const { return mLowestDb; }

  private:
    size_t mWindowFrames;
    size_t mFramesInWindow = 0;
    double mInput = 0.0; // sums of squares of the window so far
    double mOutput = 0.0;
    size_t mWindows = 0;
    double mSumDb = 0.0;
    double mLowestDb = INFINITY;
};

// "-12.3 dBFS"; "-inf dBFS" for silence.
std::string dbfsText(double db);
