// Reference counting, type IDs, value equality and errors.

#include "CFObject.h"

#include <cmath>
#include <limits>

namespace cf {
namespace {

// Compares across the two representations. Two integers or two reals compare directly. A mixed
// pair is equal only when the real is whole and in range. For example, 3 and 3.0 are equal, 3 and
// 3.5 are not, and a NaN equals nothing because NaN != trunc(NaN).
bool numbersEqual(const Number& a, const Number& b) {
    if (!a.isFloat && !b.isFloat)
        return a.integer == b.integer;
    if (a.isFloat && b.isFloat)
        return a.real == b.real;
    const Number& whole = a.isFloat ? b : a;
    // The range test runs before the cast because converting 2^63 or more to SInt64 is undefined.
    // -2^63 itself converts exactly, so it is allowed.
    const double real = a.isFloat ? a.real : b.real;
    // Exact comparison: the real must be an integer within the 64-bit range.
    return real == std::trunc(real) && real >= -0x1p63 && real < 0x1p63 &&
           static_cast<SInt64>(real) == whole.integer;
}

// Identical pointers, including two nulls, are equal before any type check. Types with no case
// below, such as errors and bundles, are equal only when they are the same object.
bool equal(CFTypeRef a, CFTypeRef b, int depth) {
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr || object(a)->typeID != object(b)->typeID)
        return false;
    // Nesting deeper than kCFPropertyListMaxDepth compares as unequal instead of recursing
    // further, which bounds stack use.
    if (depth > kCFPropertyListMaxDepth)
        return false;
    switch (object(a)->typeID) {
    case kStringType:
        return as<String>(a)->utf8 == as<String>(b)->utf8;
    case kNumberType:
        return numbersEqual(*as<Number>(a), *as<Number>(b));
    case kBooleanType:
        return as<BooleanValue>(a)->value == as<BooleanValue>(b)->value;
    case kDataType:
        return as<Data>(a)->bytes == as<Data>(b)->bytes;
    case kDateType:
        return as<Date>(a)->absoluteTime == as<Date>(b)->absoluteTime;
    case kURLType:
        return as<URL>(a)->path == as<URL>(b)->path && as<URL>(a)->isDirectory == as<URL>(b)->isDirectory;
    case kArrayType: {
        const auto& left = as<Array>(a)->values;
        const auto& right = as<Array>(b)->values;
        if (left.size() != right.size())
            return false;
        for (size_t i = 0; i < left.size(); ++i)
            if (!equal(left[i], right[i], depth + 1))
                return false;
        return true;
    }
    case kDictionaryType: {
        const Dictionary& left = *as<Dictionary>(a);
        const Dictionary& right = *as<Dictionary>(b);
        if (left.entries.size() != right.entries.size())
            return false;
        // Equal counts, plus every left key found in right with an equal value, are enough because
        // keys are unique within each dictionary. A key missing from right gives null from find,
        // and equal rejects a non-null value against null.
        for (const auto& [key, value] : left.entries)
            if (!equal(value, right.find(key->utf8), depth + 1))
                return false;
        return true;
    }
    default:
        return false;
    }
}

} // namespace

CFErrorRef makeError(CFIndex code, std::string description) {
    return toRef<CFErrorRef>(new Error(code, std::move(description)));
}

} // namespace cf

using namespace cf;

CFTypeRef CFRetain(CFTypeRef ref) {
    const Object* base = object(ref);
    // Immortal objects keep no count. A relaxed increment is enough because the caller already
    // holds a reference.
    if (base != nullptr && !base->immortal)
        base->retainCount.fetch_add(1, std::memory_order_relaxed);
    return ref;
}

void CFRelease(CFTypeRef ref) {
    const Object* base = object(ref);
    if (base == nullptr || base->immortal)
        return;
    // fetch_sub returns the old count, so 1 means this was the last reference. acq_rel makes
    // writes by other holders visible before the delete.
    if (base->retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete base;
}

CFIndex CFGetRetainCount(CFTypeRef ref) {
    const Object* base = object(ref);
    if (base == nullptr)
        return 0;
    // Immortal objects report the largest CFIndex rather than their unused counter.
    return base->immortal ? std::numeric_limits<CFIndex>::max()
                          : base->retainCount.load(std::memory_order_relaxed);
}

CFTypeID CFGetTypeID(CFTypeRef ref) {
    // Null maps to 0, which no type ID uses since the enum starts at 1.
    return ref == nullptr ? 0 : object(ref)->typeID;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
    // Depth starts at 1 for the top-level pair.
    return equal(a, b, 1);
}

CFTypeID CFErrorGetTypeID(void) {
    return kErrorType;
}

CFIndex CFErrorGetCode(CFErrorRef error) {
    const Error* e = as<Error>(error);
    return e == nullptr ? 0 : e->code;
}

CFStringRef CFErrorCopyDescription(CFErrorRef error) {
    const Error* e = as<Error>(error);
    // Returns a new string that the caller must release.
    return e == nullptr ? nullptr : makeString(e->description);
}
