// Core Foundation values: reference counting, strings, numbers, dictionaries, equality, codes.

#include "cf_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// A new object starts at count 1, and CFRetain returns its argument.
TEST(CFRefCount, RetainAndReleaseMoveTheCountByOne) {
    CFStringRef string = CFStringCreateWithCString(nullptr, "x", kCFStringEncodingUTF8);
    EXPECT_EQ(CFGetRetainCount(string), 1);
    EXPECT_EQ(CFRetain(string), string);
    EXPECT_EQ(CFGetRetainCount(string), 2);
    CFRelease(string);
    EXPECT_EQ(CFGetRetainCount(string), 1);
    // This second release takes the count to zero and frees the string, so it is not touched
    // afterwards.
    CFRelease(string);
    // Releasing or retaining null is expected to do nothing; retain just gives null back.
    CFRelease(nullptr);
    EXPECT_EQ(CFRetain(nullptr), nullptr);
}

// The value is retained once by the dictionary and once by the array, so 1 + 1 + 1 = 3. The key
// reaching 2 shows the dictionary retains the key object itself instead of holding a copy.
TEST(CFRefCount, ContainersHoldTheirOwnReferences) {
    auto value = makeString("value");
    auto replacement = makeString("replacement");
    auto key = makeString("key");
    {
        auto dictionary = makeDictionary();
        CFPtr<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        CFDictionarySetValue(dictionary.get(), key.get(), value.get());
        CFArrayAppendValue(array.get(), value.get());
        EXPECT_EQ(CFGetRetainCount(value.get()), 3);
        EXPECT_EQ(CFGetRetainCount(key.get()), 2);

        // Replacing a value keeps the existing key, so the key count stays at 2 and is not raised
        // again.
        CFDictionarySetValue(dictionary.get(), key.get(), replacement.get()); // releases the old value
        EXPECT_EQ(CFGetRetainCount(value.get()), 2);
        EXPECT_EQ(CFGetRetainCount(replacement.get()), 2);
        EXPECT_EQ(CFGetRetainCount(key.get()), 2);
    }
    // Leaving the inner scope releases both containers, which must drop every reference they held.
    EXPECT_EQ(CFGetRetainCount(value.get()), 1);
    EXPECT_EQ(CFGetRetainCount(replacement.get()), 1);
    EXPECT_EQ(CFGetRetainCount(key.get()), 1);
}

// A timer's context release callback tells exactly when the object is freed.
std::atomic<int> freedTimers{0};
// This is the context release callback; it runs when the timer object is freed.
void countFree(const void*) {
    ++freedTimers;
}
void neverFires(CFRunLoopTimerRef, void*) {}

