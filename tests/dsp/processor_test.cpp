// The processor as a whole: rate-variant choice, block splitting, buffers, resets, parameters
// applied before the first frame, and the behaviours of the chain seen from its outputs.

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace dsptest;

TEST(Lifecycle, ConstructionZeroesTheStateAndSetsTheRateToOne) {
    auto p = std::make_unique<main__Processor>();
    EXPECT_EQ(p->sampleRate, 1.0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&p->state);
    // The count of zero bytes covers the whole state object, padding included, so a single
    // non-zero byte makes it fall short of sizeof and fails the test.
    EXPECT_EQ(std::count(bytes, bytes + sizeof p->state, 0), static_cast<long>(sizeof p->state));
    EXPECT_EQ(p->chosenVariant(), 0);
}

// A processor that has run with a changed mix must, after initialise at a new rate, match a
// processor freshly made at that rate byte for byte. Nothing of the earlier rate, parameters or
// filter memory may remain.
TEST(Lifecycle, InitialiseClearsEverythingThatRunningLeft) {
    auto used = makeProcessor(44100.0);
    Channels ch = testSignal(3000, 44100.0);
    applyParameter(*used, kMix, 20.0f);
    renderAll(*used, ch);
    used->initialise(96000.0);
    const auto fresh = makeProcessor(96000.0);
    EXPECT_TRUE(sameBytes(*used, *fresh));
    EXPECT_EQ(used->sampleRate, 96000.0);

    // Every byte is cleared, also around the values the editor reads while the state is cleared.
    std::memset(static_cast<void*>(&used->state), 0xAB, sizeof used->state);
    used->initialise(96000.0);
    EXPECT_TRUE(sameBytes(*used, *fresh));
}

namespace {

// One row of the variant table holds a host rate and the variant the first frame must pick.
// Variant 0 runs the core at the host rate, 1 at half and 2 at a quarter, matching the factors 1,
// 0.5 and 0.25 used for the cores further down.
struct VariantCase {
    double rateHz;
    int32_t variant;
};

// Rows sit on both sides of each switch point. 48001 Hz still picks 0 and 48002 Hz picks 1; 96001
// Hz still picks 1 and 96002 Hz picks 2.
const VariantCase kVariantCases[] = {
    {44100.0, 0}, {48000.0, 0}, {48001.0, 0}, {48002.0, 1}, {88200.0, 1},
    {96000.0, 1}, {96001.0, 1}, {96002.0, 2}, {176400.0, 2}, {192000.0, 2},
};

} // namespace

TEST(VariantChoice, FollowsTheRateAtTheFirstFrameAndReadsZeroBefore) {
    for (const VariantCase& c : kVariantCases) {
        SCOPED_TRACE(c.rateHz);
        auto p = makeProcessor(c.rateHz);
        // The rate is already set, yet the choice reads 0 until a frame has run, because the
        // choice is made at the first frame.
        EXPECT_EQ(p->chosenVariant(), 0);
        Channels ch = testSignal(1, c.rateHz);
        renderAll(*p, ch);
        EXPECT_EQ(p->chosenVariant(), c.variant);
        // Both output selectors must carry the same index as the processor, so the audio and gain
        // outputs come from one variant.
        EXPECT_EQ(p->state.graph.audioOutputSelector.chosenVariant, c.variant);
        EXPECT_EQ(p->state.graph.gainOutputSelector.chosenVariant, c.variant);
    }
}

// The processor's outputs are the chosen variant's, each variant run on its own from the same state.
TEST(VariantChoice, OutputsComeFromTheChosenVariant) {
    for (const VariantCase& c : kVariantCases) {
        SCOPED_TRACE(c.rateHz);
        auto p = makeProcessor(c.rateHz);
        // The snapshot is taken before rendering, so the copy's three variant states start exactly
        // where the processor's did and can be stepped by hand alongside it.
        auto copy = snapshot(*p);
        GraphState& g = copy->state.graph;
        constexpr size_t kFrames = 600;
        Channels ch = testSignal(kFrames, c.rateHz);
        renderAll(*p, ch);
        bool differs[3] = {};
        for (size_t n = 0; n < kFrames; ++n) {
            // Inputs 0 and 1 form the main pair and inputs 2 and 3 the sidechain pair. The two
            // output pairs start empty and are filled by the calls below.
            const FrameIo in{{ch.in[0][n], ch.in[1][n]}, {ch.in[2][n], ch.in[3][n]}, {}, {}};
            FrameIo io[3] = {in, in, in};
            // The full-rate variant is a bare core run through processCore, while the half- and
            // quarter-rate ones go through processRateVariant. Every variant is fed every host
            // frame.
            processCore(g.fullRateVariant, c.rateHz, io[0]);
            processRateVariant(g.halfRateVariant, c.rateHz, io[1]);
            processRateVariant(g.quarterRateVariant, c.rateHz, io[2]);
            // The variant index also indexes io, so io must stay in the order full, half, quarter.
            const FrameIo& chosen = io[c.variant];
            ASSERT_EQ(ch.out[0][n], chosen.out0.left + 0.0) << "frame " << n;
            ASSERT_EQ(ch.out[1][n], chosen.out0.right + 0.0) << "frame " << n;
            ASSERT_EQ(ch.out[2][n], chosen.out1.left + 0.0) << "frame " << n;
            ASSERT_EQ(ch.out[3][n], chosen.out1.right + 0.0) << "frame " << n;
            for (int v = 0; v < 3; ++v) {
                // Only the main left output is compared; that is enough to show each unchosen
                // variant produces something different over 600 frames.
                differs[v] = differs[v] || io[v].out0.left != chosen.out0.left;
            }
        }
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(differs[v], v != c.variant) << "variant " << v; // the comparison can tell them apart
        }
    }
}

