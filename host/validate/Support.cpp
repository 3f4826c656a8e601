// The support every check of `auhost validate` shares.

#include "Validation.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace validate {

// The thrown CheckFailure reaches run in ValidateCommand.cpp, which prints its message as a FAIL
// line.
void expect(bool condition, const std::string& message) {
    if (!condition) {
        throw CheckFailure(message);
    }
}

// The message reads like "ClassInfo returns -50".
void expectNoErr(OSStatus result, const std::string& call) {
    expect(result == noErr, call + " returns " + std::to_string(result));
}

// Requires frames <= samples.size(); any samples past `frames` are ignored.
bool finite(const std::vector<float>& samples, size_t frames) {
    return std::all_of(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(frames),
                       [](float s) { return std::isfinite(s); });
}

// Unlike ==, this treats a NaN as equal to a NaN with the same bits, and 0.0 as different from
// -0.0.
bool sameBits(float a, float b) {
    return std::bit_cast<UInt32>(a) == std::bit_cast<UInt32>(b);
}

bool sameValues(const std::vector<AudioUnitParameterValue>& a,
                const std::vector<AudioUnitParameterValue>& b) {
    // The four-iterator form returns false when the lengths differ, rather than reading past b.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameBits);
}

UInt32 busCount(const Unit& unit, AudioUnitScope scope) {
    UInt32 count = 0;
    expectNoErr(unit.get(kAudioUnitProperty_ElementCount, count, scope), "ElementCount");
    return count;
}

// A switch or menu value is rounded to the nearest whole number, halves away from zero. For
// example, a draw of 1.5 in [0, 2] gives 2.
float Context::randomValue(const Parameter& parameter) {
    const float value = uniform(parameter.info.minValue, parameter.info.maxValue);
    return parameter.valueStrings.empty() ? value : std::round(value);
}

// Draws from the context's generator in parameter order, so later random values depend on how many
// parameters there are.
void Context::randomise(const Unit& unit) {
    for (const Parameter& parameter : parameters) {
        unit.setParameter(parameter.id, randomValue(parameter));
    }
}

// Both feed buffers must hold at least `frames` samples.
void Context::fillNoise(InputFeed& feed, UInt32 frames, float amplitude) {
    for (UInt32 k = 0; k < frames; ++k) {
        feed.left[k] = uniform(-amplitude, amplitude);
        feed.right[k] = uniform(-amplitude, amplitude);
    }
}

// The noise comes from the shared generator, so it differs on every call, unlike renderPassage.
void Context::renderNoise(RenderSession& session, UInt32 frames, int blocks, const std::string& where) {
    for (int b = 0; b < blocks; ++b) {
        fillNoise(session.main, frames);
        fillNoise(session.sidechain, frames);
        expectNoErr(session.render(frames),
                    "AudioUnitRender of " + std::to_string(frames) + " frames " + where);
        expect(finite(session.left, frames) && finite(session.right, frames),
               "output not finite after " + std::to_string(frames) + "-frame blocks " + where);
    }
}

// The result is parallel to `parameters`, and sameValues and freshPassage rely on that order.
std::vector<AudioUnitParameterValue> Context::values(const Unit& unit) const {
    std::vector<AudioUnitParameterValue> result;
    for (const Parameter& parameter : parameters) {
        result.push_back(unit.parameter(parameter.id));
    }
    return result;
}

void Context::expectValuesInRange(const Unit& unit, const std::string& when) const {
    for (const Parameter& parameter : parameters) {
        const AudioUnitParameterValue value = unit.parameter(parameter.id);
        expect(std::isfinite(value) && value >= parameter.info.minValue && value <= parameter.info.maxValue,
               parameter.name + " is " + std::to_string(value) + " " + when);
    }
}

const Parameter& Context::parameterNamed(const std::string& name) const {
    const Parameter* parameter = findParameter(parameters, name);
    if (parameter == nullptr) {
        // run prints this as a SKIP line, not as a failure.
        throw CheckSkipped("the unit has no parameter named \"" + name + "\"");
    }
    return *parameter;
}

std::vector<float> renderPassage(RenderSession& session, UInt32 frames, int blocks, unsigned seed,
                                 const std::string& where) {
    // Uses its own generator, so a given seed always feeds the same input, whatever the context
    // has drawn. Each block fills main and then sidechain, left and right per frame.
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
        // Each block appends its left channel and then its right one, so 4 blocks of 256 frames
        // give 2048 floats.
        out.insert(out.end(), session.left.begin(), session.left.begin() + frames);
        out.insert(out.end(), session.right.begin(), session.right.begin() + frames);
    }
    return out;
}

// What a new instance at the rate, with the same settings, renders of the passage once its start-up
// ramps have arrived: it first runs on silence until they have, as a host runs a plug-in before the
// first sample.
std::vector<float> freshPassage(Context& context, const std::vector<AudioUnitParameterValue>& values,
                                double rate, UInt32 frames, int blocks, unsigned seed) {
    const Unit unit(context.bundle.component);
    for (size_t i = 0; i < context.parameters.size(); ++i) {
        // `values` must be indexed like context.parameters, as Context::values returns them.
        unit.setParameter(context.parameters[i].id, values[i]);
    }
    RenderSession session(unit, rate, frames, true);
    // The silence is rounded up to whole frames: 0.05 s at 44100 Hz gives 2205 frames.
    expectNoErr(session.renderSilence(static_cast<int64_t>(std::ceil(startUpSeconds(unit, context.parameters) * rate))),
                format("AudioUnitRender of silence on a fresh instance at %g Hz", rate));
    return renderPassage(session, frames, blocks, seed, format("on a fresh instance at %g Hz", rate));
}

} // namespace validate
