// auhost validate: a validation suite in the manner of the trusted Audio Unit validators. Each
// check drives fresh instances through the Audio Unit API only and prints one line.

#include "Commands.h"
#include "EditorView.h"
#include "Preset.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <thread>

namespace {

const char* const kHelp = R"(usage: auhost validate [BUNDLE]

Validates the component the way Audio Unit validation tools do: open and close timing on the
factory and legacy roads, default formats and values, property sizes, parameter information and
value texts, every channel configuration and illegal ones, rendering at 44100 to 192000 Hz in
blocks of 1 to 4096 frames (odd sizes too), refusal of too many frames, reset, bypass and new
rates while running (compared with a new instance), NaN, infinite and subnormal input, parameter
fuzzing while rendering, state round trips and restores of garbage, many
instances at once, rendering in place and by connection, and the Cocoa view (found through the
bundle, drawn, opened again, opened while rendering). One line per check, then a count.
BUNDLE defaults to the build's bundle.

Exit status: 0 every check passed, 1 a check failed, 2 bad input (an unreadable bundle).
)";

using Clock = std::chrono::steady_clock;

constexpr double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
constexpr UInt32 kBlockSizes[] = {1, 2, 7, 64, 137, 512, 1023, 4096};
constexpr int kOpenCycles = 200;

// Why a check failed.
struct CheckFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Why a check did not run.
struct CheckSkipped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void expect(bool condition, const std::string& message) {
    if (!condition) {
        throw CheckFailure(message);
    }
}

void expectNoErr(OSStatus result, const std::string& call) {
    expect(result == noErr, call + " returns " + std::to_string(result));
}

std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

bool finite(const std::vector<float>& samples, size_t frames) {
    return std::all_of(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(frames),
                       [](float s) { return std::isfinite(s); });
}

bool sameBits(float a, float b) {
    return std::bit_cast<UInt32>(a) == std::bit_cast<UInt32>(b);
}

struct Context {
    const LoadedBundle& bundle;
    std::vector<Parameter> parameters;
    std::mt19937 random{20240501};

    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); }

    // A random value in range; whole for a parameter with value strings (a switch or a menu).
    float randomValue(const Parameter& parameter) {
        const float value = uniform(parameter.info.minValue, parameter.info.maxValue);
        return parameter.valueStrings.empty() ? value : std::round(value);
    }
    void randomise(const Unit& unit) {
        for (const Parameter& parameter : parameters) {
            unit.setParameter(parameter.id, randomValue(parameter));
        }
    }
    void fillNoise(InputFeed& feed, UInt32 frames, float amplitude = 0.5f) {
        for (UInt32 k = 0; k < frames; ++k) {
            feed.left[k] = uniform(-amplitude, amplitude);
            feed.right[k] = uniform(-amplitude, amplitude);
        }
    }
    // Renders blocks of fresh noise (into the sidechain too); fails on an error or a sample that
    // is not finite.
    void renderNoise(RenderSession& session, UInt32 frames, int blocks, const std::string& where) {
        for (int b = 0; b < blocks; ++b) {
            fillNoise(session.main, frames);
            fillNoise(session.sidechain, frames);
            expectNoErr(session.render(frames),
                        "AudioUnitRender of " + std::to_string(frames) + " frames " + where);
            expect(finite(session.left, frames) && finite(session.right, frames),
                   "output not finite after " + std::to_string(frames) + "-frame blocks " + where);
        }
    }
    std::vector<AudioUnitParameterValue> values(const Unit& unit) const {
        std::vector<AudioUnitParameterValue> result;
        for (const Parameter& parameter : parameters) {
            result.push_back(unit.parameter(parameter.id));
        }
        return result;
    }
    // Every value finite and within its range.
    void expectValuesInRange(const Unit& unit, const std::string& when) const {
        for (const Parameter& parameter : parameters) {
            const AudioUnitParameterValue value = unit.parameter(parameter.id);
            expect(std::isfinite(value) && value >= parameter.info.minValue &&
                       value <= parameter.info.maxValue,
                   parameter.name + " is " + std::to_string(value) + " " + when);
        }
    }
};

bool sameValues(const std::vector<AudioUnitParameterValue>& a,
                const std::vector<AudioUnitParameterValue>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameBits);
}

// ---- opening

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Opens, initialises, uninitialises and closes the unit kOpenCycles times; the open times of the
// first and the rest.
template <typename Source> std::string openCloseChurn(Context& context, Source source) {
    double cold = 0.0;
    double warm = 0.0;
    for (int cycle = 0; cycle < kOpenCycles; ++cycle) {
        const Clock::time_point start = Clock::now();
        const Unit unit(source);
        (cycle == 0 ? cold : warm) += milliseconds(Clock::now() - start);
        expectNoErr(AudioUnitInitialize(unit.get()), "AudioUnitInitialize in cycle " + std::to_string(cycle));
        expectNoErr(AudioUnitUninitialize(unit.get()),
                    "AudioUnitUninitialize in cycle " + std::to_string(cycle));
        if (cycle == 0 && !context.parameters.empty()) {
            expect(readParameters(unit).size() == context.parameters.size(),
                   "another parameter count on this road");
        }
    }
    return format("%d cycles; cold open %.3f ms, warm open %.3f ms on average", kOpenCycles, cold,
                  warm / (kOpenCycles - 1));
}

std::string checkFactoryRoad(Context& context) {
    return openCloseChurn(context, context.bundle.component);
}

std::string checkLegacyRoad(Context& context) {
    if (context.bundle.legacyEntry == nullptr) {
        throw CheckSkipped("the bundle exports no legacy entry beside its factory");
    }
    return openCloseChurn(context, context.bundle.legacyEntry);
}

// ---- formats and properties

UInt32 busCount(const Unit& unit, AudioUnitScope scope) {
    UInt32 count = 0;
    expectNoErr(unit.get(kAudioUnitProperty_ElementCount, count, scope), "ElementCount");
    return count;
}

