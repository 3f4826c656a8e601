#pragma once

// Core Foundation objects: every CF value is a reference-counted object behind an opaque pointer.
// Create/Copy functions hand the caller one reference, to be given back with CFRelease; Get
// functions lend a reference that the caller does not release. Retain and release are thread-safe;
// mutating one container from two threads at once is not.

#include <MacTypes.h>

typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;

typedef const void* CFTypeRef;
typedef const struct OpaqueCFAllocator* CFAllocatorRef; // only the default allocator exists
typedef const struct OpaqueCFString* CFStringRef;
typedef CFTypeRef CFPropertyListRef;

constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

extern "C" {

// Retaining or releasing NULL does nothing. Constant strings, booleans and the main run loop are
// never freed; retaining and releasing them is harmless.
CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
CFIndex CFGetRetainCount(CFTypeRef object);
CFTypeID CFGetTypeID(CFTypeRef object);

// Value equality: strings by their text, numbers by value, data by bytes, booleans, dates and URLs by
// value, arrays element-wise, dictionaries by their key/value sets (order ignored). Objects of
// other types are equal only to themselves. Two NULLs are equal; NULL and an object are not.
Boolean CFEqual(CFTypeRef a, CFTypeRef b);
}
