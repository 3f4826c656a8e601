/*
 * Reads, checks, restores and writes unit presets stored as property lists. readPreset loads a
 * file within a size limit, parses it, requires a dictionary with the required keys of the right
 * types and the unit's component codes, and returns it retained. checkPresetData and
 * outOfRangeNotes compare its data block, read as little-endian doubles in parameter order, with
 * the unit's parameter list. restorePreset hands the dictionary to the unit and notifies
 * listeners. presetText returns the unit's current state, under a chosen name, as XML text.
 */
#include "Preset.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// "an integer", "a string", ...: what a property-list value is, as an error line names it.
std::string typeName(CFTypeRef value) {
    // Numbers are split by their float flag, so 1.0 stored as a real is reported as "a real
    // number" even though it is whole.
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFNumberGetTypeID()) {
        return CFNumberIsFloatType(static_cast<CFNumberRef>(value)) ? "a real number" : "an integer";
    }
    const std::pair<CFTypeID, const char*> names[] = {{CFStringGetTypeID(), "a string"},
                                                      {CFDataGetTypeID(), "data"},
                                                      {CFBooleanGetTypeID(), "a boolean"},
                                                      {CFArrayGetTypeID(), "an array"},
                                                      {CFDictionaryGetTypeID(), "a dictionary"}};
    for (const auto& [id, name] : names) {
        if (type == id) {
            return name;
        }
    }
    // For example a date.
    return "of another type";
}

// The keys the unit requires of a preset, with the type of each; it refuses one without them.
constexpr std::pair<const char*, const char*> kRequiredKeys[] = {
    {"type", "an integer"},    {"subtype", "an integer"}, {"manufacturer", "an integer"},
    {"version", "an integer"}, {"name", "a string"},      {"data", "data"}};

// Far above any preset of this unit (about 1 KB) or of a host that adds its own keys.
constexpr size_t kMaxPresetBytes = size_t{4} << 20;

// "Attack", or "Attack to Makeup" for parameters[first..last].
std::string namesFrom(const std::vector<Parameter>& parameters, size_t first, size_t last) {
    // With Attack, Release, Ratio, first 1 and last 2 give "Release to Ratio".
    return first == last ? parameters[first].name : parameters[first].name + " to " + parameters[last].name;
}

// The whole eight-byte values at the start of the preset's data block, at most `count` of them;
// none when there is no block.
std::vector<double> dataValues(CFDictionaryRef preset, size_t count) {
    const CFTypeRef data = valueAt(preset, "data");
    if (data == nullptr || CFGetTypeID(data) != CFDataGetTypeID()) {
        return {};
    }
    const UInt8* bytes = CFDataGetBytePtr(static_cast<CFDataRef>(data));
    const auto length = static_cast<size_t>(CFDataGetLength(static_cast<CFDataRef>(data)));
    // 20 bytes with count 4 give two values; the 4 bytes left over are not read.
    std::vector<double> values(std::min(length / 8, count));
    for (size_t k = 0; k < values.size(); ++k) {
        UInt64 bits = 0;
        for (size_t byte = 0; byte < 8; ++byte) {
            // The byte order is fixed, whatever the host's order is.
            bits |= UInt64{bytes[8 * k + byte]} << (8 * byte); // little-endian
        }
        values[k] = std::bit_cast<double>(bits);
    }
    return values;
}

std::string codeText(SInt64 code) {
    // Values that fit in 32 bits show as a quoted four-character code; others, such as -1, show as
    // plain numbers.
    return code >= 0 && code <= 0xFFFFFFFF ? "'" + fourCharText(static_cast<OSType>(code)) + "'"
                                           : std::to_string(code);
}

} // namespace