TEST(VariantChoice, ALaterRateChangeKeepsTheFirstChoice) {
    auto p = makeProcessor(44100.0);
    Channels ch = testSignal(64, 44100.0);
    renderRange(*p, ch, 0, 1);
    // One frame at 44100 Hz has already fixed the choice. 96000 Hz would pick variant 1 on a fresh
    // processor (see the table), but here the choice stays 0.
    p->setSampleRate(96000.0);
    renderRange(*p, ch, 1, 63);
    EXPECT_EQ(p->chosenVariant(), 0);
    EXPECT_EQ(p->state.graph.gainOutputSelector.chosenVariant, 0);
}

namespace {

// Renders the whole signal in the given chunk sizes (the last chunk takes the rest).
Channels renderInChunks(double rateHz, const std::vector<size_t>& chunks, size_t frames,
                        std::unique_ptr<main__Processor>* keep = nullptr) {
    auto p = makeProcessor(rateHz);
    // Every split run gets the same non-default settings, so the runs differ only in how the
    // frames are split.
    applyParameter(*p, kStereoLink, 30.0f);
    applyParameter(*p, kThreshold, -30.0f);
    Channels ch = testSignal(frames, rateHz);
    size_t offset = 0;
    for (const size_t n : chunks) {
        // Clamping to what is left lets a chunk list overshoot the total, as the random list does;
        // chunks past the end then render zero frames.
        const size_t count = std::min(n, frames - offset);
        renderRange(*p, ch, offset, count);
        offset += count;
    }
    // This renders whatever the list left uncovered. For example, chunks {1024, 476} of 1500
    // frames end at offset 1500, so this call renders zero frames.
    renderRange(*p, ch, offset, frames - offset);
    if (keep != nullptr) {
        *keep = std::move(p);
    }
    return ch;
}

} // namespace

TEST(Render, BlockSplittingMakesNoDifference) {
    for (const double rateHz : {44100.0, 96000.0, 176400.0}) {
        SCOPED_TRACE(rateHz);
        constexpr size_t kFrames = 1500;
        std::unique_ptr<main__Processor> whole, split, single, random;
        const Channels a = renderInChunks(rateHz, {kFrames}, kFrames, &whole);
        const Channels b = renderInChunks(rateHz, {1024, 476}, kFrames, &split);
        // 1500 chunks of one frame each, the finest possible split.
        const Channels c = renderInChunks(rateHz, std::vector<size_t>(kFrames, 1), kFrames, &single);
        // A fixed seed keeps the random chunk sizes the same on every run, so a failure can be
        // reproduced.
        std::mt19937 rng(11);
        std::uniform_int_distribution<size_t> size(1, 1100);
        std::vector<size_t> chunks;
        // Sizes are drawn until they reach or pass kFrames, so the last one may overshoot;
        // renderInChunks cuts it short.
        for (size_t total = 0; total < kFrames;) {
            chunks.push_back(size(rng));
            total += chunks.back();
        }
        const Channels d = renderInChunks(rateHz, chunks, kFrames, &random);
        EXPECT_TRUE(sameOutputs(a, b));
        EXPECT_TRUE(sameOutputs(a, c));
        EXPECT_TRUE(sameOutputs(a, d));
        // Comparing the graph bytes, and not only the outputs, catches state that drifts with the
        // splitting before it shows at an output.
        const auto sameGraph = [](const main__Processor& x, const main__Processor& y) {
            return std::memcmp(&x.state.graph, &y.state.graph, sizeof x.state.graph) == 0;
        };
        EXPECT_TRUE(sameGraph(*whole, *split));
        EXPECT_TRUE(sameGraph(*whole, *single));
        EXPECT_TRUE(sameGraph(*whole, *random));
    }
}