TEST(CFRefCount, ConcurrentRetainsAndReleasesFreeTheObjectExactlyOnce) {
    freedTimers = 0;
    // Only the release slot is set; it receives the null info pointer when the timer is freed.
    CFRunLoopTimerContext context{0, nullptr, nullptr, countFree, nullptr};
    CFRunLoopTimerRef timer = CFRunLoopTimerCreate(nullptr, 0, 0, 0, 0, neverFires, &context);
    constexpr int kThreads = 8;
    // Each thread is given its own reference in advance, so the count stays above zero however the
    // threads interleave.
    for (int i = 0; i < kThreads; ++i)
        CFRetain(timer); // one reference per thread, plus the creator's
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([timer] {
            // Many concurrent retain and release pairs. A count that is not updated atomically
            // could lose updates and free the timer early or never.
            for (int i = 0; i < 10000; ++i) {
                CFRetain(timer);
                CFRelease(timer);
            }
            // Each thread drops its own reference. After all eight have joined, only the creator's
            // reference is left, so the count is 1 and nothing has been freed yet.
            CFRelease(timer);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(CFGetRetainCount(timer), 1);
    EXPECT_EQ(freedTimers.load(), 0);
    // The last release must run the callback exactly once.
    CFRelease(timer);
    EXPECT_EQ(freedTimers.load(), 1);
}

TEST(CFRefCount, ConstantStringsAreSharedAndNeverFreed) {
    CFStringRef a = CFSTR("constant");
    // The same literal text gives the same shared object, and the releases below leave it usable.
    EXPECT_EQ(a, CFSTR("constant"));
    CFRelease(a);
    CFRelease(a);
    EXPECT_EQ(toStdString(CFSTR("constant")), "constant");
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
}

struct StringLengthCase {
    const char* utf8;
    CFIndex utf16Length;
};

// Lengths are in UTF-16 units. Each four-byte UTF-8 sequence in the cases counts as two units and
// each shorter sequence counts as one. The 16-byte buffer holds the longest case, six bytes plus
// the terminator.
TEST(CFStringText, LengthCountsUtf16UnitsAndTextRoundTrips) {
    const StringLengthCase cases[] = {
        {"", 0},
        {"version", 7},
        {"\xC3\xA9", 1},
        {"\xE2\x82\xAC", 1},
        {"\xF0\x9D\x84\x9E", 2},
        {"a\xF0\x9F\x8E\x9B"
         "b",
         4},
    };
    for (const auto& c : cases) {
        auto string = makeString(c.utf8);
        ASSERT_NE(string, nullptr) << c.utf8;
        EXPECT_EQ(CFStringGetLength(string.get()), c.utf16Length) << c.utf8;
        char buffer[16];
        ASSERT_TRUE(CFStringGetCString(string.get(), buffer, sizeof buffer, kCFStringEncodingUTF8));
        EXPECT_STREQ(buffer, c.utf8);
    }
}

TEST(CFStringText, InvalidBytesForTheEncodingGiveNoString) {
    // Each entry is a byte sequence that is not valid UTF-8, so creation must give null rather
    // than a partial string.
    const char* invalidUtf8[] = {"\xC3", "\xC0\x80", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                 "\xFF", "a\x80"};
    for (const char* bytes : invalidUtf8)
        EXPECT_EQ(CFStringCreateWithCString(nullptr, bytes, kCFStringEncodingUTF8), nullptr);
    // Non-ASCII bytes under the ASCII encoding, an unsupported encoding value and a null pointer
    // are each refused the same way.
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "caf\xC3\xA9", kCFStringEncodingASCII), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "x", 0x0500 /* not supported */), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(nullptr, nullptr, kCFStringEncodingUTF8), nullptr);
}

TEST(CFStringText, GetCStringRefusesTooSmallBuffersAndUnrepresentableText) {
    auto string = makeString("Quorvaltimen");
    char buffer[13];
    // The text has 12 characters, so 13 bytes is the smallest buffer that also holds the
    // terminator.
    EXPECT_TRUE(CFStringGetCString(string.get(), buffer, 13, kCFStringEncodingUTF8));
    EXPECT_STREQ(buffer, "Quorvaltimen");
    EXPECT_FALSE(CFStringGetCString(string.get(), buffer, 12, kCFStringEncodingUTF8));
    // After a refusal, the buffer is expected to hold an empty string and not a truncated prefix.
    EXPECT_STREQ(buffer, "");

    auto accented = makeString("caf\xC3\xA9");
    // Text that ASCII cannot represent fails both the copy and the direct pointer, while UTF-8
    // still gives the direct pointer.
    EXPECT_FALSE(CFStringGetCString(accented.get(), buffer, sizeof buffer, kCFStringEncodingASCII));
    EXPECT_EQ(CFStringGetCStringPtr(accented.get(), kCFStringEncodingASCII), nullptr);
    EXPECT_STREQ(CFStringGetCStringPtr(accented.get(), kCFStringEncodingUTF8), "caf\xC3\xA9");
    // A zero-size buffer has no room even for the terminator, so the copy is refused.
    EXPECT_FALSE(CFStringGetCString(CFSTR("x"), buffer, 0, kCFStringEncodingUTF8));
}

// Each case holds either an SInt64 or a Float64 source and picks one target type. exact is the
// expected return of CFNumberGetValue, which is true only when no information is lost.
struct ToIntegerCase {
    const char* name;
    bool sourceIsFloat;
    SInt64 sourceInteger;
    Float64 sourceReal;
    CFNumberType target;
    SInt64 expected;
    bool exact;
};

