#pragma once

// The dynamics processor: a feed-forward compressor/expander for stereo audio with an optional
// stereo sidechain. One plain record holds all of its state; nothing here allocates or locks.

#include "ParameterDescriptor.h"
#include "RateVariants.h"

inline constexpr uint32_t kStreamFrames = 1024;

struct InputStreamBuffer {
    StereoPair frames[kStreamFrames];
};
struct OutputStreamBuffer {
    StereoPair frames[kStreamFrames];
};

// Picks the variant whose output leaves the processor, once, at the first frame after initialisation.
struct OutputSelectorState {
    uint32_t initialised;
    int32_t chosenVariant; // 0 full, 1 half, 2 quarter rate; read by the editor (relaxed atomic)
};

enum RateVariant { kFullRate, kHalfRate, kQuarterRate };

struct GraphState {
    CoreState fullRateVariant;
    HalfRateVariantState halfRateVariant;
    QuarterRateVariantState quarterRateVariant;
    OutputSelectorState audioOutputSelector;
    OutputSelectorState gainOutputSelector;
};

struct ProcessorState {
    uint32_t framePosition; // frame being processed within the current chunk
    InputStreamBuffer mainInput;
    InputStreamBuffer sidechainInput;
    OutputStreamBuffer audioOutput;
    OutputStreamBuffer gainOutput;
    GraphState graph;
};

// One host block: four input channels (main L, R, sidechain L, R), four outputs (audio L, R,
// gain L, R), an unused message list and the frame count. The caller owns every buffer.
struct RenderBuffers {
    const double* inputs[4];
    double* outputs[4];
    const void* incomingMessages;
    uint32_t incomingMessageCount;
    uint32_t frameCount;
};

struct main__Processor {
    ProcessorState state{};
    double sampleRate = 1.0; // host rate in Hz; 1.0 until initialised

    // Zeroes the whole state, stores the rate and writes the defaults into all three cores.
    void initialise(double sampleRateHz);
    void setSampleRate(double sampleRateHz) { sampleRate = sampleRateHz; }
    // Called after initialise and the apply functions: the smoothers and the mix start on the applied
    // values at the first frame, as on the defaults, instead of ramping to them from 0. Signal state
    // stays cleared.
    void startOnAppliedValues();
    // Processes frameCount frames in chunks of at most 1024; inputs may alias outputs.
    void render(const RenderBuffers& buffers);
    void renderChunk(ProcessorState& s, uint32_t frames);
    // Twelve entries in index order, each apply function bound to this processor.
    ParameterList createParameterList();

    // The variant whose output leaves the processor (0 until the first frame); any thread.
    int32_t chosenVariant() const;
};

void processFrame(main__Processor& processor, GraphState& graph, FrameIo& frame);

// render() with every frame through processFrame and none in runs: the plain path that the run path's
// shortcuts must equal, for the tests.
void renderFrameByFrame(main__Processor& processor, const RenderBuffers& buffers);
