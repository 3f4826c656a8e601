#pragma once

// Property lists: dict, array, string, integer, real, boolean, data and date.
//
// Reading takes both forms, told apart by their first bytes. The XML form: Apple's document
// (XML declaration, DOCTYPE, <plist> root holding one value), whitespace and line breaks anywhere
// in base64, any indentation, dates as YYYY-MM-DDTHH:MM:SSZ (UTC). It refuses, with NULL and a
// kCFPropertyListReadCorruptError error: malformed XML, unknown elements, text outside values, a
// <key> without a value or a value without a <key>, integers that are not base-10 64-bit numbers,
// unreadable reals or dates, bad base64, entity declarations, and nesting deeper than
// kCFPropertyListMaxDepth. The binary form ("bplist00"): every object kind a property list holds;
// it refuses, likewise, other versions, a trailer or offset table that does not fit, objects that
// run out of their place or into one another, references out of range or to an object's own
// container, keys that are not strings, integers outside 64 bits, strings that are not ASCII or
// UTF-16, nulls, UIDs and sets, nesting deeper than kCFPropertyListMaxDepth, and shared
// containers that expand to more values than the list has bytes. Containers come back mutable
// whatever the options. A key repeated in one dict keeps its first place and its last value.
//
// Writing produces the XML document form with tab indentation, keys in dictionary order, data
// wrapped at 68 base64 characters a line and dates to the whole second (a fraction is dropped).
// It refuses (NULL, kCFPropertyListWriteStreamError) a format other than XML, objects that are not
// property-list types, text with control characters XML cannot carry, dates outside the years
// 0000 to 9999, and nesting deeper than kCFPropertyListMaxDepth.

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
// format, when given, receives the form read (kCFPropertyListXMLFormat_v1_0 or
// kCFPropertyListBinaryFormat_v1_0) on success.
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef allocator, CFDataRef data,
                                               CFOptionFlags options, CFPropertyListFormat* format,
                                               CFErrorRef* error);
CFDataRef CFPropertyListCreateData(CFAllocatorRef allocator, CFPropertyListRef propertyList,
                                   CFPropertyListFormat format, CFOptionFlags options, CFErrorRef* error);
}
