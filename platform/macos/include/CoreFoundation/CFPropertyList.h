#pragma once

// XML property lists: dict, array, string, integer, real, true/false and data (base64).
//
// Reading accepts Apple's document form (XML declaration, DOCTYPE, <plist> root holding one
// value), whitespace and line breaks anywhere in base64, and any indentation. It refuses, with
// NULL and a kCFPropertyListReadCorruptError error: malformed XML, unknown elements (so also
// <date>), text outside values, a <key> without a value or a value without a <key>, integers
// that are not base-10 64-bit numbers, unreadable reals, bad base64, entity declarations, and
// nesting deeper than kCFPropertyListMaxDepth. Containers come back mutable whatever the options.
// A key repeated in one dict keeps its first place and its last value.
//
// Writing produces that same document form with tab indentation, keys in dictionary order and
// data wrapped at 68 base64 characters a line. It refuses (NULL, kCFPropertyListWriteStreamError)
// a format other than XML, objects that are not property-list types, text with control
// characters XML cannot carry, and nesting deeper than kCFPropertyListMaxDepth.

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFError.h>

typedef CFIndex CFPropertyListFormat;
constexpr CFPropertyListFormat kCFPropertyListOpenStepFormat = 1;
constexpr CFPropertyListFormat kCFPropertyListXMLFormat_v1_0 = 100;
constexpr CFPropertyListFormat kCFPropertyListBinaryFormat_v1_0 = 200;

constexpr CFOptionFlags kCFPropertyListImmutable = 0;
constexpr CFOptionFlags kCFPropertyListMutableContainers = 1;
constexpr CFOptionFlags kCFPropertyListMutableContainersAndLeaves = 2;

constexpr int kCFPropertyListMaxDepth = 128; // nested dicts/arrays, counting the outermost

extern "C" {

// On failure returns NULL and, when error is not NULL, a new error the caller releases.
// format, when given, receives kCFPropertyListXMLFormat_v1_0 on success.
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef allocator, CFDataRef data,
                                               CFOptionFlags options, CFPropertyListFormat* format,
                                               CFErrorRef* error);
CFDataRef CFPropertyListCreateData(CFAllocatorRef allocator, CFPropertyListRef propertyList,
                                   CFPropertyListFormat format, CFOptionFlags options, CFErrorRef* error);
}