std::string checkDefaultFormats(Context& context) {
    const Unit unit(context.bundle.component);
    double rate = 0.0;
    for (const AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        const UInt32 buses = busCount(unit, scope);
        expect(buses >= 1, "no bus in the " +
                               std::string(scope == kAudioUnitScope_Input ? "input" : "output") + " scope");
        for (UInt32 bus = 0; bus < buses; ++bus) {
            const std::string where =
                (scope == kAudioUnitScope_Input ? "input bus " : "output bus ") + std::to_string(bus);
            AudioStreamBasicDescription f{};
            expectNoErr(unit.get(kAudioUnitProperty_StreamFormat, f, scope, bus), "StreamFormat of " + where);
            const AudioStreamBasicDescription canonical =
                canonicalStreamFormat(f.mSampleRate, f.mChannelsPerFrame);
            expect(f.mFormatID == canonical.mFormatID && f.mFormatFlags == canonical.mFormatFlags &&
                       f.mBytesPerPacket == 4 && f.mFramesPerPacket == 1 && f.mBytesPerFrame == 4 &&
                       f.mBitsPerChannel == 32 && f.mChannelsPerFrame >= 1,
                   where + " is not 32-bit float, packed, non-interleaved");
            expect(f.mSampleRate > 0.0, where + " has no sample rate");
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
    const auto parameterCount = static_cast<UInt32>(context.parameters.size());
    const AudioUnitElement firstParameter = context.parameters.empty() ? 0 : context.parameters.front().id;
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
        expectNoErr(AudioUnitGetPropertyInfo(unit.get(), e.id, e.scope, e.element, &size, nullptr),
                    std::string("GetPropertyInfo of ") + e.name);
        if (e.size != 0) {
            expect(size == e.size, std::string(e.name) + " is " + std::to_string(size) + " bytes, not " +
                                       std::to_string(e.size));
        } else {
            expect(size > 0 && size % e.unitSize == 0,
                   std::string(e.name) + " is " + std::to_string(size) + " bytes");
        }
    }
    // A property no unit has: an error, and the outputs left alone.
    constexpr AudioUnitPropertyID kUnknown = 64999;
    UInt32 size = 0xDEADBEEF;
    Boolean writable = 7;
    expect(AudioUnitGetPropertyInfo(unit.get(), kUnknown, kAudioUnitScope_Global, 0, &size, &writable) !=
               noErr,
           "GetPropertyInfo of an unknown property succeeds");
    expect(size == 0xDEADBEEF && writable == 7, "GetPropertyInfo of an unknown property writes its outputs");
    UInt32 value = 0xDEADBEEF;
    size = sizeof value;
    expect(AudioUnitGetProperty(unit.get(), kUnknown, kAudioUnitScope_Global, 0, &value, &size) != noErr &&
               value == 0xDEADBEEF,
           "GetProperty of an unknown property succeeds or writes");
    expect(unit.set(kUnknown, value) != noErr, "SetProperty of an unknown property succeeds");

    // The tail time is the same before the host sets a rate, after SampleRate and after a stream
    // format alone brings another rate: a host that reads it at any of these moments keeps the tail.
    Float64 freshTail = -1.0;
    expectNoErr(unit.get(kAudioUnitProperty_TailTime, freshTail), "TailTime");
    expectNoErr(unit.set(kAudioUnitProperty_SampleRate, Float64{44100.0}, kAudioUnitScope_Output),
                "SampleRate 44100");
    Float64 latency = -1.0;
    Float64 tail = -1.0;
    expectNoErr(unit.get(kAudioUnitProperty_Latency, latency), "Latency");
    expectNoErr(unit.get(kAudioUnitProperty_TailTime, tail), "TailTime");
    expect(std::isfinite(latency) && latency >= 0.0 && std::isfinite(tail) && tail >= 0.0,
           "latency or tail time is not a time");
    AudioStreamBasicDescription format96{};
    expectNoErr(unit.get(kAudioUnitProperty_StreamFormat, format96, kAudioUnitScope_Output), "StreamFormat");
    format96.mSampleRate = 96000.0;
    for (const AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        expectNoErr(unit.set(kAudioUnitProperty_StreamFormat, format96, scope), "StreamFormat 96000");
    }
    Float64 tail96 = -1.0;
    expectNoErr(unit.get(kAudioUnitProperty_TailTime, tail96), "TailTime");
    expect(freshTail == tail && tail96 == tail,
           format("the tail time depends on how the rate was set: %g s fresh, %g s at 44100 Hz, %g s at "
                  "96000 Hz by stream format",
                  freshTail, tail, tail96));
    return format(
        "%zu properties sized as their types; an unknown one refused; latency %g s, tail %g s fresh, at "
        "44100 Hz and at 96000 Hz by stream format",
        std::size(table), latency, tail);
}

// ---- parameters

std::string checkDefaultValues(Context& context) {
    const Unit unit(context.bundle.component);
    for (const Parameter& parameter : context.parameters) {
        const AudioUnitParameterValue value = unit.parameter(parameter.id);
        expect(sameBits(value, parameter.info.defaultValue), parameter.name + " is " + std::to_string(value) +
                                                                 ", its default " +
                                                                 std::to_string(parameter.info.defaultValue));
    }
    return format("%zu parameters at their defaults", context.parameters.size());
}

std::string checkParameterInfo(Context& context) {
    const Unit unit(context.bundle.component);
    expect(!context.parameters.empty(), "no parameters");
    std::set<AudioUnitParameterID> ids;
    std::set<std::string> clumps;
    for (const Parameter& parameter : context.parameters) {
        const AudioUnitParameterInfo& info = parameter.info;
        const std::string who = "parameter " + std::to_string(parameter.id);
        expect(ids.insert(parameter.id).second, who + " is listed twice");
        expect(!parameter.name.empty(), who + " has no name");
        constexpr AudioUnitParameterOptions kReadWrite =
            kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
        expect((info.flags & kReadWrite) == kReadWrite, parameter.name + " is not readable and writable");
        expect(info.minValue <= info.defaultValue && info.defaultValue <= info.maxValue,
               parameter.name + "'s default is outside its range");
        expect(info.unit <= kAudioUnitParameterUnit_MIDI2Controller, parameter.name + " has an unknown unit");
        expect(info.unit != kAudioUnitParameterUnit_CustomUnit || !parameter.unitName.empty(),
               parameter.name + " has a custom unit without a name");
        if ((info.flags & kAudioUnitParameterFlag_ValuesHaveStrings) != 0) {
            expect(parameter.valueStrings.size() == static_cast<size_t>(info.maxValue - info.minValue + 1),
                   parameter.name + " has " + std::to_string(parameter.valueStrings.size()) +
                       " value strings");
        }
        if ((info.flags & kAudioUnitParameterFlag_HasClump) != 0) {
            expect(!parameter.clumpName.empty(),
                   parameter.name + "'s clump " + std::to_string(info.clumpID) + " has no name");
            clumps.insert(parameter.clumpName);
        }
        expect(valueText(unit, parameter.id, info.defaultValue).has_value(),
               parameter.name + " gives no text for its default");
    }
    AudioUnitParameterInfo info{};
    expect(unit.get(kAudioUnitProperty_ParameterInfo, info, kAudioUnitScope_Global, 0xFFFFFF) != noErr,
           "information on a parameter that does not exist");
    return format("%zu parameters, readable and writable, defaults in range, %zu clumps named", ids.size(),
                  clumps.size());
}

std::string checkValueTexts(Context& context) {
    const Unit unit(context.bundle.component);
    int points = 0;
    for (const Parameter& parameter : context.parameters) {
        const AudioUnitParameterInfo& info = parameter.info;
        for (int i = 0; i <= 10; ++i) {
            // A value the parameter can hold: whole for a switch or a menu.
            const float point =
                info.minValue + (info.maxValue - info.minValue) * static_cast<float>(i) / 10.0f;
            const float value = parameter.valueStrings.empty() ? point : std::round(point);
            const std::optional<std::string> text = valueText(unit, parameter.id, value);
            expect(text && !text->empty(), parameter.name + " gives no text for " + std::to_string(value));
            const std::optional<AudioUnitParameterValue> back = valueFromText(unit, parameter.id, *text);
            expect(back && std::isfinite(*back) && *back >= info.minValue && *back <= info.maxValue,
                   parameter.name + "'s text \"" + *text + "\" reads back out of range");
            expect(valueText(unit, parameter.id, *back) == text,
                   parameter.name + "'s text \"" + *text + "\" reads back as " + std::to_string(*back) +
                       ", which shows otherwise");
            ++points;
            // Blanks after a number change nothing, however many there are (a value string such
            // as "On" is matched whole).
            const bool valueString = std::find(parameter.valueStrings.begin(), parameter.valueStrings.end(),
                                               *text) != parameter.valueStrings.end();
            const std::optional<AudioUnitParameterValue> padded =
                valueFromText(unit, parameter.id, *text + std::string(200, ' '));
            expect(valueString || (padded && sameBits(*padded, *back)),
                   parameter.name + "'s text \"" + *text + "\" reads otherwise with blanks after it");
        }
        // Nonsense either way: answered or refused, never a value out of range.
        for (const float odd : {std::nanf(""), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 1e30f, -1e30f}) {
            valueText(unit, parameter.id, odd);
        }
        for (const char* odd :
             {"", "nan", "inf", "-inf", "1e999", "-1e30", "garbage", "\xC3\xA9", "  12  "}) {
            if (const std::optional<AudioUnitParameterValue> read = valueFromText(unit, parameter.id, odd)) {
                expect(std::isfinite(*read) && *read >= info.minValue && *read <= info.maxValue,
                       parameter.name + " reads \"" + odd + "\" as " + std::to_string(*read));
            }
        }
        valueFromText(unit, parameter.id, std::string(4000, '9'));
    }
    return format("%d texts read back in range, each to a value that shows the same text", points);
}

std::string checkSetAndGet(Context& context) {
    const Unit unit(context.bundle.component);
    for (const Parameter& parameter : context.parameters) {
        const AudioUnitParameterInfo& info = parameter.info;
        for (const float value : {info.minValue, info.defaultValue, info.maxValue}) {
            expectNoErr(unit.setParameter(parameter.id, value), "SetParameter of " + parameter.name);
            expect(sameBits(unit.parameter(parameter.id), value),
                   parameter.name + " did not retain " + std::to_string(value));
        }
        // Beyond the range: refused, or clamped to it.
        const std::pair<float, float> outside[] = {{info.minValue - 1.0f, info.minValue},
                                                   {info.maxValue + 1.0f, info.maxValue}};
        for (const auto& [value, clamped] : outside) {
            if (unit.setParameter(parameter.id, value) == noErr) {
                expect(sameBits(unit.parameter(parameter.id), clamped),
                       parameter.name + " set to " + std::to_string(value) + " reads " +
                           std::to_string(unit.parameter(parameter.id)));
            }
        }
        const float before = unit.parameter(parameter.id);
        for (const float odd : {std::nanf(""), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()}) {
            expect(unit.setParameter(parameter.id, odd) != noErr,
                   "SetParameter of " + parameter.name + " to " + std::to_string(odd) + " is not refused");
            expect(sameBits(unit.parameter(parameter.id), before),
                   parameter.name + " took " + std::to_string(odd));
        }
    }
    expect(unit.setParameter(0xFFFFFF, 1.0f) != noErr, "SetParameter of a parameter that does not exist");
    expect(AudioUnitSetParameter(unit.get(), context.parameters.front().id, kAudioUnitScope_Output, 0, 1.0f,
                                 0) != noErr,
           "SetParameter in the output scope");
    return "minimum, default and maximum retained exactly; out of range clamped; NaN and infinities refused";
}

std::string checkValuesAcrossReset(Context& context) {
    const Unit unit(context.bundle.component);
    const RenderSession session(unit, 44100.0, 512, false);
    context.randomise(unit);
    const std::vector<AudioUnitParameterValue> set = context.values(unit);
    expectNoErr(AudioUnitReset(unit.get(), kAudioUnitScope_Global, 0), "AudioUnitReset");
    expect(sameValues(context.values(unit), set), "values changed by a reset");
    expectNoErr(AudioUnitUninitialize(unit.get()), "AudioUnitUninitialize");
    expectNoErr(AudioUnitInitialize(unit.get()), "AudioUnitInitialize");
    expect(sameValues(context.values(unit), set), "values changed by initialising again");
    return "every value kept through a reset and a new initialisation";
}

// ---- channel configurations

struct ChannelPair {
    SInt16 in;
    SInt16 out;
    bool operator<(const ChannelPair& other) const {
        return in != other.in ? in < other.in : out < other.out;
    }
};

std::set<ChannelPair> supportedPairs(const Unit& unit) {
    UInt32 size = 0;
    expectNoErr(AudioUnitGetPropertyInfo(unit.get(), kAudioUnitProperty_SupportedNumChannels,
                                         kAudioUnitScope_Global, 0, &size, nullptr),
                "GetPropertyInfo of SupportedNumChannels");
    std::vector<AUChannelInfo> list(size / sizeof(AUChannelInfo));
    expectNoErr(AudioUnitGetProperty(unit.get(), kAudioUnitProperty_SupportedNumChannels,
                                     kAudioUnitScope_Global, 0, list.data(), &size),
                "SupportedNumChannels");
    std::set<ChannelPair> pairs;
    for (const AUChannelInfo& info : list) {
        pairs.insert({info.inChannels, info.outChannels});
    }
    return pairs;
}

// Sets the channel counts of the main input and the output at 44100 Hz; false when refused.
bool setChannels(const Unit& unit, ChannelPair pair) {
    return unit.set(kAudioUnitProperty_StreamFormat,
                    canonicalStreamFormat(44100.0, static_cast<UInt32>(pair.in)), kAudioUnitScope_Input,
                    0) == noErr &&
           unit.set(kAudioUnitProperty_StreamFormat,
                    canonicalStreamFormat(44100.0, static_cast<UInt32>(pair.out)), kAudioUnitScope_Output,
                    0) == noErr;
}

std::string checkChannelConfigurations(Context& context) {
    std::string tested;
    const std::set<ChannelPair> pairs = supportedPairs(Unit(context.bundle.component));
    expect(!pairs.empty(), "no channel configuration listed");
    for (const ChannelPair pair : pairs) {
        const std::string name = std::to_string(pair.in) + "-" + std::to_string(pair.out);
        if (pair.in == 2 && pair.out == 2) {
            const bool sidechainBus = busCount(Unit(context.bundle.component), kAudioUnitScope_Input) > 1;
            for (const bool sidechain : {false, true}) {
                if (sidechain && !sidechainBus) {
                    continue;
                }
                const Unit unit(context.bundle.component);
                RenderSession session(unit, 44100.0, 512, sidechain);
                context.renderNoise(session, 512, 4, "in " + name + (sidechain ? " with the sidechain" : ""));
            }
            tested +=
                (tested.empty() ? "" : ", ") + name + (sidechainBus ? " with and without the sidechain" : "");
        } else if (pair.in > 0 && pair.out > 0) {
            const Unit unit(context.bundle.component);
            expect(setChannels(unit, pair), "the stream formats of " + name + " are refused");
            expectNoErr(AudioUnitInitialize(unit.get()), "AudioUnitInitialize in " + name);
            tested += (tested.empty() ? "" : ", ") + name;
        }
    }
    return "initialised and rendered: " + tested;
}

std::string checkIllegalChannels(Context& context) {
    // The pairs validators try on an effect.
    constexpr ChannelPair kTried[] = {{1, 1}, {1, 2}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8},
                                      {2, 1}, {2, 2}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8},
                                      {4, 4}, {4, 5}, {5, 5}, {6, 6}, {7, 7}, {8, 8}};
    const std::set<ChannelPair> supported = supportedPairs(Unit(context.bundle.component));
    const ChannelPair good = *supported.begin();
    int atFormat = 0;
    int atInitialize = 0;
    for (const ChannelPair pair : kTried) {
        if (supported.contains(pair)) {
            continue;
        }
        const std::string name = std::to_string(pair.in) + "-" + std::to_string(pair.out);
        const Unit unit(context.bundle.component);
        if (!setChannels(unit, pair)) {
            ++atFormat;
        } else {
            expect(AudioUnitInitialize(unit.get()) != noErr, "the unit initialises in " + name);
            ++atInitialize;
        }
        expect(setChannels(unit, good), "the formats of a supported configuration are refused after " + name);
        expectNoErr(AudioUnitInitialize(unit.get()), "AudioUnitInitialize after refusing " + name);
    }
    return format(
        "%d refused (%d at the stream format, %d at initialisation); a supported one initialises after each",
        atFormat + atInitialize, atFormat, atInitialize);
}

