// What a host meets in the field, through the bundle: non-finite and subnormal samples, resets and
// rate changes on an instance that has rendered, non-finite parameter values and states, the texts
// the unit shows read back, the slice length, the tail time, property listeners and render notifications.

#include "HostedUnit.h"
#include "LoadedBundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr AudioUnitParameterID kAttack = 0;
constexpr AudioUnitParameterID kRelease = 1;
constexpr AudioUnitParameterID kThreshold = 2;
constexpr AudioUnitParameterID kPostThreshold = 3;
constexpr AudioUnitParameterID kMakeup = 5;
constexpr AudioUnitParameterID kSidechain = 6;
constexpr AudioUnitParameterID kHighPass = 7;
constexpr AudioUnitParameterID kMix = 11;
constexpr UInt32 kMaxFrames = 1024;
const std::vector<UInt32> kBlocks = {256, 333, 1024, 1};

std::unique_ptr<HostedUnit> openUnit() {
    const BundleUnderTest& loaded = quorvaltimenBundle();
    EXPECT_EQ(loaded.error, "");
    return std::make_unique<HostedUnit>(openInstance(loaded.component));
}

// Settings that keep the compressor working hard on the test signals.
void setCompressing(HostedUnit& unit) {
    const std::pair<AudioUnitParameterID, float> settings[] = {
        {kThreshold, -35.0f}, {kPostThreshold, 6.0f}, {kAttack, 2.0f}, {kRelease, 150.0f}, {kMakeup, 6.0f}};
    for (const auto& [id, value] : settings) {
        ASSERT_EQ(unit.setParameter(id, value), noErr);
    }
}

// Speech-like material: a tone under seeded noise.
StereoSignal material(double sampleRate, size_t frames, unsigned seed = 3) {
    StereoSignal signal = noise(seed, 0.3, frames);
    const StereoSignal tone = sine(330.0, 0.4, sampleRate, frames);
    for (size_t k = 0; k < frames; ++k) {
        signal.left[k] += tone.left[k];
        signal.right[k] += tone.right[k];
    }
    return signal;
}

// A compressing unit at the rate, fed main (and the sidechain, with "Sidechain" on, when given).
std::unique_ptr<HostedUnit> compressingUnit(double sampleRate, StereoSignal& main, StereoSignal* sidechain) {
    auto unit = openUnit();
    setCompressing(*unit);
    EXPECT_EQ(unit->connect(main), noErr);
    if (sidechain != nullptr) {
        EXPECT_EQ(unit->connect(*sidechain, 1), noErr);
        EXPECT_EQ(unit->setParameter(kSidechain, 1.0f), noErr);
    }
    EXPECT_EQ(unit->initialize(sampleRate, kMaxFrames), noErr);
    return unit;
}

size_t countSubnormals(const StereoBuffer& buffer) {
    size_t count = 0;
    for (const std::vector<float>* channel : {&buffer.left, &buffer.right}) {
        for (const float x : *channel) {
            count += std::fpclassify(x) == FP_SUBNORMAL ? 1 : 0;
        }
    }
    return count;
}

} // namespace

// ---- non-finite input

struct BadInput {
    const char* name;
    bool inSidechain;
    bool leftOnly;
    float value;
    double seconds; // how long the bad samples last; 0 is a single frame
};

void PrintTo(const BadInput& bad, std::ostream* out) {
    *out << bad.name;
}

class BundleNonFiniteInput : public testing::TestWithParam<std::tuple<double, BadInput>> {};

// A NaN or an infinity enters as silence: the output is, bit for bit, what the same input with
// those samples at 0 gives, during the bad stretch and after it, on both channels.
TEST_P(BundleNonFiniteInput, EntersAsSilenceAndLeavesNoTrace) {
    const auto& [sampleRate, bad] = GetParam();
    const size_t frames = static_cast<size_t>(sampleRate * 0.6);
    const size_t start = static_cast<size_t>(sampleRate * 0.2);
    const size_t end = start + std::max<size_t>(1, static_cast<size_t>(sampleRate * bad.seconds));

    StereoSignal cleanMain = material(sampleRate, frames);
    StereoSignal cleanSidechain = material(sampleRate, frames, 11);
    StereoSignal badMain = cleanMain;
    StereoSignal badSidechain = cleanSidechain;
    StereoSignal& spoilt = bad.inSidechain ? badSidechain : badMain;
    StereoSignal& zeroed = bad.inSidechain ? cleanSidechain : cleanMain;
    for (size_t k = start; k < end; ++k) {
        spoilt.left[k] = bad.value;
        zeroed.left[k] = 0.0f;
        if (!bad.leftOnly) {
            spoilt.right[k] = bad.value;
            zeroed.right[k] = 0.0f;
        }
    }

    auto badUnit = compressingUnit(sampleRate, badMain, bad.inSidechain ? &badSidechain : nullptr);
    auto cleanUnit = compressingUnit(sampleRate, cleanMain, bad.inSidechain ? &cleanSidechain : nullptr);
    const StereoBuffer fromBad = badUnit->renderInBlocks(frames, kBlocks);
    const StereoBuffer fromClean = cleanUnit->renderInBlocks(frames, kBlocks);
    EXPECT_TRUE(allFinite(fromBad));
    EXPECT_TRUE(fromBad == fromClean) << firstDifference(fromBad, fromClean);
    EXPECT_LT(rms(fromBad.left, fromBad.right, frames - frames / 4, frames), 0.5) << "still compressing";
}

