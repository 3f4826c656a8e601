/*
 * Wraps Core Foundation references in std::unique_ptr so that each created object is released
 * exactly once when its owner goes out of scope. It adds one-call builders for strings, data,
 * numbers and mutable dictionaries, plus converters back to std::string. Each builder returns a
 * CFPtr that holds the reference from the Create call. get() passes the raw reference to calls
 * that do not take ownership.
 */
#pragma once

// Helpers for the tests of the Apple system stand-in: owning CF references and short-hands.

#include <CoreFoundation/CoreFoundation.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

// std::unique_ptr calls its deleter only for a non-null pointer, so a failed Create stored in a
// CFPtr is never passed to CFRelease.
struct CFReleaser {
    void operator()(const void* ref) const { CFRelease(ref); }
};

// Owns one reference; get() gives the Ref type back.
template <typename Ref> using CFPtr = std::unique_ptr<std::remove_pointer_t<Ref>, CFReleaser>;

// Returns an empty CFPtr when the text is not valid UTF-8 or is null. The string tests rely on
// this.
inline CFPtr<CFStringRef> makeString(const char* text) {
    return CFPtr<CFStringRef>(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
}

// The size comes from the string_view, so embedded zero bytes are kept and no terminator is added.
inline CFPtr<CFDataRef> makeData(std::string_view bytes) {
    return CFPtr<CFDataRef>(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                         static_cast<CFIndex>(bytes.size())));
}

inline CFPtr<CFNumberRef> makeInt32(SInt32 value) {
    return CFPtr<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
}

inline CFPtr<CFNumberRef> makeFloat64(Float64 value) {
    return CFPtr<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberFloat64Type, &value));
}

// The kCFType callbacks make the dictionary retain its keys and values.
// ContainersHoldTheirOwnReferences checks exactly those counts.
inline CFPtr<CFMutableDictionaryRef> makeDictionary() {
    return CFPtr<CFMutableDictionaryRef>(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                   &kCFTypeDictionaryValueCallBacks));
}

// Only the direct internal pointer is used. When CFStringGetCStringPtr gives null, the result is
// an empty string, and no conversion into a buffer is attempted.
inline std::string toStdString(CFStringRef string) {
    const char* text = CFStringGetCStringPtr(string, kCFStringEncodingUTF8);
    return text == nullptr ? std::string() : std::string(text);
}

// The length comes from the data object, so bytes after an embedded zero are kept.
inline std::string toStdString(CFDataRef data) {
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                       static_cast<size_t>(CFDataGetLength(data)));
}