// ---- rendering

std::string renderSweep(Context& context, double rate) {
    const Unit unit(context.bundle.component);
    bool sidechain = false;
    for (const UInt32 frames : kBlockSizes) {
        context.randomise(unit);
        RenderSession session(unit, rate, frames, sidechain);
        for (int block = 0; block < 10; ++block) {
            context.fillNoise(session.main, frames);
            context.fillNoise(session.sidechain, frames);
            session.left.resize(frames);
            session.right.resize(frames);
            StereoBufferList output(session.left.data(), session.right.data(), frames);
            const std::string where = format("of %u frames at %g Hz", frames, rate);
            expectNoErr(session.render(frames, output.get()), "AudioUnitRender " + where);
            expect(output.mBuffers[0].mDataByteSize == frames * 4 &&
                       output.mBuffers[1].mDataByteSize == frames * 4,
                   "output buffer sizes do not match the frames " + where);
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

// The same noise rendered by a fresh unit in one block and in slices.
std::string checkSlicing(Context& context) {
    constexpr UInt32 kFrames = 4096;
    constexpr UInt32 kSlice = 64;
    std::vector<float> left(kFrames);
    std::vector<float> right(kFrames);
    for (UInt32 k = 0; k < kFrames; ++k) {
        left[k] = context.uniform(-0.5f, 0.5f);
        right[k] = context.uniform(-0.5f, 0.5f);
    }
    std::vector<float> outputs[2][2];
    for (const UInt32 slice : {kFrames, kSlice}) {
        const Unit unit(context.bundle.component);
        RenderSession session(unit, 44100.0, kFrames, false);
        std::vector<float>(&out)[2] = outputs[slice == kSlice ? 1 : 0];
        for (UInt32 offset = 0; offset < kFrames; offset += slice) {
            std::copy_n(left.begin() + offset, slice, session.main.left.begin());
            std::copy_n(right.begin() + offset, slice, session.main.right.begin());
            session.left.resize(slice);
            session.right.resize(slice);
            StereoBufferList list(session.left.data(), session.right.data(), slice);
            expectNoErr(session.render(slice, list.get()),
                        "AudioUnitRender of a " + std::to_string(slice) + "-frame slice");
            expect(list.mBuffers[0].mDataByteSize == slice * 4,
                   "slice buffer size does not match the frames");
            out[0].insert(out[0].end(), session.left.begin(), session.left.begin() + slice);
            out[1].insert(out[1].end(), session.right.begin(), session.right.begin() + slice);
        }
    }
    double largest = 0.0;
    for (int c = 0; c < 2; ++c) {
        for (UInt32 k = 0; k < kFrames; ++k) {
            largest = std::max(largest, static_cast<double>(std::fabs(outputs[0][c][k] - outputs[1][c][k])));
        }
    }
    return format("%u frames at once and in %u-frame slices; largest difference %g", kFrames, kSlice,
                  largest);
}

std::string checkMaximumFrames(Context& context) {
    constexpr UInt32 kMax = 512;
    constexpr float kSentinel = 12345.0f;
    const Unit unit(context.bundle.component);
    RenderSession session(unit, 44100.0, kMax, false);
    context.fillNoise(session.main, kMax);
    OSStatus refusal = noErr;
    for (const UInt32 frames : {8192u, kMax + 1}) {
        std::vector<float> left(frames, kSentinel);
        std::vector<float> right(frames, kSentinel);
        StereoBufferList list(left.data(), right.data(), frames);
        refusal = session.render(frames, list.get());
        expect(refusal != noErr,
               format("a render of %u frames against a maximum of %u succeeds", frames, kMax));
        const auto untouched = [](const std::vector<float>& v) {
            return std::all_of(v.begin(), v.end(), [](float s) { return s == kSentinel; });
        };
        expect(untouched(left) && untouched(right),
               format("a refused render of %u frames wrote output", frames));
    }
    context.renderNoise(session, kMax, 2, "after a refusal");
    return format(
        "8192 and %u frames refused (error %d) against a maximum of %u, output untouched; %u rendered after",
        kMax + 1, static_cast<int>(refusal), kMax, kMax);
}

// Renders `blocks` blocks of noise seeded by `seed` (main and sidechain), the same for every unit
// given the same seed, and returns what came out, both channels one after the other.
std::vector<float> renderPassage(RenderSession& session, UInt32 frames, int blocks, unsigned seed,
                                 const std::string& where) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        for (InputFeed* feed : {&session.main, &session.sidechain}) {
            for (UInt32 k = 0; k < frames; ++k) {
                feed->left[k] = uniform(random);
                feed->right[k] = uniform(random);
            }
        }
        expectNoErr(session.render(frames), "AudioUnitRender " + where);
        out.insert(out.end(), session.left.begin(), session.left.begin() + frames);
        out.insert(out.end(), session.right.begin(), session.right.begin() + frames);
    }
    return out;
}

// What a new instance at the rate, with the same settings, renders of the passage once its start-up
// ramps have arrived: it first runs on silence for as long as the longest of them can take (the
// makeup's, from silence to +50 dB, 3.16 s), as a host runs a plug-in before the first sample.
std::vector<float> freshPassage(Context& context, const std::vector<AudioUnitParameterValue>& values,
                                double rate, UInt32 frames, int blocks, unsigned seed) {
    constexpr double kLongestStartUpSeconds = 3.2;
    const Unit unit(context.bundle.component);
    for (size_t i = 0; i < context.parameters.size(); ++i) {
        unit.setParameter(context.parameters[i].id, values[i]);
    }
    RenderSession session(unit, rate, frames, true);
    for (InputFeed* feed : {&session.main, &session.sidechain}) {
        std::fill(feed->left.begin(), feed->left.end(), 0.0f);
        std::fill(feed->right.begin(), feed->right.end(), 0.0f);
    }
    const auto startUpBlocks = static_cast<int>(std::ceil(kLongestStartUpSeconds * rate / frames));
    for (int block = 0; block < startUpBlocks; ++block) {
        expectNoErr(session.render(frames), format("AudioUnitRender of silence on a fresh instance at %g Hz", rate));
    }
    return renderPassage(session, frames, blocks, seed, format("on a fresh instance at %g Hz", rate));
}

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
            for (InputFeed* feed : {&session.main, &session.sidechain}) {
                std::fill(feed->left.begin(), feed->left.end(), 0.0f);
                std::fill(feed->right.begin(), feed->right.end(), 0.0f);
            }
            for (int block = 0; block < 20; ++block) {
                expectNoErr(session.render(kFrames), "AudioUnitRender of silence after a reset");
                const auto silent = [](float s) { return s == 0.0f; };
                expect(std::all_of(session.left.begin(), session.left.begin() + kFrames, silent) &&
                           std::all_of(session.right.begin(), session.right.begin() + kFrames, silent),
                       format("silence after a reset gives sound in block %d: the old audio is still there",
                              block));
            }
        } else {
            expect(soundAlike(renderPassage(session, kFrames, 20, 77, "after a reset"), expected, kFrames, kRate),
                   "after a reset the unit sounds otherwise than a new instance with the same settings");
        }
    }
    Float64 tailAfter = 0.0;
    expectNoErr(unit.get(kAudioUnitProperty_TailTime, tailAfter), "TailTime");
    expect(tailAfter == tailBefore, "the tail time changed with a reset");
    return "4 resets after loud noise, from this thread and another: silence after gives silence, a passage "
           "after sounds as a new instance's (levels within 0.1 dB from 2 ms on); tail time kept";
}

