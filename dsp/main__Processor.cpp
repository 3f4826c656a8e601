#include "main__Processor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <type_traits>

static_assert(std::is_trivially_copyable_v<ProcessorState>, "the state is cleared as plain memory");

namespace {

// Chunks shorter than this go frame by frame: a run's set-up costs more than it saves on so few frames.
constexpr uint32_t kShortestRun = 8;

constexpr float kMainLowPassCutoffHz = 16000.0f;
constexpr float kDetectorLowPassCutoffHz = 16000.0f;
constexpr float kLowPassQ = 0.4f;
constexpr float kHighPassQ = 0.70710677f;

double rateFromMilliseconds(float milliseconds) {
    // The quotient is formed in 32-bit float and only then widened.
    return static_cast<double>(1000.0f / milliseconds);
}

void setFilter(SvfState& filter, float cutoffHz, float q) {
    filter.fc = cutoffHz;
    filter.Q = q;
    filter.changed = 1;
}

template <typename Node> void setValue(Node& node, float value, uint8_t changed) {
    node.value = value;
    node.changed = changed;
}

// Full, half and quarter rate, in that order.
template <typename Write> void forEachCore(GraphState& graph, Write write) {
    write(graph.fullRateVariant);
    write(graph.halfRateVariant.core);
    write(graph.quarterRateVariant.core);
}

int32_t variantForRate(double sampleRate) {
    if (sampleRate > 96001.0) {
        return kQuarterRate;
    }
    return sampleRate > 48001.0 ? kHalfRate : kFullRate;
}

// The output selector's step: the chosen variant's output.
StereoPair processOutputSelector(OutputSelectorState& selector, double sampleRate,
                                 const StereoPair (&candidates)[3]) {
    if (selector.initialised != 1) {
        std::atomic_ref<int32_t>(selector.chosenVariant)
            .store(variantForRate(sampleRate), std::memory_order_relaxed);
    }
    selector.initialised = 1;
    return withoutNegativeZero(candidates[selector.chosenVariant]);
}

// The output selector over a run of frames: after the first frame the choice is made and stays.
void processOutputSelectorRun(OutputSelectorState& selector, double sampleRate,
                              const StereoPair (&candidates)[3][kRunFrames], StereoPair* out,
                              uint32_t frames) {
    out[0] =
        processOutputSelector(selector, sampleRate, {candidates[0][0], candidates[1][0], candidates[2][0]});
    const StereoPair* chosen = candidates[selector.chosenVariant];
    for (uint32_t k = 1; k < frames; ++k) {
        out[k] = withoutNegativeZero(chosen[k]);
    }
}

void initialiseCoreState(CoreState& core) {
    setFilter(core.mainLowPass, kMainLowPassCutoffHz, kLowPassQ);
    setFilter(core.detectorHighPass, parameterDescriptors[kHighPass].initialValue, kHighPassQ);
    setFilter(core.detectorLowPass, kDetectorLowPassCutoffHz, kLowPassQ);
    setValue(core.sidechainSwitch, parameterDescriptors[kSidechain].initialValue, 1);
    setValue(core.stereoLink, parameterDescriptors[kStereoLink].initialValue, 1);
    const double attack = rateFromMilliseconds(parameterDescriptors[kAttack].initialValue);
    const double release = rateFromMilliseconds(parameterDescriptors[kRelease].initialValue);
    core.attackRate.rate = {attack, attack};
    core.releaseRate.rate = {release, release};
    setValue(core.gainComputer.thresholdSmoother, parameterDescriptors[kThreshold].initialValue, 0);
    setValue(core.gainComputer.postRatioSmoother, parameterDescriptors[kPostThreshold].initialValue, 0);
    setValue(core.gainComputer.preRatioSmoother, parameterDescriptors[kPreThreshold].initialValue, 0);
    setValue(core.gainComputer.softnessSmoother, parameterDescriptors[kSoftness].initialValue, 0);
    setValue(core.gainComputer.colorSmoother, parameterDescriptors[kColor].initialValue, 0);
    setValue(core.makeupSmoother, parameterDescriptors[kMakeup].initialValue, 0);
    setValue(core.mix, parameterDescriptors[kMix].initialValue, 0);
}

} // namespace

void processFrame(main__Processor& processor, GraphState& graph, FrameIo& frame) {
    const double rate = processor.sampleRate;
    FrameIo full{frame.in0, frame.in1, {}, {}};
    FrameIo half = full;
    FrameIo quarter = full;
    processCore(graph.fullRateVariant, rate, full); // at the host rate
    processRateVariant(graph.halfRateVariant, rate, half);
    processRateVariant(graph.quarterRateVariant, rate, quarter);
    frame.out0 = processOutputSelector(graph.audioOutputSelector, rate, {full.out0, half.out0, quarter.out0});
    frame.out1 = processOutputSelector(graph.gainOutputSelector, rate, {full.out1, half.out1, quarter.out1});
}

