// Opening: open and close on both roads, the default formats, the property sizes, the latency
// and the tail time.

#include "Validation.h"

#include <chrono>
#include <cmath>

namespace validate {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOpenCycles = 200;

// Converts a steady_clock duration to fractional milliseconds, so open times well under a
// millisecond keep their digits instead of being cut to whole units.
double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Opens, initialises, uninitialises and closes the unit kOpenCycles times; the open times of the
// first and the rest.
template <typename Source> std::string openCloseChurn(Context& context, Source source) {
    // cold holds only cycle 0's open time; warm sums cycles 1 to kOpenCycles - 1 and is averaged
    // over those kOpenCycles - 1 opens, so kOpenCycles must stay above 1.
    double cold = 0.0;
    double warm = 0.0;
    for (int cycle = 0; cycle < kOpenCycles; ++cycle) {
        // Only the construction of the Unit is timed; the clock is read again before
        // AudioUnitInitialize, so initialisation never counts towards the open figures.
        const Clock::time_point start = Clock::now();
        // The Unit lives only for one loop body, so each cycle constructs a new one and the
        // previous cycle's Unit has already been destroyed.
        const Unit unit(source);
        (cycle == 0 ? cold : warm) += milliseconds(Clock::now() - start);
        // Initialise and uninitialise within every cycle; the cycle index in the message shows
        // which of the 200 failed.
        expectNoErr(AudioUnitInitialize(unit.get()), "AudioUnitInitialize in cycle " + std::to_string(cycle));
        expectNoErr(AudioUnitUninitialize(unit.get()),
                    "AudioUnitUninitialize in cycle " + std::to_string(cycle));
        // The parameter count is compared on the first cycle alone, and only when the context
        // lists parameters, so a unit opened on this road must report as many as were collected in
        // the context.
        if (cycle == 0 && !context.parameters.empty()) {
            expect(readParameters(unit).size() == context.parameters.size(),
                   "another parameter count on this road");
        }
    }
    // Example: 4.2 ms cold and 398 ms summed warm give "cold open 4.200 ms, warm open 2.000 ms",
    // since 398 / 199 = 2.
    return format("%d cycles; cold open %.3f ms, warm open %.3f ms on average", kOpenCycles, cold,
                  warm / (kOpenCycles - 1));
}

} // namespace

std::string checkFactoryRoad(Context& context) {
    return openCloseChurn(context, context.bundle.component);
}

// A bundle without a legacy entry makes this check skipped rather than failed; only then is the
// factory road the sole one tested.
std::string checkLegacyRoad(Context& context) {
    if (context.bundle.legacyEntry == nullptr) {
        throw CheckSkipped("the bundle exports no legacy entry beside its factory");
    }
    return openCloseChurn(context, context.bundle.legacyEntry);
}

std::string checkDefaultFormats(Context& context) {
    const Unit unit(context.bundle.component);
    double rate = 0.0;
    // Both scopes must have at least one bus, and every bus in each is checked.
    for (const AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        const UInt32 buses = busCount(unit, scope);
        expect(buses >= 1, "no bus in the " +
                               std::string(scope == kAudioUnitScope_Input ? "input" : "output") + " scope");
        for (UInt32 bus = 0; bus < buses; ++bus) {
            const std::string where =
                (scope == kAudioUnitScope_Input ? "input bus " : "output bus ") + std::to_string(bus);
            AudioStreamBasicDescription f{};
            expectNoErr(unit.get(kAudioUnitProperty_StreamFormat, f, scope, bus), "StreamFormat of " + where);
            // The canonical format is built from the bus's own rate and channel count, so only its
            // format ID and flags are compared; the packing figures are checked as literals.
            const AudioStreamBasicDescription canonical =
                canonicalStreamFormat(f.mSampleRate, f.mChannelsPerFrame);
            // 4 bytes per frame with 32 bits per channel means one channel per buffer, which is
            // what non-interleaved requires.
            expect(f.mFormatID == canonical.mFormatID && f.mFormatFlags == canonical.mFormatFlags &&
                       f.mBytesPerPacket == 4 && f.mFramesPerPacket == 1 && f.mBytesPerFrame == 4 &&
                       f.mBitsPerChannel == 32 && f.mChannelsPerFrame >= 1,
                   where + " is not 32-bit float, packed, non-interleaved");
            expect(f.mSampleRate > 0.0, where + " has no sample rate");
            // The rate is overwritten on every bus, so the figure reported is the one from the
            // last output bus.
            rate = f.mSampleRate;
        }
    }
    return format("32-bit float, non-interleaved, packed on every bus; %g Hz before the host sets a rate",
                  rate);
}

