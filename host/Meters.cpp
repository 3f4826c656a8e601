/*
 * Accumulates levels from rendered float samples. LevelMeter keeps a running peak and sum of
 * squares of the finite samples. WindowGainMeter sums input and output energy over fixed-size
 * windows, carried across calls, and records the gain in dB of each window loud enough to tell.
 * dbfsText formats the results.
 */
#include "Meters.h"

#include <algorithm>
#include <cstdio>

void LevelMeter::add(const float* samples, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        const double sample = samples[k];
        if (!std::isfinite(sample)) {
            ++mNonFinite;
            continue;
        }
        // The peak is an absolute value, so a negative sample of -0.8 sets it to 0.8.
        mPeak = std::max(mPeak, std::fabs(sample));
        mSumOfSquares += sample * sample;
        ++mCount;
    }
}

double LevelMeter::peakDb() const {
    // With no finite sample the peak stays 0, and the result is -inf.
    return 20.0 * std::log10(mPeak);
}

double LevelMeter::rmsDb() const {
    // For samples 0.5 and -0.5 the mean square is 0.25, giving about -6.0 dB.
    return mCount == 0 ? -INFINITY : 10.0 * std::log10(mSumOfSquares / static_cast<double>(mCount));
}

namespace {

// The sample's square, 0 for a sample that is not finite (silence, as the unit takes it).
double squareOf(float sample) {
    return std::isfinite(sample) ? double(sample) * sample : 0.0;
}

} // namespace

void WindowGainMeter::add(const float* inLeft, const float* inRight, const float* outLeft,
                          const float* outRight, size_t frames) {
    constexpr double kQuietestInput = 1e-9;    // -90 dBFS, as a mean square
    constexpr double kSilentOutputDb = -300.0; // far below any gain the unit makes
    for (size_t k = 0; k < frames; ++k) {
        mInput += squareOf(inLeft[k]) + squareOf(inRight[k]);
        mOutput += squareOf(outLeft[k]) + squareOf(outRight[k]);
        // The window position persists across calls, so block sizes do not shift the windows.
        if (++mFramesInWindow < mWindowFrames) {
            continue;
        }
        // The sum covers two channels, hence 2 × window frames. A 1000-frame window needs an input
        // sum above 2e-6.
        if (mInput / (2.0 * static_cast<double>(mWindowFrames)) > kQuietestInput) {
            // Output energy a quarter of the input gives 10·log10(0.25), about -6.0 dB.
            const double db = mOutput > 0.0 ? std::max(10.0 * std::log10(mOutput / mInput), kSilentOutputDb)
                                            : kSilentOutputDb;
            mSumDb += db;
            mLowestDb = std::min(mLowestDb, db);
            ++mWindows;
        }
        mFramesInWindow = 0;
        mInput = 0.0;
        mOutput = 0.0;
    }
}

std::string dbfsText(double db) {
    if (std::isnan(db)) {
        return "nan dBFS";
    }
    if (std::isinf(db)) {
        return db < 0 ? "-inf dBFS" : "+inf dBFS";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", db);
    return text;
}