// Reals truncate toward zero, so 2.5 gives 2 and -2.5 gives -2, both reported as lossy.
// Out-of-range values clamp to the target's limit, so 2^40 gives INT32_MAX and 300 gives 127 for
// SInt8. 2^63 is one past INT64_MAX and clamps with loss, while -2^63 equals INT64_MIN exactly.
// NaN gives 0 and is lossy.
TEST(CFNumberConversion, ToIntegersTruncateAndClampAndReportLoss) {
    const ToIntegerCase cases[] = {
        {"whole real", true, 0, 2.0, kCFNumberSInt32Type, 2, true},
        {"fraction", true, 0, 2.5, kCFNumberSInt32Type, 2, false},
        {"negative fraction", true, 0, -2.5, kCFNumberSInt32Type, -2, false},
        {"above SInt32", false, SInt64{1} << 40, 0, kCFNumberSInt32Type, INT32_MAX, false},
        {"below SInt32", false, -(SInt64{1} << 40), 0, kCFNumberSInt32Type, INT32_MIN, false},
        {"SInt32 maximum", false, INT32_MAX, 0, kCFNumberSInt32Type, INT32_MAX, true},
        {"above SInt8", false, 300, 0, kCFNumberSInt8Type, 127, false},
        {"SInt16", false, -32768, 0, kCFNumberSInt16Type, -32768, true},
        {"huge real", true, 0, 1e300, kCFNumberSInt64Type, INT64_MAX, false},
        {"two to the 63", true, 0, 0x1p63, kCFNumberSInt64Type, INT64_MAX, false},
        {"minus two to the 63", true, 0, -0x1p63, kCFNumberSInt64Type, INT64_MIN, true},
        {"NaN", true, 0, std::nan(""), kCFNumberSInt64Type, 0, false},
        {"four-char code", false, 1635083896, 0, kCFNumberSInt32Type, 1635083896, true},
    };
    for (const auto& c : cases) {
        CFPtr<CFNumberRef> number(c.sourceIsFloat
                                      ? CFNumberCreate(nullptr, kCFNumberFloat64Type, &c.sourceReal)
                                      : CFNumberCreate(nullptr, kCFNumberSInt64Type, &c.sourceInteger));
        SInt64 value = 0;
        bool exact = false;
        // Each narrow target is read into a variable of exactly its width, so CFNumberGetValue
        // writes only that many bytes. The default branch handles SInt64.
        switch (c.target) {
        case kCFNumberSInt8Type: {
            SInt8 v;
            exact = CFNumberGetValue(number.get(), c.target, &v);
            value = v;
            break;
        }
        case kCFNumberSInt16Type: {
            SInt16 v;
            exact = CFNumberGetValue(number.get(), c.target, &v);
            value = v;
            break;
        }
        case kCFNumberSInt32Type: {
            SInt32 v;
            exact = CFNumberGetValue(number.get(), c.target, &v);
            value = v;
            break;
        }
        default:
            exact = CFNumberGetValue(number.get(), c.target, &value);
        }
        EXPECT_EQ(value, c.expected) << c.name;
        EXPECT_EQ(exact, c.exact) << c.name;
    }
}

TEST(CFNumberConversion, ToFloatsReportLossAndClampToTheFloatRange) {
    // 2^53 + 1 has no exact double, so it rounds to 2^53 and is reported as lossy. A 32-bit
    // integer such as 65792 converts exactly.
    SInt64 big = (SInt64{1} << 53) + 1;
    CFPtr<CFNumberRef> bigInteger(CFNumberCreate(nullptr, kCFNumberSInt64Type, &big));
    Float64 real = 0;
    EXPECT_FALSE(CFNumberGetValue(bigInteger.get(), kCFNumberFloat64Type, &real));
    EXPECT_EQ(real, 0x1p53);

    auto version = makeInt32(65792);
    EXPECT_TRUE(CFNumberGetValue(version.get(), kCFNumberFloat64Type, &real));
    EXPECT_EQ(real, 65792.0);

    Float32 single = 0;
    auto half = makeFloat64(0.5);
    EXPECT_TRUE(CFNumberGetValue(half.get(), kCFNumberFloat32Type, &single));
    EXPECT_EQ(single, 0.5f);
    auto tenth = makeFloat64(0.1);
    // 0.1 has no exact float, so the nearest float is stored and loss is reported. 0.5 is exact.
    EXPECT_FALSE(CFNumberGetValue(tenth.get(), kCFNumberFloat32Type, &single));
    EXPECT_EQ(single, 0.1f);
    auto huge = makeFloat64(1e300);
    // A double beyond the float range clamps to FLT_MAX instead of becoming infinity.
    EXPECT_FALSE(CFNumberGetValue(huge.get(), kCFNumberFloat32Type, &single));
    EXPECT_EQ(single, FLT_MAX);

    // A number created from a Float32 still reports a float type. Widening it gives the float's
    // exact double value, not the decimal that was written.
    Float32 fromSingle = -12.299999f;
    CFPtr<CFNumberRef> stored(CFNumberCreate(nullptr, kCFNumberFloat32Type, &fromSingle));
    EXPECT_TRUE(CFNumberIsFloatType(stored.get()));
    EXPECT_TRUE(CFNumberGetValue(stored.get(), kCFNumberFloat64Type, &real));
    EXPECT_EQ(real, static_cast<double>(fromSingle));
    // 99 is not a number type, so creation gives null.
    EXPECT_EQ(CFNumberCreate(nullptr, 99, &real), nullptr);
}

