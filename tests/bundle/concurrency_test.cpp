// A host's threads all at once on one instance: a render thread, two threads automating
// parameters, one saving and restoring state, resetting and changing the sample rate and bypass,
// and the main thread pumping the run loop so the idle timer fires; with the editor open, the
// main thread also draws it (the plot reads the curve values the render thread writes), edits
// through it, and closes and reopens it. Run under the thread sanitizer, any unordered access
// between them is reported. Once the writers have stopped and a few more blocks have rendered,
// the processor holds exactly the host's values.

#include "../support/EditorPlaces.h"
#include "HostedUnit.h"
#include "HostedView.h"
#include "LoadedBundle.h"
#include "Quorvaltimen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

extern "C" AudioComponentPlugInInterface* Quorvaltimen_Factory(const AudioComponentDescription*);
extern "C" AUCocoaUIBase* Quorvaltimen_View();

namespace {

// The factory, remembering the block it made last so the test can reach the plug-in object.
std::atomic<AudioComponentPlugInInterface*> gLastPlugIn{nullptr};
AudioComponentPlugInInterface* recordingFactory(const AudioComponentDescription* description) {
    AudioComponentPlugInInterface* plugIn = Quorvaltimen_Factory(description);
    gLastPlugIn.store(plugIn);
    return plugIn;
}

AudioComponent component() {
    static const AudioComponent registered = [] {
        const AudioComponentDescription description{kAudioUnitType_Effect, FourCharCodeFromChars("iJ5V"),
                                                    FourCharCodeFromChars("Vstr"), 0, 0};
        return AudioComponentRegister(&description, CFSTR("Vostri: Quorvaltimen"), 65792, recordingFactory);
    }();
    return registered;
}

// Step k of parameter id's grid, below its maximum: values the processor takes exactly as set.
float gridValue(int id, unsigned k) {
    const ParameterDescriptor& row = parameterDescriptors[static_cast<size_t>(id)];
    if (row.boolean != 0) {
        return static_cast<float>(k % 2);
    }
    const auto steps = static_cast<unsigned>(std::lround((row.maximum - row.minimum) / row.step));
    return row.minimum + row.step * static_cast<float>(k % steps);
}

} // namespace

class Concurrency : public testing::TestWithParam<bool> {};

