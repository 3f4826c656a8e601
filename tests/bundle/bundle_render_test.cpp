// Audio through the bundle: the output a host gets at each sample rate and block split, the
// sidechain, bypass, refused renders, and many instances side by side.

#include "HostedUnit.h"
#include "LoadedBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace {

// Renders the compressor bundle through a hosting wrapper and checks the audio a host would get
// back. It covers four sample rates, odd block splits, input by callback or by upstream unit, the
// sidechain bus, bypass, refused renders and sixteen interleaved instances. Most cases compare
// exact output against one computed the plainest way: a cached reference per rate, an untouched
// twin instance, or an instance rendered alone. Each unit is connected and, where needed, given
// parameters before initialize and rendered after it; the uninitialised-render test also renders
// before initialize, expecting it to be refused.
constexpr AudioUnitParameterID kThreshold = 2;
constexpr AudioUnitParameterID kSidechain = 6;
constexpr UInt32 kMaxFrames = 4096;
// The largest entry equals kMaxFrames, so no block here exceeds the maximum passed to initialize,
// while 1023 and 1025 sit on either side of a power of two.
const std::vector<UInt32> kOddBlocks = {1, 7, 333, 1023, 1025, 4096};
const std::vector<UInt32> kWholeBlocks = {kMaxFrames};

// Factory opens an instance through the loaded component and Legacy through the bundle's entry, as
// openUnit shows.
enum class Road { Factory, Legacy };

// A failed load is recorded with EXPECT rather than ASSERT, so the caller still gets a unit and
// goes on.
std::unique_ptr<HostedUnit> openUnit(Road road = Road::Factory) {
    const BundleUnderTest& loaded = quorvaltimenBundle();
    EXPECT_EQ(loaded.error, "");
    return std::make_unique<HostedUnit>(road == Road::Factory ? openInstance(loaded.component)
                                                              : openInstance(loaded.entry));
}

// An upstream unit playing a signal, for input by connection.
std::unique_ptr<HostedUnit> sourceUnit(StereoSignal& signal) {
    auto source = std::make_unique<HostedUnit>(openInstance(sourceUnitComponent()));
    EXPECT_EQ(source->set(kSourceSignalProperty, &signal), noErr);
    return source;
}

// For a 9600-frame buffer this measures frames 4800 to 9600, leaving out the compressor's settling
// at the start.
double level(const std::vector<float>& left, const std::vector<float>& right) {
    return rms(left, right, left.size() / 2, left.size()); // the second half, after the attack
}

// A linear 0.5 gives about -6.02 dB; zero gives negative infinity from log10.
double decibels(double linear) {
    return 20.0 * std::log10(linear);
}

struct RenderCase {
    double sampleRate;
    bool inputByConnection; // else by render callback
    bool loudSidechain;     // connected while "Sidechain" is Off, else not connected
    Road road;
};

std::string describe(const RenderCase& c) {
    return std::to_string(static_cast<int>(c.sampleRate)) +
           (c.inputByConnection ? "_Connection" : "_Callback") +
           (c.loudSidechain ? "_Sidechain" : "_NoSidechain") +
           (c.road == Road::Factory ? "_Factory" : "_Legacy");
}
// Lets googletest print a failing case by the same name describe gives it.
void PrintTo(const RenderCase& c, std::ostream* out) {
    *out << describe(c);
}

// Four rates times two inputs times two sidechain choices gives 16 cases. The road is Legacy where
// sidechain equals byConnection, so each rate has two of each road without doubling the count.
std::vector<RenderCase> renderCases() {
    std::vector<RenderCase> cases;
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        for (const bool byConnection : {false, true}) {
            for (const bool sidechain : {false, true}) {
                cases.push_back({rate, byConnection, sidechain,
                                 sidechain == byConnection ? Road::Legacy : Road::Factory});
            }
        }
    }
    return cases;
}