const BadInput kBadInputs[] = {
    {"NaN100ms", false, false, std::numeric_limits<float>::quiet_NaN(), 0.1},
    {"PlusInfOneFrame", false, false, std::numeric_limits<float>::infinity(), 0.0},
    {"MinusInf10ms", false, false, -std::numeric_limits<float>::infinity(), 0.01},
    {"NaNLeftOnly", false, true, std::numeric_limits<float>::quiet_NaN(), 0.05},
    {"NaNInSidechain", true, false, std::numeric_limits<float>::quiet_NaN(), 0.1},
};

INSTANTIATE_TEST_SUITE_P(RatesAndKinds, BundleNonFiniteInput,
                         testing::Combine(testing::Values(44100.0, 96000.0, 192000.0),
                                          testing::ValuesIn(kBadInputs)),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

// Subnormal floats in (and the tiny values a decaying signal leaves) never leave as subnormals,
// whatever the floating-point modes of the host's thread.
TEST(BundleSubnormals, NoneLeaveTheUnit) {
    for (const double sampleRate : {48000.0, 96000.0}) {
        const size_t frames = 48000;
        StereoSignal input = noise(5, 1.0, frames);
        for (size_t k = 0; k < frames; ++k) {
            input.left[k] = input.left[k] < 0.0f ? -1e-40f : 1e-40f;
            input.right[k] = k < frames / 2 ? input.right[k] * 1e-36f : 1e-41f;
        }
        auto unit = openUnit();
        ASSERT_EQ(unit->setParameter(kMakeup, 50.0f), noErr);
        ASSERT_EQ(unit->connect(input), noErr);
        ASSERT_EQ(unit->initialize(sampleRate, kMaxFrames), noErr);
        const StereoBuffer out = unit->renderInBlocks(frames, kBlocks);
        EXPECT_EQ(countSubnormals(out), 0u) << sampleRate << " Hz";
    }
}

// ---- resets and rate changes

// The host calls that reach the unit's reset. The first three start the sound afresh (a transport
// start, bypass ending, a new rate brought by Uninitialize and Initialize); the others change nothing
// the sound depends on (the same rate set again, a new maximum slice set while initialised or between
// Uninitialize and Initialize, bypass switched off while it is off).
enum class ResetRoute {
    ResetCall,
    BypassOnAndOff,
    NewSampleRate,
    SameSampleRate,
    NewMaximumFrames,
    NewMaximumFramesUninitialised,
    BypassOffAgain
};
constexpr UInt32 kNewMaxFrames = 512;

OSStatus reinitialise(HostedUnit& unit, const std::function<OSStatus()>& between) {
    if (const OSStatus off = AudioUnitUninitialize(unit.unit()); off != noErr) {
        return off;
    }
    if (const OSStatus call = between(); call != noErr) {
        return call;
    }
    return AudioUnitInitialize(unit.unit());
}

// The route's calls; `sampleRate` is the rate the unit runs at after them.
OSStatus resetBy(HostedUnit& unit, ResetRoute route, double sampleRate) {
    const auto setRate = [&] {
        return unit.set(kAudioUnitProperty_SampleRate, Float64{sampleRate}, kAudioUnitScope_Output);
    };
    const auto setNewMaximum = [&] {
        return unit.set(kAudioUnitProperty_MaximumFramesPerSlice, kNewMaxFrames);
    };
    switch (route) {
    case ResetRoute::ResetCall:
        return AudioUnitReset(unit.unit(), kAudioUnitScope_Global, 0);
    case ResetRoute::BypassOnAndOff:
        if (const OSStatus on = unit.set(kAudioUnitProperty_BypassEffect, UInt32{1}); on != noErr) {
            return on;
        }
        return unit.set(kAudioUnitProperty_BypassEffect, UInt32{0});
    case ResetRoute::NewSampleRate:
        return reinitialise(unit, setRate);
    case ResetRoute::SameSampleRate:
        return setRate();
    case ResetRoute::NewMaximumFrames:
        return setNewMaximum();
    case ResetRoute::NewMaximumFramesUninitialised:
        return reinitialise(unit, setNewMaximum);
    case ResetRoute::BypassOffAgain:
        return unit.set(kAudioUnitProperty_BypassEffect, UInt32{0});
    }
    return noErr;
}

// What a twin that never got the route's call does in its place: nothing, or Uninitialize and
// Initialize alone where the call came between them.
OSStatus withoutTheCall(HostedUnit& twin, ResetRoute route) {
    return route == ResetRoute::NewMaximumFramesUninitialised ? reinitialise(twin, [] { return noErr; })
                                                              : noErr;
}

std::string routeName(ResetRoute route) {
    const char* const names[] = {"ResetCall",      "BypassOnAndOff",   "NewSampleRate",
                                 "SameSampleRate", "NewMaximumFrames", "NewMaximumFramesUninitialised",
                                 "BypassOffAgain"};
    return names[static_cast<int>(route)];
}

void PrintTo(ResetRoute route, std::ostream* out) {
    *out << routeName(route);
}

// The level of each whole millisecond of a render, in dB of its RMS over both channels.
std::vector<double> millisecondLevels(const StereoBuffer& buffer, double sampleRate) {
    const auto frames = static_cast<size_t>(sampleRate / 1000.0);
    std::vector<double> levels;
    for (size_t begin = 0; begin + frames <= buffer.left.size(); begin += frames) {
        levels.push_back(20.0 * std::log10(std::max(rms(buffer.left, buffer.right, begin, begin + frames), 1e-10)));
    }
    return levels;
}

// Each millisecond from `fromMs` on within `toleranceDb` of `expected` (one level for all, or one per
// millisecond), naming the first that is not.
testing::AssertionResult levelsWithin(const std::vector<double>& levels, size_t fromMs,
                                      const std::vector<double>& expected, double toleranceDb) {
    for (size_t ms = fromMs; ms < levels.size(); ++ms) {
        const double want = expected.size() == 1 ? expected[0] : expected.at(ms);
        if (std::fabs(levels[ms] - want) > toleranceDb) {
            return testing::AssertionFailure() << "millisecond " << ms << " at " << levels[ms] << " dB, not within "
                                               << toleranceDb << " dB of " << want << " dB";
        }
    }
    return testing::AssertionSuccess();
}

// What a reset unit must sound like: a new instance with the same settings, run on silence until its
// start-up ramps have arrived (the longest here, the default post-threshold ratio of 20, takes 40 ms),
// then fed the passage. A reset unit starts on its settings at once, with all signal state cleared;
// the two differ only in where their control ticks fall, so every millisecond's level agrees closely.
constexpr double kStartUpSeconds = 0.1;
constexpr double kLikeNewToleranceDb = 0.1;

StereoBuffer renderAfterStartUp(HostedUnit& unit, double sampleRate, StereoSignal& passage, size_t frames,
                                const std::vector<UInt32>& blocks) {
    StereoSignal quiet = silence(static_cast<size_t>(sampleRate * kStartUpSeconds));
    EXPECT_EQ(unit.connect(quiet), noErr);
    unit.renderInBlocks(quiet.frames(), blocks);
    EXPECT_EQ(unit.connect(passage), noErr);
    return unit.renderInBlocks(frames, blocks);
}

testing::AssertionResult soundsLikeNew(const StereoBuffer& rendered, const StereoBuffer& fromNew, double sampleRate) {
    return levelsWithin(millisecondLevels(rendered, sampleRate), 0, millisecondLevels(fromNew, sampleRate),
                        kLikeNewToleranceDb);
}

class BundleReset : public testing::TestWithParam<ResetRoute> {};

// After a second of loud audio and a reset, silence gives silence and a new passage sounds as it does
// through a new instance with the same settings: no old level ducks it.
TEST_P(BundleReset, LeavesTheUnitAsAFreshInstanceWithTheSameSettings) {
    constexpr double kRate = 48000.0;
    const size_t frames = 24000;
    StereoSignal loud = noise(9, 0.9, 48000);
    StereoSignal passage = material(kRate, frames);
    StereoSignal quiet = silence(frames);

    auto unit = compressingUnit(kRate, loud, nullptr);
    unit->renderInBlocks(48000, kBlocks);
    ASSERT_EQ(resetBy(*unit, GetParam(), kRate), noErr);
    ASSERT_EQ(unit->connect(quiet), noErr);
    const StereoBuffer afterReset = unit->renderInBlocks(frames, kBlocks);
    const StereoBuffer zeros{quiet.left, quiet.right};
    EXPECT_TRUE(afterReset == zeros) << "a reset followed by silence gives silence; "
                                     << firstDifference(afterReset, zeros);

    ASSERT_EQ(resetBy(*unit, GetParam(), kRate), noErr);
    ASSERT_EQ(unit->connect(passage), noErr);
    const StereoBuffer reset = unit->renderInBlocks(frames, kBlocks);
    StereoSignal samePassage = material(kRate, frames);
    auto fresh = compressingUnit(kRate, samePassage, nullptr);
    EXPECT_TRUE(soundsLikeNew(reset, renderAfterStartUp(*fresh, kRate, samePassage, frames, kBlocks), kRate));
}

INSTANTIATE_TEST_SUITE_P(EveryClearingRoute, BundleReset,
                         testing::Values(ResetRoute::ResetCall, ResetRoute::BypassOnAndOff),
                         [](const auto& info) { return routeName(info.param); });

// A reset or setting before the first block leaves the unit as a new one: it fades in from its
// start as a twin that never got the call does, bit for bit.
TEST(BundleReset, BeforeTheFirstBlockLeavesTheUnitAsANewOne) {
    constexpr double kRate = 44100.0;
    for (const ResetRoute route : {ResetRoute::ResetCall, ResetRoute::BypassOnAndOff,
                                   ResetRoute::SameSampleRate, ResetRoute::NewMaximumFrames,
                                   ResetRoute::NewMaximumFramesUninitialised, ResetRoute::BypassOffAgain}) {
        StereoSignal passage = material(kRate, 22050);
        StereoSignal twinPassage = material(kRate, 22050);
        auto unit = compressingUnit(kRate, passage, nullptr);
        auto twin = compressingUnit(kRate, twinPassage, nullptr);
        ASSERT_EQ(resetBy(*unit, route, kRate), noErr);
        ASSERT_EQ(withoutTheCall(*twin, route), noErr);
        const StereoBuffer fromStart = unit->renderInBlocks(passage.frames(), {256});
        const StereoBuffer twins = twin->renderInBlocks(passage.frames(), {256});
        EXPECT_TRUE(fromStart == twins) << routeName(route) << ": " << firstDifference(fromStart, twins);
    }
}

struct RateChange {
    double from;
    double to;
    bool byStreamFormat; // else by the sample-rate property
};

void PrintTo(const RateChange& c, std::ostream* out) {
    *out << c.from << " Hz to " << c.to << (c.byStreamFormat ? " Hz by stream format" : " Hz by sample rate");
}

class BundleRateChange : public testing::TestWithParam<RateChange> {};

// Uninitialize, a new rate, Initialize on an instance that has rendered: the unit renders as a new
// instance at the new rate does, also when only the stream format carried the rate.
TEST_P(BundleRateChange, RendersAsAFreshInstanceAtTheNewRate) {
    const RateChange c = GetParam();
    const size_t frames = static_cast<size_t>(c.to * 0.25);
    StereoSignal before = material(c.from, static_cast<size_t>(c.from * 0.5));
    StereoSignal after = sine(8000.0, 0.5, c.to, frames);
    auto unit = compressingUnit(c.from, before, nullptr);
    unit->renderInBlocks(before.frames(), kBlocks);

    ASSERT_EQ(AudioUnitUninitialize(unit->unit()), noErr);
    if (c.byStreamFormat) {
        for (const AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
            AudioStreamBasicDescription format{};
            UInt32 size = sizeof format;
            ASSERT_EQ(
                AudioUnitGetProperty(unit->unit(), kAudioUnitProperty_StreamFormat, scope, 0, &format, &size),
                noErr);
            format.mSampleRate = c.to;
            ASSERT_EQ(unit->set(kAudioUnitProperty_StreamFormat, format, scope), noErr);
        }
    } else {
        ASSERT_EQ(unit->set(kAudioUnitProperty_SampleRate, Float64{c.to}, kAudioUnitScope_Output), noErr);
    }
    ASSERT_EQ(AudioUnitInitialize(unit->unit()), noErr);
    ASSERT_EQ(unit->connect(after), noErr);
    const StereoBuffer changed = unit->renderInBlocks(frames, kBlocks);

    StereoSignal sameAfter = sine(8000.0, 0.5, c.to, frames);
    auto fresh = compressingUnit(c.to, sameAfter, nullptr);
    EXPECT_TRUE(soundsLikeNew(changed, renderAfterStartUp(*fresh, c.to, sameAfter, frames, kBlocks), c.to));
    Float64 tail = 0.0;
    ASSERT_EQ(unit->get(kAudioUnitProperty_TailTime, tail), noErr);
    EXPECT_EQ(tail, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Rates, BundleRateChange,
                         testing::Values(RateChange{192000.0, 44100.0, false},
                                         RateChange{48000.0, 192000.0, false},
                                         RateChange{44100.0, 96000.0, true},
                                         RateChange{96000.0, 48000.0, true}),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(info.param.from)) + "_to_" +
                                    std::to_string(static_cast<int>(info.param.to)) +
                                    (info.param.byStreamFormat ? "_StreamFormat" : "_SampleRate");
                         });