CFOwned<CFDictionaryRef> readPreset(const std::string& path, const AudioComponentDescription& component) {
    const std::string content = readWholeFile(path, "preset", kMaxPresetBytes);
    const CFOwned<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(content.data()),
                                               static_cast<CFIndex>(content.size())));
    CFOwned<CFErrorRef> error;
    CFOwned<CFPropertyListRef> list(
        CFPropertyListCreateWithData(nullptr, data.get(), 0, nullptr, error.out()));
    if (!list) {
        // The parser may give no error object; then textOf(nullptr) leaves the reason empty.
        const CFOwned<CFStringRef> description(error ? CFErrorCopyDescription(error.get()) : nullptr);
        throw InputError("cannot read preset " + quoted(path) + ": " + textOf(description.get()));
    }
    if (CFGetTypeID(list.get()) != CFDictionaryGetTypeID()) {
        throw InputError("cannot read preset " + quoted(path) + ": it holds no dictionary");
    }
    const auto preset = static_cast<CFDictionaryRef>(list.get());
    // Keys are checked in table order, and the first one missing or of the wrong type is the one
    // reported.
    for (const auto& [key, wanted] : kRequiredKeys) {
        const CFTypeRef value = valueAt(preset, key);
        if (value == nullptr) {
            throw InputError("cannot read preset " + quoted(path) + ": it has no " + quoted(key) + " (" +
                             wanted + ")");
        }
        if (const std::string found = typeName(value); found != wanted) {
            throw InputError("cannot read preset " + quoted(path) + ": its " + quoted(key) + " is " + found +
                             ", not " + wanted);
        }
    }
    // These keys were just checked to be integers. -1 stays below any unsigned 32-bit code, so it
    // can never match.
    const SInt64 type = integerAt(preset, "type").value_or(-1);
    const SInt64 subtype = integerAt(preset, "subtype").value_or(-1);
    const SInt64 manufacturer = integerAt(preset, "manufacturer").value_or(-1);
    if (type != component.componentType || subtype != component.componentSubType ||
        manufacturer != component.componentManufacturer) {
        throw InputError("preset " + path + " is for another plug-in (" + codeText(type) + " " +
                         codeText(subtype) + " " + codeText(manufacturer) + ")");
    }
    // `list` releases its reference on return; the extra retain keeps the dictionary alive for the
    // returned owner.
    CFRetain(preset);
    return CFOwned<CFDictionaryRef>(preset);
}

std::string presetName(CFDictionaryRef preset) {
    return textOf(valueAt(preset, "name"));
}

std::string checkPresetData(CFDictionaryRef preset, const std::vector<Parameter>& parameters,
                            const std::string& path) {
    const CFTypeRef data = valueAt(preset, "data");
    // Without a data block or any parameter there is nothing to check.
    if (data == nullptr || CFGetTypeID(data) != CFDataGetTypeID() || parameters.empty()) {
        return {};
    }
    const auto length = static_cast<size_t>(CFDataGetLength(static_cast<CFDataRef>(data)));
    const std::vector<double> values = dataValues(preset, parameters.size());
    const size_t whole = values.size();
    // Values that are not finite are refused before any size message, since the unit does not take
    // them at all.
    for (size_t k = 0; k < whole; ++k) {
        const double value = values[k];
        if (!std::isfinite(value)) {
            const char* shown = std::isnan(value) ? "nan" : value > 0 ? "+inf" : "-inf";
            throw InputError("preset " + path + " holds " + shown + " for " + parameters[k].name +
                             ", which the unit does not take");
        }
    }
    const size_t expected = 8 * parameters.size();
    // Exactly one eight-byte value per parameter.
    if (length == expected) {
        return {};
    }
    const std::string start = "preset " + path + " holds " + std::to_string(length) + " bytes of data, not " +
                              std::to_string(expected) + ": ";
    if (length > expected) {
        // With 3 parameters and 32 bytes: "all 3 values are taken, the last 8 bytes ignored".
        return start + "all " + std::to_string(parameters.size()) + " values are taken, the last " +
               std::to_string(length - expected) + " bytes ignored";
    }
    const std::string missing = namesFrom(parameters, whole, parameters.size() - 1);
    // With Attack, Release, Ratio, Makeup and 20 bytes, whole is 2: "it sets Attack to Release
    // only; Ratio to Makeup are not in it". The case whole == 0 is handled first, because
    // namesFrom(0, whole - 1) would wrap.
    return whole == 0 ? start + "it sets no parameter"
                      : start + "it sets " + namesFrom(parameters, 0, whole - 1) + " only; " + missing +
                            (whole + 1 == parameters.size() ? " is" : " are") + " not in it";
}