std::string checkBypass(Context& context) {
    constexpr UInt32 kFrames = 256;
    const Unit unit(context.bundle.component);
    RenderSession session(unit, 44100.0, kFrames, false);
    context.renderNoise(session, kFrames, 10, "before bypass");
    expectNoErr(unit.set(kAudioUnitProperty_BypassEffect, UInt32{1}), "BypassEffect 1");
    UInt32 bypassed = 0;
    expectNoErr(unit.get(kAudioUnitProperty_BypassEffect, bypassed), "BypassEffect");
    expect(bypassed == 1, "BypassEffect does not read back 1");
    for (int block = 0; block < 50; ++block) {
        context.randomise(unit);
        context.renderNoise(session, kFrames, 1, "in bypass");
        expect(std::equal(session.left.begin(), session.left.begin() + kFrames, session.main.left.begin()) &&
                   std::equal(session.right.begin(), session.right.begin() + kFrames,
                              session.main.right.begin()),
               "a bypassed block differs from its input");
    }
    expectNoErr(unit.set(kAudioUnitProperty_BypassEffect, UInt32{0}), "BypassEffect 0");
    bool processed = false;
    for (int block = 0; block < 10; ++block) {
        context.renderNoise(session, kFrames, 1, "after bypass");
        processed = processed || !std::equal(session.left.begin(), session.left.begin() + kFrames,
                                             session.main.left.begin());
    }
    expect(processed, "the output still equals the input after bypass ends");
    return "50 bypassed blocks equal their input bit for bit while parameters change; processing resumes "
           "after";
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
    for (const Unit* u : {&unit, &twin}) {
        u->setParameter(2, -30.0f); // "Threshold": the compressor at work
        u->setParameter(6, 1.0f);   // "Sidechain"
    }
    RenderSession spoilt(unit, kRate, kFrames, true);
    RenderSession clean(twin, kRate, kFrames, true);
    size_t subnormals = 0;
    for (int block = 0; block < kBlocks; ++block) {
        context.fillNoise(spoilt.main, kFrames);
        context.fillNoise(spoilt.sidechain, kFrames);
        clean.main = spoilt.main;
        clean.sidechain = spoilt.sidechain;
        const bool badBlock = block >= 5 && block < 5 + 2 * static_cast<int>(std::size(kBad));
        if (badBlock) {
            const float bad = kBad[(block - 5) / 2];
            InputFeed& feed = block % 2 == 0 ? spoilt.main : spoilt.sidechain;
            InputFeed& zeroed = block % 2 == 0 ? clean.main : clean.sidechain;
            for (UInt32 k = 0; k < kFrames; k += 7) {
                feed.left[k] = bad;
                zeroed.left[k] = 0.0f;
            }
            feed.right[kFrames / 2] = bad;
            zeroed.right[kFrames / 2] = 0.0f;
        }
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
        const bool settled = block >= 5 + 2 * static_cast<int>(std::size(kBad)) + 1;
        expect(
            !settled || (std::equal(spoilt.left.begin(), spoilt.left.begin() + kFrames, clean.left.begin(),
                                    sameBits) &&
                         std::equal(spoilt.right.begin(), spoilt.right.begin() + kFrames, clean.right.begin(),
                                    sameBits)),
            format("block %d, after the bad input ended, differs from the twin's: the unit did not recover",
                   block));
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
    // A second thread moves parameters as a host's interface would, while blocks render.
    std::atomic<bool> rendering{true};
    std::thread interface([&] {
        std::mt19937 random(7);
        while (rendering.load()) {
            const Parameter& parameter = context.parameters[random() % context.parameters.size()];
            unit.setParameter(parameter.id, std::uniform_real_distribution<float>(
                                                parameter.info.minValue, parameter.info.maxValue)(random));
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    std::uniform_int_distribution<int> kind(0, 19);
    int values = 0;
    try {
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
    } catch (...) {
        rendering.store(false);
        interface.join();
        throw;
    }
    rendering.store(false);
    interface.join();
    context.expectValuesInRange(unit, "after fuzzing");
    return format(
        "%d blocks, %d random values (NaN, infinities and out-of-range ones among them) while another "
        "thread moves parameters; output finite, values in range",
        kBlocks, values);
}

// ---- state

std::string checkStateRoundTrip(Context& context) {
    const Unit source(context.bundle.component);
    context.randomise(source);
    const std::vector<AudioUnitParameterValue> set = context.values(source);
    OSStatus result = noErr;
    const CFOwned<CFPropertyListRef> state = source.classInfo(&result);
    expectNoErr(result, "ClassInfo");
    expect(state && CFGetTypeID(state.get()) == CFDictionaryGetTypeID(), "ClassInfo is not a dictionary");
    for (const char* key : {"version", "type", "subtype", "manufacturer", "name"}) {
        const CFOwned<CFStringRef> keyString = makeCFString(key);
        expect(CFDictionaryGetValue(static_cast<CFDictionaryRef>(state.get()), keyString.get()) != nullptr,
               std::string("ClassInfo has no \"") + key + "\"");
    }

    const Unit target(context.bundle.component);
    expectNoErr(target.restoreClassInfo(state.get()), "restoring ClassInfo");
    expect(sameValues(context.values(target), set), "restored values differ from the saved ones");
    const CFOwned<CFPropertyListRef> again = target.classInfo();
    expect(again && CFEqual(again.get(), state.get()),
           "the restored unit's ClassInfo differs from the one restored");

    // The same through an .aupreset's text.
    const std::string text = presetText(source, "round trip");
    const CFOwned<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                               static_cast<CFIndex>(text.size())));
    const CFOwned<CFPropertyListRef> read(
        CFPropertyListCreateWithData(nullptr, data.get(), 0, nullptr, nullptr));
    expect(read.get() != nullptr, "the preset text cannot be read back");
    const Unit fromFile(context.bundle.component);
    expectNoErr(fromFile.restoreClassInfo(read.get()), "restoring the preset text");
    expect(sameValues(context.values(fromFile), set), "values restored from the preset text differ");
    return format("%zu random values restored bit for bit, directly and through an .aupreset text; the state "
                  "read again is the same",
                  set.size());
}

// A state dictionary to spoil: a copy of the unit's own.
CFOwned<CFMutableDictionaryRef> copyOf(CFDictionaryRef state) {
    CFMutableDictionaryRef copy = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    const auto count = static_cast<size_t>(CFDictionaryGetCount(state));
    std::vector<const void*> keys(count);
    std::vector<const void*> values(count);
    CFDictionaryGetKeysAndValues(state, keys.data(), values.data());
    for (size_t i = 0; i < count; ++i) {
        CFDictionarySetValue(copy, keys[i], values[i]);
    }
    return CFOwned<CFMutableDictionaryRef>(copy);
}

void setKey(CFMutableDictionaryRef state, const char* key, CFTypeRef value) {
    const CFOwned<CFStringRef> keyString = makeCFString(key);
    CFDictionarySetValue(state, keyString.get(), value);
    CFRelease(value);
}

CFTypeRef number(SInt64 value) {
    return CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
}

CFTypeRef bytes(const std::vector<UInt8>& data) {
    return CFDataCreate(nullptr, data.data(), static_cast<CFIndex>(data.size()));
}

std::vector<UInt8> doubles(const std::vector<double>& values) {
    std::vector<UInt8> data;
    for (const double value : values) {
        const auto bits = std::bit_cast<UInt64>(value);
        for (int byte = 0; byte < 8; ++byte) {
            data.push_back(static_cast<UInt8>(bits >> (8 * byte)));
        }
    }
    return data;
}

std::string checkGarbageState(Context& context) {
    const Unit unit(context.bundle.component);
    RenderSession session(unit, 44100.0, 256, false);
    const CFOwned<CFPropertyListRef> ownState = unit.classInfo();
    expect(ownState && CFGetTypeID(ownState.get()) == CFDictionaryGetTypeID(),
           "ClassInfo is not a dictionary");
    const auto own = static_cast<CFDictionaryRef>(ownState.get());

    std::vector<CFOwned<CFPropertyListRef>> states;
    const auto add = [&states](CFTypeRef state) { states.emplace_back(state); };
    const auto spoiled = [own](const std::function<void(CFMutableDictionaryRef)>& spoil) {
        CFOwned<CFMutableDictionaryRef> copy = copyOf(own);
        spoil(copy.get());
        CFRetain(copy.get());
        return static_cast<CFTypeRef>(copy.get());
    };
    const char* const keys[] = {"version", "type", "subtype", "manufacturer", "name", "data"};
    for (const char* key : keys) {
        // Missing: a copy without that key.
        CFMutableDictionaryRef without = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                   &kCFTypeDictionaryValueCallBacks);
        for (const char* other : keys) {
            const CFOwned<CFStringRef> keyString = makeCFString(other);
            if (std::strcmp(other, key) != 0) {
                CFDictionarySetValue(without, keyString.get(), CFDictionaryGetValue(own, keyString.get()));
            }
        }
        add(without);
        // Of every wrong type.
        add(spoiled([key](CFMutableDictionaryRef s) {
            setKey(s, key, CFStringCreateWithCString(nullptr, "x", kCFStringEncodingUTF8));
        }));
        add(spoiled([key](CFMutableDictionaryRef s) { setKey(s, key, number(1)); }));
        add(spoiled([key](CFMutableDictionaryRef s) { setKey(s, key, bytes({1, 2, 3})); }));
        add(spoiled([key](CFMutableDictionaryRef s) {
            setKey(s, key,
                   CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                             &kCFTypeDictionaryValueCallBacks));
        }));
        add(spoiled([key](CFMutableDictionaryRef s) {
            const double real = 1.5;
            setKey(s, key, CFNumberCreate(nullptr, kCFNumberFloat64Type, &real));
        }));
    }
    for (const SInt64 code : {SInt64{0}, SInt64{-1}, SInt64{0x7FFFFFFF}, SInt64{1} << 40}) {
        for (const char* key : {"type", "subtype", "manufacturer"}) {
            add(spoiled([key, code](CFMutableDictionaryRef s) { setKey(s, key, number(code)); }));
        }
    }
    const size_t values = context.parameters.size();
    for (const size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{40}, 8 * values - 1,
                              8 * values, 8 * values + 1, 8 * values + 8, size_t{1} << 20}) {
        add(spoiled([&context, size](CFMutableDictionaryRef s) {
            std::vector<UInt8> data(size);
            for (UInt8& byte : data) {
                byte = static_cast<UInt8>(context.random());
            }
            setKey(s, "data", bytes(data));
        }));
    }
    for (const double odd :
         {std::nan(""), double{INFINITY}, -double{INFINITY}, 4.9e-324, 1e308, -1e308, 0.0, -0.0}) {
        add(spoiled([odd, values](CFMutableDictionaryRef s) {
            setKey(s, "data", bytes(doubles(std::vector<double>(values, odd))));
        }));
    }
    for (int blob = 0; blob < 300; ++blob) {
        add(spoiled([&context](CFMutableDictionaryRef s) {
            std::vector<UInt8> data(context.random() % 200);
            for (UInt8& byte : data) {
                byte = static_cast<UInt8>(context.random());
            }
            setKey(s, "data", bytes(data));
        }));
    }
    add(CFStringCreateWithCString(nullptr, "not a dictionary", kCFStringEncodingUTF8));
    add(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
    add(number(42));

    int refused = 0;
    for (const CFOwned<CFPropertyListRef>& state : states) {
        context.randomise(unit);
        const std::vector<AudioUnitParameterValue> before = context.values(unit);
        if (unit.restoreClassInfo(state.get()) != noErr) {
            ++refused;
            expect(sameValues(context.values(unit), before), "a refused state changed parameter values");
        }
        context.expectValuesInRange(unit, "after a garbage state");
        context.renderNoise(session, 256, 1, "after a garbage state");
    }
    // Not a state at all, and a wrong size.
    const CFPropertyListRef none = nullptr;
    expect(unit.restoreClassInfo(none) != noErr, "a NULL state is accepted");
    const CFPropertyListRef good = own;
    expect(AudioUnitSetProperty(unit.get(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &good,
                                3) != noErr,
           "a state of the wrong size is accepted");
    return format(
        "%zu spoiled states: %d refused without a change, %zu accepted; values in range and output finite "
        "after each",
        states.size(), refused, states.size() - static_cast<size_t>(refused));
}

// ---- many instances, connections, buffers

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
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = t; i < kInstances; i += kThreads) {
                RenderSession& session = *sessions[i];
                std::mt19937 random(static_cast<unsigned>(i / 2)); // the same input for both of a pair
                std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
                for (int block = 0; block < kBlocks; ++block) {
                    for (UInt32 k = 0; k < kFrames; ++k) {
                        session.main.left[k] = noise(random);
                        session.main.right[k] = noise(random);
                        session.sidechain.left[k] = session.sidechain.right[k] = noise(random);
                    }
                    if (session.render(kFrames) != noErr) {
                        failures[t] = "a render fails on instance " + std::to_string(i);
                        return;
                    }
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
    while (std::chrono::duration<double>(Clock::now() - start).count() < 0.2) {
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& failure : failures) {
        expect(failure.empty(), failure);
    }
    for (size_t i = 0; i < kInstances; ++i) {
        expect(finite(rendered[i], rendered[i].size()), "output not finite on instance " + std::to_string(i));
        if (i % 2 == 1) {
            expect(rendered[i] == rendered[i - 1],
                   format("instances %zu and %zu render the same input and settings "
                          "differently",
                          i - 1, i));
        }
    }
    sessions.clear();
    units.clear();
    return format(
        "%zu instances open at once, rendered on %zu threads beside the event loop; instances with the same "
        "settings and input render alike",
        kInstances, kThreads);
}

// The input a callback hands over in the host's own output buffers: rendering in place.
struct InPlaceFeed {
    const InputFeed* input;
    AudioBufferList* output;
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

std::string checkInputRoads(Context& context) {
    constexpr UInt32 kFrames = 512;
    constexpr int kBlocks = 20;
    std::vector<InputFeed> blocks(kBlocks);
    for (InputFeed& block : blocks) {
        block.left.resize(kFrames);
        block.right.resize(kFrames);
        context.fillNoise(block, kFrames);
    }
    enum Road { kCallback, kInPlace, kUnitBuffers, kConnection };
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
            expectNoErr(unit.set(kAudioUnitProperty_MakeConnection,
                                 AudioUnitConnection{upstream->get(), 0, 0}, kAudioUnitScope_Input, 0),
                        "MakeConnection");
        }
        std::vector<float> left(kFrames);
        std::vector<float> right(kFrames);
        StereoBufferList output(left.data(), right.data(), kFrames);
        InPlaceFeed inPlace{&session.main, output.get()};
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
            StereoBufferList list = output;
            if (road == kUnitBuffers) {
                list.mBuffers[0].mData = nullptr;
                list.mBuffers[1].mData = nullptr;
            }
            expectNoErr(session.render(kFrames, list.get()), "AudioUnitRender");
            for (int c = 0; c < 2; ++c) {
                expect(list.mBuffers[c].mData != nullptr && list.mBuffers[c].mDataByteSize == kFrames * 4,
                       "the unit hands back no buffer of the right size");
                const auto* samples = static_cast<const float*>(list.mBuffers[c].mData);
                results[road].insert(results[road].end(), samples, samples + kFrames);
            }
        }
        if (road == kConnection) {
            unit.set(kAudioUnitProperty_MakeConnection, AudioUnitConnection{nullptr, 0, 0},
                     kAudioUnitScope_Input, 0);
        }
    }
    expect(finite(results[kCallback], results[kCallback].size()), "output not finite");
    expect(results[kInPlace] == results[kCallback], "rendering in place differs from rendering by callback");
    expect(results[kUnitBuffers] == results[kCallback], "rendering into the unit's own buffers differs");
    expect(results[kConnection] == results[kCallback], "rendering from a connected unit differs");
    return "the same input by callback, in place (input and output in the same buffers), into the unit's own "
           "buffers "
           "and from a connected unit: identical output";
}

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
            if (!parameter.valueStrings.empty()) {
                unit.setParameter(parameter.id, parameter.info.maxValue);
            }
        }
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
    if (AudioUnitGetPropertyInfo(unit.get(), kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &size,
                                 &writable) != noErr) {
        throw CheckSkipped("the unit offers no Cocoa view");
    }
    expect(size == sizeof(AudioUnitCocoaViewInfo) && !writable,
           "kAudioUnitProperty_CocoaUI has the wrong size or is writable");
    std::string description;
    NSSize first{};
    for (int opening = 0; opening < 2; ++opening) {
        const EditorView editor(unit);
        pumpRunLoop(kTickSeconds);
        const NSSize frame = editor.view().frame();
        const NSView::Bitmap bitmap = editor.view().bitmap();
        expect(frame.width >= 1 && frame.height >= 1, "the view has no size");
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
    std::atomic<bool> rendering{true};
    std::atomic<int> failures{0};
    std::thread render([&] {
        while (rendering.load()) {
            failures.fetch_add(session.render(512) != noErr ? 1 : 0);
        }
    });
    for (int opening = 0; opening < 3; ++opening) {
        const EditorView editor(unit);
        pumpRunLoop(kTickSeconds);
    }
    rendering.store(false);
    render.join();
    expect(failures.load() == 0, "rendering fails while the view opens");
    return format("1 Cocoa view, \"%s\", %g x %g, drawn, opened again and while rendering",
                  description.c_str(), first.width, first.height);
}