namespace {

// Clears the whole state to zero bytes. The editor may be reading the chosen variant and the curve
// values at this moment, so those are cleared with the relaxed atomic stores that publish them and
// the memory between them with memset; a plain memset over them would race with the reader.
void clearState(ProcessorState& state) {
    struct Published {
        std::byte* begin;
        size_t size;
    };
    std::array<Published, 5> published{};
    size_t count = 0;
    for (OutputSelectorState* selector :
         {&state.graph.audioOutputSelector, &state.graph.gainOutputSelector}) {
        std::atomic_ref<int32_t>(selector->chosenVariant).store(0, std::memory_order_relaxed);
        published[count++] = {reinterpret_cast<std::byte*>(&selector->chosenVariant), sizeof(int32_t)};
    }
    forEachCore(state.graph, [&](CoreState& core) {
        publishCurveValues(core.gainComputer, CurveParameters{});
        published[count++] = {reinterpret_cast<std::byte*>(core.gainComputer.lastCurveValues),
                              sizeof core.gainComputer.lastCurveValues};
    });
    std::sort(published.begin(), published.end(),
              [](const Published& a, const Published& b) { return a.begin < b.begin; });
    std::byte* cleared = reinterpret_cast<std::byte*>(&state);
    for (const Published& p : published) {
        std::memset(cleared, 0, static_cast<size_t>(p.begin - cleared));
        cleared = p.begin + p.size;
    }
    std::memset(cleared, 0, static_cast<size_t>(reinterpret_cast<std::byte*>(&state + 1) - cleared));
}

} // namespace

void main__Processor::initialise(double sampleRateHz) {
    clearState(state);
    sampleRate = sampleRateHz;
    forEachCore(state.graph, initialiseCoreState);
}

void main__Processor::startOnAppliedValues() {
    forEachCore(state.graph, [](CoreState& core) {
        GainComputerState& curve = core.gainComputer;
        for (RampedParameterState* smoother :
             {&curve.thresholdSmoother, &curve.postRatioSmoother, &curve.preRatioSmoother,
              &curve.softnessSmoother, &curve.colorSmoother, &core.makeupSmoother}) {
            smoother->changed = 0;
        }
        core.mix.changed = 0;
    });
}

namespace {

// Copies each chunk of at most 1024 frames into the stream buffers, renders it, and copies it out.
template <typename RenderChunk>
void renderInChunks(ProcessorState& state, const RenderBuffers& b, RenderChunk renderChunk) {
    for (uint32_t p = 0; p < b.frameCount;) {
        const uint32_t n = std::min(b.frameCount - p, kStreamFrames);
        for (uint32_t k = 0; k < n; ++k) {
            state.mainInput.frames[k] = {b.inputs[0][p + k], b.inputs[1][p + k]};
            state.sidechainInput.frames[k] = {b.inputs[2][p + k], b.inputs[3][p + k]};
        }
        renderChunk(n);
        for (uint32_t k = 0; k < n; ++k) {
            b.outputs[0][p + k] = state.audioOutput.frames[k].left;
            b.outputs[1][p + k] = state.audioOutput.frames[k].right;
            b.outputs[2][p + k] = state.gainOutput.frames[k].left;
            b.outputs[3][p + k] = state.gainOutput.frames[k].right;
        }
        p += n;
    }
}

void renderFrames(main__Processor& processor, ProcessorState& s, uint32_t n) {
    for (s.framePosition = 0; s.framePosition < n; ++s.framePosition) {
        FrameIo frame{s.mainInput.frames[s.framePosition], s.sidechainInput.frames[s.framePosition], {}, {}};
        processFrame(processor, s.graph, frame);
        s.audioOutput.frames[s.framePosition] = frame.out0;
        s.gainOutput.frames[s.framePosition] = frame.out1;
    }
    s.framePosition = 0;
}

} // namespace

void main__Processor::render(const RenderBuffers& b) {
    renderInChunks(state, b, [this](uint32_t n) { renderChunk(state, n); });
}

void renderFrameByFrame(main__Processor& processor, const RenderBuffers& b) {
    renderInChunks(processor.state, b,
                   [&processor](uint32_t n) { renderFrames(processor, processor.state, n); });
}