// A loud input (noise at -6 dBFS peak), long enough for the compressor to settle at any rate.
StereoSignal loudInput(double sampleRate) {
    // At 44100 Hz this is 8820 frames, at 192000 Hz 38400. Each test compares against a reference
    // built from a separate call, so it relies on equal arguments giving equal signals.
    return noise(7, 0.5, static_cast<size_t>(sampleRate * 0.2));
}

// The reference: one instance fed by a callback, no sidechain, whole blocks of the maximum size.
const StereoBuffer& referenceOutput(double sampleRate) {
    // Shared by every parameterised case, so each rate's reference is rendered once. try_emplace
    // inserts an empty buffer only on the first request for a rate; later requests return the
    // cached one.
    static std::map<double, StereoBuffer> outputs;
    auto [at, added] = outputs.try_emplace(sampleRate);
    if (added) {
        StereoSignal input = loudInput(sampleRate);
        auto unit = openUnit();
        EXPECT_EQ(unit->connect(input), noErr);
        EXPECT_EQ(unit->initialize(sampleRate, kMaxFrames), noErr);
        at->second = unit->renderInBlocks(input.frames(), kWholeBlocks);
    }
    return at->second;
}

class BundleRender : public testing::TestWithParam<RenderCase> {};

// The output depends on the main input alone: not on how the host splits it into blocks, not on
// whether it arrives by callback or by connection, not on the road the instance was opened by,
// and not on a connected sidechain while "Sidechain" is Off.
TEST_P(BundleRender, OutputIsFiniteCompressedAndTheSameWhateverTheSplitOrWiring) {
    const RenderCase& c = GetParam();
    StereoSignal input = loudInput(c.sampleRate);
    // The sidechain is louder than the main input and the same length. It is connected to bus 1
    // only when loudSidechain is set, while the "Sidechain" parameter stays at its default.
    StereoSignal sidechain = noise(8, 0.9, input.frames());

    auto unit = openUnit(c.road);
    // Declared outside the branch so the upstream unit lives until after the render that pulls
    // from it.
    std::unique_ptr<HostedUnit> source;
    if (c.inputByConnection) {
        source = sourceUnit(input);
        ASSERT_EQ(unit->connect(source->unit()), noErr);
    } else {
        ASSERT_EQ(unit->connect(input), noErr);
    }
    if (c.loudSidechain) {
        ASSERT_EQ(unit->connect(sidechain, 1), noErr);
    }
    ASSERT_EQ(unit->initialize(c.sampleRate, kMaxFrames), noErr);
    const StereoBuffer output = unit->renderInBlocks(input.frames(), kOddBlocks);

    EXPECT_TRUE(allFinite(output));
    const StereoBuffer& reference = referenceOutput(c.sampleRate);
    // Equality is exact, sample for sample, not within a tolerance.
    EXPECT_TRUE(output == reference) << firstDifference(output, reference);
    // Threshold -50 dB at ratio 20 (the defaults): an input about 40 dB above the threshold comes
    // out a few dB around it.
    EXPECT_NEAR(decibels(level(output.left, output.right)), -50.0, 6.0);
    // Confirms the input itself is loud, so a level near -50 dB shows gain reduction rather than a
    // quiet input.
    EXPECT_GT(decibels(level(input.left, input.right)), -12.0);
}

// The names read like "44100_Callback_NoSidechain_Legacy".
INSTANTIATE_TEST_SUITE_P(RatesAndWirings, BundleRender, testing::ValuesIn(renderCases()),
                         [](const testing::TestParamInfo<RenderCase>& info) { return describe(info.param); });

// A quiet main signal below the threshold, so only a detector fed from the sidechain compresses it.
class BundleSidechain : public testing::Test {
  protected:
    static constexpr double kRate = 48000.0;
    static constexpr size_t kFrames = 9600;