TEST(Render, InPlaceBuffersGiveTheSameOutput) {
    constexpr size_t kFrames = 2500;
    auto separate = makeProcessor(48000.0);
    Channels expected = testSignal(kFrames, 48000.0);
    renderAll(*separate, expected);

    // Output c written over input aliasOf[c]: each channel over its own input, or crossed over.
    const int aliasings[][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}};
    for (const auto& aliasOf : aliasings) {
        // aliasOf[0] is 0, 1 or 2 for the three mappings, so it names the mapping that failed.
        SCOPED_TRACE(aliasOf[0]);
        auto inPlace = makeProcessor(48000.0);
        Channels shared = testSignal(kFrames, 48000.0);
        RenderBuffers b{};
        for (int c = 0; c < 4; ++c) {
            b.inputs[c] = shared.in[c].data();
            // Output c is written into input aliasOf[c]. In the crossed mappings an output
            // overwrites another channel's input, so matching the separate-buffer run requires
            // that no input sample is read after an output has overwritten it.
            b.outputs[c] = shared.in[aliasOf[c]].data();
        }
        b.frameCount = kFrames;
        inPlace->render(b);
        for (int c = 0; c < 4; ++c) {
            // The result is read back from the input arrays, because that is where the outputs
            // were written.
            EXPECT_EQ(std::memcmp(shared.in[aliasOf[c]].data(), expected.out[c].data(), kFrames * sizeof(double)),
                      0)
                << "channel " << c;
        }
    }
}

TEST(Render, ZeroFramesReadsNothingWritesNothingAndChangesNoState) {
    auto p = makeProcessor(44100.0);
    Channels ch = testSignal(300, 44100.0);
    renderAll(*p, ch);
    const auto before = snapshot(*p);
    RenderBuffers empty{}; // null channel pointers: nothing may be touched
    p->render(empty);
    EXPECT_TRUE(sameBytes(*p, *before));

    // Eight frames whose outputs hold 123.0 as a marker; any write by a zero-frame render would
    // change them.
    Channels untouched(8);
    for (int c = 0; c < 4; ++c) {
        untouched.out[c].assign(8, 123.0);
    }
    // Unlike the null pointers above, these buffers point at real vectors; only the frame count is
    // zero.
    RenderBuffers zero = untouched.buffers(0, 0);
    p->render(zero);
    EXPECT_TRUE(sameBytes(*p, *before));
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(untouched.out[c], std::vector<double>(8, 123.0));
    }
    // The chunk routine itself must also change nothing for zero frames, not only the render entry
    // point.
    p->renderChunk(p->state, 0);
    EXPECT_TRUE(sameBytes(*p, *before));
}

TEST(Reset, SameRateResetContinuesTheSignalExactly) {
    constexpr size_t kFrames = 3000;
    auto plain = makeProcessor(96000.0);
    Channels expected = testSignal(kFrames, 96000.0);
    renderAll(*plain, expected);

    auto reset = makeProcessor(96000.0);
    Channels ch = testSignal(kFrames, 96000.0);
    renderRange(*reset, ch, 0, 1001); // odd: the half-rate variant is left in mid-pair
    // Setting the same rate mid-stream must leave every piece of state as it was, since the output
    // has to match the uninterrupted run exactly.
    reset->setSampleRate(96000.0);
    renderRange(*reset, ch, 1001, kFrames - 1001);
    EXPECT_TRUE(sameOutputs(ch, expected));
}

TEST(Reset, NewRateKeepsWhatTheFirstFrameSetUpAndClearsNothing) {
    auto p = makeProcessor(44100.0);
    Channels ch = testSignal(4000, 44100.0);
    renderRange(*p, ch, 0, 2000);
    // This is a reference into the live state, so each read below sees the values as they stand
    // after the preceding calls.
    const CoreState& core = p->state.graph.fullRateVariant;
    const double envelopeBefore = core.envelopeFollower.previousOnePoleState.left;
    // The envelope must have moved off 0 after 2000 frames; otherwise the unchanged check below
    // would prove nothing.
    ASSERT_NE(envelopeBefore, 0.0);
    p->setSampleRate(48000.0);
    EXPECT_EQ(p->sampleRate, 48000.0);
    EXPECT_EQ(core.envelopeFollower.previousOnePoleState.left, envelopeBefore); // nothing cleared
    applyParameter(*p, kMix, 50.0f);
    applyParameter(*p, kThreshold, -20.0f);
    // Parameter changes and frames rendered at 48000 Hz must still leave the rate-derived values
    // that the first frame computed at 44100 Hz.
    renderRange(*p, ch, 2000, 2000);
    EXPECT_EQ(p->chosenVariant(), 0);
    EXPECT_EQ(core.inputDcBlocker.a, 0.9998575342916561);
    EXPECT_EQ(core.outputDcBlocker.b, 0.999928767145828);
    // At 44100 Hz the periods are 256; at a 48000 Hz core rate they are 278, as the half-rate test
    // below shows.
    EXPECT_EQ(core.sidechainSwitch.period, 256);
    EXPECT_EQ(core.stereoLink.period, 256);
    EXPECT_EQ(core.gainComputer.thresholdSmoother.period, 256);
    // Both speeds still come from 44100 Hz: 44100/5000 = 8.82 for the threshold, and 441 for the
    // makeup and the mix.
    EXPECT_EQ(core.gainComputer.thresholdSmoother.speed, 44100.0 / 5000.0);
    EXPECT_EQ(core.makeupSmoother.speed, 441.0);
    EXPECT_EQ(core.mix.period, 256);
    EXPECT_EQ(core.mix.speed.left, 441.0);
    EXPECT_NE(core.envelopeFollower.previousOnePoleState.left, 0.0);
}

