#pragma once

// The host's built-in demo signal: what `auhost demo` renders and `auhost editor` plays by default.

#include "AudioFile.h"

inline constexpr int kDemoSampleRate = 48000;
inline constexpr double kDemoSeconds = 8.0;

// Drum-like bursts over a pad, faded in and out.
StereoAudio demoMix();
// A short low thump on every beat, for the sidechain.
StereoAudio demoPulse();
