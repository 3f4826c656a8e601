// State: a round trip of the class info, and restores of spoiled states.

#include "Validation.h"

#include "../Preset.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>

namespace validate {
namespace {

// A state dictionary to spoil: a copy of the unit's own.
CFOwned<CFMutableDictionaryRef> copyOf(CFDictionaryRef state) {
    // The new dictionary retains each key and value it is given, so the copy shares the unit's
    // values, and a spoil only replaces entries in the copy. It starts with one reference, which
    // the returned CFOwned holds.
    CFMutableDictionaryRef copy = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    const auto count = static_cast<size_t>(CFDictionaryGetCount(state));
    std::vector<const void*> keys(count);
    std::vector<const void*> values(count);
    CFDictionaryGetKeysAndValues(state, keys.data(), values.data());
    for (size_t i = 0; i < count; ++i) {
        CFDictionarySetValue(copy, keys[i], values[i]);
    }
    return CFOwned<CFMutableDictionaryRef>(copy);
}

// Releases the value after storing it, so the dictionary keeps the only reference. The caller must
// pass a freshly created object, as every caller here does.
void setKey(CFMutableDictionaryRef state, const char* key, CFTypeRef value) {
    const CFOwned<CFStringRef> keyString = makeCFString(key);
    CFDictionarySetValue(state, keyString.get(), value);
    CFRelease(value);
}

// A 64-bit signed number that the caller owns; here it always goes straight to setKey or add.
CFTypeRef number(SInt64 value) {
    return CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
}

CFTypeRef bytes(const std::vector<UInt8>& data) {
    return CFDataCreate(nullptr, data.data(), static_cast<CFIndex>(data.size()));
}

// Writes each double's bit pattern as 8 bytes, least significant first, whatever the host's byte
// order. For example, 1.0 (bits 0x3FF0000000000000) gives 00 00 00 00 00 00 F0 3F.
std::vector<UInt8> doubles(const std::vector<double>& values) {
    std::vector<UInt8> data;
    for (const double value : values) {
        const auto bits = std::bit_cast<UInt64>(value);
        for (int byte = 0; byte < 8; ++byte) {
            data.push_back(static_cast<UInt8>(bits >> (8 * byte)));
        }
    }
    return data;
}

} // namespace

// Saves the state of a randomised instance and restores it into a fresh one. The values must then
// match bit for bit, and the fresh instance's ClassInfo must equal the saved one. The same values
// must also survive a trip through the preset's plist text.
std::string checkStateRoundTrip(Context& context) {
    const Unit source(context.bundle.component);
    context.randomise(source);
    const std::vector<AudioUnitParameterValue> set = context.values(source);
    OSStatus result = noErr;
    const CFOwned<CFPropertyListRef> state = source.classInfo(&result);
    expectNoErr(result, "ClassInfo");
    expect(state && CFGetTypeID(state.get()) == CFDictionaryGetTypeID(), "ClassInfo is not a dictionary");
    // These five keys are required here; "data" is left to the garbage check.
    for (const char* key : {"version", "type", "subtype", "manufacturer", "name"}) {
        const CFOwned<CFStringRef> keyString = makeCFString(key);
        expect(CFDictionaryGetValue(static_cast<CFDictionaryRef>(state.get()), keyString.get()) != nullptr,
               std::string("ClassInfo has no \"") + key + "\"");
    }

    const Unit target(context.bundle.component);
    // The target is a new instance, so its values can match `set` only through the restore.
    expectNoErr(target.restoreClassInfo(state.get()), "restoring ClassInfo");
    expect(sameValues(context.values(target), set), "restored values differ from the saved ones");
    const CFOwned<CFPropertyListRef> again = target.classInfo();
    expect(again && CFEqual(again.get(), state.get()),
           "the restored unit's ClassInfo differs from the one restored");

    // The same through an .aupreset's text.
    const std::string text = presetText(source, "round trip");
    // The text is wrapped without a terminator; CFPropertyListCreateWithData parses it as a
    // property list, and option 0 asks for an immutable result.
    const CFOwned<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                               static_cast<CFIndex>(text.size())));
    const CFOwned<CFPropertyListRef> read(
        CFPropertyListCreateWithData(nullptr, data.get(), 0, nullptr, nullptr));
    expect(read.get() != nullptr, "the preset text cannot be read back");
    const Unit fromFile(context.bundle.component);
    expectNoErr(fromFile.restoreClassInfo(read.get()), "restoring the preset text");
    // Only the values are compared on this path, not the ClassInfo read back.
    expect(sameValues(context.values(fromFile), set), "values restored from the preset text differ");
    return format("%zu random values restored bit for bit, directly and through an .aupreset text; the state "
                  "read again is the same",
                  set.size());
}

