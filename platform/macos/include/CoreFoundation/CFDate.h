#pragma once

// A point in time as a property list holds it: seconds since 2001-01-01 00:00:00 UTC.

#include <CoreFoundation/CFBase.h>

typedef double CFTimeInterval;
typedef CFTimeInterval CFAbsoluteTime;

typedef const struct OpaqueCFDate* CFDateRef;

extern "C" {

CFTypeID CFDateGetTypeID(void);
CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime at);
// 0 for NULL or an object of another type.
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date);
}