    // main is rebuilt on each call and kept as a member so the test can measure the same signal it
    // fed in. The "Sidechain" parameter is switched on before initialize. A null signal leaves bus
    // 1 unconnected. source lives until the render returns, since the render pulls from it.
    StereoBuffer render(StereoSignal* sidechainSignal, bool byConnection = false) {
        main = sine(1000.0, 0.001, kRate, kFrames); // -60 dBFS peak
        auto unit = openUnit();
        EXPECT_EQ(unit->connect(main), noErr);
        std::unique_ptr<HostedUnit> source;
        if (sidechainSignal != nullptr) {
            if (byConnection) {
                source = sourceUnit(*sidechainSignal);
                EXPECT_EQ(unit->connect(source->unit(), 1), noErr);
            } else {
                EXPECT_EQ(unit->connect(*sidechainSignal, 1), noErr);
            }
        }
        EXPECT_EQ(unit->setParameter(kSidechain, 1.0f), noErr);
        EXPECT_EQ(unit->initialize(kRate, kMaxFrames), noErr);
        // 9600 frames at 48 kHz is 0.2 seconds.
        return unit->renderInBlocks(kFrames, {512});
    }

    StereoSignal main;
};

TEST_F(BundleSidechain, ALoudSidechainCompressesAQuietMainSignal) {
    for (const bool byConnection : {false, true}) {
        StereoSignal loud = sine(200.0, 0.5, kRate, kFrames);
        const StereoBuffer output = render(&loud, byConnection);
        EXPECT_TRUE(allFinite(output));
        // Below a tenth of the main level means more than 20 dB of reduction.
        EXPECT_LT(level(output.left, output.right), 0.1 * level(main.left, main.right))
            << (byConnection ? "by connection" : "by callback");
    }
}

TEST_F(BundleSidechain, ASilentOrMissingSidechainLeavesItUncompressed) {
    StereoSignal quiet = silence(kFrames);
    const StereoBuffer silent = render(&quiet);
    // Within 0.9 to 1.1 is roughly ±1 dB, allowing a little processing change but no compression.
    const double ratio = level(silent.left, silent.right) / level(main.left, main.right);
    EXPECT_GT(ratio, 0.9);
    EXPECT_LT(ratio, 1.1);

    // An unconnected sidechain bus reads as zeros.
    const StereoBuffer missing = render(nullptr);
    EXPECT_TRUE(missing == silent) << firstDifference(missing, silent);
}

TEST(BundleBypass, CopiesTheInputExactlyAndIsHonouredWhileRunning) {
    // 40 blocks of 256 frames: 10 processed, 20 bypassed, then 10 processed again.
    StereoSignal input = noise(3, 0.8, 40 * 256);
    auto unit = openUnit();
    ASSERT_EQ(unit->connect(input), noErr);
    ASSERT_EQ(unit->initialize(44100.0, kMaxFrames), noErr);

    std::vector<float> left(256), right(256);
    auto renderBlock = [&](bool bypassed, int block) {
        // position before the render marks which input frames this block pulls. The byte compare,
        // 256 floats of 4 bytes, needs a bit-exact copy when bypassed, and a processed block must
        // differ.
        const size_t start = input.position;
        ASSERT_EQ(unit->render(256, left.data(), right.data()), noErr);
        const bool copied = std::memcmp(left.data(), &input.left[start], 256 * 4) == 0 &&
                            std::memcmp(right.data(), &input.right[start], 256 * 4) == 0;
        EXPECT_EQ(copied, bypassed) << "block " << block;
    };
    for (int block = 0; block < 10; ++block) {
        renderBlock(false, block);
    }
    // Set between renders on an initialised unit, to show bypass takes effect while running.
    ASSERT_EQ(unit->set(kAudioUnitProperty_BypassEffect, UInt32{1}), noErr);
    UInt32 bypass = 0;
    ASSERT_EQ(unit->get(kAudioUnitProperty_BypassEffect, bypass), noErr);
    EXPECT_EQ(bypass, 1u);
    for (int block = 10; block < 30; ++block) {
        renderBlock(true, block);
    }
    ASSERT_EQ(unit->set(kAudioUnitProperty_BypassEffect, UInt32{0}), noErr);
    for (int block = 30; block < 40; ++block) {
        renderBlock(false, block);
    }
}

