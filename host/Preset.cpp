#include "Preset.h"

namespace {

// The integer at key, or nullopt when it is missing or of another type.
std::optional<SInt64> integerAt(CFDictionaryRef dictionary, const char* key) {
    const CFOwned<CFStringRef> keyString = makeCFString(key);
    const CFTypeRef value = CFDictionaryGetValue(dictionary, keyString.get());
    SInt64 integer = 0;
    if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID() ||
        CFNumberIsFloatType(static_cast<CFNumberRef>(value)) ||
        !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &integer)) {
        return std::nullopt;
    }
    return integer;
}

std::string codeText(SInt64 code) {
    return code >= 0 && code <= 0xFFFFFFFF ? "'" + fourCharText(static_cast<OSType>(code)) + "'"
                                           : std::to_string(code);
}

} // namespace

CFOwned<CFDictionaryRef> readPreset(const std::string& path, const AudioComponentDescription& component) {
    const std::string content = readWholeFile(path, "preset");
    const CFOwned<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(content.data()),
                                               static_cast<CFIndex>(content.size())));
    CFOwned<CFErrorRef> error;
    CFOwned<CFPropertyListRef> list(
        CFPropertyListCreateWithData(nullptr, data.get(), 0, nullptr, error.out()));
    if (!list) {
        const CFOwned<CFStringRef> description(error ? CFErrorCopyDescription(error.get()) : nullptr);
        throw InputError("cannot read preset " + path + ": " + textOf(description.get()));
    }
    if (CFGetTypeID(list.get()) != CFDictionaryGetTypeID()) {
        throw InputError("cannot read preset " + path + ": it holds no dictionary");
    }
    const auto preset = static_cast<CFDictionaryRef>(list.get());
    const std::optional<SInt64> type = integerAt(preset, "type");
    const std::optional<SInt64> subtype = integerAt(preset, "subtype");
    const std::optional<SInt64> manufacturer = integerAt(preset, "manufacturer");
    if (!type || !subtype || !manufacturer) {
        throw InputError("cannot read preset " + path + ": it has no integer type, subtype and manufacturer");
    }
    if (*type != component.componentType || *subtype != component.componentSubType ||
        *manufacturer != component.componentManufacturer) {
        throw InputError("preset " + path + " is for another plug-in (" + codeText(*type) + " " +
                         codeText(*subtype) + " " + codeText(*manufacturer) + ")");
    }
    CFRetain(preset);
    return CFOwned<CFDictionaryRef>(preset);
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
    AUEventListenerNotify(nullptr, nullptr, &changed);
}

std::string presetText(const Unit& unit, const std::string& presetName) {
    // A user preset: name it (number -1), then take the state.
    const CFOwned<CFStringRef> name = makeCFString(presetName);
    unit.set(kAudioUnitProperty_PresentPreset, AUPreset{-1, name.get()});
    OSStatus result = noErr;
    const CFOwned<CFPropertyListRef> state = unit.classInfo(&result);
    if (!state) {
        throw std::runtime_error("the unit gives no class info (error " + std::to_string(result) + ")");
    }
    CFOwned<CFErrorRef> error;
    const CFOwned<CFDataRef> data(
        CFPropertyListCreateData(nullptr, state.get(), kCFPropertyListXMLFormat_v1_0, 0, error.out()));
    if (!data) {
        const CFOwned<CFStringRef> description(error ? CFErrorCopyDescription(error.get()) : nullptr);
        throw std::runtime_error("the unit's class info cannot be written: " + textOf(description.get()));
    }
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())),
                       static_cast<size_t>(CFDataGetLength(data.get())));
}