std::string checkPropertySizes(Context& context) {
    const Unit unit(context.bundle.component);
    struct Expected {
        AudioUnitPropertyID id;
        const char* name;
        AudioUnitScope scope;
        AudioUnitElement element;
        UInt32 size; // 0: a whole number of `unitSize`
        UInt32 unitSize;
    };
    // ParameterList must hold one AudioUnitParameterID per listed parameter: 6 parameters give 6 ×
    // 4 = 24 bytes.
    const auto parameterCount = static_cast<UInt32>(context.parameters.size());
    // ParameterInfo is asked for on the element of the first listed parameter's ID, and on element
    // 0 when the list is empty.
    const AudioUnitElement firstParameter = context.parameters.empty() ? 0 : context.parameters.front().id;
    // Each row fixes the scope and element the size is asked on; only SupportedNumChannels has
    // size 0, so it is checked as a whole number of AUChannelInfo entries.
    const Expected table[] = {
        {kAudioUnitProperty_ClassInfo, "ClassInfo", kAudioUnitScope_Global, 0, sizeof(CFPropertyListRef), 0},
        {kAudioUnitProperty_MakeConnection, "MakeConnection", kAudioUnitScope_Input, 0,
         sizeof(AudioUnitConnection), 0},
        {kAudioUnitProperty_SampleRate, "SampleRate", kAudioUnitScope_Output, 0, sizeof(Float64), 0},
        {kAudioUnitProperty_ParameterList, "ParameterList", kAudioUnitScope_Global, 0,
         parameterCount * UInt32{sizeof(AudioUnitParameterID)}, 0},
        {kAudioUnitProperty_ParameterInfo, "ParameterInfo", kAudioUnitScope_Global, firstParameter,
         sizeof(AudioUnitParameterInfo), 0},
        {kAudioUnitProperty_StreamFormat, "StreamFormat", kAudioUnitScope_Input, 0,
         sizeof(AudioStreamBasicDescription), 0},
        {kAudioUnitProperty_ElementCount, "ElementCount", kAudioUnitScope_Input, 0, sizeof(UInt32), 0},
        {kAudioUnitProperty_Latency, "Latency", kAudioUnitScope_Global, 0, sizeof(Float64), 0},
        {kAudioUnitProperty_SupportedNumChannels, "SupportedNumChannels", kAudioUnitScope_Global, 0, 0,
         sizeof(AUChannelInfo)},
        {kAudioUnitProperty_MaximumFramesPerSlice, "MaximumFramesPerSlice", kAudioUnitScope_Global, 0,
         sizeof(UInt32), 0},
        {kAudioUnitProperty_TailTime, "TailTime", kAudioUnitScope_Global, 0, sizeof(Float64), 0},
        {kAudioUnitProperty_BypassEffect, "BypassEffect", kAudioUnitScope_Global, 0, sizeof(UInt32), 0},
        {kAudioUnitProperty_SetRenderCallback, "SetRenderCallback", kAudioUnitScope_Input, 0,
         sizeof(AURenderCallbackStruct), 0},
    };
    for (const Expected& e : table) {
        UInt32 size = 0;
        // Only the size is fetched; the writable output is passed as null.
        expectNoErr(AudioUnitGetPropertyInfo(unit.get(), e.id, e.scope, e.element, &size, nullptr),
                    std::string("GetPropertyInfo of ") + e.name);
        if (e.size != 0) {
            expect(size == e.size, std::string(e.name) + " is " + std::to_string(size) + " bytes, not " +
                                       std::to_string(e.size));
        } else {
            // Example: two AUChannelInfo entries of 4 bytes make 8, which passes; 6 would fail
            // because it is not a whole number of entries.
            expect(size > 0 && size % e.unitSize == 0,
                   std::string(e.name) + " is " + std::to_string(size) + " bytes");
        }
    }
    // A property no unit has: an error, and the outputs left alone.
    constexpr AudioUnitPropertyID kUnknown = 64999;
    // Sentinels: if either still reads back afterwards, the refused call did not write its
    // outputs.
    UInt32 size = 0xDEADBEEF;
    Boolean writable = 7;
    expect(AudioUnitGetPropertyInfo(unit.get(), kUnknown, kAudioUnitScope_Global, 0, &size, &writable) !=
               noErr,
           "GetPropertyInfo of an unknown property succeeds");
    expect(size == 0xDEADBEEF && writable == 7, "GetPropertyInfo of an unknown property writes its outputs");
    UInt32 value = 0xDEADBEEF;
    // The size passed in is the real size of the buffer, so any write the unit makes would stay
    // within value.
    size = sizeof value;
    expect(AudioUnitGetProperty(unit.get(), kUnknown, kAudioUnitScope_Global, 0, &value, &size) != noErr &&
               value == 0xDEADBEEF,
           "GetProperty of an unknown property succeeds or writes");
    expect(unit.set(kUnknown, value) != noErr, "SetProperty of an unknown property succeeds");
    // The count is the number of table rows, 13 as written.
    return format("%zu properties sized as their types; an unknown one refused", std::size(table));
}

