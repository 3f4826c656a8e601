#pragma once

// An instance of a unit, and its parameters as the Audio Unit API describes them.

#include "HostSupport.h"

#include <AudioToolbox/AudioToolbox.h>
#include <CoreServices/CoreServices.h>

#include <optional>
#include <string>
#include <vector>

// An open instance of a unit, disposed when it goes out of scope.
class Unit {
  public:
    // std::runtime_error when the instance cannot be made.
    explicit Unit(AudioComponent component);
    explicit Unit(ComponentRoutineProcPtr legacyEntry);
    ~Unit();
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    AudioUnit get() const { return mUnit; }

    template <typename T>
    OSStatus set(AudioUnitPropertyID id, const T& value, AudioUnitScope scope = kAudioUnitScope_Global,
                 AudioUnitElement element = 0) const {
        return AudioUnitSetProperty(mUnit, id, scope, element, &value, sizeof(T));
    }
    template <typename T>
    OSStatus get(AudioUnitPropertyID id, T& value, AudioUnitScope scope = kAudioUnitScope_Global,
                 AudioUnitElement element = 0) const {
        UInt32 size = sizeof(T);
        return AudioUnitGetProperty(mUnit, id, scope, element, &value, &size);
    }
    OSStatus setParameter(AudioUnitParameterID id, AudioUnitParameterValue value) const {
        return AudioUnitSetParameter(mUnit, id, kAudioUnitScope_Global, 0, value, 0);
    }
    // NaN when the unit does not answer.
    AudioUnitParameterValue parameter(AudioUnitParameterID id) const;

    // The class-info state (the caller's), or null with the unit's result in `result`.
    CFOwned<CFPropertyListRef> classInfo(OSStatus* result = nullptr) const;
    OSStatus restoreClassInfo(CFPropertyListRef state) const {
        return set(kAudioUnitProperty_ClassInfo, state);
    }

  private:
    AudioUnit mUnit = nullptr;
};

// One parameter as the host sees it.
struct Parameter {
    AudioUnitParameterID id = 0;
    std::string name;
    AudioUnitParameterInfo info{}; // name strings already taken over into the fields below
    std::string unitName;          // of the custom unit; "" for the others
    std::string clumpName;         // "" without a clump
    std::vector<std::string> valueStrings;
};

// Every parameter of the global scope, in the unit's order; std::runtime_error when the unit
// does not describe one.
std::vector<Parameter> readParameters(const Unit& unit);

// The unit's text for a value, or nullopt when it gives none.
std::optional<std::string> valueText(const Unit& unit, AudioUnitParameterID id,
                                     AudioUnitParameterValue value);
// The unit's text for a value followed by the name of the parameter's custom unit ("-20 dB"), as
// a host shows a value; the number itself when the unit gives no text.
std::string valueWithUnit(const Unit& unit, const Parameter& parameter, AudioUnitParameterValue value);
// The unit's value for a text, or nullopt when it refuses the text.
std::optional<AudioUnitParameterValue> valueFromText(const Unit& unit, AudioUnitParameterID id,
                                                     const std::string& text);

// "0.5 to 50": the parameter's range in its own unit, as `--set` takes numbers.
std::string rangeText(const Parameter& parameter);
// The parameter named `nameOrID` (its name, case-insensitive, or its ID), or null.
const Parameter* findParameter(const std::vector<Parameter>& parameters, const std::string& nameOrID);
// How long a new instance must run, as a host runs a plug-in before the first sample, before its
// start-up ramps (from silence) have reached the settings in force.
double startUpSeconds(const Unit& unit, const std::vector<Parameter>& parameters);

// "Readable, Writable, High Resolution", in bit order.
std::string flagNames(AudioUnitParameterOptions flags);
// "Generic", "Boolean", "Custom (dB)".
std::string unitDescription(const Parameter& parameter);
