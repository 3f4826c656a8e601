#pragma once

// Shared helpers of the processor tests: heap-held processors (the record is ~100 KB), byte
// snapshots of a processor, channel buffers for render calls and deterministic test signals.

#include "main__Processor.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace dsptest {

inline constexpr double kPi = 3.141592653589793;

inline bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

inline std::unique_ptr<main__Processor> makeProcessor(double sampleRateHz) {
    auto p = std::make_unique<main__Processor>();
    p->initialise(sampleRateHz);
    return p;
}

// A byte-for-byte copy (padding included), so that a later memcmp shows every changed byte.
inline std::unique_ptr<main__Processor> snapshot(const main__Processor& p) {
    auto copy = std::make_unique<main__Processor>();
    std::memcpy(static_cast<void*>(copy.get()), static_cast<const void*>(&p), sizeof p);
    return copy;
}

inline bool sameBytes(const main__Processor& a, const main__Processor& b) {
    return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof a) == 0;
}

// The three cores in variant order: full, half, quarter rate.
inline CoreState* cores(main__Processor& p, int variant) {
    switch (variant) {
    case 1:
        return &p.state.graph.halfRateVariant.core;
    case 2:
        return &p.state.graph.quarterRateVariant.core;
    default:
        return &p.state.graph.fullRateVariant;
    }
}

inline void forEachCore(main__Processor& p, const std::function<void(CoreState&)>& f) {
    for (int v = 0; v < 3; ++v) {
        f(*cores(p, v));
    }
}

// Four input channels (main L, R, sidechain L, R) and four outputs (audio L, R, gain L, R).
struct Channels {
    explicit Channels(size_t frames) {
        for (int c = 0; c < 4; ++c) {
            in[c].assign(frames, 0.0);
            out[c].assign(frames, 0.0);
        }
    }
    size_t frames() const { return in[0].size(); }

    RenderBuffers buffers(size_t offset, size_t count) {
        RenderBuffers b{};
        for (int c = 0; c < 4; ++c) {
            b.inputs[c] = in[c].data() + offset;
            b.outputs[c] = out[c].data() + offset;
        }
        b.frameCount = static_cast<uint32_t>(count);
        return b;
    }

    std::vector<double> in[4];
    std::vector<double> out[4];
};

// Renders `count` frames starting at `offset` in one render call.
inline void renderRange(main__Processor& p, Channels& ch, size_t offset, size_t count) {
    RenderBuffers b = ch.buffers(offset, count);
    p.render(b);
}

inline void renderAll(main__Processor& p, Channels& ch) { renderRange(p, ch, 0, ch.frames()); }

// A music-like signal: two sines with a burst envelope plus noise, different on every channel,
// with loud and quiet stretches so that the compressor moves.
inline Channels testSignal(size_t frames, double sampleRateHz, uint32_t seed = 1) {
    Channels ch(frames);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const double freq[4] = {220.0, 330.0, 1100.0, 90.0};
    for (size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / sampleRateHz;
        const double burst = (static_cast<int>(t * 23.0) % 3 == 0) ? 0.9 : 0.05;
        for (int c = 0; c < 4; ++c) {
            ch.in[c][n] = burst * (0.6 * std::sin(2.0 * kPi * freq[c] * t) + 0.3 * noise(rng)) + 0.01 * c;
        }
    }
    return ch;
}

inline bool sameOutputs(const Channels& a, const Channels& b) {
    for (int c = 0; c < 4; ++c) {
        if (a.out[c].size() != b.out[c].size() ||
            std::memcmp(a.out[c].data(), b.out[c].data(), a.out[c].size() * sizeof(double)) != 0) {
            return false;
        }
    }
    return true;
}

// Applies a parameter through a freshly built list entry, as the plug-in's processing wrapper does.
inline void applyParameter(main__Processor& p, int index, float value) {
    ParameterList list = p.createParameterList();
    list[static_cast<size_t>(index)].apply(value);
}

} // namespace dsptest
