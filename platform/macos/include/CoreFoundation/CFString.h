#pragma once

// Immutable text, held as UTF-8. Lengths are counted in UTF-16 code units, as on the Mac.

#include <CoreFoundation/CFBase.h>

typedef UInt32 CFStringEncoding;

constexpr CFStringEncoding kCFStringEncodingASCII = 0x0600;
constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

// A string that lives for the whole program: CFSTR("version"). Equal texts give the same object.
#define CFSTR(cStr) CFStringMakeConstantString("" cStr "")

extern "C" {

CFTypeID CFStringGetTypeID(void);

// NULL when the bytes are not valid in the encoding (only UTF-8 and ASCII are supported).
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* cStr, CFStringEncoding encoding);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
CFStringRef CFStringMakeConstantString(const char* cStr);

CFIndex CFStringGetLength(CFStringRef string);
// Copies the text and a terminator. False when it does not fit (the buffer then holds "") or
// cannot be represented in the encoding.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
// The string's own NUL-terminated UTF-8 bytes, valid while the string lives; NULL for another
// encoding (ASCII is given only when the text is pure ASCII).
const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding);
}