namespace {

// Returns the coefficient g that a fresh state-variable filter computes on its first changed frame
// for cutoff fc at the given core rate. The input sample is 0, so only the coefficient update
// matters.
double tunedHighPassG(float fc, double coreRateHz) {
    SvfState s{};
    s.fc = fc;
    s.Q = 0.70710677f;
    s.changed = 1;
    processSvf(s, coreRateHz, {0.0, 0.0});
    return s.g;
}

// A value applied after initialisation and before the first frame, and what the first frame of
// every variant must show of it (`coreRateHz` is the variant's internal rate).
struct EarlyCase {
    const char* name;
    int index;
    float value;
    // The check receives the core and that core's own rate, since rate-derived values such as a
    // filter coefficient differ per variant.
    std::function<void(const CoreState&, double coreRateHz)> check;
};

// After one frame starting from 0, a linear ramp's current value equals one increment. For
// example, threshold -20 at a 48000 Hz core has speed 48000/5000 = 9.6 steps per unit, giving 192
// steps and current = -20/192; at 24000 Hz the same value takes 96 steps.
void expectRampFromZero(const RampedParameterState& s, double target) {
    EXPECT_EQ(s.target.left, target);
    // A non-zero value rules out the applied value having been ignored on the first frame.
    EXPECT_NE(s.current.left, 0.0);
    EXPECT_EQ(s.current.left, s.increment.left); // one step of a ramp that started at 0
}

const EarlyCase kEarlyCases[] = {
    {"attack", kAttack, 10.0f,
     [](const CoreState& c, double) {
         // Both branches of the attack upsampler, on both channels, already hold the value derived
         // from the applied attack rather than the default 2000.
         EXPECT_EQ(c.envelopeFollower.attackUpsampler.branchA.xPrev.left, 100.0);
         EXPECT_EQ(c.envelopeFollower.attackUpsampler.branchB.xPrev.right, 100.0);
     }},
    {"release", kRelease, 3000.0f,
     [](const CoreState& c, double) {
         EXPECT_EQ(c.envelopeFollower.releaseUpsampler.branchA.xPrev.left, 0.3333333432674408);
     }},
    {"threshold", kThreshold, -20.0f,
     [](const CoreState& c, double) { expectRampFromZero(c.gainComputer.thresholdSmoother, -20.0); }},
    {"post ratio", kPostThreshold, 4.0f,
     [](const CoreState& c, double) { expectRampFromZero(c.gainComputer.postRatioSmoother, 4.0); }},
    {"pre ratio", kPreThreshold, 0.5f,
     [](const CoreState& c, double) { expectRampFromZero(c.gainComputer.preRatioSmoother, 0.5); }},
    {"makeup", kMakeup, 6.0f,
     [](const CoreState& c, double) { expectRampFromZero(c.makeupSmoother, std::max(exp10(6.0 * 0.05), 1e-5)); }},
    {"sidechain", kSidechain, 1.0f, [](const CoreState& c, double) { EXPECT_EQ(c.sidechainSwitch.selector, 1); }},
    {"high pass", kHighPass, 100.0f,
     [](const CoreState& c, double rateHz) { EXPECT_EQ(c.detectorHighPass.g, tunedHighPassG(100.0f, rateHz)); }},
    {"stereo link", kStereoLink, 50.0f, [](const CoreState& c, double) { EXPECT_EQ(c.stereoLink.current, 50.0f); }},
    {"softness", kSoftness, 12.0f,
     [](const CoreState& c, double) { expectRampFromZero(c.gainComputer.softnessSmoother, 12.0); }},
    {"color", kColor, -6.0f,
     [](const CoreState& c, double) { expectRampFromZero(c.gainComputer.colorSmoother, -6.0); }},
    {"mix", kMix, 50.0f,
     [](const CoreState& c, double) {
         // A 50 % mix targets 0.5 on the wet lanes. Current equal to increment on both a wet and a
         // dry lane shows each lane took exactly one step.
         EXPECT_EQ(c.mix.target[kWetLeft], 0.5);
         EXPECT_EQ(c.mix.current[kWetLeft], c.mix.increment[kWetLeft]);
         EXPECT_EQ(c.mix.current[kDryRight], c.mix.increment[kDryRight]);
     }},
};

} // namespace

