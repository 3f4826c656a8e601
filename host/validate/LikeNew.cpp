// Like new: after a reset or a change of rate the unit sounds as a new instance with the same
// settings does.

#include "Validation.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace validate {
namespace {

// Two renders of one passage (blocks of `frames`, as renderPassage gives them) sound alike: the level
// of every 64-sample stretch of each channel agrees within 0.1 dB (or both are below -100 dB), from
// 2 ms in. A restarted unit starts on its settings at once, as a new one does once its start-up ramps
// have arrived, but the interpolators that bring the attack and release rates to the envelope start
// from 0 in it, as in a new instance, so the first 2 ms differ; nor do the two meet bit for bit after
// (their control ticks fall elsewhere).
bool soundAlike(const std::vector<float>& a, const std::vector<float>& b, UInt32 frames, double rate) {
    constexpr UInt32 kWindow = 64;
    const auto startFrames = static_cast<size_t>(rate * 0.002);
    if (a.size() != b.size()) {
        return false;
    }
    const auto level = [](const std::vector<float>& samples, size_t begin) {
        double sum = 0.0;
        for (size_t k = begin; k < begin + kWindow; ++k) {
            sum += static_cast<double>(samples[k]) * samples[k];
        }
        return 10.0 * std::log10(std::max(sum / kWindow, 1e-20));
    };
    for (size_t channelBlock = 0; channelBlock < a.size() / frames; ++channelBlock) {
        const size_t blockStart = channelBlock * frames;
        const size_t blockFrame = (channelBlock / 2) * frames; // left and right of a block alternate
        for (size_t k = 0; k + kWindow <= frames; k += kWindow) {
            if (blockFrame + k < startFrames) {
                continue;
            }
            const double levelA = level(a, blockStart + k);
            const double levelB = level(b, blockStart + k);
            if (std::fabs(levelA - levelB) > 0.1 && std::max(levelA, levelB) > -100.0) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// After loud audio, a reset (from this thread or another) leaves the unit as a new instance with the
// same settings: silence gives silence, and a passage sounds as a new instance renders it.
std::string checkResetWhileRunning(Context& context) {
    constexpr UInt32 kFrames = 256;
    constexpr double kRate = 48000.0;
    const Unit unit(context.bundle.component);
    context.randomise(unit);
    const std::vector<AudioUnitParameterValue> values = context.values(unit);
    RenderSession session(unit, kRate, kFrames, true);
    Float64 tailBefore = 0.0;
    expectNoErr(unit.get(kAudioUnitProperty_TailTime, tailBefore), "TailTime");
    const std::vector<float> expected = freshPassage(context, values, kRate, kFrames, 20, 77);
    for (int round = 0; round < 4; ++round) {
        context.renderNoise(session, kFrames, 40, "before a reset");
        if (round % 2 == 0) {
            expectNoErr(AudioUnitReset(unit.get(), kAudioUnitScope_Global, 0), "AudioUnitReset");
        } else {
            OSStatus result = noErr;
            std::thread([&] { result = AudioUnitReset(unit.get(), kAudioUnitScope_Global, 0); }).join();
            expectNoErr(result, "AudioUnitReset from another thread");
        }
        if (round < 2) {
            session.feedSilence();
            for (int block = 0; block < 20; ++block) {
                expectNoErr(session.render(kFrames), "AudioUnitRender of silence after a reset");
                const auto silent = [](float s) { return s == 0.0f; };
                expect(std::all_of(session.left.begin(), session.left.begin() + kFrames, silent) &&
                           std::all_of(session.right.begin(), session.right.begin() + kFrames, silent),
                       format("silence after a reset gives sound in block %d: the old audio is still there",
                              block));
            }
        } else {
            expect(soundAlike(renderPassage(session, kFrames, 20, 77, "after a reset"), expected, kFrames,
                              kRate),
                   "after a reset the unit sounds otherwise than a new instance with the same settings");
        }
    }
    Float64 tailAfter = 0.0;
    expectNoErr(unit.get(kAudioUnitProperty_TailTime, tailAfter), "TailTime");
    expect(tailAfter == tailBefore, "the tail time changed with a reset");
    return "4 resets after loud noise, from this thread and another: silence after gives silence, a passage "
           "after sounds as a new instance's (levels within 0.1 dB from 2 ms on); tail time kept";
}

// Every new rate, set while running or carried by a new stream format between initialisations, sounds
// as a new instance at that rate with the same settings does.
std::string checkRateChanges(Context& context) {
    constexpr UInt32 kFrames = 512;
    const Unit unit(context.bundle.component);
    context.randomise(unit);
    const std::vector<AudioUnitParameterValue> values = context.values(unit);
    RenderSession session(unit, 44100.0, kFrames, true);
    constexpr double kSequence[] = {96000.0, 192000.0, 48000.0, 11025.0, 44100.0};
    unsigned seed = 1;
    const auto expectFresh = [&](double rate, const std::string& how) {
        expect(soundAlike(renderPassage(session, kFrames, 10, seed, format("at %g Hz", rate)),
                          freshPassage(context, values, rate, kFrames, 10, seed), kFrames, rate),
               format("after %s %g Hz the unit sounds otherwise than a new instance at that rate",
                      how.c_str(), rate));
        ++seed;
    };
    for (const double rate : kSequence) {
        context.renderNoise(session, kFrames, 20, format("before a change to %g Hz", rate));
        expectNoErr(unit.set(kAudioUnitProperty_SampleRate, Float64{rate}, kAudioUnitScope_Output),
                    format("SampleRate %g while initialised", rate));
        expectNoErr(unit.set(kAudioUnitProperty_SampleRate, Float64{rate}, kAudioUnitScope_Input),
                    format("input SampleRate %g", rate));
        expectFresh(rate, "SampleRate");
    }
    for (const double rate : kSequence) {
        context.renderNoise(session, kFrames, 20, format("before a new stream format at %g Hz", rate));
        expectNoErr(AudioUnitUninitialize(unit.get()), "AudioUnitUninitialize");
        for (const auto& [scope, element] :
             {std::pair{kAudioUnitScope_Input, 0u}, std::pair{kAudioUnitScope_Input, 1u},
              std::pair{kAudioUnitScope_Output, 0u}}) {
            expectNoErr(
                unit.set(kAudioUnitProperty_StreamFormat, canonicalStreamFormat(rate, 2), scope, element),
                format("StreamFormat at %g Hz", rate));
        }
        expectNoErr(AudioUnitInitialize(unit.get()), "AudioUnitInitialize");
        expectFresh(rate, "a stream format at");
    }
    return "5 rates through SampleRate while running, 5 through StreamFormat between initialisations; each "
           "sounds as a new instance at that rate (levels within 0.1 dB from 2 ms on)";
}

} // namespace validate
