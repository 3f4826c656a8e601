// Instances and view: many instances at once, the roads the input can come by, an unconnected
// sidechain, and the Cocoa view.

#include "Validation.h"

#include "../EditorView.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace validate {
namespace {

using Clock = std::chrono::steady_clock;

// The input a callback hands over in the host's own output buffers: rendering in place.
struct InPlaceFeed {
    // The source of the samples: left for buffer 0, right for every later buffer.
    const InputFeed* input;
    // The host's output list, whose buffers the callback fills and hands to the unit, so the unit
    // reads its input from the memory it renders into.
    AudioBufferList* output;
    // Copies `frames` samples into each output buffer and points the unit's input list at them.
    // The input vectors and output buffers must hold at least `frames` samples.
    static OSStatus pull(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                         UInt32 frames, AudioBufferList* data) {
        const auto* feed = static_cast<const InPlaceFeed*>(refCon);
        for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
            auto* samples = static_cast<float*>(feed->output->mBuffers[c].mData);
            std::copy_n((c == 0 ? feed->input->left : feed->input->right).begin(), frames, samples);
            data->mBuffers[c].mData = samples;
            data->mBuffers[c].mDataByteSize = frames * sizeof(float);
        }
        return noErr;
    }
};

} // namespace

// 64 instances at 48000 Hz with the sidechain. Eight threads each render 100 blocks of 256 frames
// on their share. Each odd instance copies every parameter of the even one before it, and both get
// the same noise, so their outputs must match bit for bit.
std::string checkManyInstances(Context& context) {
    constexpr size_t kInstances = 64;
    constexpr size_t kThreads = 8;
    constexpr UInt32 kFrames = 256;
    constexpr int kBlocks = 100;
    std::vector<std::unique_ptr<Unit>> units;
    std::vector<std::unique_ptr<RenderSession>> sessions;
    for (size_t i = 0; i < kInstances; ++i) {
        units.push_back(std::make_unique<Unit>(context.bundle.component));
        // Instances come in pairs with the same settings, so each pair must render alike.
        if (i % 2 == 0) {
            context.randomise(*units.back());
        } else {
            for (const Parameter& parameter : context.parameters) {
                units.back()->setParameter(parameter.id, units[i - 1]->parameter(parameter.id));
            }
        }
        sessions.push_back(std::make_unique<RenderSession>(*units.back(), 48000.0, kFrames, true));
    }
    std::vector<std::vector<float>> rendered(kInstances);
    std::vector<std::string> failures(kThreads);
    std::vector<std::jthread> threads; // joined however the check ends
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Thread t renders instances t, t+8, t+16 and so on, 8 in all. Because 8 is even, the
            // two of a pair (2n and 2n+1) fall on neighbouring threads. Each thread writes only
            // its own rendered entries and failures[t].
            for (size_t i = t; i < kInstances; i += kThreads) {
                RenderSession& session = *sessions[i];
                std::mt19937 random(static_cast<unsigned>(i / 2)); // the same input for both of a pair
                std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
                for (int block = 0; block < kBlocks; ++block) {
                    for (UInt32 k = 0; k < kFrames; ++k) {
                        session.main.left[k] = noise(random);
                        session.main.right[k] = noise(random);
                        // Both sidechain channels take a single draw, three draws per frame, so
                        // the random streams of a pair stay in step.
                        session.sidechain.left[k] = session.sidechain.right[k] = noise(random);
                    }
                    // A failed render ends only this thread's share; the message is checked after
                    // all threads have joined.
                    if (session.render(kFrames) != noErr) {
                        failures[t] = "a render fails on instance " + std::to_string(i);
                        return;
                    }
                    // Each block appends its left and then its right channel, so each entry ends
                    // with 100 × 2 × 256 = 51200 samples.
                    rendered[i].insert(rendered[i].end(), session.left.begin(),
                                       session.left.begin() + kFrames);
                    rendered[i].insert(rendered[i].end(), session.right.begin(),
                                       session.right.begin() + kFrames);
                }
            }
        });
    }
    // Meanwhile the main thread runs the event loop, where the units' idle timers fire.
    const Clock::time_point start = Clock::now();
    // At least 0.2 s of 10 ms run-loop turns; threads still rendering after that are waited for by
    // the joins below.
    while (std::chrono::duration<double>(Clock::now() - start).count() < 0.2) {
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false);
    }
    for (std::jthread& thread : threads) {
        thread.join();
    }
    for (const std::string& failure : failures) {
        expect(failure.empty(), failure);
    }
    for (size_t i = 0; i < kInstances; ++i) {
        expect(finite(rendered[i], rendered[i].size()), "output not finite on instance " + std::to_string(i));
        if (i % 2 == 1) {
            // Exact equality: a pair that shares settings and input but differs in any sample
            // fails.
            expect(rendered[i] == rendered[i - 1],
                   format("instances %zu and %zu render the same input and settings "
                          "differently",
                          i - 1, i));
        }
    }
    // Sessions are released before the units they render with.
    sessions.clear();
    units.clear();
    return format(
        "%zu instances open at once, rendered on %zu threads beside the event loop; instances with the same "
        "settings and input render alike",
        kInstances, kThreads);
}

