#pragma once

// What a host can measure of a render: levels in and out, and the gain the unit makes.

#include <cmath>
#include <cstddef>
#include <string>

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
    size_t windowFrames() const { return mWindowFrames; }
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