// A listener's case: a 1 kHz tone at -23 dBFS RMS, compressed or not, through a unit at the rate
// that has played half a second of it and a quarter period more, so that the route's call falls on
// a crest.
struct ListeningCase {
    ResetRoute route;
    double sampleRate; // the rate before the route
    bool compressing;
};

void PrintTo(const ListeningCase& c, std::ostream* out) {
    *out << routeName(c.route) << " at " << c.sampleRate << " Hz" << (c.compressing ? ", compressing" : "");
}

std::string listeningCaseName(const ListeningCase& c) {
    return routeName(c.route) + "_" + std::to_string(static_cast<int>(c.sampleRate)) +
           (c.compressing ? "_Compressing" : "_Plain");
}

StereoSignal listenedTone(double sampleRate) {
    return sine(1000.0, std::pow(10.0, -23.0 / 20.0) * std::sqrt(2.0), sampleRate,
                static_cast<size_t>(sampleRate));
}

std::unique_ptr<HostedUnit> listeningUnit(const ListeningCase& c, StereoSignal& tone) {
    auto unit = openUnit();
    EXPECT_EQ(unit->setParameter(kThreshold, c.compressing ? -40.0f : 0.0f), noErr);
    EXPECT_EQ(unit->setParameter(kPostThreshold, c.compressing ? 8.0f : 1.0f), noErr);
    EXPECT_EQ(unit->connect(tone), noErr);
    EXPECT_EQ(unit->initialize(c.sampleRate, kMaxFrames), noErr);
    unit->renderInBlocks(static_cast<size_t>(c.sampleRate / 2 + c.sampleRate / 4000), {512});
    return unit;
}