TEST(FirstFrame, ValuesAppliedBeforeItAreUsedFromIt) {
    for (const EarlyCase& c : kEarlyCases) {
        SCOPED_TRACE(c.name);
        auto p = makeProcessor(48000.0);
        // The value is applied after makeProcessor has initialised the processor and before any
        // frame has run.
        applyParameter(*p, c.index, c.value);
        Channels ch = testSignal(1, 48000.0);
        renderAll(*p, ch);
        // At a 48000 Hz host rate the three variants' core rates are 48000, 24000 and 12000 Hz.
        const double factors[3] = {1.0, 0.5, 0.25};
        for (int v = 0; v < 3; ++v) {
            SCOPED_TRACE(v);
            // Checking all three cores, and not only the chosen full-rate one, requires every
            // variant to have taken the value on the first host frame.
            c.check(*cores(*p, v), 48000.0 * factors[v]);
        }
    }
}

TEST(FirstFrame, WithoutAppliedValuesTheTableDefaultsAreUsed) {
    auto p = makeProcessor(48000.0);
    forEachCore(*p, [](CoreState& c) {
        for (const double v : c.gainComputer.lastCurveValues) {
            EXPECT_EQ(v, 0.0); // nothing published before the first frame
        }
    });
    Channels ch = testSignal(1, 48000.0);
    renderAll(*p, ch);
    const double factors[3] = {1.0, 0.5, 0.25};
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        const CoreState& c = *cores(*p, v);
        // The ten values are five pairs in the order threshold, post ratio, pre ratio, softness
        // and color, as the settings in the last test show. Here the defaults are -50, 20, 1, 0
        // and 0.
        const double expectedCurve[10] = {-50, -50, 20, 20, 1, 1, 0, 0, 0, 0};
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(loadCurveValue(c.gainComputer.lastCurveValues[i]), expectedCurve[i]);
        }
        // Makeup defaults to 0 dB, a gain of 1, and the mix to fully wet (dry 0, wet 1). Both are
        // reached on the first frame with no ramp.
        EXPECT_EQ(c.makeupSmoother.current.left, 1.0);
        EXPECT_EQ(c.mix.current[kDryLeft], 0.0);
        EXPECT_EQ(c.mix.current[kWetRight], 1.0);
        EXPECT_EQ(c.sidechainSwitch.selector, 0);
        EXPECT_EQ(c.stereoLink.current, 0.0f);
        EXPECT_EQ(c.attackRate.rate.left, 2000.0);
        EXPECT_EQ(c.releaseRate.rate.right, 33.33333206176758);
        EXPECT_EQ(c.envelopeFollower.attackUpsampler.branchA.xPrev.left, 2000.0);
        EXPECT_EQ(c.envelopeFollower.releaseUpsampler.branchA.xPrev.left, 33.33333206176758);
        // The detector high-pass defaults to a 5 Hz cutoff, tuned at each variant's own core rate.
        EXPECT_EQ(c.detectorHighPass.g, tunedHighPassG(5.0f, 48000.0 * factors[v]));
        EXPECT_EQ(c.mainLowPass.fc, 16000.0f);
        EXPECT_EQ(c.mainLowPass.Q, 0.4f);
        EXPECT_EQ(c.detectorLowPass.changed, 0);
    }
}

namespace {

struct OutputOnlyCase {
    const char* name;
    int index;
    float value;
    // A value of 0 applies the parameter before the first frame; any other value applies it after
    // that many frames have rendered.
    size_t appliedAtFrame;
};

const OutputOnlyCase kOutputOnlyCases[] = {
    {"makeup +12 dB", kMakeup, 12.0f, 0},
    {"makeup -6 dB while running", kMakeup, -6.0f, 1000},
    {"mix 0 %", kMix, 0.0f, 0},
    {"mix 50 % while running", kMix, 50.0f, 1000},
};

} // namespace

TEST(GainOutput, MakeupAndMixChangeTheAudioButNotTheGain) {
    constexpr size_t kFrames = 4000;
    for (const double rateHz : {44100.0, 96000.0}) {
        auto reference = makeProcessor(rateHz);
        Channels expected = testSignal(kFrames, rateHz);
        // One reference run per rate, with default settings, serves every case.
        renderAll(*reference, expected);
        for (const OutputOnlyCase& c : kOutputOnlyCases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rateHz));
            auto p = makeProcessor(rateHz);
            Channels ch = testSignal(kFrames, rateHz);
            // For cases applied at frame 0 this renders nothing, so the value lands before the
            // first frame.
            renderRange(*p, ch, 0, c.appliedAtFrame);
            applyParameter(*p, c.index, c.value);
            renderRange(*p, ch, c.appliedAtFrame, kFrames - c.appliedAtFrame);
            // The gain outputs must match the reference exactly while the audio outputs differ, so
            // makeup and mix must not feed back into the gain computation.
            EXPECT_EQ(ch.out[2], expected.out[2]);
            EXPECT_EQ(ch.out[3], expected.out[3]);
            EXPECT_NE(ch.out[0], expected.out[0]);
            EXPECT_NE(ch.out[1], expected.out[1]);
        }
    }
}