// The run path and its shortcuts. Each equals the plain frame-by-frame step named, bit for bit in
// outputs and state; tests/dsp/runs_test.cpp checks each on its own where it has a test named here,
// and all of them together in Runs.RunPathLeavesWhatFrameByFrameLeaves, which renders scenes both ways.
// - Runs of up to kRunFrames frames, each node over the whole run in turn (renderChunk, processCoreRun,
//   processRateVariantRun): processFrame on every frame.
// - The output selectors over a run (processOutputSelectorRun): processOutputSelector on every frame;
//   after the first frame the choice stays.
// - The sidechain decimator fed as the main one or as silence (SidechainFeed::kAsMain, kSilent):
//   decimateFrame<SidechainFeed::kOwn>.
// - Settled nodes (the settled step and advanceSettled, in each node's header): the node's step with its
//   first use and its ticks. Runs.IdleCountdownAdvancesAsFrameByFrameTicks.
// - The rate interpolators over a run of constant rates (upsampleEnvelopeRates): processEnvelopeFollower's
//   interpolation of the rates. Runs.ConstantInputInterpolatorRepeatsItsCycleAndEndsInTheSteppedState.
// - Smoothers and the mix at rest (rampUntilRest, mixUntilRest): processRampedParameter, processMix.
//   Runs.SmootherRunWritesEveryFrameAndLeavesTheSteppedState.
// - The curve terms computed once from the frame on which the smoothers rest (processGainComputerRun):
//   processGainComputer's terms on every frame.
void main__Processor::renderChunk(ProcessorState& s, uint32_t frames) {
    const uint32_t n = std::min(frames, kStreamFrames);
    if (n < kShortestRun) {
        renderFrames(*this, s, n);
        return;
    }
    const double rate = sampleRate;
    GraphState& graph = s.graph;
    for (uint32_t p = 0; p < n; p += kRunFrames) {
        const uint32_t count = std::min(n - p, kRunFrames);
        const StereoPair* main = &s.mainInput.frames[p];
        const StereoPair* sidechain = &s.sidechainInput.frames[p];
        StereoPair audio[3][kRunFrames];
        StereoPair gain[3][kRunFrames];
        processCoreRun(graph.fullRateVariant, rate, main, sidechain, audio[0], gain[0], count);
        processRateVariantRun(graph.halfRateVariant, rate, main, sidechain, audio[1], gain[1], count);
        processRateVariantRun(graph.quarterRateVariant, rate, main, sidechain, audio[2], gain[2], count);
        processOutputSelectorRun(graph.audioOutputSelector, rate, audio, &s.audioOutput.frames[p], count);
        processOutputSelectorRun(graph.gainOutputSelector, rate, gain, &s.gainOutput.frames[p], count);
    }
    s.framePosition = 0;
}

ParameterList main__Processor::createParameterList() {
    GraphState* graph = &state.graph;
    auto entry = [](ParameterIndex index, std::function<void(float)> apply) {
        return ParameterEntry{parameterDescriptors[index], parameterDescriptors[index].initialValue,
                              std::move(apply)};
    };
    return {{
        entry(kAttack,
              [graph](float v) {
                  const double rate = rateFromMilliseconds(v);
                  forEachCore(*graph, [rate](CoreState& c) { c.attackRate.rate = {rate, rate}; });
              }),
        entry(kRelease,
              [graph](float v) {
                  const double rate = rateFromMilliseconds(v);
                  forEachCore(*graph, [rate](CoreState& c) { c.releaseRate.rate = {rate, rate}; });
              }),
        entry(kThreshold,
              [graph](float v) {
                  forEachCore(*graph,
                              [v](CoreState& c) { setValue(c.gainComputer.thresholdSmoother, v, 1); });
              }),
        entry(kPostThreshold,
              [graph](float v) {
                  forEachCore(*graph,
                              [v](CoreState& c) { setValue(c.gainComputer.postRatioSmoother, v, 1); });
              }),
        entry(kPreThreshold,
              [graph](float v) {
                  forEachCore(*graph, [v](CoreState& c) { setValue(c.gainComputer.preRatioSmoother, v, 1); });
              }),
        entry(kMakeup,
              [graph](float v) {
                  forEachCore(*graph, [v](CoreState& c) { setValue(c.makeupSmoother, v, 1); });
              }),
        entry(kSidechain,
              [graph](float v) {
                  forEachCore(*graph, [v](CoreState& c) { setValue(c.sidechainSwitch, v, 1); });
              }),
        entry(kHighPass,
              [graph](float v) {
                  forEachCore(*graph, [v](CoreState& c) {
                      c.detectorHighPass.fc = v;
                      c.detectorHighPass.changed = 1;
                  });
              }),
        entry(kStereoLink,
              [graph](float v) { forEachCore(*graph, [v](CoreState& c) { setValue(c.stereoLink, v, 1); }); }),
        entry(kSoftness,
              [graph](float v) {
                  forEachCore(*graph, [v](CoreState& c) { setValue(c.gainComputer.softnessSmoother, v, 1); });
              }),
        entry(kColor,
              [graph](float v) {
                  forEachCore(*graph, [v](CoreState& c) { setValue(c.gainComputer.colorSmoother, v, 1); });
              }),
        entry(kMix, [graph](float v) { forEachCore(*graph, [v](CoreState& c) { setValue(c.mix, v, 1); }); }),
    }};
}

int32_t main__Processor::chosenVariant() const {
    auto& slot = const_cast<int32_t&>(state.graph.audioOutputSelector.chosenVariant);
    return std::atomic_ref<int32_t>(slot).load(std::memory_order_relaxed);
}