class BundleResetWhileListening : public testing::TestWithParam<ListeningCase> {};

// What a listener hears across a reset that starts the sound afresh: the tone goes on at its level,
// every millisecond, when nothing is compressed, and is at its compressed level from 3 ms on when it
// is. A new instance fades in; a reset one does not.
TEST_P(BundleResetWhileListening, LeavesNoGapInTheSound) {
    constexpr double kNewRate = 96000.0;
    const ListeningCase c = GetParam();
    StereoSignal tone = listenedTone(c.sampleRate);
    StereoSignal toneAfter = listenedTone(kNewRate);
    auto unit = listeningUnit(c, tone);
    const bool newRate = c.route == ResetRoute::NewSampleRate;
    const double rateAfter = newRate ? kNewRate : c.sampleRate;
    ASSERT_EQ(resetBy(*unit, c.route, rateAfter), noErr);
    if (newRate) {
        ASSERT_EQ(unit->connect(toneAfter), noErr);
    }
    const std::vector<double> levels =
        millisecondLevels(unit->renderInBlocks(static_cast<size_t>(rateAfter * 0.3), {512}), rateAfter);
    const double steady = levels.back();
    if (c.compressing) {
        EXPECT_LT(steady, -26.0) << "the tone is compressed";
        EXPECT_TRUE(levelsWithin(levels, 3, {steady}, 1.0));
    } else {
        EXPECT_TRUE(levelsWithin(levels, 0, {-23.0}, 0.5));
    }
}

