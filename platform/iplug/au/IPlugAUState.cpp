// The class-info state: the dictionary of the parameter values and its restore.

#include "CFText.h"
#include "IPlugAU.h"

#include <cstdint>
#include <span>
#include <vector>

namespace iplug {

namespace {

// The name buffer below holds this many bytes plus the terminating zero.
constexpr int kMaxPresetNameBytes = 63;

// The value at key in the state dictionary, if there is one of that type.
const void* getStateValue(CFDictionaryRef state, const char* key, CFTypeID type) {
    CFStringRef keyString = makeString(key);
    // The found value follows the get rule and is not owned here, so only the created key is
    // released.
    const void* found = CFDictionaryGetValue(state, keyString);
    CFRelease(keyString);
    // A value of the wrong type is treated the same as a missing key.
    return found != nullptr && CFGetTypeID(found) == type ? found : nullptr;
}

// The integer at key in the state dictionary, if there is one.
bool getStateInteger(CFDictionaryRef state, const char* key, SInt32& value) {
    const auto number = static_cast<CFNumberRef>(getStateValue(state, key, CFNumberGetTypeID()));
    // Floating-point numbers are rejected even when whole, so a stored 1.0 fails; a value that
    // does not fit in 32 bits also fails through CFNumberGetValue.
    return number != nullptr && !CFNumberIsFloatType(number) &&
           CFNumberGetValue(number, kCFNumberSInt32Type, &value);
}

// Takes ownership of value: the dictionary retains it through its type callbacks, then this call
// releases the caller's reference, so pass only freshly created objects.
void setStateValue(CFMutableDictionaryRef state, const char* key, CFTypeRef value) {
    CFStringRef keyString = makeString(key);
    CFDictionarySetValue(state, keyString, value);
    CFRelease(keyString);
    CFRelease(value);
}

} // namespace

OSStatus IPlugAU::GetState(CFPropertyListRef* outState) const {
    if (outState == nullptr) {
        return kAudio_ParamError;
    }
    CFMutableDictionaryRef state = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                             &kCFTypeDictionaryValueCallBacks);
    // Each created number is owned by the caller and handed straight to setStateValue, which
    // releases it.
    auto integer = [](SInt32 value) { return CFNumberCreate(nullptr, kCFNumberSInt32Type, &value); };
    setStateValue(state, kAUPresetVersionKey, integer(GetPluginVersion()));
    setStateValue(state, kAUPresetTypeKey, integer(GetComponentType()));
    setStateValue(state, kAUPresetSubtypeKey, integer(GetUniqueID()));
    setStateValue(state, kAUPresetManufacturerKey, integer(GetMfrID()));
    setStateValue(state, kAUPresetNameKey, makeString(GetCurrentPresetName()));
    std::vector<std::uint8_t> data;
    // The parameter values become opaque bytes stored under the data key.
    SerializeState(data);
    setStateValue(state, kAUPresetDataKey,
                  CFDataCreate(nullptr, data.data(), static_cast<CFIndex>(data.size())));
    *outState = state;
    return noErr;
}

OSStatus IPlugAU::SetState(CFPropertyListRef stateList) {
    // Anything but a dictionary is refused before any key is read.
    if (stateList == nullptr || CFGetTypeID(stateList) != CFDictionaryGetTypeID()) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    const auto state = static_cast<CFDictionaryRef>(stateList);
    SInt32 version = 0;
    SInt32 type = 0;
    SInt32 subtype = 0;
    SInt32 manufacturer = 0;
    // All four integers must be present and integral; the first missing or mistyped one ends the
    // restore.
    if (!getStateInteger(state, kAUPresetVersionKey, version) ||
        !getStateInteger(state, kAUPresetTypeKey, type) ||
        !getStateInteger(state, kAUPresetSubtypeKey, subtype) ||
        !getStateInteger(state, kAUPresetManufacturerKey, manufacturer)) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    const auto name = static_cast<CFStringRef>(getStateValue(state, kAUPresetNameKey, CFStringGetTypeID()));
    if (name == nullptr) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    // A state saved by a different type, subtype or manufacturer is refused.
    if (type != GetComponentType() || subtype != GetUniqueID() || manufacturer != GetMfrID()) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    const auto data = static_cast<CFDataRef>(getStateValue(state, kAUPresetDataKey, CFDataGetTypeID()));
    if (data == nullptr) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    const std::span<const std::uint8_t> values(CFDataGetBytePtr(data),
                                               static_cast<size_t>(CFDataGetLength(data)));
    // Every check comes before SelectPreset, so a refused state leaves the plugin unchanged.
    if (!StateValuesAreFinite(values, 0)) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    char presetName[kMaxPresetNameBytes + 1] = {};
    CFStringGetCString(name, presetName, sizeof presetName, kCFStringEncodingUTF8);
    // An empty name, or one that did not convert, selects no preset.
    if (presetName[0] != '\0') {
        SelectPreset(presetName);
    }
    // The stored values are applied after the preset is selected, then the reset and restore
    // notices follow.
    UnserializeState(values, 0);
    OnParamReset(kPresetRecall);
    OnRestoreState();
    return noErr;
}

} // namespace iplug