TEST_P(Concurrency, EveryHostThreadAtOnceThenTheProcessorHoldsTheHostsValues) {
    const bool withEditor = GetParam();
    constexpr UInt32 kMaxFrames = 512;
    constexpr int kReopenings = 10; // two rounds each, fewer than kIdleRounds
    constexpr int kMinBlocks = 300;
    constexpr int kMaxBlocks = 200000; // only reached if the idle timer never fires
    constexpr int kIdleRounds = 25;

    HostedUnit unit(openInstance(component()));
    ASSERT_NE(unit.unit(), nullptr);
    auto& plug = *static_cast<Quorvaltimen*>(iplug::IPlugAU::FromInstanceBlock(gLastPlugIn.load()));
    StereoSignal input = noise(9, 0.7, 1 << 16);
    StereoSignal sidechain = noise(10, 0.7, 1 << 16);
    ASSERT_EQ(unit.connect(input), noErr);
    ASSERT_EQ(unit.connect(sidechain, 1), noErr);
    ASSERT_EQ(unit.initialize(48000.0, kMaxFrames), noErr);

    std::atomic<int> failures{0};
    std::atomic<int> idleRounds{0};
    std::atomic<bool> rendering{true};
    auto check = [&](OSStatus result) { failures.fetch_add(result != noErr ? 1 : 0); };

    std::thread render([&] {
        std::vector<float> left(kMaxFrames), right(kMaxFrames);
        const UInt32 sizes[] = {512, 1, 77, 256, 333, 64};
        for (int block = 0; block < kMaxBlocks && (block < kMinBlocks || idleRounds.load() < kIdleRounds);
             ++block) {
            check(unit.render(sizes[block % 6], left.data(), right.data()));
        }
        rendering.store(false);
    });
    auto automate = [&](unsigned seed, int firstId, int idStride) {
        for (unsigned k = seed; rendering.load(); ++k) {
            const int id = (firstId + static_cast<int>(k) * idStride) % kParameterCount;
            if (k % 5 == 0) {
                AudioUnitParameterEvent event{kAudioUnitScope_Global,
                                              0,
                                              static_cast<AudioUnitParameterID>(id),
                                              kParameterEvent_Immediate,
                                              {}};
                event.eventValues.immediate = {0, gridValue(id, k * 7)};
                check(AudioUnitScheduleParameters(unit.unit(), &event, 1));
            } else {
                check(unit.setParameter(static_cast<AudioUnitParameterID>(id), gridValue(id, k * 13)));
            }
        }
    };
    std::thread automationA(automate, 0u, 0, 1);
    std::thread automationB(automate, 1000u, 11, 5);
    std::thread host([&] {
        for (unsigned k = 0; rendering.load(); ++k) {
            CFPropertyListRef state = unit.copyState();
            check(state != nullptr ? noErr : kAudioUnitErr_InvalidPropertyValue);
            check(AudioUnitReset(unit.unit(), kAudioUnitScope_Global, 0));
            check(unit.set(kAudioUnitProperty_SampleRate, Float64{k % 2 == 0 ? 44100.0 : 48000.0},
                           kAudioUnitScope_Output));
            AudioStreamBasicDescription format{};
            check(unit.get(kAudioUnitProperty_StreamFormat, format, kAudioUnitScope_Input));
            format.mSampleRate = k % 2 == 0 ? 96000.0 : 48000.0;
            check(unit.set(kAudioUnitProperty_StreamFormat, format, kAudioUnitScope_Input));
            check(unit.set(kAudioUnitProperty_BypassEffect, UInt32{k % 3 == 0 ? 1u : 0u}));
            check(unit.restoreState(state));
            CFRelease(state);
            std::this_thread::yield();
        }
    });

    // The editor's resources come from the built bundle, found by its identifier; its view from
    // this process's own factory, so that it shows the instance under test.
    std::unique_ptr<NSView> view;
    int reopenings = 0;
    if (withEditor) {
        ASSERT_EQ(quorvaltimenBundle().error, "");
        view.reset(Quorvaltimen_View()->uiViewForAudioUnit(unit.unit(), {}));
        ASSERT_NE(view, nullptr);
    }
    for (int round = 0; rendering.load(); ++round) {
        if (CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true) == kCFRunLoopRunHandledSource) {
            idleRounds.fetch_add(1);
        }
        // Edits and reopenings in the first rounds only; the view stays open and drawn after them.
        // A knob drag sets a value off the processor's step grid, so the host's writers, which
        // go on for at least the rounds until kIdleRounds, have the last word on every parameter.
        if (view != nullptr && reopenings < kReopenings) {
            const GridPlace release = knobCentre(kRelease), sidechain = knobCentre(kSidechain);
            dragPointer(*view, release.x, release.y, release.x, release.y + (round % 2 == 0 ? -32 : 28), 3);
            clickPointer(*view, sidechain.x, sidechain.y);
            if (round % 2 == 1) {
                view.reset(Quorvaltimen_View()->uiViewForAudioUnit(unit.unit(), {}));
                ++reopenings;
            }
        }
    }
    view.reset();
    render.join();
    automationA.join();
    automationB.join();
    host.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(idleRounds.load(), kIdleRounds);
    EXPECT_EQ(reopenings, withEditor ? kReopenings : 0);

    // Quiet now: a few more blocks take whatever is still queued.
    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{0}), noErr);
    std::vector<float> left(kMaxFrames), right(kMaxFrames);
    for (int block = 0; block < 3; ++block) {
        ASSERT_EQ(unit.render(kMaxFrames, left.data(), right.data()), noErr);
    }
    for (int id = 0; id < kParameterCount; ++id) {
        EXPECT_EQ(plug.GetAppliedValue(id), unit.parameter(static_cast<AudioUnitParameterID>(id)))
            << parameterDescriptors[static_cast<size_t>(id)].displayName;
    }
}

INSTANTIATE_TEST_SUITE_P(EditorClosedAndOpen, Concurrency, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "EditorOpen" : "EditorClosed";
                         });
