// Rendering: every rate and block size, slicing, the maximum frames, bypass, bad input and
// parameters moved while rendering.

#include "Validation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace validate {

namespace {

// Odd sizes such as 7, 137 and 1023 sit beside powers of two; renderSweep connects the sidechain
// for 2, 64, 512 and 4096 and leaves it off for the others.
constexpr UInt32 kBlockSizes[] = {1, 2, 7, 64, 137, 512, 1023, 4096};

// Renders `frames` from the session's feeds into its left and right through the host's own buffer
// list: no error, and the buffers handed back say they hold those frames.
void renderIntoHostBuffers(RenderSession& session, UInt32 frames, const std::string& where) {
    // Both channels are resized to exactly frames before the buffer list takes their data
    // pointers, so the list and the vectors agree.
    session.left.resize(frames);
    session.right.resize(frames);
    StereoBufferList output(session.left.data(), session.right.data(), frames);
    expectNoErr(session.render(frames, output.get()), "AudioUnitRender " + where);
    // 4 bytes per float sample: after a 137-frame render each buffer must report 548 bytes.
    expect(output.mBuffers[0].mDataByteSize == frames * 4 && output.mBuffers[1].mDataByteSize == frames * 4,
           "output buffer sizes do not match the frames " + where);
}

// What a fresh unit at `rate` with the parameter values `values` makes of `input` (main and
// sidechain, the same length) rendered in slices of `slice` frames: the left channel's frames,
// then the right's.
std::vector<float> renderInSlices(Context& context, const std::vector<AudioUnitParameterValue>& values,
                                  const InputFeed (&input)[2], double rate, UInt32 slice) {
    // The length is taken from the main input's left channel alone; the other three channels must
    // be as long.
    const auto total = static_cast<UInt32>(input[0].left.size());
    // A fresh unit for every call, so the whole and the sliced render each start from the same
    // state.
    const Unit unit(context.bundle.component);
    for (size_t i = 0; i < values.size(); ++i) {
        // values is indexed like context.parameters; each parameter is set before the session is
        // made, and any error is ignored.
        unit.setParameter(context.parameters[i].id, values[i]);
    }
    // The session's maximum is the whole length, so one block of total frames is allowed, and the
    // sidechain is connected.
    RenderSession session(unit, rate, total, true);
    std::vector<float> left;
    std::vector<float> right;
    for (UInt32 offset = 0; offset < total; offset += slice) {
        // The last slice is shorter: 4096 frames in 137-frame slices are 29 full ones (3973
        // frames) and a last one of 123.
        const UInt32 frames = std::min(slice, total - offset);
        for (int bus = 0; bus < 2; ++bus) {
            InputFeed& feed = bus == 0 ? session.main : session.sidechain;
            // Each slice is copied to the start of the session's feeds, which the next render
            // reads from.
            std::copy_n(input[bus].left.begin() + offset, frames, feed.left.begin());
            std::copy_n(input[bus].right.begin() + offset, frames, feed.right.begin());
        }
        renderIntoHostBuffers(session, frames,
                              format("of %u frames at %g Hz in %u-frame slices", frames, rate, slice));
        // session.left and right were just resized to frames, so the whole of each is this slice's
        // output.
        left.insert(left.end(), session.left.begin(), session.left.end());
        right.insert(right.end(), session.right.begin(), session.right.end());
    }
    // Left then right in one vector: an index below total is a left frame.
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

} // namespace

std::string renderSweep(Context& context, double rate) {
    const Unit unit(context.bundle.component);
    bool sidechain = false;
    for (const UInt32 frames : kBlockSizes) {
        // New random settings and a new session for each block size, on the same unit.
        context.randomise(unit);
        RenderSession session(unit, rate, frames, sidechain);
        for (int block = 0; block < 10; ++block) {
            // Both feeds get noise even when the sidechain is not connected.
            context.fillNoise(session.main, frames);
            context.fillNoise(session.sidechain, frames);
            const std::string where = format("of %u frames at %g Hz", frames, rate);
            renderIntoHostBuffers(session, frames, where);
            expect(finite(session.left, frames) && finite(session.right, frames),
                   "output not finite " + where);
        }
        sidechain = !sidechain;
    }
    std::string sizes;
    for (const UInt32 frames : kBlockSizes) {
        sizes += (sizes.empty() ? "" : ", ") + std::to_string(frames);
    }
    return "blocks of " + sizes + " frames, 10 of each, finite; the sidechain connected every other size";
}

// The same noise, on the main input and the sidechain, rendered by fresh units with the same random
// settings in one block and in slices, at a rate of each core rate: the renders are equal bit for bit.
// The unit carries all of its state from one render call to the next and takes the settings at the
// first block either way, so where a slice ends can change nothing; 137-frame slices also end the
// half- and quarter-rate cores in mid-step.
std::string checkSlicing(Context& context) {
    constexpr UInt32 kFrames = 4096;
    constexpr UInt32 kSlices[] = {64, 137};
    constexpr double kSliceRates[] = {44100.0, 96000.0, 192000.0};
    for (const double rate : kSliceRates) {
        std::vector<AudioUnitParameterValue> values;
        for (const Parameter& parameter : context.parameters) {
            // One random value per parameter, drawn once per rate and shared by the whole and the
            // sliced renders.
            values.push_back(context.randomValue(parameter));
        }
        InputFeed input[2]; // main, sidechain
        for (InputFeed& feed : input) {
            feed.left.resize(kFrames);
            feed.right.resize(kFrames);
            context.fillNoise(feed, kFrames);
        }
        // A slice of kFrames renders the whole input in one block and gives the reference.
        const std::vector<float> whole = renderInSlices(context, values, input, rate, kFrames);
        for (const UInt32 slice : kSlices) {
            const std::vector<float> sliced = renderInSlices(context, values, input, rate, slice);
            // sameBits is the comparison; sliced has the same length as whole, so it cannot run
            // short.
            const auto differ = std::mismatch(whole.begin(), whole.end(), sliced.begin(), sameBits);
            if (differ.first != whole.end()) {
                // Example: a difference at index 4100 is reported as right frame 4, since 4100 is
                // at least 4096 and 4100 % 4096 = 4.
                const auto at = static_cast<UInt32>(differ.first - whole.begin());
                throw CheckFailure(
                    format("in %u-frame slices at %g Hz, %s frame %u is %.9g, %.9g in one block", slice, rate,
                           at < kFrames ? "left" : "right", at % kFrames, *differ.second, *differ.first));
            }
        }
    }
    return format("%u frames of noise, main and sidechain, at random settings at 44100, 96000 and 192000 Hz: "
                  "in %u- and %u-frame slices equal bit for bit to one block",
                  kFrames, kSlices[0], kSlices[1]);
}

std::string checkMaximumFrames(Context& context) {
    constexpr UInt32 kMax = 512;
    constexpr float kSentinel = 12345.0f;
    const Unit unit(context.bundle.component);
    // The session's maximum is 512 frames per render.
    RenderSession session(unit, 44100.0, kMax, false);
    context.fillNoise(session.main, kMax);
    OSStatus refusal = noErr;
    // Both sizes are above the maximum: one far above, one just a single frame above it.
    for (const UInt32 frames : {8192u, kMax + 1}) {
        // Sentinel-filled buffers show whether a refused render wrote anything.
        std::vector<float> left(frames, kSentinel);
        std::vector<float> right(frames, kSentinel);
        StereoBufferList list(left.data(), right.data(), frames);
        // The status of the last refusal is kept for the result text.
        refusal = session.render(frames, list.get());
        expect(refusal != noErr,
               format("a render of %u frames against a maximum of %u succeeds", frames, kMax));
        const auto untouched = [](const std::vector<float>& v) {
            return std::all_of(v.begin(), v.end(), [](float s) { return s == kSentinel; });
        };
        expect(untouched(left) && untouched(right),
               format("a refused render of %u frames wrote output", frames));
    }
    // After the two refusals the same session must still render at the maximum.
    context.renderNoise(session, kMax, 2, "after a refusal");
    return format(
        "8192 and %u frames refused (error %d) against a maximum of %u, output untouched; %u rendered after",
        kMax + 1, static_cast<int>(refusal), kMax, kMax);
}

std::string checkBypass(Context& context) {
    constexpr UInt32 kFrames = 256;
    const Unit unit(context.bundle.component);
    RenderSession session(unit, 44100.0, kFrames, false);
    // Ten processed blocks before bypass, so the unit has state when bypass begins.
    context.renderNoise(session, kFrames, 10, "before bypass");
    expectNoErr(unit.set(kAudioUnitProperty_BypassEffect, UInt32{1}), "BypassEffect 1");
    UInt32 bypassed = 0;
    expectNoErr(unit.get(kAudioUnitProperty_BypassEffect, bypassed), "BypassEffect");
    expect(bypassed == 1, "BypassEffect does not read back 1");
    for (int block = 0; block < 50; ++block) {
        // The parameters change before each bypassed block, and the output must still equal the
        // input exactly.
        context.randomise(unit);
        context.renderNoise(session, kFrames, 1, "in bypass");
        expect(std::equal(session.left.begin(), session.left.begin() + kFrames, session.main.left.begin()) &&
                   std::equal(session.right.begin(), session.right.begin() + kFrames,
                              session.main.right.begin()),
               "a bypassed block differs from its input");
    }
    expectNoErr(unit.set(kAudioUnitProperty_BypassEffect, UInt32{0}), "BypassEffect 0");
    bool processed = false;
    // Processing counts as resumed if any of the 10 blocks' left channel differs from its input;
    // the right channel is not compared.
    for (int block = 0; block < 10; ++block) {
        context.renderNoise(session, kFrames, 1, "after bypass");
        processed = processed || !std::equal(session.left.begin(), session.left.begin() + kFrames,
                                             session.main.left.begin());
    }
    expect(processed, "the output still equals the input after bypass ends");
    return "50 bypassed blocks equal their input bit for bit while parameters change; processing resumes "
           "after";
}

// NaN and infinities in the main input and in the sidechain (with "Sidechain" on), then clean audio:
// the output stays finite and, from 10 ms after the bad input on, equals bit for bit what a twin
// renders that was given silence in its place. Subnormal input leaves no subnormal output.
std::string checkNonFiniteInput(Context& context) {
    constexpr UInt32 kFrames = 480;
    constexpr double kRate = 48000.0;
    constexpr float kBad[] = {NAN, INFINITY, -INFINITY};
    constexpr int kBlocks = 40;
    const Unit unit(context.bundle.component);
    const Unit twin(context.bundle.component);
    // Both parameters are looked up by name, so the unit must have a "Threshold" and a
    // "Sidechain".
    const AudioUnitParameterID threshold = context.parameterNamed("Threshold").id;
    const AudioUnitParameterID sidechain = context.parameterNamed("Sidechain").id;
    // Unit and twin get the same settings, so their outputs can differ only because of the input.
    for (const Unit* u : {&unit, &twin}) {
        u->setParameter(threshold, -30.0f); // the compressor at work
        u->setParameter(sidechain, 1.0f);
    }
    RenderSession spoilt(unit, kRate, kFrames, true);
    RenderSession clean(twin, kRate, kFrames, true);
    size_t subnormals = 0;
    for (int block = 0; block < kBlocks; ++block) {
        context.fillNoise(spoilt.main, kFrames);
        context.fillNoise(spoilt.sidechain, kFrames);
        // The twin takes a copy of the same noise before the bad values are put in, so the inputs
        // differ only where spoilt gets a bad value and clean gets 0.
        clean.main = spoilt.main;
        clean.sidechain = spoilt.sidechain;
        // Blocks 5 to 10 are bad. (block - 5) / 2 gives NaN for 5 and 6, +inf for 7 and 8, -inf
        // for 9 and 10; odd blocks go into the sidechain and even ones into the main input, so
        // each value reaches both.
        const bool badBlock = block >= 5 && block < 5 + 2 * static_cast<int>(std::size(kBad));
        if (badBlock) {
            const float bad = kBad[(block - 5) / 2];
            InputFeed& feed = block % 2 == 0 ? spoilt.main : spoilt.sidechain;
            InputFeed& zeroed = block % 2 == 0 ? clean.main : clean.sidechain;
            // Every 7th left frame, 0 to 476, is 69 samples; on the right only frame 240 is bad.
            for (UInt32 k = 0; k < kFrames; k += 7) {
                feed.left[k] = bad;
                zeroed.left[k] = 0.0f;
            }
            feed.right[kFrames / 2] = bad;
            zeroed.right[kFrames / 2] = 0.0f;
        }
        // Block 39 fills the main input of both units with subnormal values; the sidechain keeps
        // its noise.
        if (block == kBlocks - 1) { // subnormal input
            for (InputFeed* feed : {&spoilt.main, &clean.main}) {
                std::fill(feed->left.begin(), feed->left.end(), 1e-40f);
                std::fill(feed->right.begin(), feed->right.end(), -1e-41f);
            }
        }
        expectNoErr(spoilt.render(kFrames), "AudioUnitRender with bad input");
        expectNoErr(clean.render(kFrames), "AudioUnitRender of the twin");
        expect(finite(spoilt.left, kFrames) && finite(spoilt.right, kFrames),
               format("output not finite in block %d after NaN or infinite input", block));
        // Comparison begins at block 12: block 11 is the first clean block and is not compared,
        // and 480 frames at 48000 Hz are the 10 ms allowed for recovery.
        const bool settled = block >= 5 + 2 * static_cast<int>(std::size(kBad)) + 1;
        expect(
            !settled || (std::equal(spoilt.left.begin(), spoilt.left.begin() + kFrames, clean.left.begin(),
                                    sameBits) &&
                         std::equal(spoilt.right.begin(), spoilt.right.begin() + kFrames, clean.right.begin(),
                                    sameBits)),
            format("block %d, after the bad input ended, differs from the twin's: the unit did not recover",
                   block));
        // Subnormals are counted in every block, bad ones included, over the first kFrames samples
        // of each channel.
        for (const std::vector<float>* channel : {&spoilt.left, &spoilt.right}) {
            subnormals +=
                static_cast<size_t>(std::count_if(channel->begin(), channel->begin() + kFrames, [](float s) {
                    return std::fpclassify(s) == FP_SUBNORMAL;
                }));
        }
    }
    expect(subnormals == 0, format("%zu subnormal output samples", subnormals));
    return "NaN, +inf and -inf in main and sidechain for 6 blocks: output finite, equal to a twin's given "
           "silence "
           "from 10 ms after; subnormal input gives no subnormal output";
}

std::string checkParameterFuzzing(Context& context) {
    constexpr UInt32 kFrames = 256;
    constexpr int kBlocks = 2000;
    const Unit unit(context.bundle.component);
    RenderSession session(unit, 48000.0, kFrames, true);
    // A second thread moves parameters as a host's interface would, while blocks render; stopped
    // and joined however the blocks end.
    std::jthread interface([&](const std::stop_token& stop) {
        // A fixed seed of its own, apart from context.random, which the rendering thread draws
        // from.
        std::mt19937 random(7);
        // With no parameters the thread ends at once.
        while (!stop.stop_requested() && !context.parameters.empty()) {
            const Parameter& parameter = context.parameters[random() % context.parameters.size()];
            // This thread sets only values inside each parameter's range; the odd values come from
            // the rendering loop.
            unit.setParameter(parameter.id, std::uniform_real_distribution<float>(
                                                parameter.info.minValue, parameter.info.maxValue)(random));
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // Kinds 0 to 3 each have a 1 in 20 chance, so about a fifth of the values are NaN, infinite or
    // out of range, and the rest are in range.
    std::uniform_int_distribution<int> kind(0, 19);
    int values = 0;
    for (int block = 0; block < kBlocks; ++block) {
        for (const Parameter& parameter : context.parameters) {
            const AudioUnitParameterInfo& info = parameter.info;
            float value = context.randomValue(parameter);
            switch (kind(context.random)) {
            case 0:
                value = std::nanf("");
                break;
            case 1:
                value = context.random() % 2 != 0 ? INFINITY : -INFINITY;
                break;
            case 2:
                value = info.maxValue + context.uniform(0.0f, 1000.0f);
                break;
            case 3:
                value = info.minValue - context.uniform(0.0f, 1000.0f);
                break;
            default:
                break;
            }
            // Half the values go through setParameter and half as an immediate event at offset 0;
            // neither result is checked.
            if (context.random() % 2 == 0) {
                unit.setParameter(parameter.id, value);
            } else {
                AudioUnitParameterEvent event{};
                event.scope = kAudioUnitScope_Global;
                event.parameter = parameter.id;
                event.eventType = kParameterEvent_Immediate;
                event.eventValues.immediate = {0, value};
                AudioUnitScheduleParameters(unit.get(), &event, 1);
            }
            ++values;
        }
        context.renderNoise(session, kFrames, 1, format("in fuzzed block %d", block));
    }
    // The thread is stopped and joined before the values are checked, so it no longer sets any; if
    // a block throws first, the jthread destructor does the same.
    interface.request_stop();
    interface.join();
    context.expectValuesInRange(unit, "after fuzzing");
    return format(
        "%d blocks, %d random values (NaN, infinities and out-of-range ones among them) while another "
        "thread moves parameters; output finite, values in range",
        kBlocks, values);
}

} // namespace validate
