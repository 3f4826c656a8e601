#pragma once

// The error a failing property-list call hands back through its CFErrorRef* argument.

#include <CoreFoundation/CFBase.h>

typedef const struct OpaqueCFError* CFErrorRef;

constexpr CFIndex kCFPropertyListReadCorruptError = 3840;
constexpr CFIndex kCFPropertyListWriteStreamError = 3851;

extern "C" {

CFTypeID CFErrorGetTypeID(void);
CFIndex CFErrorGetCode(CFErrorRef error);
// A readable account of the failure (for a malformed plist: what and on which line).
CFStringRef CFErrorCopyDescription(CFErrorRef error);
}