std::vector<ListeningCase> listeningCases(const std::vector<ResetRoute>& routes,
                                          const std::vector<double>& sampleRates) {
    std::vector<ListeningCase> cases;
    for (const double rate : sampleRates) {
        for (const bool compressing : {false, true}) {
            for (const ResetRoute route : routes) {
                cases.push_back({route, rate, compressing});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryClearingRoute, BundleResetWhileListening,
                         testing::ValuesIn(listeningCases({ResetRoute::ResetCall, ResetRoute::BypassOnAndOff,
                                                           ResetRoute::NewSampleRate},
                                                          {48000.0})),
                         [](const auto& info) { return listeningCaseName(info.param); });

class BundleUnheardCallWhileListening : public testing::TestWithParam<ListeningCase> {};

// A call that changes nothing the sound depends on leaves the sound alone: from the sample after it
// the output equals, bit for bit, a twin's that never got the call. A new maximum slice is in force.
TEST_P(BundleUnheardCallWhileListening, LeavesTheOutputAsATwinsWithoutTheCall) {
    const ListeningCase c = GetParam();
    StereoSignal tone = listenedTone(c.sampleRate);
    StereoSignal twinTone = listenedTone(c.sampleRate);
    auto unit = listeningUnit(c, tone);
    auto twin = listeningUnit(c, twinTone);
    ASSERT_EQ(resetBy(*unit, c.route, c.sampleRate), noErr);
    ASSERT_EQ(withoutTheCall(*twin, c.route), noErr);
    const auto frames = static_cast<size_t>(c.sampleRate * 0.3);
    const StereoBuffer afterCall = unit->renderInBlocks(frames, {512});
    const StereoBuffer twins = twin->renderInBlocks(frames, {512});
    EXPECT_TRUE(afterCall == twins) << firstDifference(afterCall, twins);

    if (c.route == ResetRoute::NewMaximumFrames || c.route == ResetRoute::NewMaximumFramesUninitialised) {
        UInt32 maximum = 0;
        ASSERT_EQ(unit->get(kAudioUnitProperty_MaximumFramesPerSlice, maximum), noErr);
        EXPECT_EQ(maximum, kNewMaxFrames);
        std::vector<float> left(kNewMaxFrames + 1), right(kNewMaxFrames + 1);
        EXPECT_EQ(unit->render(kNewMaxFrames + 1, left.data(), right.data()),
                  kAudioUnitErr_InvalidPropertyValue);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryUnheardRouteAndRate, BundleUnheardCallWhileListening,
    testing::ValuesIn(listeningCases({ResetRoute::SameSampleRate, ResetRoute::NewMaximumFrames,
                                      ResetRoute::NewMaximumFramesUninitialised, ResetRoute::BypassOffAgain},
                                     {44100.0, 48000.0, 96000.0, 192000.0})),
    [](const auto& info) { return listeningCaseName(info.param); });

// A rate no stream can run at is refused by both properties that carry one, and changes nothing.
TEST(BundleRates, ARateThatIsNotAFinitePositiveNumberIsRefused) {
    auto unit = openUnit();
    for (const Float64 rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), 1e300}) {
        EXPECT_EQ(unit->set(kAudioUnitProperty_SampleRate, rate, kAudioUnitScope_Output),
                  kAudioUnitErr_InvalidPropertyValue)
            << rate;
        AudioStreamBasicDescription format{};
        ASSERT_EQ(unit->get(kAudioUnitProperty_StreamFormat, format, kAudioUnitScope_Input), noErr);
        format.mSampleRate = rate;
        EXPECT_EQ(unit->set(kAudioUnitProperty_StreamFormat, format, kAudioUnitScope_Input),
                  kAudioUnitErr_FormatNotSupported)
            << rate;
        Float64 kept = 0.0;
        ASSERT_EQ(unit->get(kAudioUnitProperty_SampleRate, kept, kAudioUnitScope_Output), noErr);
        EXPECT_EQ(kept, 48000.0);
    }
}

// ---- parameter values and states

TEST(BundleParameterValues, NonFiniteValuesAreRefusedAndChangeNothing) {
    auto unit = openUnit();
    ASSERT_EQ(unit->setParameter(kMakeup, 4.0f), noErr);
    for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(unit->setParameter(kMakeup, value), kAudioUnitErr_InvalidParameterValue) << value;
        EXPECT_EQ(unit->parameter(kMakeup), 4.0f);
    }
}

// A scheduled list with one event SetParameter would refuse is refused whole, with that refusal: the
// good event before it is not applied.
TEST(BundleParameterValues, AScheduledListWithABadEventChangesNothing) {
    struct BadEvent {
        const char* what;
        AudioUnitParameterID id;
        AudioUnitScope scope;
        float value;
        OSStatus refusal;
    };
    const BadEvent cases[] = {
        {"NaN", kMakeup, kAudioUnitScope_Global, std::numeric_limits<float>::quiet_NaN(),
         kAudioUnitErr_InvalidParameterValue},
        {"+Inf", kMakeup, kAudioUnitScope_Global, std::numeric_limits<float>::infinity(),
         kAudioUnitErr_InvalidParameterValue},
        {"unknown ID", 99, kAudioUnitScope_Global, 1.0f, kAudioUnitErr_InvalidParameter},
        {"output scope", kMakeup, kAudioUnitScope_Output, 1.0f, kAudioUnitErr_InvalidProperty},
    };
    for (const BadEvent& c : cases) {
        auto unit = openUnit();
        ASSERT_EQ(unit->setParameter(kMakeup, 4.0f), noErr);
        AudioUnitParameterEvent events[2] = {};
        events[0].parameter = kThreshold;
        events[0].eventType = kParameterEvent_Immediate;
        events[0].eventValues.immediate.value = -10.0f;
        events[1] = events[0];
        events[1].parameter = c.id;
        events[1].scope = c.scope;
        events[1].eventValues.immediate.value = c.value;
        EXPECT_EQ(AudioUnitScheduleParameters(unit->unit(), events, 2), c.refusal) << c.what;
        EXPECT_EQ(unit->parameter(kThreshold), -50.0f) << c.what;
        EXPECT_EQ(unit->parameter(kMakeup), 4.0f) << c.what;
    }
}

TEST(BundleParameterValues, AStateHoldingANonFiniteValueIsRefusedWhole) {
    auto unit = openUnit();
    ASSERT_EQ(unit->setParameter(kMakeup, 4.0f), noErr);
    const std::vector<float> before = unit->parameters();
    const size_t count = unit->parameterIds().size();
    struct Case {
        size_t index;
        double value;
        size_t valuesHeld; // by the data block
    } cases[] = {{5, std::numeric_limits<double>::infinity(), count},
                 {0, std::numeric_limits<double>::quiet_NaN(), count},
                 {count - 1, -std::numeric_limits<double>::infinity(), count},
                 {4, std::numeric_limits<double>::quiet_NaN(), 5}};
    for (const Case& c : cases) {
        // The unit hands out its state as a mutable dictionary, as a host that edits presets relies on.
        auto state = const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(unit->copyState()));
        std::vector<double> values(count, 1.0);
        values[c.index] = c.value;
        const size_t bytes = c.valuesHeld * sizeof(double);
        CFDataRef data =
            CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(values.data()), static_cast<CFIndex>(bytes));
        CFDictionarySetValue(state, CFSTR("data"), data);
        CFRelease(data);
        EXPECT_EQ(unit->restoreState(state), kAudioUnitErr_InvalidPropertyValue)
            << "value " << c.index << " = " << c.value << " in " << bytes << " bytes";
        EXPECT_EQ(unit->parameters(), before);
        CFRelease(state);
    }
}