std::vector<std::string> outOfRangeNotes(const Unit& unit, CFDictionaryRef preset,
                                         const std::vector<Parameter>& parameters, const std::string& path) {
    const std::vector<double> values = dataValues(preset, parameters.size());
    std::vector<std::string> notes;
    for (size_t k = 0; k < values.size(); ++k) {
        const Parameter& parameter = parameters[k];
        // A NaN fails both comparisons, so it is noted too when this runs without checkPresetData.
        if (values[k] >= parameter.info.minValue && values[k] <= parameter.info.maxValue) {
            continue;
        }
        notes.push_back("preset " + path + " holds " + numberText(values[k]) + " for " + parameter.name +
                        ", outside its range " + rangeText(parameter) + ": the unit uses " +
                        numberText(unit.parameter(parameter.id)));
    }
    return notes;
}

void restorePreset(const Unit& unit, CFDictionaryRef preset, const std::string& path) {
    const CFPropertyListRef state = preset;
    if (const OSStatus result = unit.restoreClassInfo(state); result != noErr) {
        throw InputError("preset " + path + " is refused by the unit (error " + std::to_string(result) + ")");
    }
    // The unit's values changed behind every parameter listener's back.
    AudioUnitEvent changed{};
    changed.mEventType = kAudioUnitEvent_ParameterValueChange;
    changed.mArgument.mParameter = {unit.get(), kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
    // Null listener and object with the any-parameter ID announce a change of every parameter to
    // every listener.
    AUEventListenerNotify(nullptr, nullptr, &changed);
}

std::string presetText(const Unit& unit, const std::string& presetName) {
    // A user preset: tell the unit its name (number -1), take the state, and write the name into
    // it, as a unit that keeps no preset names (this one) leaves "name" empty.
    const CFOwned<CFStringRef> name = makeCFString(presetName);
    unit.set(kAudioUnitProperty_PresentPreset, AUPreset{-1, name.get()});
    OSStatus result = noErr;
    const CFOwned<CFPropertyListRef> state = unit.classInfo(&result);
    if (!state || CFGetTypeID(state.get()) != CFDictionaryGetTypeID()) {
        throw std::runtime_error("the unit gives no class info (error " + std::to_string(result) + ")");
    }
    const auto unitState = static_cast<CFDictionaryRef>(state.get());
    const CFIndex count = CFDictionaryGetCount(unitState);
    std::vector<const void*> keys(static_cast<size_t>(count));
    std::vector<const void*> values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(unitState, keys.data(), values.data());
    // The state is copied into a new mutable dictionary with room for one more entry. The name is
    // set last, so it replaces any "name" the unit gave.
    const CFOwned<CFMutableDictionaryRef> named(CFDictionaryCreateMutable(
        nullptr, count + 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    for (CFIndex i = 0; i < count; ++i) {
        CFDictionarySetValue(named.get(), keys[static_cast<size_t>(i)], values[static_cast<size_t>(i)]);
    }
    CFDictionarySetValue(named.get(), CFSTR("name"), name.get());
    CFOwned<CFErrorRef> error;
    const CFOwned<CFDataRef> data(
        CFPropertyListCreateData(nullptr, named.get(), kCFPropertyListXMLFormat_v1_0, 0, error.out()));
    if (!data) {
        const CFOwned<CFStringRef> description(error ? CFErrorCopyDescription(error.get()) : nullptr);
        throw std::runtime_error("the unit's class info cannot be written: " + textOf(description.get()));
    }
    // The bytes are copied out before `data` releases its buffer.
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())),
                       static_cast<size_t>(CFDataGetLength(data.get())));
}
