/*
 * Opens an audio unit instance, from a component or a legacy entry, and closes it on destruction;
 * the free functions read the unit's parameters through it and translate between its values and
 * texts. readParameters copies names, custom unit names, clump names and value strings into
 * std::string and clears the info's CF pointers, so a Parameter keeps no CF object.
 * parseParameter-style helpers (valueText, valueFromText, findParameter) work on those Parameters.
 * startUpSeconds reads the live settings to size a start-up wait, and flagNames and
 * unitDescription turn raw info fields into readable names.
 */
#include "Unit.h"

#include "../dsp/nodes/RampedParameter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Throws std::runtime_error with the status when no instance opens; the constructor then never
// completes, so the destructor never disposes an unopened handle.
Unit::Unit(AudioComponent component) {
    if (const OSStatus result = AudioComponentInstanceNew(component, &mUnit); result != noErr) {
        throw std::runtime_error("cannot open an instance of the unit (error " + std::to_string(result) +
                                 ")");
    }
}

// Same contract as the component constructor, for a unit reached only through a legacy component
// entry.
Unit::Unit(ComponentRoutineProcPtr legacyEntry) {
    if (const OSStatus result = OpenComponentWithEntry(legacyEntry, &mUnit); result != noErr) {
        throw std::runtime_error("cannot open the unit through its legacy entry (error " +
                                 std::to_string(result) + ")");
    }
}

// Disposes the instance opened by whichever constructor ran.
Unit::~Unit() {
    AudioComponentInstanceDispose(mUnit);
}

// A failed read gives NaN rather than throwing, so callers can tell it from any real value; reads
// the global scope, element 0.
AudioUnitParameterValue Unit::parameter(AudioUnitParameterID id) const {
    AudioUnitParameterValue value = 0.0f;
    if (AudioUnitGetParameter(mUnit, id, kAudioUnitScope_Global, 0, &value) != noErr) {
        return std::nanf("");
    }
    return value;
}

// The status goes to `result` only when one is given; on failure the returned owner holds null,
// never a partly filled list.
CFOwned<CFPropertyListRef> Unit::classInfo(OSStatus* result) const {
    CFPropertyListRef state = nullptr;
    const OSStatus status = get(kAudioUnitProperty_ClassInfo, state);
    if (result != nullptr) {
        *result = status;
    }
    return CFOwned<CFPropertyListRef>(status == noErr ? state : nullptr);
}

// ---- parameters

std::vector<Parameter> readParameters(const Unit& unit) {
    // First asks only the list's size in bytes: 40 bytes gives 40 / 4 = 10 IDs, and a unit without
    // parameters gives 0, an empty list.
    UInt32 size = 0;
    if (AudioUnitGetPropertyInfo(unit.get(), kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                                 &size, nullptr) != noErr) {
        throw std::runtime_error("the unit gives no parameter list");
    }
    std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
    // With no IDs the second call is skipped, so an empty list is not an error.
    if (!ids.empty() && AudioUnitGetProperty(unit.get(), kAudioUnitProperty_ParameterList,
                                             kAudioUnitScope_Global, 0, ids.data(), &size) != noErr) {
        throw std::runtime_error("the unit gives no parameter list");
    }
    std::vector<Parameter> parameters;
    for (const AudioUnitParameterID id : ids) {
        Parameter parameter;
        parameter.id = id;
        if (unit.get(kAudioUnitProperty_ParameterInfo, parameter.info, kAudioUnitScope_Global, id) != noErr) {
            throw std::runtime_error("the unit gives no information on parameter " + std::to_string(id));
        }
        AudioUnitParameterInfo& info = parameter.info;
        // Prefers the CF name when the flag says there is one, and releases it only when the flag
        // hands that reference to the host.
        if ((info.flags & kAudioUnitParameterFlag_HasCFNameString) != 0 && info.cfNameString != nullptr) {
            parameter.name = textOf(info.cfNameString);
            if ((info.flags & kAudioUnitParameterFlag_CFNameRelease) != 0) {
                CFRelease(info.cfNameString);
            }
        } else {
            // The fixed C name field need not end in a terminator, so strnlen stops at the array's
            // size.
            parameter.name.assign(info.name, strnlen(info.name, sizeof info.name));
        }
        // Cleared because the string may have been released just above; the kept info must not
        // point at it.
        info.cfNameString = nullptr;
        // A unit name string is read only for the custom unit; other units are named by
        // unitDescription.
        if (info.unit == kAudioUnitParameterUnit_CustomUnit) {
            parameter.unitName = textOf(info.unitName);
        }
        info.unitName = nullptr;
        if ((info.flags & kAudioUnitParameterFlag_HasClump) != 0) {
            // Asks for the full name of the clump by its ID; a refusal leaves clumpName empty
            // rather than failing the list.
            AudioUnitParameterNameInfo clump{info.clumpID, kAudioUnitParameterName_Full, nullptr};
            if (unit.get(kAudioUnitProperty_ParameterClumpName, clump) == noErr) {
                const CFOwned<CFStringRef> name(clump.outName);
                parameter.clumpName = textOf(name.get());
            }
        }
        // A refused or absent value-strings property leaves the list empty without an error.
        if ((info.flags & kAudioUnitParameterFlag_ValuesHaveStrings) != 0) {
            CFArrayRef strings = nullptr;
            if (unit.get(kAudioUnitProperty_ParameterValueStrings, strings, kAudioUnitScope_Global, id) ==
                noErr) {
                const CFOwned<CFArrayRef> owned(strings);
                for (CFIndex i = 0; i < CFArrayGetCount(strings); ++i) {
                    parameter.valueStrings.push_back(textOf(CFArrayGetValueAtIndex(strings, i)));
                }
            }
        }
        parameters.push_back(std::move(parameter));
    }
    return parameters;
}

