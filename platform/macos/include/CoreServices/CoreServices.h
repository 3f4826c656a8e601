#pragma once

// The Component Manager, as far as a legacy component entry needs it.
//
// A host opens a component through its entry function (OpenComponentWithEntry) and gets a
// ComponentInstance: a record holding the entry and the instance's storage. Every call then
// reaches the entry as entry(params, storage), where storage is whatever the component set with
// SetComponentInstanceStorage (NULL until it does). A ComponentInstance is an AudioUnit too: the
// AudioUnit* calls send their selector and arguments to the entry.
//
// Layout of ComponentParameters for every selector:
//   what       the selector
//   paramSize  number of slots used, times sizeof(long)
//   params[0]  the ComponentInstance itself
//   params[1…] the call's arguments in the order of the call's signature, one slot each:
//              pointers as their address; integers of any width converted to long (so signed
//              values are sign-extended); Float32 as its bit pattern in the low 32 bits
//              (zero-extended); Float64 as its bit pattern.
// Component Manager selectors: open (-1), close (-2) and version (-4) have no arguments; can do
// (-3) has one, the selector asked about. Audio Unit selectors carry the arguments of the
// matching AudioUnit* call after the instance, e.g. for kAudioUnitSetParameterSelect:
// params[1] inID, [2] inScope, [3] inElement, [4] inValue (Float32 bits), [5] inBufferOffsetInFrames.
// ComponentArgument<T>(params, i) reads slot i back as T; CallComponent builds the block.

#include <AudioUnit/AudioComponent.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

typedef AudioComponentInstance ComponentInstance;
typedef SInt32 ComponentResult;

constexpr SInt16 kComponentOpenSelect = -1;
constexpr SInt16 kComponentCloseSelect = -2;
constexpr SInt16 kComponentCanDoSelect = -3;
constexpr SInt16 kComponentVersionSelect = -4;
constexpr SInt16 kComponentRegisterSelect = -5;
constexpr SInt16 kComponentTargetSelect = -6;
constexpr SInt16 kComponentUnregisterSelect = -7;

constexpr int kComponentParameterSlots = 8;

struct ComponentParameters {
    UInt8 flags;
    UInt8 paramSize;
    SInt16 what;
    long params[kComponentParameterSlots];
};

typedef ComponentResult (*ComponentRoutineProcPtr)(ComponentParameters* params, Handle storage);

extern "C" {

void SetComponentInstanceStorage(ComponentInstance instance, Handle storage);
Handle GetComponentInstanceStorage(ComponentInstance instance);

// Makes an instance record and calls the entry with the open selector (storage NULL). On a
// non-zero result the record is freed and the result returned; *outInstance is then NULL.
OSStatus OpenComponentWithEntry(ComponentRoutineProcPtr entry, ComponentInstance* outInstance);
// Calls the close selector, then frees the record whatever the result; returns that result.
OSStatus CloseComponent(ComponentInstance instance);
// Calls the entry of the instance in params[0] with params and its storage; badComponentInstance
// for an instance that was not opened through an entry.
ComponentResult CallComponentDispatch(ComponentParameters* params);
}

template <typename T> long ComponentArgumentSlot(T value) {
    static_assert(sizeof(long) == 8, "one argument per 64-bit slot");
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
        return reinterpret_cast<long>(value);
    } else if constexpr (std::is_same_v<T, Float32>) {
        UInt32 bits;
        std::memcpy(&bits, &value, sizeof bits);
        return static_cast<long>(bits);
    } else if constexpr (std::is_same_v<T, Float64>) {
        long bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    } else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "pointer, integer or float argument");
        return static_cast<long>(value);
    }
}

template <typename T> T ComponentArgument(const ComponentParameters* params, int index) {
    const long slot = params->params[index];
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(slot);
    } else if constexpr (std::is_same_v<T, Float32>) {
        const UInt32 bits = static_cast<UInt32>(slot);
        T value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    } else if constexpr (std::is_same_v<T, Float64>) {
        T value;
        std::memcpy(&value, &slot, sizeof value);
        return value;
    } else {
        return static_cast<T>(slot);
    }
}

// CallComponent(instance, kAudioUnitGetParameterSelect, id, scope, element, &value)
template <typename... Args>
ComponentResult CallComponent(ComponentInstance instance, SInt16 selector, Args... args) {
    static_assert(1 + sizeof...(Args) <= kComponentParameterSlots, "too many arguments");
    ComponentParameters params{};
    params.what = selector;
    params.paramSize = static_cast<UInt8>((1 + sizeof...(Args)) * sizeof(long));
    const long slots[] = {ComponentArgumentSlot(instance), ComponentArgumentSlot(args)...};
    for (size_t i = 0; i < sizeof slots / sizeof slots[0]; ++i)
        params.params[i] = slots[i];
    return CallComponentDispatch(&params);
}