TEST(CFDictionaryOrder, KeysStayInTheOrderTheyWereFirstSet) {
    auto dictionary = makeDictionary();
    const char* keys[] = {"version", "type", "subtype", "manufacturer", "name", "data"};
    for (SInt32 i = 0; i < 6; ++i)
        CFDictionarySetValue(dictionary.get(), CFStringMakeConstantString(keys[i]), makeInt32(i).get());
    // Setting an existing key keeps its position, so "type" stays at index 1 with the new value
    // 100.
    CFDictionarySetValue(dictionary.get(), CFSTR("type"), makeInt32(100).get()); // replaced in place

    ASSERT_EQ(CFDictionaryGetCount(dictionary.get()), 6);
    const void* foundKeys[6];
    const void* foundValues[6];
    CFDictionaryGetKeysAndValues(dictionary.get(), foundKeys, foundValues);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(toStdString(static_cast<CFStringRef>(foundKeys[i])), keys[i]);
        SInt32 value = -1;
        CFNumberGetValue(static_cast<CFNumberRef>(foundValues[i]), kCFNumberSInt32Type, &value);
        EXPECT_EQ(value, i == 1 ? 100 : i);
    }
}

TEST(CFDictionaryLookup, KeysMatchByTextAndBadEntriesAreIgnored) {
    auto dictionary = makeDictionary();
    CFDictionarySetValue(dictionary.get(), CFSTR("name"), CFSTR("preset"));
    auto sameText = makeString("name");
    // The key is a separate object with the same text, so the lookup has to compare text and not
    // pointers.
    EXPECT_EQ(CFDictionaryGetValue(dictionary.get(), sameText.get()), CFSTR("preset"));

    const void* value = nullptr;
    EXPECT_TRUE(CFDictionaryGetValueIfPresent(dictionary.get(), sameText.get(), &value));
    EXPECT_EQ(value, CFSTR("preset"));
    EXPECT_FALSE(CFDictionaryGetValueIfPresent(dictionary.get(), CFSTR("missing"), &value));
    // When the key is absent, the out parameter keeps its previous value.
    EXPECT_EQ(value, CFSTR("preset")); // untouched when absent
    EXPECT_EQ(CFDictionaryGetValue(dictionary.get(), CFSTR("missing")), nullptr);

    auto numberKey = makeInt32(1);
    // The non-string key and the null value are both dropped, so the count stays at 1 and the
    // number key finds nothing.
    CFDictionarySetValue(dictionary.get(), numberKey.get(), CFSTR("ignored"));
    CFDictionarySetValue(dictionary.get(), CFSTR("null"), nullptr);
    EXPECT_EQ(CFDictionaryGetCount(dictionary.get()), 1);
    EXPECT_EQ(CFDictionaryGetValue(dictionary.get(), numberKey.get()), nullptr);
}