// The same 20 noise blocks reach four fresh instances by four roads, and each road's output must
// equal the callback road's bit for bit.
std::string checkInputRoads(Context& context) {
    constexpr UInt32 kFrames = 512;
    constexpr int kBlocks = 20;
    // Made once, before the loop, so every road renders the same samples.
    std::vector<InputFeed> blocks(kBlocks);
    for (InputFeed& block : blocks) {
        block.left.resize(kFrames);
        block.right.resize(kFrames);
        context.fillNoise(block, kFrames);
    }
    enum Road { kCallback, kInPlace, kUnitBuffers, kConnection };
    // Indexed by Road; each holds the left and then the right of every block, 20 × 2 × 512
    // samples.
    std::vector<float> results[4];
    for (const Road road : {kCallback, kInPlace, kUnitBuffers, kConnection}) {
        const Unit unit(context.bundle.component);
        RenderSession session(unit, 44100.0, kFrames, false);
        // For the connection: a second instance, bypassed, passes the host's audio on unchanged.
        std::unique_ptr<Unit> upstream;
        std::unique_ptr<RenderSession> upstreamSession;
        if (road == kConnection) {
            upstream = std::make_unique<Unit>(context.bundle.component);
            upstreamSession = std::make_unique<RenderSession>(*upstream, 44100.0, kFrames, false);
            expectNoErr(upstream->set(kAudioUnitProperty_BypassEffect, UInt32{1}), "BypassEffect upstream");
            // Once connected, bus 0 takes its input from the upstream instance, so the host's
            // samples go into the upstream session's feed (chosen below).
            expectNoErr(unit.set(kAudioUnitProperty_MakeConnection,
                                 AudioUnitConnection{upstream->get(), 0, 0}, kAudioUnitScope_Input, 0),
                        "MakeConnection");
        }
        std::vector<float> left(kFrames);
        std::vector<float> right(kFrames);
        StereoBufferList output(left.data(), right.data(), kFrames);
        InPlaceFeed inPlace{&session.main, output.get()};
        // Only this road replaces the input callback, with one that writes the input into the
        // output's own buffers.
        if (road == kInPlace) {
            expectNoErr(unit.set(kAudioUnitProperty_SetRenderCallback,
                                 AURenderCallbackStruct{InPlaceFeed::pull, &inPlace}, kAudioUnitScope_Input,
                                 0),
                        "SetRenderCallback");
        }
        for (const InputFeed& block : blocks) {
            InputFeed& feed = road == kConnection ? upstreamSession->main : session.main;
            feed.left = block.left;
            feed.right = block.right;
            // A fresh copy for each block, since the unit may hand back other mData pointers in
            // the list it renders into.
            StereoBufferList list = output;
            // A null mData asks the unit to render into buffers of its own and return their
            // addresses in the list.
            if (road == kUnitBuffers) {
                list.mBuffers[0].mData = nullptr;
                list.mBuffers[1].mData = nullptr;
            }
            expectNoErr(session.render(kFrames, list.get()), "AudioUnitRender");
            for (int c = 0; c < 2; ++c) {
                // kFrames × 4 bytes is 2048, one block of floats.
                expect(list.mBuffers[c].mData != nullptr && list.mBuffers[c].mDataByteSize == kFrames * 4,
                       "the unit hands back no buffer of the right size");
                const auto* samples = static_cast<const float*>(list.mBuffers[c].mData);
                results[road].insert(results[road].end(), samples, samples + kFrames);
            }
        }
        // Disconnects before the upstream instance, declared after unit, is disposed at the end of
        // this iteration.
        if (road == kConnection) {
            unit.set(kAudioUnitProperty_MakeConnection, AudioUnitConnection{nullptr, 0, 0},
                     kAudioUnitScope_Input, 0);
        }
    }
    // Only the callback output is checked for finite samples; the others must equal it exactly,
    // and a NaN in either vector would already fail that comparison.
    expect(finite(results[kCallback], results[kCallback].size()), "output not finite");
    expect(results[kInPlace] == results[kCallback], "rendering in place differs from rendering by callback");
    expect(results[kUnitBuffers] == results[kCallback], "rendering into the unit's own buffers differs");
    expect(results[kConnection] == results[kCallback], "rendering from a connected unit differs");
    return "the same input by callback, in place (input and output in the same buffers), into the unit's own "
           "buffers "
           "and from a connected unit: identical output";
}