namespace {

std::string textOfValue(HostedUnit& unit, AudioUnitParameterID id, float value) {
    AudioUnitParameterStringFromValue request{id, &value, nullptr};
    EXPECT_EQ(unit.get(kAudioUnitProperty_ParameterStringFromValue, request), noErr);
    char text[64] = {};
    CFStringGetCString(request.outString, text, sizeof text, kCFStringEncodingUTF8);
    CFRelease(request.outString);
    return text;
}

float valueOfText(HostedUnit& unit, AudioUnitParameterID id, const std::string& text) {
    CFStringRef string = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    AudioUnitParameterValueFromString request{id, string, 0.0f};
    EXPECT_EQ(unit.get(kAudioUnitProperty_ParameterValueFromString, request), noErr);
    CFRelease(string);
    return request.outValue;
}

// How far from its value a text may stand: half a unit of its last digit ("1.23 s": 5 ms), or the
// width of a named stretch ("Wet" stands for 99 to 100).
double textTolerance(const std::string& text) {
    if (text == "Dry" || text == "Wet") {
        return 1.0;
    }
    const size_t point = text.find('.');
    const size_t digitsEnd = text.find_first_not_of("-0123456789.");
    const int decimals =
        point == std::string::npos
            ? 0
            : static_cast<int>((digitsEnd == std::string::npos ? text.size() : digitsEnd) - point - 1);
    const double scale = text.ends_with(" s") ? 1000.0 : 1.0;
    return 0.5 * std::pow(10.0, -decimals) * scale * 1.0001;
}

} // namespace

// Every text a parameter shows, over a sweep of the values it can take, reads back through the unit to the
// value it shows.
TEST(BundleParameterTexts, EveryShownTextReadsBackToTheValueItShows) {
    auto unit = openUnit();
    for (const AudioUnitParameterID id : unit->parameterIds()) {
        const AudioUnitParameterInfo info = unit->parameterInfo(id);
        for (int step = 0; step <= 400; ++step) {
            // The value the parameter takes when a host sets it there (the switch snaps to 0 or 1).
            ASSERT_EQ(unit->setParameter(id, info.minValue + (info.maxValue - info.minValue) *
                                                                 static_cast<float>(step) / 400.0f),
                      noErr);
            const float value = unit->parameter(id);
            const std::string text = textOfValue(*unit, id, value);
            const float readBack = valueOfText(*unit, id, text);
            EXPECT_NEAR(readBack, value, textTolerance(text))
                << "parameter " << id << " shows \"" << text << "\"";
        }
    }
}

TEST(BundleParameterTexts, TheUnitsOwnFormsAreRead) {
    auto unit = openUnit();
    const struct {
        AudioUnitParameterID id;
        const char* text;
        float value;
    } cases[] = {
        {kMix, "Wet", 100.0f},          {kMix, "Dry", 0.0f},
        {kMix, "50 %", 50.0f},          {kRelease, "3.00 s", 3000.0f},
        {kRelease, "1.00 s", 1000.0f},  {kRelease, "999 ms", 999.0f},
        {kAttack, "0.5 ms", 0.5f},      {kAttack, "10 ms", 10.0f},
        {kHighPass, "500 Hz", 500.0f},  {kThreshold, "-9.9", -9.9f},
        {kThreshold, "-12 dB", -12.0f}, {kSidechain, "On", 1.0f},
        {kRelease, "9 s", 3000.0f}, // clamped to the range
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valueOfText(*unit, c.id, c.text), c.value) << "\"" << c.text << "\"";
    }
}

