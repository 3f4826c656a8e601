#include "Core.h"

#include <algorithm>

namespace {

// The nodes a run takes settled when every one of them is settled at its start (each node's header
// says when it is and how a settled run advances it): those before the gain computer with a first use
// or a control tick, and the output DC blocker. The smoothers and the mix come to rest on their own
// (rampUntilRest, mixUntilRest).
template <typename Visit> void forEachSettlingNode(CoreState& core, Visit visit) {
    visit(core.inputDcBlocker);
    visit(core.mainLowPass);
    visit(core.sidechainSwitch);
    visit(core.detectorHighPass);
    visit(core.detectorLowPass);
    visit(core.rectifier);
    visit(core.stereoLink);
    visit(core.envelopeFollower);
    visit(core.outputDcBlocker);
}

bool allSettled(CoreState& core) {
    bool settled = true;
    forEachSettlingNode(core, [&settled](const auto& node) { settled = settled && isSettled(node); });
    return settled;
}

void advanceAllSettled(CoreState& core, uint32_t frames) {
    forEachSettlingNode(core, [frames](auto& node) { advanceSettled(node, frames); });
}

// The chain from the inputs to the stereo link: writes the main path's filtered signal, returns the
// detector's level.
template <bool kSettled>
[[gnu::always_inline]] inline StereoPair processToLevel(CoreState& core, double coreRateHz, StereoPair main,
                                                        StereoPair sidechain, StereoPair& filtered) {
    const StereoPair blocked = processDcBlocker<kSettled>(core.inputDcBlocker, coreRateHz, main);
    filtered = processMainLowPass<kSettled>(core.mainLowPass, coreRateHz, blocked);
    const StereoPair source =
        processSidechainSwitch<kSettled>(core.sidechainSwitch, coreRateHz, main, sidechain);
    const StereoPair highPassed =
        processDetectorHighPass<kSettled>(core.detectorHighPass, coreRateHz, source);
    const StereoPair lowPassed =
        processDetectorLowPass<kSettled>(core.detectorLowPass, coreRateHz, highPassed);
    const StereoPair level = processAdaaRectifier<kSettled>(core.rectifier, lowPassed);
    return processStereoLink<kSettled>(core.stereoLink, coreRateHz, level);
}

// The audio before the output DC blocker: the filtered signal times the gain and the makeup (wet),
// mixed with the filtered signal itself (dry).
[[gnu::always_inline]] inline StereoPair mixOutput(StereoPair filtered, StereoPair gain, StereoPair makeup,
                                                   const MixGains& mix) {
    const StereoPair wet = filtered * gain * makeup;
    return filtered * mix.dry + wet * mix.wet;
}

// The nodes from the inputs to the envelope in one loop, so that their recursions overlap; writes the
// main path's filtered signal and the envelope.
template <bool kSettled>
void runToEnvelope(CoreState& core, double coreRateHz, const StereoPair* main, const StereoPair* sidechain,
                   const UpsampledRates& rates, StereoPair* filtered, StereoPair* envelope, uint32_t frames) {
    for (uint32_t k = 0; k < frames; ++k) {
        const StereoPair level =
            processToLevel<kSettled>(core, coreRateHz, main[k], sidechain[k], filtered[k]);
        envelope[k] = processEnvelopeFrame<kSettled>(core.envelopeFollower, coreRateHz, level,
                                                     rates.attack[k], rates.release[k]);
    }
}

// Makeup, mix and the output DC blocker. Once both ramps rest, the rest of the run takes their values
// as constants.
template <bool kSettled>
void runOutputStage(CoreState& core, double coreRateHz, const StereoPair* filtered, const StereoPair* gain,
                    StereoPair* audio, uint32_t frames) {
    StereoPair makeup[kRunFrames];
    MixGains mix[kRunFrames];
    const uint32_t makeupRestFrom =
        rampUntilRest(core.makeupSmoother, coreRateHz, kMakeupSmoother, makeup, frames);
    const uint32_t mixRestFrom = mixUntilRest(core.mix, coreRateHz, mix, frames);
    const uint32_t restFrom = std::max(makeupRestFrom, mixRestFrom);
    const StereoPair restMakeup = core.makeupSmoother.current;
    const MixGains restMix = currentMixGains(core.mix);
    std::fill(makeup + makeupRestFrom, makeup + restFrom, restMakeup);
    std::fill(mix + mixRestFrom, mix + restFrom, restMix);
    for (uint32_t k = 0; k < restFrom; ++k) {
        audio[k] = processDcBlocker<kSettled>(core.outputDcBlocker, coreRateHz,
                                              mixOutput(filtered[k], gain[k], makeup[k], mix[k]));
    }
    for (uint32_t k = restFrom; k < frames; ++k) {
        audio[k] = processDcBlocker<kSettled>(core.outputDcBlocker, coreRateHz,
                                              mixOutput(filtered[k], gain[k], restMakeup, restMix));
    }
}

// The run's chain after the envelope rates: the nodes to the envelope, the gain computer, the output
// stage.
template <bool kSettled>
void runCore(CoreState& core, double coreRateHz, const StereoPair* main, const StereoPair* sidechain,
             const UpsampledRates& rates, StereoPair* audio, StereoPair* gain, uint32_t frames) {
    StereoPair filtered[kRunFrames];
    // Cleared although runToEnvelope writes every frame read: g++ cannot see that and would warn; the
    // clearing costs nothing measurable.
    StereoPair envelope[kRunFrames]{};
    runToEnvelope<kSettled>(core, coreRateHz, main, sidechain, rates, filtered, envelope, frames);
    processGainComputerRun(core.gainComputer, coreRateHz, envelope, gain, frames);
    runOutputStage<kSettled>(core, coreRateHz, filtered, gain, audio, frames);
}

} // namespace

void processCore(CoreState& core, double coreRateHz, FrameIo& io) {
    StereoPair filtered;
    EnvelopeFollowerIo envelope{processToLevel<false>(core, coreRateHz, io.in0, io.in1, filtered),
                                processEnvelopeRate(core.attackRate),
                                processEnvelopeRate(core.releaseRate),
                                {}};
    processEnvelopeFollower(core.envelopeFollower, coreRateHz, envelope);
    const StereoPair gain = processGainComputer(core.gainComputer, coreRateHz, envelope.envelope);
    const StereoPair makeup = smooth(core.makeupSmoother, coreRateHz, kMakeupSmoother);
    const MixGains mix = processMix(core.mix, coreRateHz);
    io.out0 = processDcBlocker(core.outputDcBlocker, coreRateHz, mixOutput(filtered, gain, makeup, mix));
    io.out1 = gain;
}

void processCoreRun(CoreState& core, double coreRateHz, const StereoPair* main, const StereoPair* sidechain,
                    StereoPair* audio, StereoPair* gain, uint32_t frames) {
    if (frames == 0) {
        return;
    }
    UpsampledRates rates;
    upsampleEnvelopeRates(core.envelopeFollower, processEnvelopeRate(core.attackRate),
                          processEnvelopeRate(core.releaseRate), rates, frames);
    if (allSettled(core)) {
        runCore<true>(core, coreRateHz, main, sidechain, rates, audio, gain, frames);
        advanceAllSettled(core, frames);
    } else {
        runCore<false>(core, coreRateHz, main, sidechain, rates, audio, gain, frames);
    }
}