// nullopt when the unit refuses or answers with no string; otherwise its text for exactly this
// value.
std::optional<std::string> valueText(const Unit& unit, AudioUnitParameterID id,
                                     AudioUnitParameterValue value) {
    AudioUnitParameterStringFromValue request{id, &value, nullptr};
    if (unit.get(kAudioUnitProperty_ParameterStringFromValue, request) != noErr ||
        request.outString == nullptr) {
        return std::nullopt;
    }
    const CFOwned<CFStringRef> text(request.outString);
    return textOf(text.get());
}

// Falls back to numberText when the unit gives no text, and adds a custom unit's name after a
// blank: "-30" with "dB" gives "-30 dB".
std::string valueWithUnit(const Unit& unit, const Parameter& parameter, AudioUnitParameterValue value) {
    const std::string text = valueText(unit, parameter.id, value).value_or(numberText(value));
    return parameter.unitName.empty() ? text : text + " " + parameter.unitName;
}

// nullopt when the text cannot become a CF string or the unit cannot read it; the value is
// returned unchecked against the parameter's range.
std::optional<AudioUnitParameterValue> valueFromText(const Unit& unit, AudioUnitParameterID id,
                                                     const std::string& text) {
    const CFOwned<CFStringRef> string = makeCFString(text);
    if (!string) {
        return std::nullopt;
    }
    AudioUnitParameterValueFromString request{id, string.get(), 0.0f};
    if (unit.get(kAudioUnitProperty_ParameterValueFromString, request) != noErr) {
        return std::nullopt;
    }
    return request.outValue;
}

std::string rangeText(const Parameter& parameter) {
    return numberText(parameter.info.minValue) + " to " + numberText(parameter.info.maxValue);
}

// Matches the trimmed, lower-cased text against each name in lower case or against the decimal ID
// (" 12 " finds ID 12); the first match wins, and the pointer lives as long as the vector.
const Parameter* findParameter(const std::vector<Parameter>& parameters, const std::string& nameOrID) {
    const std::string wanted = lowerCase(trimmed(nameOrID));
    for (const Parameter& parameter : parameters) {
        if (lowerCase(parameter.name) == wanted || std::to_string(parameter.id) == wanted) {
            return &parameter;
        }
    }
    return nullptr;
}

namespace {

// The unit's start-up ramps run from 0 to the settings in force, each from its first control tick
// (under 6 ms); the mix's within 10 ms. The wait is at least 40 ms whatever the settings, as long as
// the ratios take to their largest setting, so that the pre-roll's length changes only with a makeup
// above about 12 dB.
constexpr double kShortestRampWaitSeconds = 0.04;
constexpr double kRampStartSeconds = 0.01; // the first control tick, and a little to spare

} // namespace