// The latency and the tail time are times, and the tail time is the same before the host sets a rate, after
// SampleRate and after a stream format alone brings another rate: a host that reads it at any of these
// moments keeps the tail.
std::string checkTailTime(Context& context) {
    const Unit unit(context.bundle.component);
    // The tail time is read once before any rate is set, so it can be compared with later
    // readings.
    Float64 freshTail = -1.0;
    expectNoErr(unit.get(kAudioUnitProperty_TailTime, freshTail), "TailTime");
    // The rate is set through SampleRate on the output scope only.
    expectNoErr(unit.set(kAudioUnitProperty_SampleRate, Float64{44100.0}, kAudioUnitScope_Output),
                "SampleRate 44100");
    Float64 latency = -1.0;
    Float64 tail = -1.0;
    expectNoErr(unit.get(kAudioUnitProperty_Latency, latency), "Latency");
    expectNoErr(unit.get(kAudioUnitProperty_TailTime, tail), "TailTime");
    // Both values must be finite and not negative; the initial -1.0 fails this if a get leaves the
    // value unwritten.
    expect(std::isfinite(latency) && latency >= 0.0 && std::isfinite(tail) && tail >= 0.0,
           "latency or tail time is not a time");
    // The output's current format is copied and only its rate is changed, so the stream format
    // carries the new rate and nothing else changes.
    AudioStreamBasicDescription format96{};
    expectNoErr(unit.get(kAudioUnitProperty_StreamFormat, format96, kAudioUnitScope_Output), "StreamFormat");
    format96.mSampleRate = 96000.0;
    // Input and output get the same 96000 Hz format so the two scopes agree on the rate.
    for (const AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        expectNoErr(unit.set(kAudioUnitProperty_StreamFormat, format96, scope), "StreamFormat 96000");
    }
    Float64 tail96 = -1.0;
    expectNoErr(unit.get(kAudioUnitProperty_TailTime, tail96), "TailTime");
    // The three readings are compared with ==, with no tolerance.
    expect(freshTail == tail && tail96 == tail,
           format("the tail time depends on how the rate was set: %g s fresh, %g s at 44100 Hz, %g s at "
                  "96000 Hz by stream format",
                  freshTail, tail, tail96));
    return format("latency %g s, tail %g s fresh, at 44100 Hz and at 96000 Hz by stream format", latency,
                  tail);
}

} // namespace validate
