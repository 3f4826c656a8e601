#pragma once

// A file-system location (only POSIX paths; no other URL schemes).

#include <CoreFoundation/CFBase.h>

typedef const struct OpaqueCFURL* CFURLRef;

typedef CFIndex CFURLPathStyle;
constexpr CFURLPathStyle kCFURLPOSIXPathStyle = 0;

extern "C" {

CFTypeID CFURLGetTypeID(void);
// NULL for another path style or an empty path. A trailing slash is dropped.
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef filePath,
                                       CFURLPathStyle pathStyle, Boolean isDirectory);
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle pathStyle);
// Copies the path and a terminator; false when it does not fit.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                         CFIndex maxBufLen);
}
