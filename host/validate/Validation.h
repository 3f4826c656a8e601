#pragma once

// What the checks of `auhost validate` share: how a check fails or is skipped, comparisons, the
// context every check runs in, rendering a passage and a fresh twin's passage; and the checks,
// phase by phase, as the table in ValidateCommand.cpp runs them.

#include "../Commands.h"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace validate {

// Why a check failed.
struct CheckFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Why a check did not run.
struct CheckSkipped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void expect(bool condition, const std::string& message);
void expectNoErr(OSStatus result, const std::string& call);

std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// The first `frames` samples are all finite.
bool finite(const std::vector<float>& samples, size_t frames);
bool sameBits(float a, float b);
bool sameValues(const std::vector<AudioUnitParameterValue>& a, const std::vector<AudioUnitParameterValue>& b);

UInt32 busCount(const Unit& unit, AudioUnitScope scope);

struct Context {
    const LoadedBundle& bundle;
    std::vector<Parameter> parameters; // read after the first check, which times the very first open
    std::mt19937 random{20240501};

    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); }
    // A random value in range; whole for a parameter with value strings (a switch or a menu).
    float randomValue(const Parameter& parameter);
    void randomise(const Unit& unit);
    void fillNoise(InputFeed& feed, UInt32 frames, float amplitude = 0.5f);
    // Renders blocks of fresh noise (into the sidechain too); fails on an error or a sample that
    // is not finite.
    void renderNoise(RenderSession& session, UInt32 frames, int blocks, const std::string& where);
    std::vector<AudioUnitParameterValue> values(const Unit& unit) const;
    // Every value finite and within its range.
    void expectValuesInRange(const Unit& unit, const std::string& when) const;
    // The parameter the unit lists by that name; the check is skipped when it lists none.
    const Parameter& parameterNamed(const std::string& name) const;
};

// Renders `blocks` blocks of noise seeded by `seed` (main and sidechain), the same for every unit
// given the same seed, and returns what came out, both channels one after the other.
std::vector<float> renderPassage(RenderSession& session, UInt32 frames, int blocks, unsigned seed,
                                 const std::string& where);
// What a new instance at the rate, with the same settings, renders of the passage once its start-up
// ramps have arrived.
std::vector<float> freshPassage(Context& context, const std::vector<AudioUnitParameterValue>& values,
                                double rate, UInt32 frames, int blocks, unsigned seed);

// The checks: each returns its line's detail, or throws CheckFailure or CheckSkipped.

// Opening.cpp
std::string checkFactoryRoad(Context& context);
std::string checkLegacyRoad(Context& context);
std::string checkDefaultFormats(Context& context);
std::string checkPropertySizes(Context& context);
std::string checkTailTime(Context& context);
// Parameters.cpp
std::string checkDefaultValues(Context& context);
std::string checkParameterInfo(Context& context);
std::string checkValueTexts(Context& context);
std::string checkSetAndGet(Context& context);
std::string checkValuesAcrossReset(Context& context);
// Channels.cpp
std::string checkChannelConfigurations(Context& context);
std::string checkIllegalChannels(Context& context);
// Rendering.cpp
std::string renderSweep(Context& context, double rate);
std::string checkSlicing(Context& context);
std::string checkMaximumFrames(Context& context);
std::string checkBypass(Context& context);
std::string checkNonFiniteInput(Context& context);
std::string checkParameterFuzzing(Context& context);
// LikeNew.cpp
std::string checkResetWhileRunning(Context& context);
std::string checkRateChanges(Context& context);
// State.cpp
std::string checkStateRoundTrip(Context& context);
std::string checkGarbageState(Context& context);
// InstancesAndView.cpp
std::string checkManyInstances(Context& context);
std::string checkInputRoads(Context& context);
std::string checkUnconnectedSidechain(Context& context);
std::string checkCocoaView(Context& context);

} // namespace validate