// Each case is checked in both argument orders, so equality must be symmetric. Integer 1 equals
// real 1.0, even as a dictionary value. Dictionaries match by key and value regardless of
// insertion order, while arrays match element by element in order. Comparing with null is always
// false.
TEST(CFEquality, ComparesValuesNotIdentity) {
    auto one = makeInt32(1);
    auto oneReal = makeFloat64(1.0);
    auto oneAndHalf = makeFloat64(1.5);
    auto textA = makeString("abc");
    auto textB = makeString("abc");
    auto textC = makeString("abd");
    auto bytesA = makeData("\x01\x02");
    auto bytesB = makeData("\x01\x02");
    auto bytesC = makeData("\x01");
    CFPtr<CFDateRef> dateA(CFDateCreate(nullptr, 1.5));
    CFPtr<CFDateRef> dateB(CFDateCreate(nullptr, 1.5));
    CFPtr<CFDateRef> dateC(CFDateCreate(nullptr, 2));

    auto first = makeDictionary();
    CFDictionarySetValue(first.get(), CFSTR("a"), one.get());
    CFDictionarySetValue(first.get(), CFSTR("b"), textA.get());
    auto sameInOtherOrder = makeDictionary();
    CFDictionarySetValue(sameInOtherOrder.get(), CFSTR("b"), textB.get());
    CFDictionarySetValue(sameInOtherOrder.get(), CFSTR("a"), oneReal.get());
    auto otherValue = makeDictionary();
    CFDictionarySetValue(otherValue.get(), CFSTR("a"), one.get());
    CFDictionarySetValue(otherValue.get(), CFSTR("b"), textC.get());

    const void* abValues[] = {textA.get(), one.get()};
    const void* baValues[] = {one.get(), textA.get()};
    CFPtr<CFArrayRef> ab(CFArrayCreate(nullptr, abValues, 2, &kCFTypeArrayCallBacks));
    CFPtr<CFArrayRef> ab2(CFArrayCreate(nullptr, abValues, 2, &kCFTypeArrayCallBacks));
    CFPtr<CFArrayRef> ba(CFArrayCreate(nullptr, baValues, 2, &kCFTypeArrayCallBacks));

    struct Case {
        const char* name;
        CFTypeRef a;
        CFTypeRef b;
        bool equal;
    };
    const Case cases[] = {
        {"same text", textA.get(), textB.get(), true},
        {"other text", textA.get(), textC.get(), false},
        {"integer and equal real", one.get(), oneReal.get(), true},
        {"integer and other real", one.get(), oneAndHalf.get(), false},
        {"same bytes", bytesA.get(), bytesB.get(), true},
        {"other bytes", bytesA.get(), bytesC.get(), false},
        {"same time", dateA.get(), dateB.get(), true},
        {"other time", dateA.get(), dateC.get(), false},
        {"date and number", dateA.get(), oneAndHalf.get(), false},
        {"dictionaries in any order", first.get(), sameInOtherOrder.get(), true},
        {"dictionaries with another value", first.get(), otherValue.get(), false},
        {"arrays element-wise", ab.get(), ab2.get(), true},
        {"arrays in another order", ab.get(), ba.get(), false},
        {"string and number", textA.get(), one.get(), false},
        {"object and NULL", textA.get(), nullptr, false},
        {"booleans", kCFBooleanTrue, kCFBooleanFalse, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<bool>(CFEqual(c.a, c.b)), c.equal) << c.name;
        EXPECT_EQ(static_cast<bool>(CFEqual(c.b, c.a)), c.equal) << c.name;
    }
}

TEST(CFTypeIDs, EachValueReportsItsOwnType) {
    auto array = CFPtr<CFArrayRef>(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
    EXPECT_EQ(CFGetTypeID(CFSTR("x")), CFStringGetTypeID());
    EXPECT_EQ(CFGetTypeID(makeInt32(1).get()), CFNumberGetTypeID());
    EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
    EXPECT_EQ(CFGetTypeID(makeData("").get()), CFDataGetTypeID());
    EXPECT_EQ(CFGetTypeID(array.get()), CFArrayGetTypeID());
    EXPECT_EQ(CFGetTypeID(makeDictionary().get()), CFDictionaryGetTypeID());
    CFPtr<CFDateRef> date(CFDateCreate(nullptr, -2.5));
    EXPECT_EQ(CFGetTypeID(date.get()), CFDateGetTypeID());
    EXPECT_EQ(CFDateGetAbsoluteTime(date.get()), -2.5);
    // A number passed where a date is expected gives 0 instead of its stored value.
    EXPECT_EQ(CFDateGetAbsoluteTime(reinterpret_cast<CFDateRef>(makeFloat64(3).get())), 0);
    EXPECT_EQ(CFGetTypeID(CFRunLoopGetMain()), CFRunLoopGetTypeID());
    EXPECT_NE(CFStringGetTypeID(), CFNumberGetTypeID());
    // Calls given another type answer neutrally instead of misreading it.
    EXPECT_EQ(CFStringGetLength(reinterpret_cast<CFStringRef>(makeInt32(5).get())), 0);
    EXPECT_EQ(CFDictionaryGetCount(reinterpret_cast<CFDictionaryRef>(CFSTR("x"))), 0);
}

// The first character becomes the top byte. For example, "lpcm" has the ASCII bytes 6C, 70, 63 and
// 6D, so in that order they give 0x6C70636D.
TEST(FourCharCodes, FirstCharacterIsTheMostSignificantByte) {
    struct Case {
        const char* code;
        FourCharCode value;
    };
    const Case cases[] = {
        {"aufx", 1635083896u},
        {"iJ5V", 1766470998u},
        {"Vstr", 1450407026u},
        {"lpcm", 0x6C70636Du},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FourCharCodeFromChars(c.code), c.value) << c.code;
}

} // namespace