struct OversizeCase {
    UInt32 maxFrames;
    UInt32 asked;
};
void PrintTo(const OversizeCase& c, std::ostream* out) {
    *out << c.asked << " frames against " << c.maxFrames;
}

class BundleOversizeRender : public testing::TestWithParam<OversizeCase> {};

// A render of more frames than the maximum is refused before anything is pulled or processed: the
// host's buffers keep what they held, and the next blocks come out exactly as if it never happened.
TEST_P(BundleOversizeRender, IsRefusedAndChangesNothing) {
    // The twin, opened by the other road, gets an identical copy of the input and never sees the
    // refused render, so it shows what the refused unit should produce.
    const auto [maxFrames, asked] = GetParam();
    StereoSignal refusedInput = noise(11, 0.7, 8 * maxFrames);
    StereoSignal twinInput = refusedInput;
    auto refused = openUnit();
    auto twin = openUnit(Road::Legacy);
    for (auto [unit, input] : {std::pair{refused.get(), &refusedInput}, std::pair{twin.get(), &twinInput}}) {
        ASSERT_EQ(unit->connect(*input), noErr);
        ASSERT_EQ(unit->initialize(48000.0, maxFrames), noErr);
    }
    const StereoBuffer before = refused->renderInBlocks(2 * maxFrames, {maxFrames});
    EXPECT_TRUE(before == twin->renderInBlocks(2 * maxFrames, {maxFrames}));

    // Filled with 7.0f so any sample the refused render wrote would show up in the counts below.
    std::vector<float> left(asked, 7.0f), right(asked, 7.0f);
    EXPECT_EQ(refused->render(asked, left.data(), right.data()), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(std::count(left.begin(), left.end(), 7.0f), static_cast<long>(asked));
    EXPECT_EQ(std::count(right.begin(), right.end(), 7.0f), static_cast<long>(asked));
    // Position still at 2 * maxFrames shows the refused render pulled no input.
    EXPECT_EQ(refusedInput.position, 2 * maxFrames);

    const StereoBuffer after = refused->renderInBlocks(4 * maxFrames, {maxFrames});
    const StereoBuffer twinAfter = twin->renderInBlocks(4 * maxFrames, {maxFrames});
    EXPECT_TRUE(after == twinAfter) << firstDifference(after, twinAfter);
}

// The cases: one frame over 4096, sixteen times 512, and 2 against a maximum of 1.
INSTANTIATE_TEST_SUITE_P(Sizes, BundleOversizeRender,
                         testing::Values(OversizeCase{kMaxFrames, kMaxFrames + 1}, OversizeCase{512, 8192},
                                         OversizeCase{1, 2}),
                         [](const testing::TestParamInfo<OversizeCase>& info) {
                             // Names read like "4097Of4096".
                             return std::to_string(info.param.asked) + "Of" +
                                    std::to_string(info.param.maxFrames);
                         });

TEST(BundleUninitialisedRender, IsRefusedBeforeInitializeAndAfterUninitialize) {
    for (const Road road : {Road::Factory, Road::Legacy}) {
        StereoSignal input = noise(5, 0.5, 4096);
        auto unit = openUnit(road);
        ASSERT_EQ(unit->connect(input), noErr);
        std::vector<float> left(64, 7.0f), right(64, 7.0f);
        EXPECT_EQ(unit->render(64, left.data(), right.data()), kAudioUnitErr_Uninitialized);

        ASSERT_EQ(unit->initialize(48000.0, 512), noErr);
        ASSERT_EQ(AudioUnitUninitialize(unit->unit()), noErr);
        EXPECT_EQ(unit->render(64, left.data(), right.data()), kAudioUnitErr_Uninitialized);
        EXPECT_EQ(std::count(left.begin(), left.end(), 7.0f), 64);
        EXPECT_EQ(std::count(right.begin(), right.end(), 7.0f), 64);
        // Position 0 shows neither refused render pulled any input.
        EXPECT_EQ(input.position, 0u);

        // Initialising again through the plain API call lets the unit render, and it pulls exactly
        // the 64 frames asked for.
        ASSERT_EQ(AudioUnitInitialize(unit->unit()), noErr);
        EXPECT_EQ(unit->render(64, left.data(), right.data()), noErr);
        EXPECT_EQ(input.position, 64u);
    }
}

// Sixteen instances rendered block by block in turn, each with its own setting and input, give
// what each gives rendered alone.
TEST(BundleInstances, ManyAtOnceRenderIndependently) {
    constexpr int kInstances = 16;
    constexpr size_t kFrames = 6000;
    auto configure = [](HostedUnit& unit, StereoSignal& input, int i) {
        ASSERT_EQ(unit.connect(input), noErr);
        // Thresholds run from -48 dB in 3 dB steps, so instance 15 gets -3 dB. Even instances run
        // at 44100 Hz, odd ones at 96000 Hz.
        ASSERT_EQ(unit.setParameter(kThreshold, -48.0f + 3.0f * static_cast<float>(i)), noErr);
        ASSERT_EQ(unit.initialize(i % 2 == 0 ? 44100.0 : 96000.0, kMaxFrames), noErr);
    };
    // Instance 15 gets amplitude 0.85; each instance's first argument differs.
    auto inputOf = [](int i) { return noise(100 + static_cast<unsigned>(i), 0.1 + 0.05 * i, kFrames); };

    std::vector<std::unique_ptr<HostedUnit>> units;
    std::vector<StereoSignal> inputs;
    std::vector<StereoBuffer> outputs(kInstances, {std::vector<float>(kFrames), std::vector<float>(kFrames)});
    for (int i = 0; i < kInstances; ++i) {
        inputs.push_back(inputOf(i));
    }
    for (int i = 0; i < kInstances; ++i) {
        // Instances 0, 3, 6, 9, 12 and 15 (six of the sixteen) open by the Legacy road.
        units.push_back(openUnit(i % 3 == 0 ? Road::Legacy : Road::Factory));
        configure(*units.back(), inputs[static_cast<size_t>(i)], i);
    }
    // Block sizes cycle through kOddBlocks, clipped to what is left. The first five sum to 2389,
    // so the sixth is cut from 4096 to 3611 and ends at 6000. Every instance renders a block
    // before any renders the next, interleaving them.
    for (size_t done = 0, block = 0; done < kFrames; ++block) {
        const auto n =
            static_cast<UInt32>(std::min<size_t>(kOddBlocks[block % kOddBlocks.size()], kFrames - done));
        for (size_t i = 0; i < kInstances; ++i) {
            ASSERT_EQ(units[i]->render(n, &outputs[i].left[done], &outputs[i].right[done]), noErr);
        }
        done += n;
    }
    // Destroys all sixteen before the solo renders, so each reference is made with no other
    // instance alive.
    units.clear();

    for (int i = 0; i < kInstances; ++i) {
        // The solo run uses the Factory road and blocks of 512, so the match also spans a
        // different road and split.
        StereoSignal input = inputOf(i);
        auto alone = openUnit();
        configure(*alone, input, i);
        const StereoBuffer expected = alone->renderInBlocks(kFrames, {512});
        EXPECT_TRUE(outputs[static_cast<size_t>(i)] == expected)
            << "instance " << i << ": " << firstDifference(outputs[static_cast<size_t>(i)], expected);
    }
}

} // namespace
