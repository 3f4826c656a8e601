#pragma once

// An immutable block of bytes.

#include <CoreFoundation/CFBase.h>

typedef const struct OpaqueCFData* CFDataRef;

extern "C" {

CFTypeID CFDataGetTypeID(void);
CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef data);
// The bytes, valid while the data lives; NULL when the block is empty.
const UInt8* CFDataGetBytePtr(CFDataRef data);
}