TEST(Sidechain, SilentSidechainGivesAGainOfExactlyOne) {
    for (const double rateHz : {44100.0, 48000.0}) {
        SCOPED_TRACE(rateHz);
        auto p = makeProcessor(rateHz);
        applyParameter(*p, kSidechain, 1.0f);
        Channels ch = testSignal(8192, rateHz);
        // Inputs 2 and 3 are the sidechain pair; silencing them with the sidechain selected leaves
        // the detector nothing to hear.
        ch.in[2].assign(ch.frames(), 0.0);
        ch.in[3].assign(ch.frames(), 0.0);
        renderAll(*p, ch);
        // The gain must be exactly 1.0 on every frame, not merely close to it.
        EXPECT_EQ(ch.out[2], std::vector<double>(ch.frames(), 1.0));
        EXPECT_EQ(ch.out[3], std::vector<double>(ch.frames(), 1.0));
        double loudest = 0.0;
        for (const double y : ch.out[0]) {
            loudest = std::max(loudest, std::fabs(y));
        }
        EXPECT_GT(loudest, 0.3); // the main signal still passes
        // The rectifier's latest input stays 0 in every core, not just the chosen one.
        forEachCore(*p, [](CoreState& c) { EXPECT_EQ(c.rectifier.x1.left, 0.0); });
    }
}

// Every variant's detector hears the sidechain, and only it, once it is selected.
TEST(Sidechain, ReachesTheDetectorOfEveryVariant) {
    for (const bool silentMain : {false, true}) {
        SCOPED_TRACE(silentMain);
        auto p = makeProcessor(48000.0);
        applyParameter(*p, kSidechain, 1.0f);
        Channels ch = testSignal(4096, 48000.0);
        // Selects the pair to silence: 0 silences the main inputs, 2 the sidechain inputs.
        const int silent = silentMain ? 0 : 2;
        ch.in[silent].assign(ch.frames(), 0.0);
        ch.in[silent + 1].assign(ch.frames(), 0.0);
        renderAll(*p, ch);
        forEachCore(*p, [silentMain](CoreState& c) {
            const StereoPair detector = c.rectifier.x1;
            // With the sidechain selected, the detector is non-zero exactly when the sidechain
            // carries signal, whatever the main inputs hold.
            EXPECT_EQ(detector.left == 0.0, !silentMain);
            EXPECT_EQ(detector.right == 0.0, !silentMain);
        });
    }
}

TEST(Sidechain, DetectorChangesSourceAtTheSwitchsNextTick) {
    auto p = makeProcessor(44100.0);
    Channels ch(3000);
    for (size_t n = 0; n < ch.frames(); ++n) {
        // Only the sidechain carries a tone; the main inputs stay 0.
        ch.in[2][n] = ch.in[3][n] = 0.9 * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(n) / 44100.0);
    }
    const CoreState& core = p->state.graph.fullRateVariant;
    for (size_t n = 0; n < ch.frames(); ++n) {
        // The sidechain is selected at frame 10, between two switch ticks.
        if (n == 10) {
            applyParameter(*p, kSidechain, 1.0f);
        }
        renderRange(*p, ch, n, 1);
        const double detector = core.rectifier.x1.left; // the rectifier's latest input
        // The switch ticks every 256 frames at 44100 Hz, so the change requested at frame 10 takes
        // effect at frame 256. Until then the detector hears the silent main inputs and the gain
        // stays at 1.
        if (n < 256) {
            ASSERT_EQ(detector, 0.0) << "frame " << n;
            ASSERT_EQ(ch.out[2][n], 1.0) << "frame " << n;
        } else if (n == 256) {
            EXPECT_NE(detector, 0.0);
        }
    }
    // Once switched, the 0.9 tone on the sidechain pulls the gain output far below 1.
    EXPECT_LT(ch.out[2].back(), 0.1);
}

TEST(Chain, ConstantMainInputDecaysAtTheOutput) {
    auto p = makeProcessor(48000.0);
    // Six seconds of a constant 0.5 and -0.25. Both audio outputs must decay below 1e-6, so no
    // constant passes through the chain.
    Channels ch(48000 * 6);
    ch.in[0].assign(ch.frames(), 0.5);
    ch.in[1].assign(ch.frames(), -0.25);
    renderAll(*p, ch);
    EXPECT_LT(std::fabs(ch.out[0].back()), 1e-6);
    EXPECT_LT(std::fabs(ch.out[1].back()), 1e-6);
    EXPECT_EQ(ch.out[2].back(), 1.0); // the detector high-pass removed the constant too
}