// ---- the slice length

TEST(BundleSlices, UntilTheHostSetsItARenderOfMoreThan512FramesIsRefused) {
    auto unit = openUnit();
    UInt32 maxFrames = 0;
    ASSERT_EQ(unit->get(kAudioUnitProperty_MaximumFramesPerSlice, maxFrames), noErr);
    EXPECT_EQ(maxFrames, 512u);
    StereoSignal input = material(44100.0, 4096);
    ASSERT_EQ(unit->connect(input), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit->unit()), noErr);
    std::vector<float> left(1024), right(1024);
    EXPECT_EQ(unit->render(512, left.data(), right.data()), noErr);
    EXPECT_EQ(unit->render(513, left.data(), right.data()), kAudioUnitErr_InvalidPropertyValue);
}

// A slice length no host renders is refused before it can make Initialize fail for want of memory.
TEST(BundleSlices, AnAbsurdMaximumIsRefusedAndChangesNothing) {
    auto unit = openUnit();
    for (const UInt32 frames : {0u, (1u << 17) + 1u, 0xFFFFFFFFu}) {
        EXPECT_EQ(unit->set(kAudioUnitProperty_MaximumFramesPerSlice, frames), kAudioUnitErr_InvalidPropertyValue)
            << frames;
    }
    EXPECT_EQ(unit->set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{1u << 17}), noErr);
    UInt32 maxFrames = 0;
    ASSERT_EQ(unit->get(kAudioUnitProperty_MaximumFramesPerSlice, maxFrames), noErr);
    EXPECT_EQ(maxFrames, 1u << 17);
    StereoSignal input = material(44100.0, 4096);
    ASSERT_EQ(unit->connect(input), noErr);
    EXPECT_EQ(AudioUnitInitialize(unit->unit()), noErr);
}

// A new maximum while initialised takes effect at once: the longer slices render, and the sound goes
// on, bit for bit, as a twin's that had the longer maximum from the start.
TEST(BundleSlices, ANewMaximumWhileInitialisedTakesEffect) {
    StereoSignal input = material(44100.0, 8192);
    StereoSignal twinInput = input;
    auto unit = openUnit();
    auto twin = openUnit();
    ASSERT_EQ(unit->connect(input), noErr);
    ASSERT_EQ(twin->connect(twinInput), noErr);
    ASSERT_EQ(unit->initialize(44100.0, 512), noErr);
    ASSERT_EQ(twin->initialize(44100.0, 2048), noErr);
    unit->renderInBlocks(512, {512});
    twin->renderInBlocks(512, {512});
    ASSERT_EQ(unit->set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{2048}), noErr);

    const StereoBuffer after = unit->renderInBlocks(4096, {2048});
    const StereoBuffer twins = twin->renderInBlocks(4096, {2048});
    EXPECT_TRUE(after == twins) << firstDifference(after, twins);
}

// ---- the tail time

namespace {
AudioStreamBasicDescription streamFormat(HostedUnit& unit, double sampleRate) {
    AudioStreamBasicDescription format{};
    EXPECT_EQ(unit.get(kAudioUnitProperty_StreamFormat, format, kAudioUnitScope_Output), noErr);
    format.mSampleRate = sampleRate;
    return format;
}
Float64 tailTime(HostedUnit& unit) {
    Float64 tail = -1.0;
    EXPECT_EQ(unit.get(kAudioUnitProperty_TailTime, tail), noErr);
    return tail;
}
} // namespace

// Half a second from the start, however the host sets the rate and whether or not it resets.
TEST(BundleTail, IsHalfASecondFromTheStartAndAtEveryRate) {
    auto unit = openUnit();
    EXPECT_EQ(tailTime(*unit), 0.5);
    StereoSignal input = material(44100.0, 4096);
    ASSERT_EQ(unit->connect(input), noErr);
    for (const double rate : {44100.0, 96000.0, 22050.0}) {
        ASSERT_EQ(AudioUnitUninitialize(unit->unit()), noErr);
        for (const AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
            ASSERT_EQ(unit->set(kAudioUnitProperty_StreamFormat, streamFormat(*unit, rate), scope), noErr);
        }
        ASSERT_EQ(AudioUnitInitialize(unit->unit()), noErr);
        EXPECT_EQ(tailTime(*unit), 0.5) << rate;
    }
}

// ---- property listeners

namespace {
struct Heard {
    AudioUnit unit;
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
};
void recordProperty(void* heard, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                    AudioUnitElement element) {
    static_cast<std::vector<Heard>*>(heard)->push_back({unit, id, scope, element});
}
} // namespace