struct Check {
    std::string name;
    std::function<std::string(Context&)> run;
};

std::vector<Check> allChecks() {
    std::vector<Check> checks = {
        {"open and close, factory road", checkFactoryRoad},
        {"open and close, legacy entry road", checkLegacyRoad},
        {"default stream formats", checkDefaultFormats},
        {"property sizes and an unknown property", checkPropertySizes},
        {"default values", checkDefaultValues},
        {"parameter information", checkParameterInfo},
        {"value texts", checkValueTexts},
        {"set and get, out of range, NaN and infinities", checkSetAndGet},
        {"values across reset and initialisation", checkValuesAcrossReset},
        {"channel configurations", checkChannelConfigurations},
        {"illegal channel configurations", checkIllegalChannels},
    };
    for (const double rate : kRates) {
        checks.push_back({format("render at %g Hz", rate),
                          [rate](Context& context) { return renderSweep(context, rate); }});
    }
    const Check later[] = {
        {"slicing", checkSlicing},
        {"maximum frames per slice", checkMaximumFrames},
        {"reset while running", checkResetWhileRunning},
        {"bypass while running", checkBypass},
        {"sample-rate changes", checkRateChanges},
        {"NaN, infinite and subnormal input", checkNonFiniteInput},
        {"parameter fuzzing while rendering", checkParameterFuzzing},
        {"state round trip", checkStateRoundTrip},
        {"restore of garbage states", checkGarbageState},
        {"many instances at once", checkManyInstances},
        {"render in place, into the unit's buffers, by connection", checkInputRoads},
        {"unconnected sidechain", checkUnconnectedSidechain},
        {"Cocoa view", checkCocoaView},
    };
    checks.insert(checks.end(), std::begin(later), std::end(later));
    return checks;
}

} // namespace