// The longest ramp, |target| / rampPerSecond, but at least 0.04 s, plus 0.01 s: a target of 0.9 at
// 10 per second gives 0.09 + 0.01 = 0.1 s. A ramp whose parameter is not found is skipped, and a
// NaN from a failed read loses in std::max, so it changes nothing.
double startUpSeconds(const Unit& unit, const std::vector<Parameter>& parameters) {
    double seconds = kShortestRampWaitSeconds;
    for (const SmootherRamp& ramp : kSmootherRamps) {
        const Parameter* parameter =
            findParameter(parameters, parameterDescriptors[ramp.parameter].displayName);
        if (parameter != nullptr) {
            const double target = ramp.targetFromValue(unit.parameter(parameter->id));
            seconds = std::max(seconds, std::fabs(target) / ramp.rampPerSecond);
        }
    }
    return seconds + kRampStartSeconds;
}

// Names follow the table's order, joined with ", "; flags with none of them give "none".
std::string flagNames(AudioUnitParameterOptions flags) {
    static constexpr std::pair<AudioUnitParameterOptions, const char*> kNames[] = {
        {kAudioUnitParameterFlag_CFNameRelease, "CFName Release"},
        {kAudioUnitParameterFlag_OmitFromPresets, "Omit From Presets"},
        {kAudioUnitParameterFlag_PlotHistory, "Plot History"},
        {kAudioUnitParameterFlag_MeterReadOnly, "Meter Read Only"},
        {kAudioUnitParameterFlag_HasClump, "Has Clump"},
        {kAudioUnitParameterFlag_ValuesHaveStrings, "Values Have Strings"},
        {kAudioUnitParameterFlag_DisplayLogarithmic, "Display Logarithmic"},
        {kAudioUnitParameterFlag_IsHighResolution, "High Resolution"},
        {kAudioUnitParameterFlag_NonRealTime, "Non Real Time"},
        {kAudioUnitParameterFlag_CanRamp, "Can Ramp"},
        {kAudioUnitParameterFlag_ExpertMode, "Expert Mode"},
        {kAudioUnitParameterFlag_HasCFNameString, "Has CFName String"},
        {kAudioUnitParameterFlag_IsGlobalMeta, "Global Meta"},
        {kAudioUnitParameterFlag_IsElementMeta, "Element Meta"},
        {kAudioUnitParameterFlag_IsReadable, "Readable"},
        {kAudioUnitParameterFlag_IsWritable, "Writable"},
    };
    // Index 0 is never shown: a name is added only for a nonzero field.
    static constexpr const char* kDisplayScales[] = {"",
                                                     "Display Square Root",
                                                     "Display Squared",
                                                     "Display Cubed",
                                                     "Display Cube Root",
                                                     "Display Exponential",
                                                     "Display Scale 6",
                                                     "Display Scale 7"};
    std::string names;
    const auto add = [&names](const char* name) { names += (names.empty() ? "" : ", ") + std::string(name); };
    for (const auto& [flag, name] : kNames) {
        // Puts the display scale's name just before "Has Clump" in the list, whether or not the
        // clump flag itself is set: a field of 1 adds "Display Square Root".
        if (flag == kAudioUnitParameterFlag_HasClump && ((flags >> 16) & 7) != 0) {
            add(kDisplayScales[(flags >> 16) & 7]); // the display-scale field sits just below
        }
        if ((flags & flag) != 0) {
            add(name);
        }
    }
    return names.empty() ? "none" : names;
}

// The unit's number indexes the table, except that a custom unit is named with its own unit name,
// as "Custom (dB)".
std::string unitDescription(const Parameter& parameter) {
    static constexpr const char* kUnits[] = {"Generic",
                                             "Indexed",
                                             "Boolean",
                                             "Percent",
                                             "Seconds",
                                             "Sample Frames",
                                             "Phase",
                                             "Rate",
                                             "Hertz",
                                             "Cents",
                                             "Relative Semitones",
                                             "MIDI Note",
                                             "MIDI Controller",
                                             "Decibels",
                                             "Linear Gain",
                                             "Degrees",
                                             "Equal Power Crossfade",
                                             "Mixer Fader Curve",
                                             "Pan",
                                             "Meters",
                                             "Absolute Cents",
                                             "Octaves",
                                             "BPM",
                                             "Beats",
                                             "Milliseconds",
                                             "Ratio",
                                             "Custom",
                                             "MIDI 2 Controller"};
    const UInt32 unit = parameter.info.unit;
    if (unit == kAudioUnitParameterUnit_CustomUnit) {
        return "Custom (" + parameter.unitName + ")";
    }
    // A number past the table's end is shown as a number: 13 gives "Decibels", 99 gives "unit 99".
    return unit < std::size(kUnits) ? kUnits[unit] : "unit " + std::to_string(unit);
}