// Skipped for a unit with fewer than two input buses. Both runs draw their main input from one
// seed, taken once from a generator seeded with 99. Only the left channel of 20 blocks is
// compared, bit for bit.
std::string checkUnconnectedSidechain(Context& context) {
    if (busCount(Unit(context.bundle.component), kAudioUnitScope_Input) < 2) {
        throw CheckSkipped("the unit has no second input bus");
    }
    constexpr UInt32 kFrames = 512;
    std::vector<float> results[2];
    std::mt19937 seeds(99);
    const unsigned seed = seeds();
    for (const bool connected : {false, true}) {
        const Unit unit(context.bundle.component);
        // Every switch on: a sidechain switch among them listens to the second bus.
        for (const Parameter& parameter : context.parameters) {
            // Parameters with value strings are taken as switches and set to their maximum.
            if (!parameter.valueStrings.empty()) {
                unit.setParameter(parameter.id, parameter.info.maxValue);
            }
        }
        // `connected` picks whether the session attaches the sidechain. Only the main feed is
        // filled below, so the sidechain feed keeps what the session starts it with.
        RenderSession session(unit, 44100.0, kFrames, connected);
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (int block = 0; block < 20; ++block) {
            for (UInt32 k = 0; k < kFrames; ++k) {
                session.main.left[k] = noise(random);
                session.main.right[k] = noise(random);
            }
            expectNoErr(session.render(kFrames), "AudioUnitRender");
            results[connected ? 1 : 0].insert(results[connected ? 1 : 0].end(), session.left.begin(),
                                              session.left.begin() + kFrames);
        }
    }
    expect(results[0] == results[1], "an unconnected sidechain renders unlike a silent one");
    return "with every switch on, an unconnected sidechain bus renders exactly as a silent connected one";
}

// The view the unit names in kAudioUnitProperty_CocoaUI, opened as a host opens it: it draws
// at its size within a display tick, opens again at that size, and opens while the unit renders
// on another thread.
std::string checkCocoaView(Context& context) {
    constexpr double kTickSeconds = 0.05; // a few display and idle ticks
    const Unit unit(context.bundle.component);
    UInt32 size = 0;
    Boolean writable = true;
    // If GetPropertyInfo fails, the check is skipped rather than failed.
    if (AudioUnitGetPropertyInfo(unit.get(), kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &size,
                                 &writable) != noErr) {
        throw CheckSkipped("the unit offers no Cocoa view");
    }
    // The property must hold exactly one AudioUnitCocoaViewInfo and be read-only.
    expect(size == sizeof(AudioUnitCocoaViewInfo) && !writable,
           "kAudioUnitProperty_CocoaUI has the wrong size or is writable");
    std::string description;
    NSSize first{};
    // Each EditorView closes at the end of its iteration. The first frame is kept, and the second
    // opening must match it exactly.
    for (int opening = 0; opening < 2; ++opening) {
        const EditorView editor(unit);
        pumpRunLoop(kTickSeconds);
        const NSSize frame = editor.view().frame();
        const NSView::Bitmap bitmap = editor.view().bitmap();
        expect(frame.width >= 1 && frame.height >= 1, "the view has no size");
        // The bitmap's size must equal the frame's, truncated to whole pixels.
        expect(bitmap.pixels != nullptr && bitmap.width == static_cast<int>(frame.width) &&
                   bitmap.height == static_cast<int>(frame.height),
               "the view shows nothing of its size after a display tick");
        if (opening == 0) {
            first = frame;
            description = editor.description();
        } else {
            expect(frame.width == first.width && frame.height == first.height,
                   "the view opens again at another size");
        }
    }
    RenderSession session(unit, 44100.0, 512, false);
    std::atomic<int> failures{0};
    // Stopped and joined however the openings end, a view that throws too.
    std::jthread render([&](const std::stop_token& stop) {
        // Renders back to back until asked to stop, counting the renders that fail.
        while (!stop.stop_requested()) {
            failures.fetch_add(session.render(512) != noErr ? 1 : 0);
        }
    });
    // Three more openings while the other thread renders.
    for (int opening = 0; opening < 3; ++opening) {
        const EditorView editor(unit);
        pumpRunLoop(kTickSeconds);
    }
    // Stopped and joined before failures is read, so every render's result is counted.
    render.request_stop();
    render.join();
    expect(failures.load() == 0, "rendering fails while the view opens");
    return format("1 Cocoa view, \"%s\", %g x %g, drawn, opened again and while rendering",
                  description.c_str(), first.width, first.height);
}

} // namespace validate