int runValidate(Arguments& arguments) {
    if (arguments.helpAsked()) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    const std::string path = arguments.empty() ? defaultBundlePath() : arguments.takePlain();
    if (!arguments.empty()) {
        throw InputError("validate takes one bundle (see auhost validate --help)");
    }
    const LoadedBundle bundle = loadBundle(path);
    const ComponentEntry& entry = bundle.entry;
    std::printf("validating %s: \"%s\" %s %s %s, version %s\n", bundle.path.c_str(), entry.name.c_str(),
                fourCharText(entry.description.componentType).c_str(),
                fourCharText(entry.description.componentSubType).c_str(),
                fourCharText(entry.description.componentManufacturer).c_str(),
                versionText(entry.version).c_str());

    Context context{bundle, {}};
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    for (const Check& check : allChecks()) {
        std::string status;
        std::string detail;
        try {
            detail = check.run(context);
            status = "PASS";
            ++passed;
        } catch (const CheckSkipped& skip) {
            status = "SKIP";
            detail = skip.what();
            ++skipped;
        } catch (const std::exception& failure) {
            status = "FAIL";
            detail = failure.what();
            ++failed;
        }
        std::printf("%s  %s: %s\n", status.c_str(), check.name.c_str(), detail.c_str());
        std::fflush(stdout);
        if (context.parameters.empty()) { // after the first check, which times the very first open
            context.parameters = readParameters(Unit(bundle.component));
        }
    }
    std::printf("%d passed, %d failed", passed, failed);
    if (skipped > 0) {
        std::printf(", %d skipped", skipped);
    }
    std::printf("\n");
    return failed == 0 ? 0 : kExitFailure;
}
