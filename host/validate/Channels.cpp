// Channels: every configuration the unit lists, and the illegal ones validators try.

#include "Validation.h"

#include <set>

namespace validate {
namespace {

// One input-output channel-count pair as the unit lists it. Pairs sort by input and then by
// output, so the set puts 1-2 before 2-1 and drops repeated entries.
struct ChannelPair {
    SInt16 in;
    SInt16 out;
    std::string name() const { return std::to_string(in) + "-" + std::to_string(out); }
    bool operator<(const ChannelPair& other) const {
        return in != other.in ? in < other.in : out < other.out;
    }
};

// Sizes the list with GetPropertyInfo and then fetches it; the entry count is the byte size
// divided by sizeof(AUChannelInfo). If either call fails, expectNoErr throws.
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
    // The output format is tried only if the input format is accepted; both are at 44100 Hz.
    return unit.set(kAudioUnitProperty_StreamFormat,
                    canonicalStreamFormat(44100.0, static_cast<UInt32>(pair.in)), kAudioUnitScope_Input,
                    0) == noErr &&
           unit.set(kAudioUnitProperty_StreamFormat,
                    canonicalStreamFormat(44100.0, static_cast<UInt32>(pair.out)), kAudioUnitScope_Output,
                    0) == noErr;
}

} // namespace

std::string checkChannelConfigurations(Context& context) {
    std::string tested;
    const std::set<ChannelPair> pairs = supportedPairs(Unit(context.bundle.component));
    expect(!pairs.empty(), "no channel configuration listed");
    // Each pair gets fresh instances, so no state from one configuration reaches the next.
    for (const ChannelPair pair : pairs) {
        const std::string name = pair.name();
        // Only 2-2 is rendered, and also with the sidechain when the unit has more than one input
        // bus. Other pairs with positive counts are only formatted and initialised. Pairs with a
        // count of zero or below are neither tested nor named in the result.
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
    // The first supported pair in set order, used to show that the instance recovers after each
    // refusal.
    const ChannelPair good = *supported.begin();
    int atFormat = 0;
    int atInitialize = 0;
    // Each unlisted pair must be refused, either at the stream format or at AudioUnitInitialize.
    // Exactly one counter rises per pair, so the total is the number of kTried pairs the unit does
    // not list: with 1-1, 1-2 and 2-2 listed, 17 of the 20 are tried.
    for (const ChannelPair pair : kTried) {
        if (supported.contains(pair)) {
            continue;
        }
        const std::string name = pair.name();
        const Unit unit(context.bundle.component);
        if (!setChannels(unit, pair)) {
            ++atFormat;
        } else {
            expect(AudioUnitInitialize(unit.get()) != noErr, "the unit initialises in " + name);
            ++atInitialize;
        }
        // The same instance must then take a supported format and initialise, so a refusal must
        // leave it usable.
        expect(setChannels(unit, good), "the formats of a supported configuration are refused after " + name);
        expectNoErr(AudioUnitInitialize(unit.get()), "AudioUnitInitialize after refusing " + name);
    }
    return format(
        "%d refused (%d at the stream format, %d at initialisation); a supported one initialises after each",
        atFormat + atInitialize, atFormat, atInitialize);
}

} // namespace validate
