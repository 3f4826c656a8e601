#pragma once

// Numbers and booleans. A number holds either a 64-bit integer or a 64-bit float; reading it as
// another type converts, and CFNumberGetValue returns false when the conversion loses anything
// (a fraction, or a value outside the target's range, which is then clamped to that range).

#include <CoreFoundation/CFBase.h>

typedef const struct OpaqueCFNumber* CFNumberRef;
typedef const struct OpaqueCFBoolean* CFBooleanRef;

typedef CFIndex CFNumberType;
constexpr CFNumberType kCFNumberSInt8Type = 1;
constexpr CFNumberType kCFNumberSInt16Type = 2;
constexpr CFNumberType kCFNumberSInt32Type = 3;
constexpr CFNumberType kCFNumberSInt64Type = 4;
constexpr CFNumberType kCFNumberFloat32Type = 5;
constexpr CFNumberType kCFNumberFloat64Type = 6;
constexpr CFNumberType kCFNumberIntType = 9;
constexpr CFNumberType kCFNumberLongType = 10;
constexpr CFNumberType kCFNumberFloatType = 12;
constexpr CFNumberType kCFNumberDoubleType = 13;

extern "C" {

extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;

CFTypeID CFNumberGetTypeID(void);
// NULL for an unsupported type.
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void* valuePtr);
// kCFNumberSInt64Type or kCFNumberFloat64Type: the kind the number holds.
CFNumberType CFNumberGetType(CFNumberRef number);
Boolean CFNumberIsFloatType(CFNumberRef number);
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr);

CFTypeID CFBooleanGetTypeID(void);
Boolean CFBooleanGetValue(CFBooleanRef boolean);
}
