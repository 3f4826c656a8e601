// Numbers (a 64-bit integer or a 64-bit float) with checked conversion, and the two booleans.

#include "CFObject.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace cf {
namespace {

// memcpy lets valuePtr be unaligned and avoids type-punning through a cast pointer.
template <typename T> T load(const void* valuePtr) {
    T value;
    std::memcpy(&value, valuePtr, sizeof value);
    return value;
}

template <typename T> void store(void* valuePtr, T value) {
    std::memcpy(valuePtr, &value, sizeof value);
}

// Stores the number as Int, clamped to Int's range and truncated toward zero; true when exact.
template <typename Int> bool storeInteger(const Number& n, void* valuePtr) {
    constexpr auto lowest = std::numeric_limits<Int>::min();
    constexpr auto highest = std::numeric_limits<Int>::max();
    if (!n.isFloat) {
        // An integer source is clamped. For example, 300 read as SInt8 stores 127 and returns
        // false because 127 != 300.
        const Int value = n.integer < lowest    ? lowest
                          : n.integer > highest ? highest
                                                : static_cast<Int>(n.integer);
        store(valuePtr, value);
        return value == n.integer;
    }
    // Int's range in doubles is [lowerBound, upperBound): both are powers of two, so exact.
    constexpr double lowerBound = static_cast<double>(lowest);
    // For SInt8 the accepted range is [-128, 128), and both ends are exact doubles.
    constexpr double upperBound = -lowerBound;
    if (std::isnan(n.real) || n.real < lowerBound || n.real >= upperBound) {
        // NaN stores 0, and an out-of-range value stores the nearer end. Both report inexact.
        store(valuePtr, std::isnan(n.real) ? Int{0} : n.real < 0 ? lowest : highest);
        return false;
    }
    // The cast truncates toward zero, so -2.7 stores -2 and reports inexact.
    const auto value = static_cast<Int>(n.real);
    store(valuePtr, value);
    return static_cast<double>(value) == n.real;
}

template <typename Float> bool storeFloat(const Number& n, void* valuePtr) {
    if (!n.isFloat) {
        const auto value = static_cast<Float>(n.integer);
        store(valuePtr, value);
        // The comparison is done in long double so rounding shows. For example, 16777217 (2^24+1)
        // read as Float32 rounds to 16777216 and returns false.
        return static_cast<long double>(value) == static_cast<long double>(n.integer);
    }
    constexpr double highest = std::numeric_limits<Float>::max();
    // Finite values beyond Float's range are clamped to plus or minus its maximum and reported
    // inexact. Infinities pass through to the cast.
    if (std::isfinite(n.real) && std::fabs(n.real) > highest) {
        store(valuePtr, static_cast<Float>(std::copysign(highest, n.real)));
        return false;
    }
    const auto value = static_cast<Float>(n.real);
    store(valuePtr, value);
    // NaN counts as exact because NaN never compares equal to itself.
    return static_cast<double>(value) == n.real || std::isnan(n.real);
}

} // namespace
} // namespace cf

using namespace cf;

// Both booleans are immortal, so retains and releases leave them alone.
const CFBooleanRef kCFBooleanTrue = toRef<CFBooleanRef>(new BooleanValue(true));
const CFBooleanRef kCFBooleanFalse = toRef<CFBooleanRef>(new BooleanValue(false));

CFTypeID CFNumberGetTypeID(void) {
    return kNumberType;
}

// Every accepted type is widened to SInt64 or Float64, and a Float32 widens exactly. An unknown
// type yields null.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr) {
    if (valuePtr == nullptr)
        return nullptr;
    const Number* number = nullptr;
    switch (type) {
    case kCFNumberSInt8Type:
        number = new Number(SInt64{load<SInt8>(valuePtr)});
        break;
    case kCFNumberSInt16Type:
        number = new Number(SInt64{load<SInt16>(valuePtr)});
        break;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        number = new Number(SInt64{load<SInt32>(valuePtr)});
        break;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
        number = new Number(SInt64{load<SInt64>(valuePtr)});
        break;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        number = new Number(Float64{load<Float32>(valuePtr)});
        break;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        number = new Number(load<Float64>(valuePtr));
        break;
    default:
        return nullptr;
    }
    return toRef<CFNumberRef>(number);
}

CFNumberType CFNumberGetType(CFNumberRef number) {
    const Number* n = as<Number>(number);
    if (n == nullptr)
        return 0;
    // Reports only the stored representation, whatever type the number was created with. A null or
    // non-number gives 0.
    return n->isFloat ? kCFNumberFloat64Type : kCFNumberSInt64Type;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
    const Number* n = as<Number>(number);
    return n != nullptr && n->isFloat;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr) {
    const Number* n = as<Number>(number);
    if (n == nullptr || valuePtr == nullptr)
        return false;
    switch (type) {
    case kCFNumberSInt8Type:
        return storeInteger<SInt8>(*n, valuePtr);
    case kCFNumberSInt16Type:
        return storeInteger<SInt16>(*n, valuePtr);
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return storeInteger<SInt32>(*n, valuePtr);
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
        return storeInteger<SInt64>(*n, valuePtr);
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        return storeFloat<Float32>(*n, valuePtr);
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        return storeFloat<Float64>(*n, valuePtr);
    default:
        return false;
    }
}

CFTypeID CFBooleanGetTypeID(void) {
    return kBooleanType;
}

// A null or non-boolean reference reads as false.
Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    const BooleanValue* b = as<BooleanValue>(boolean);
    return b != nullptr && b->value;
}
