#pragma once

// Basic Mac scalar types, the few result codes that several frameworks share, and four-character codes.

#include <cstdint>

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef unsigned char Boolean;

typedef SInt32 OSStatus;
typedef SInt16 OSErr;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;

typedef char* Ptr;
typedef Ptr* Handle;

constexpr OSStatus noErr = 0;
constexpr OSStatus paramErr = -50;
constexpr OSStatus memFullErr = -108;
constexpr OSStatus badComponentInstance = static_cast<OSStatus>(0x80008001u);
constexpr OSStatus badComponentSelector = static_cast<OSStatus>(0x80008002u);

// A four-character code as a 32-bit integer, first character in the most significant byte:
// FourCharCodeFromChars("aufx") == 0x61756678. Reads exactly four bytes.
constexpr FourCharCode FourCharCodeFromChars(const char* fourChars) {
    FourCharCode code = 0;
    for (int i = 0; i < 4; ++i)
        code = (code << 8) | static_cast<UInt8>(fourChars[i]);
    return code;
}
