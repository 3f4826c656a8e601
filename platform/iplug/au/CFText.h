#pragma once

#include <CoreFoundation/CoreFoundation.h>

namespace iplug {

// A new string of the UTF-8 text, owned by the caller.
inline CFStringRef makeString(const char* text) {
    return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}

} // namespace iplug