// Builds several hundred broken variants of the unit's own ClassInfo and feeds each one to a
// single running instance.
std::string checkGarbageState(Context& context) {
    const Unit unit(context.bundle.component);
    RenderSession session(unit, 44100.0, 256, false);
    const CFOwned<CFPropertyListRef> ownState = unit.classInfo();
    expect(ownState && CFGetTypeID(ownState.get()) == CFDictionaryGetTypeID(),
           "ClassInfo is not a dictionary");
    const auto own = static_cast<CFDictionaryRef>(ownState.get());

    // Each entry owns one reference through CFOwned, so add must receive a +1 object: a freshly
    // created one, or one retained by spoiled.
    std::vector<CFOwned<CFPropertyListRef>> states;
    const auto add = [&states](CFTypeRef state) { states.emplace_back(state); };
    // Retains once more before `copy` releases its reference at scope end, so the returned pointer
    // carries exactly one reference for add to take over.
    const auto spoiled = [own](const std::function<void(CFMutableDictionaryRef)>& spoil) {
        CFOwned<CFMutableDictionaryRef> copy = copyOf(own);
        spoil(copy.get());
        CFRetain(copy.get());
        return static_cast<CFTypeRef>(copy.get());
    };
    const char* const keys[] = {"version", "type", "subtype", "manufacturer", "name", "data"};
    // For each of the 6 keys there is 1 missing-key state and 5 wrong-type states, 36 in all. A
    // replacement may happen to have the key's usual type, such as a string for "name".
    for (const char* key : keys) {
        // Missing: a copy without that key.
        CFMutableDictionaryRef without = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                   &kCFTypeDictionaryValueCallBacks);
        // Only the six listed keys are copied, so any other key in the unit's state is missing
        // from these variants as well.
        for (const char* other : keys) {
            const CFOwned<CFStringRef> keyString = makeCFString(other);
            if (std::strcmp(other, key) != 0) {
                CFDictionarySetValue(without, keyString.get(), CFDictionaryGetValue(own, keyString.get()));
            }
        }
        add(without);
        // Of every wrong type.
        add(spoiled([key](CFMutableDictionaryRef s) {
            setKey(s, key, CFStringCreateWithCString(nullptr, "x", kCFStringEncodingUTF8));
        }));
        add(spoiled([key](CFMutableDictionaryRef s) { setKey(s, key, number(1)); }));
        add(spoiled([key](CFMutableDictionaryRef s) { setKey(s, key, bytes({1, 2, 3})); }));
        add(spoiled([key](CFMutableDictionaryRef s) {
            setKey(s, key,
                   CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                             &kCFTypeDictionaryValueCallBacks));
        }));
        add(spoiled([key](CFMutableDictionaryRef s) {
            const double real = 1.5;
            setKey(s, key, CFNumberCreate(nullptr, kCFNumberFloat64Type, &real));
        }));
    }
    // 4 codes for each of 3 keys gives 12 states: zero, -1, the largest signed 32-bit value, and
    // 2^40, which does not fit in 32 bits.
    for (const SInt64 code : {SInt64{0}, SInt64{-1}, SInt64{0x7FFFFFFF}, SInt64{1} << 40}) {
        for (const char* key : {"type", "subtype", "manufacturer"}) {
            add(spoiled([key, code](CFMutableDictionaryRef s) { setKey(s, key, number(code)); }));
        }
    }
    // The sizes cluster around 8 bytes per parameter, one double each. With 10 parameters that
    // means 79, 80, 81 and 88 bytes. The max(..., 1) keeps a unit with no parameters from wrapping
    // 0 - 1 around to SIZE_MAX.
    const size_t values = context.parameters.size();
    for (const size_t size :
         {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{40}, std::max<size_t>(8 * values, 1) - 1,
          8 * values, 8 * values + 1, 8 * values + 8, size_t{1} << 20}) {
        // The spoil runs at once, inside spoiled, so the bytes come from the context's generator
        // in loop order; 1 << 20 is one MiB.
        add(spoiled([&context, size](CFMutableDictionaryRef s) {
            std::vector<UInt8> data(size);
            for (UInt8& byte : data) {
                byte = static_cast<UInt8>(context.random());
            }
            setKey(s, "data", bytes(data));
        }));
    }
    // Each odd value is repeated once per parameter: NaN, both infinities, the smallest subnormal,
    // ±1e308 and both zeros.
    for (const double odd :
         {std::nan(""), double{INFINITY}, -double{INFINITY}, 4.9e-324, 1e308, -1e308, 0.0, -0.0}) {
        add(spoiled([odd, values](CFMutableDictionaryRef s) {
            setKey(s, "data", bytes(doubles(std::vector<double>(values, odd))));
        }));
    }
    // Adds 300 blobs of 0 to 199 random bytes each, for 369 states in all with the three below.
    for (int blob = 0; blob < 300; ++blob) {
        add(spoiled([&context](CFMutableDictionaryRef s) {
            std::vector<UInt8> data(context.random() % 200);
            for (UInt8& byte : data) {
                byte = static_cast<UInt8>(context.random());
            }
            setKey(s, "data", bytes(data));
        }));
    }
    add(CFStringCreateWithCString(nullptr, "not a dictionary", kCFStringEncodingUTF8));
    add(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
    add(number(42));

    int refused = 0;
    // The same unit is re-randomised before every state. A refused restore must therefore leave
    // exactly those values, while an accepted one may change them but must keep them in range.
    // Either way, one 256-frame noise block must render finite.
    for (const CFOwned<CFPropertyListRef>& state : states) {
        context.randomise(unit);
        const std::vector<AudioUnitParameterValue> before = context.values(unit);
        if (unit.restoreClassInfo(state.get()) != noErr) {
            ++refused;
            expect(sameValues(context.values(unit), before), "a refused state changed parameter values");
        }
        context.expectValuesInRange(unit, "after a garbage state");
        context.renderNoise(session, 256, 1, "after a garbage state");
    }
    // Not a state at all, and a wrong size.
    const CFPropertyListRef none = nullptr;
    expect(unit.restoreClassInfo(none) != noErr, "a NULL state is accepted");
    // Passes a valid state pointer with a size of 3 instead of sizeof(CFPropertyListRef), so the
    // size alone must cause the refusal.
    const CFPropertyListRef good = own;
    expect(AudioUnitSetProperty(unit.get(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &good,
                                3) != noErr,
           "a state of the wrong size is accepted");
    // The NULL and wrong-size calls are not included in these counts.
    return format(
        "%zu spoiled states: %d refused without a change, %zu accepted; values in range and output finite "
        "after each",
        states.size(), refused, states.size() - static_cast<size_t>(refused));
}

} // namespace validate