// A listener hears each property it listens to when a host sets it, with the unit, scope and element;
// it does not hear a refused set, nor anything once removed.
TEST(BundlePropertyListeners, HearEverySetOfTheirProperty) {
    auto unit = openUnit();
    std::vector<Heard> heard;
    const AudioUnitPropertyID ids[] = {kAudioUnitProperty_BypassEffect, kAudioUnitProperty_StreamFormat,
                                       kAudioUnitProperty_SampleRate, kAudioUnitProperty_MaximumFramesPerSlice,
                                       kAudioUnitProperty_ClassInfo, kAudioUnitProperty_PresentPreset};
    for (const AudioUnitPropertyID id : ids) {
        ASSERT_EQ(AudioUnitAddPropertyListener(unit->unit(), id, recordProperty, &heard), noErr);
    }
    ASSERT_EQ(unit->set(kAudioUnitProperty_BypassEffect, UInt32{1}), noErr);
    ASSERT_EQ(unit->set(kAudioUnitProperty_StreamFormat, streamFormat(*unit, 96000.0), kAudioUnitScope_Input, 1),
              noErr);
    ASSERT_EQ(unit->set(kAudioUnitProperty_SampleRate, Float64{44100.0}, kAudioUnitScope_Output), noErr);
    ASSERT_EQ(unit->set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{1024}), noErr);
    CFPropertyListRef state = unit->copyState();
    ASSERT_EQ(unit->restoreState(state), noErr);
    CFRelease(state);
    ASSERT_EQ(unit->set(kAudioUnitProperty_PresentPreset, AUPreset{-1, nullptr}), noErr);
    EXPECT_EQ(unit->set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{0}), kAudioUnitErr_InvalidPropertyValue);

    const Heard expected[] = {{unit->unit(), kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0},
                              {unit->unit(), kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1},
                              {unit->unit(), kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0},
                              {unit->unit(), kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0},
                              {unit->unit(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0},
                              {unit->unit(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0}};
    ASSERT_EQ(heard.size(), std::size(expected));
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].unit, expected[i].unit) << i;
        EXPECT_EQ(heard[i].id, expected[i].id) << i;
        EXPECT_EQ(heard[i].scope, expected[i].scope) << i;
        EXPECT_EQ(heard[i].element, expected[i].element) << i;
    }

    ASSERT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit->unit(), kAudioUnitProperty_BypassEffect,
                                                          recordProperty, &heard),
              noErr);
    heard.clear();
    ASSERT_EQ(unit->set(kAudioUnitProperty_BypassEffect, UInt32{0}), noErr);
    EXPECT_TRUE(heard.empty());
}

// ---- queries the unit cannot answer

TEST(BundleQueries, AScopeOrValueWithoutAnAnswerIsRefused) {
    auto unit = openUnit();
    for (const AudioUnitScope scope : {AudioUnitScope{3}, kAudioUnitScope_Part, AudioUnitScope{1000}}) {
        UInt32 count = 0xDEAD;
        EXPECT_EQ(unit->get(kAudioUnitProperty_ElementCount, count, scope), kAudioUnitErr_InvalidScope) << scope;
        EXPECT_EQ(count, 0xDEADu);
    }
    auto textOf = [&](AudioUnitParameterID id, float value, OSStatus& result) {
        AudioUnitParameterStringFromValue request{id, &value, nullptr};
        UInt32 size = sizeof request;
        result = AudioUnitGetProperty(unit->unit(), kAudioUnitProperty_ParameterStringFromValue,
                                      kAudioUnitScope_Global, 0, &request, &size);
        std::string text;
        if (request.outString != nullptr) {
            char buffer[64] = {};
            CFStringGetCString(request.outString, buffer, sizeof buffer, kCFStringEncodingUTF8);
            text = buffer;
            CFRelease(request.outString);
        }
        return text;
    };
    OSStatus result = noErr;
    for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(textOf(kAttack, value, result), "") << value;
        EXPECT_EQ(result, kAudioUnitErr_InvalidParameterValue) << value;
    }
    // Beyond the range, the text of the value the parameter would take.
    const std::string atMaximum = textOf(kAttack, 50.0f, result);
    EXPECT_EQ(textOf(kAttack, 1e30f, result), atMaximum);
    EXPECT_EQ(result, noErr);
    EXPECT_EQ(textOf(kAttack, -1e30f, result), textOf(kAttack, 0.5f, result));
}

// ---- render notifications

namespace {
std::vector<AudioUnitRenderActionFlags> gNotices;
OSStatus recordNotice(void*, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32,
                      AudioBufferList*) {
    gNotices.push_back(*flags);
    return noErr;
}
OSStatus failingInput(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*) {
    return -1234;
}
} // namespace

// Each pre-render notice is followed by a post-render one, flagged as an error when the render failed
// (here its input did), and the input's error is the render's.
TEST(BundleRenderNotifications, APostRenderNoticeFollowsEveryPreRenderOne) {
    auto unit = openUnit();
    StereoSignal input = material(44100.0, 4096);
    ASSERT_EQ(unit->connect(input), noErr);
    ASSERT_EQ(unit->initialize(44100.0, 512), noErr);
    ASSERT_EQ(AudioUnitAddRenderNotify(unit->unit(), recordNotice, nullptr), noErr);
    std::vector<float> left(64), right(64);
    gNotices.clear();
    ASSERT_EQ(unit->render(64, left.data(), right.data()), noErr);
    EXPECT_EQ(gNotices, (std::vector<AudioUnitRenderActionFlags>{kAudioUnitRenderAction_PreRender,
                                                                  kAudioUnitRenderAction_PostRender}));

    ASSERT_EQ(unit->set(kAudioUnitProperty_SetRenderCallback, AURenderCallbackStruct{failingInput, nullptr},
                        kAudioUnitScope_Input),
              noErr);
    gNotices.clear();
    EXPECT_EQ(unit->render(64, left.data(), right.data()), -1234);
    EXPECT_EQ(gNotices, (std::vector<AudioUnitRenderActionFlags>{
                            kAudioUnitRenderAction_PreRender,
                            kAudioUnitRenderAction_PostRender | kAudioUnitRenderAction_PostRenderError}));
    ASSERT_EQ(AudioUnitRemoveRenderNotify(unit->unit(), recordNotice, nullptr), noErr);
}