TEST(Chain, TinyInternalRatesTickOnEveryFrameAndDoNotHang) {
    auto p = makeProcessor(400.0); // the quarter-rate core runs at 100 Hz
    Channels ch = testSignal(64, 400.0);
    renderAll(*p, ch);
    const CoreState& quarter = p->state.graph.quarterRateVariant.core;
    // At a 100 Hz core every tick period is 1, so every frame is a tick; the 400 Hz full-rate core
    // gets a period of 2. All outputs must stay finite.
    EXPECT_EQ(quarter.sidechainSwitch.period, 1);
    EXPECT_EQ(quarter.mix.period, 1);
    EXPECT_EQ(quarter.gainComputer.thresholdSmoother.period, 1);
    EXPECT_EQ(p->state.graph.fullRateVariant.mix.period, 2);
    for (int c = 0; c < 4; ++c) {
        for (const double y : ch.out[c]) {
            ASSERT_TRUE(std::isfinite(y));
        }
    }
}

TEST(Chain, NoOutputFrameDependsOnALaterInputFrame) {
    for (const double rateHz : {44100.0, 96000.0, 176400.0}) {
        SCOPED_TRACE(rateHz);
        auto a = makeProcessor(rateHz);
        auto b = makeProcessor(rateHz);
        Channels x = testSignal(1000, rateHz, 5);
        Channels y = testSignal(1000, rateHz, 5);
        // x and y start as the same signal; y is changed only from frame 501 on.
        for (size_t n = 501; n < 1000; ++n) {
            for (int c = 0; c < 4; ++c) {
                y.in[c][n] = -y.in[c][n] + 0.3;
            }
        }
        renderAll(*a, x);
        renderAll(*b, y);
        for (int c = 0; c < 4; ++c) {
            // The first 501 frames of every output must match byte for byte, so no variant's
            // decimation or filtering may look ahead.
            EXPECT_EQ(std::memcmp(x.out[c].data(), y.out[c].data(), 501 * sizeof(double)), 0);
        }
        // A difference at the last frame shows the change did reach the output, which makes the
        // match above meaningful.
        EXPECT_NE(x.out[0][999], y.out[0][999]);
    }
}

TEST(RateVariants, DecimatorsConsumeHostFramesInPairsAndFours) {
    struct Case {
        double rateHz;
        size_t ratio;
    };
    for (const Case c : {Case{96000.0, 2}, Case{176400.0, 4}}) {
        SCOPED_TRACE(c.rateHz);
        auto p = makeProcessor(c.rateHz);
        Channels ch(13);
        for (size_t n = 0; n < ch.frames(); ++n) {
            // Each frame and channel gets a distinct value, so the decimated frame shows exactly
            // which host frames went in.
            ch.in[0][n] = 0.1 * static_cast<double>(n + 1);
            ch.in[1][n] = -0.05 * static_cast<double>(n * n + 1);
        }
        // Frame 0 is consumed alone, then frames 1..ratio, ratio+1..2·ratio, ...
        HalfBandState by2{};
        HalfBand4xState by4{};
        // Rebuilds the half-band input for the group ending at host frame last: frames
        // last-ratio+1 through last, or, for last 0, frame 0 alone with zeros in the other slots.
        // For example, ratio 4 and last 8 give frames 5 through 8.
        auto decimated = [&](size_t last) {
            const size_t first = last == 0 ? 0 : last - c.ratio + 1;
            for (size_t j = 0; j < c.ratio; ++j) {
                const size_t n = first + j;
                const StereoPair x = last == 0 && j > 0 ? StereoPair{0.0, 0.0} : StereoPair{ch.in[0][n], ch.in[1][n]};
                if (c.ratio == 2) {
                    by2.slot[j] = x;
                } else {
                    by4.slot[j] = x;
                }
            }
            return c.ratio == 2 ? decimateHalfBand2x(by2) : decimateHalfBand4x(by4);
        };
        // Variant 1 is the half-rate core and variant 2 the quarter-rate one.
        const CoreState& core = *cores(*p, c.ratio == 2 ? 1 : 2);
        StereoPair expected{};
        for (size_t n = 0; n < ch.frames(); ++n) {
            renderRange(*p, ch, n, 1);
            // A group completes on frames 0, ratio, 2·ratio and so on. On the frames in between
            // the core does not run and keeps its last input.
            if (n % c.ratio == 0) {
                expected = decimated(n);
            }
            // The core's input DC blocker remembers the decimated frame it ran on last.
            ASSERT_EQ(core.inputDcBlocker.x1.left, expected.left) << "frame " << n;
            ASSERT_EQ(core.inputDcBlocker.x1.right, expected.right) << "frame " << n;
        }
    }
}

