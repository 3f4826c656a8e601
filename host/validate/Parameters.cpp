// Parameters: defaults, information, value texts, set and get, values kept across a reset.

#include "Validation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace validate {

std::string checkDefaultValues(Context& context) {
    const Unit unit(context.bundle.component);
    // On a fresh unit each parameter's current value must equal the default from its own info,
    // compared with sameBits rather than ==.
    for (const Parameter& parameter : context.parameters) {
        const AudioUnitParameterValue value = unit.parameter(parameter.id);
        expect(sameBits(value, parameter.info.defaultValue), parameter.name + " is " + std::to_string(value) +
                                                                 ", its default " +
                                                                 std::to_string(parameter.info.defaultValue));
    }
    // An empty parameter list passes here with a count of 0; checkParameterInfo is where an empty
    // list fails.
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
        // std::set::insert returns false in .second for an ID already seen, which marks a
        // duplicate.
        expect(ids.insert(parameter.id).second, who + " is listed twice");
        expect(!parameter.name.empty(), who + " has no name");
        constexpr AudioUnitParameterOptions kReadWrite =
            kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
        expect((info.flags & kReadWrite) == kReadWrite, parameter.name + " is not readable and writable");
        expect(info.minValue <= info.defaultValue && info.defaultValue <= info.maxValue,
               parameter.name + "'s default is outside its range");
        // The unit enum is treated as ending at kAudioUnitParameterUnit_MIDI2Controller; any
        // larger value counts as unknown.
        expect(info.unit <= kAudioUnitParameterUnit_MIDI2Controller, parameter.name + " has an unknown unit");
        expect(info.unit != kAudioUnitParameterUnit_CustomUnit || !parameter.unitName.empty(),
               parameter.name + " has a custom unit without a name");
        if ((info.flags & kAudioUnitParameterFlag_ValuesHaveStrings) != 0) {
            // A parameter with value strings needs one per whole value in its range: min 0 and max
            // 2 need 3 strings.
            expect(parameter.valueStrings.size() == static_cast<size_t>(info.maxValue - info.minValue + 1),
                   parameter.name + " has " + std::to_string(parameter.valueStrings.size()) +
                       " value strings");
        }
        if ((info.flags & kAudioUnitParameterFlag_HasClump) != 0) {
            expect(!parameter.clumpName.empty(),
                   parameter.name + "'s clump " + std::to_string(info.clumpID) + " has no name");
            // The clump count is of distinct names, so parameters that share a clump are counted
            // once.
            clumps.insert(parameter.clumpName);
        }
        expect(valueText(unit, parameter.id, info.defaultValue).has_value(),
               parameter.name + " gives no text for its default");
    }
    AudioUnitParameterInfo info{};
    // Element 0xFFFFFF is used as an ID that no parameter has; asking for its information must
    // fail.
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
        // 11 points from minimum to maximum inclusive, in tenths of the range.
        for (int i = 0; i <= 10; ++i) {
            // A value the parameter can hold: whole for a switch or a menu.
            const float point =
                info.minValue + (info.maxValue - info.minValue) * static_cast<float>(i) / 10.0f;
            // Only parameters with value strings are rounded: with min 0 and max 2, i = 3 gives
            // 0.6, which becomes 1.
            const float value = parameter.valueStrings.empty() ? point : std::round(point);
            const std::optional<std::string> text = valueText(unit, parameter.id, value);
            expect(text && !text->empty(), parameter.name + " gives no text for " + std::to_string(value));
            // Round trip: text to value, then value back to text must give the same text, so the
            // displayed value is stable.
            const std::optional<AudioUnitParameterValue> back = valueFromText(unit, parameter.id, *text);
            expect(back && std::isfinite(*back) && *back >= info.minValue && *back <= info.maxValue,
                   parameter.name + "'s text \"" + *text + "\" reads back out of range");
            expect(valueText(unit, parameter.id, *back) == text,
                   parameter.name + "'s text \"" + *text + "\" reads back as " + std::to_string(*back) +
                       ", which shows otherwise");
            // points grows by 11 for each parameter.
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
            // The result is discarded: these calls only have to return, with or without text.
            valueText(unit, parameter.id, odd);
        }
        // Each odd text may be refused; when one is read, the value must be finite and inside the
        // range.
        for (const char* odd :
             {"", "nan", "inf", "-inf", "1e999", "-1e30", "garbage", "\xC3\xA9", "  12  "}) {
            if (const std::optional<AudioUnitParameterValue> read = valueFromText(unit, parameter.id, odd)) {
                expect(std::isfinite(*read) && *read >= info.minValue && *read <= info.maxValue,
                       parameter.name + " reads \"" + odd + "\" as " + std::to_string(*read));
            }
        }
        // A 4000-digit number; the result is discarded, so the call only has to return.
        valueFromText(unit, parameter.id, std::string(4000, '9'));
    }
    return format("%d texts read back in range, each to a value that shows the same text", points);
}

std::string checkSetAndGet(Context& context) {
    const Unit unit(context.bundle.component);
    for (const Parameter& parameter : context.parameters) {
        const AudioUnitParameterInfo& info = parameter.info;
        // Minimum, default and maximum must each read back with the same bits they were set with.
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
        // Captured after the out-of-range step, so it is whatever that step left, which NaN and
        // infinities must not change.
        const float before = unit.parameter(parameter.id);
        for (const float odd : {std::nanf(""), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()}) {
            expect(unit.setParameter(parameter.id, odd) != noErr,
                   "SetParameter of " + parameter.name + " to " + std::to_string(odd) + " is not refused");
            expect(sameBits(unit.parameter(parameter.id), before),
                   parameter.name + " took " + std::to_string(odd));
        }
    }
    // 0xFFFFFF is used as an ID that no parameter has; setting it must fail.
    expect(unit.setParameter(0xFFFFFF, 1.0f) != noErr, "SetParameter of a parameter that does not exist");
    for (const Parameter& parameter : context.parameters) {
        // AudioUnitSetParameter is called directly so the output scope can be named; every
        // parameter must refuse it there.
        expect(AudioUnitSetParameter(unit.get(), parameter.id, kAudioUnitScope_Output, 0, 1.0f, 0) != noErr,
               "SetParameter of " + parameter.name + " in the output scope");
    }
    return "minimum, default and maximum retained exactly; out of range clamped; NaN and infinities refused";
}

std::string checkValuesAcrossReset(Context& context) {
    const Unit unit(context.bundle.component);
    // The session lives to the end of the function, so the reset and the new initialisation act on
    // a unit set up for rendering at 44100 Hz in 512-frame blocks without the sidechain.
    const RenderSession session(unit, 44100.0, 512, false);
    context.randomise(unit);
    // A snapshot of the randomised values, compared after the reset and again after uninitialising
    // and initialising.
    const std::vector<AudioUnitParameterValue> set = context.values(unit);
    expectNoErr(AudioUnitReset(unit.get(), kAudioUnitScope_Global, 0), "AudioUnitReset");
    expect(sameValues(context.values(unit), set), "values changed by a reset");
    expectNoErr(AudioUnitUninitialize(unit.get()), "AudioUnitUninitialize");
    expectNoErr(AudioUnitInitialize(unit.get()), "AudioUnitInitialize");
    expect(sameValues(context.values(unit), set), "values changed by initialising again");
    return "every value kept through a reset and a new initialisation";
}

} // namespace validate