TEST(RateVariants, HalfRateCountsCoreFramesLikeTheFullRateAtTheSameCoreRate) {
    auto p = makeProcessor(96000.0);
    applyParameter(*p, kMix, 50.0f);
    Channels ch = testSignal(479, 96000.0);
    const CoreState& core = p->state.graph.halfRateVariant.core;
    // Frame 0 alone plus 238 pairs means 477 host frames make 239 core frames at 48000 Hz.
    renderRange(*p, ch, 0, 477); // 239 core frames
    // A 50 % mix ramping from 0 takes 240 steps at 48000 Hz, so after 239 core frames it is one
    // step short.
    EXPECT_NE(core.mix.current[kWetLeft], 0.5);
    renderRange(*p, ch, 477, 2); // the 240th core frame
    EXPECT_EQ(core.mix.current[kWetLeft], 0.5);
    EXPECT_EQ(core.mix.current[kDryRight], 0.5);
    // The period of 278 matches the full-rate variant at 48000 Hz, which is the half-rate core's
    // own rate here.
    EXPECT_EQ(core.gainComputer.thresholdSmoother.period, 278);
}

TEST(RateVariants, ReleaseTakesTheSameTimeInSecondsInEveryVariant) {
    // A tone, then silence: the time the gain output needs to recover to 0.5.
    double seconds[3] = {};
    // At these rates the first frame picks variants 0, 1 and 2, so each variant is timed once.
    const double rates[3] = {48000.0, 96000.0, 192000.0};
    for (int i = 0; i < 3; ++i) {
        const double rateHz = rates[i];
        auto p = makeProcessor(rateHz);
        ASSERT_EQ(p->chosenVariant(), 0);
        // A quarter-second tone is followed by the same number of silent frames.
        const size_t toneFrames = static_cast<size_t>(0.25 * rateHz);
        Channels ch(2 * toneFrames);
        for (size_t n = 0; n < toneFrames; ++n) {
            ch.in[0][n] = ch.in[1][n] = 0.5 * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(n) / rateHz);
        }
        renderAll(*p, ch);
        EXPECT_EQ(p->chosenVariant(), i);
        // The tone must have pushed the gain below 0.05, so the recovery to 0.5 spans a large
        // change.
        ASSERT_LT(ch.out[2][toneFrames - 1], 0.05);
        size_t n = toneFrames;
        while (n < ch.frames() && ch.out[2][n] < 0.5) {
            ++n;
        }
        ASSERT_LT(n, ch.frames());
        // The recovery time in seconds, counted from the first silent frame.
        seconds[i] = static_cast<double>(n - toneFrames) / rateHz;
    }
    EXPECT_GT(seconds[0], 0.05);
    // A tolerance of 2e-4 s is under 10 host frames at 48000 Hz.
    EXPECT_NEAR(seconds[1], seconds[0], 2e-4);
    EXPECT_NEAR(seconds[2], seconds[0], 2e-4);
}

// A restart of a running unit: values applied after initialise, then startOnAppliedValues, are in
// force at the first frame in every variant, with no ramp from 0.
TEST(FirstFrame, StartingOnAppliedValuesTakesThemWithoutARamp) {
    auto p = makeProcessor(48000.0);
    const std::pair<int, float> settings[] = {{kThreshold, -20.0f}, {kPostThreshold, 4.0f}, {kPreThreshold, 1.2f},
                                              {kSoftness, 6.0f},    {kColor, 3.0f},         {kMakeup, 6.0f},
                                              {kMix, 50.0f}};
    for (const auto& [index, value] : settings) {
        applyParameter(*p, index, value);
    }
    // Called after the values are applied and before the first frame, so every variant starts on
    // them instead of ramping from 0.
    p->startOnAppliedValues();
    Channels ch = testSignal(1, 48000.0);
    renderAll(*p, ch);
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        const CoreState& c = *cores(*p, v);
        // The expected value is 1.2f rather than 1.2 because the applied parameter is a float, and
        // the check compares its widened value.
        const double expectedCurve[10] = {-20, -20, 4, 4, 1.2f, 1.2f, 6, 6, 3, 3};
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(loadCurveValue(c.gainComputer.lastCurveValues[i]), expectedCurve[i]);
        }
        EXPECT_EQ(c.makeupSmoother.current.left, exp10(6.0 * 0.05));
        // A stepsLeft of 0 shows no ramp is pending after the first frame.
        EXPECT_EQ(c.makeupSmoother.stepsLeft, 0);
        EXPECT_EQ(c.mix.current[kDryLeft], 0.5);
        EXPECT_EQ(c.mix.current[kWetRight], 0.5);
        EXPECT_EQ(c.mix.stepsLeft, 0);
    }
}
