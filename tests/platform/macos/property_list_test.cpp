// Property lists: the class-info fixture, Apple's layout, round trips, dates, the binary form and
// refused input.

#include "cf_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The base64 text the writer must produce for the 96 bytes of kFixtureValues, 12 doubles of 8
// bytes each: 128 characters, which the layout test splits into lines of 68 and 60.
constexpr const char* kFixtureBase64 =
    "AAAAAAAA4D8AAAAAAAA+"
    "QAAAAAAAAEnAAAAAAAAANEAAAAAAAADwPwAAAAAAAAAAAAAAAAAAAAAAAAAAAADwPwAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAFlA";
// What the fixture's data holds.
constexpr double kFixtureValues[] = {0.5, 30, -50, 20, 1, 0, 0, 1, 0, 0, 0, 100};

// Reads either form, since the binary tests also come through here; the format is not reported,
// and the read error is either handed to errorOut or released.
CFPtr<CFPropertyListRef> parse(std::string_view xml, CFPtr<CFErrorRef>* errorOut = nullptr) {
    CFErrorRef error = nullptr;
    CFPtr<CFPropertyListRef> result(CFPropertyListCreateWithData(nullptr, makeData(xml).get(),
                                                                 kCFPropertyListImmutable, nullptr, &error));
    if (errorOut != nullptr)
        errorOut->reset(error);
    else
        CFRelease(error);
    return result;
}

std::string write(CFPropertyListRef plist) {
    CFPtr<CFDataRef> data(
        CFPropertyListCreateData(nullptr, plist, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    // A refused write becomes the text "(refused)" so tests can compare it like any other output.
    return data ? toStdString(data.get()) : std::string("(refused)");
}

// Keys are set in the order the layout test expects them written, so the writer must keep
// insertion order.
CFPtr<CFMutableDictionaryRef> fixtureState() {
    auto state = makeDictionary();
    CFDictionarySetValue(state.get(), CFSTR("version"), makeInt32(65792).get());
    // Four-character codes are stored as signed 32-bit integers; the XML tests see them as
    // 1635083896, 1766470998 and 1450407026.
    CFDictionarySetValue(state.get(), CFSTR("type"),
                         makeInt32(static_cast<SInt32>(FourCharCodeFromChars("aufx"))).get());
    CFDictionarySetValue(state.get(), CFSTR("subtype"),
                         makeInt32(static_cast<SInt32>(FourCharCodeFromChars("iJ5V"))).get());
    CFDictionarySetValue(state.get(), CFSTR("manufacturer"),
                         makeInt32(static_cast<SInt32>(FourCharCodeFromChars("Vstr"))).get());
    // An empty name, which must be written as an empty string element.
    CFDictionarySetValue(state.get(), CFSTR("name"), CFSTR(""));
    std::string bytes(sizeof kFixtureValues, '\0');
    std::memcpy(bytes.data(), kFixtureValues, sizeof kFixtureValues); // this machine is little-endian
    CFDictionarySetValue(state.get(), CFSTR("data"), makeData(bytes).get());
    return state;
}

SInt32 intValue(CFTypeRef number) {
    SInt32 value = 0;
    // A value that is not a number convertible to SInt32 fails the test and yields 0.
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt32Type, &value));
    return value;
}

TEST(PropertyListFixture, ClassInfoStateIsWrittenInKeyOrderWithWrappedData) {
    const std::string xml = write(fixtureState().get());
    const std::string base64 = kFixtureBase64;
    // Tab-indented entries in insertion order; the base64 breaks after 68 characters, each line
    // indented by one tab, with the closing tag on its own line.
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                 "<plist version=\"1.0\">\n"
                                 "<dict>\n"
                                 "\t<key>version</key>\n\t<integer>65792</integer>\n"
                                 "\t<key>type</key>\n\t<integer>1635083896</integer>\n"
                                 "\t<key>subtype</key>\n\t<integer>1766470998</integer>\n"
                                 "\t<key>manufacturer</key>\n\t<integer>1450407026</integer>\n"
                                 "\t<key>name</key>\n\t<string></string>\n"
                                 "\t<key>data</key>\n\t<data>\n\t" +
                                 base64.substr(0, 68) + "\n\t" + base64.substr(68) +
                                 "\n\t</data>\n"
                                 "</dict>\n"
                                 "</plist>\n";
    EXPECT_EQ(xml, expected);
}

TEST(PropertyListFixture, ClassInfoStateReadsBackEqual) {
    auto state = fixtureState();
    auto back = parse(write(state.get()));
    ASSERT_NE(back, nullptr);
    // Equal content would pass whatever the key order, so the order is checked separately below.
    EXPECT_TRUE(CFEqual(back.get(), state.get()));
    ASSERT_EQ(CFGetTypeID(back.get()), CFDictionaryGetTypeID());
    // Six slots for the fixture's six keys; the reader keeps the order in which the keys appeared
    // in the document.
    const void* keys[6];
    CFDictionaryGetKeysAndValues(static_cast<CFDictionaryRef>(back.get()), keys, nullptr);
    const char* order[] = {"version", "type", "subtype", "manufacturer", "name", "data"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(toStdString(static_cast<CFStringRef>(keys[i])), order[i]);
}

// As a Mac host would save it: CRLF lines, a comment, Apple's DOCTYPE, keys sorted, the base64
// wrapped with its own indentation and a stray space, an integer with spaces around it.
TEST(PropertyListFixture, AppleStyleDocumentDecodesToTheFixtureValues) {
    const std::string base64 = kFixtureBase64;
    // The base64 is broken at 30 with a space and again at 68 with a line break and indentation,
    // all of which the reader must skip.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n"
                            "<plist version=\"1.0\">\r\n"
                            "<!-- saved by a host -->\r\n"
                            "<dict>\r\n"
                            "\t<key>data</key>\r\n"
                            "\t<data>\r\n\t\t" +
                            base64.substr(0, 30) + " " + base64.substr(30, 38) + "\r\n\t\t" +
                            base64.substr(68) +
                            "\r\n\t</data>\r\n"
                            "\t<key>manufacturer</key>\r\n\t<integer> 1450407026 </integer>\r\n"
                            "\t<key>name</key>\r\n\t<string></string>\r\n"
                            "\t<key>subtype</key>\r\n\t<integer>1766470998</integer>\r\n"
                            "\t<key>type</key>\r\n\t<integer>1635083896</integer>\r\n"
                            "\t<key>version</key>\r\n\t<integer>65792</integer>\r\n"
                            "</dict>\r\n"
                            "</plist>\r\n";
    auto plist = parse(xml);
    ASSERT_NE(plist, nullptr);
    auto state = static_cast<CFDictionaryRef>(plist.get());
    EXPECT_EQ(intValue(CFDictionaryGetValue(state, CFSTR("version"))), 65792);
    EXPECT_EQ(intValue(CFDictionaryGetValue(state, CFSTR("type"))), 1635083896);
    EXPECT_EQ(intValue(CFDictionaryGetValue(state, CFSTR("subtype"))), 1766470998);
    EXPECT_EQ(intValue(CFDictionaryGetValue(state, CFSTR("manufacturer"))), 1450407026);
    EXPECT_EQ(toStdString(static_cast<CFStringRef>(CFDictionaryGetValue(state, CFSTR("name")))), "");

    auto data = static_cast<CFDataRef>(CFDictionaryGetValue(state, CFSTR("data")));
    ASSERT_EQ(CFGetTypeID(data), CFDataGetTypeID());
    // 96 bytes: the whitespace inside the data element contributed nothing.
    ASSERT_EQ(CFDataGetLength(data), static_cast<CFIndex>(sizeof kFixtureValues));
    for (size_t i = 0; i < std::size(kFixtureValues); ++i) {
        double value;
        // Values are read in machine byte order, the same way fixtureState copied them in.
        std::memcpy(&value, CFDataGetBytePtr(data) + 8 * i, 8);
        EXPECT_EQ(value, kFixtureValues[i]) << "value " << i;
    }
    // CFEqual ignores key order, so the sorted document still equals the fixture.
    EXPECT_TRUE(CFEqual(state, fixtureState().get()));
}

TEST(PropertyListWriting, UsesApplesLayoutForEveryKindOfValue) {
    auto dictionary = makeDictionary();
    // Markup characters in a string must come out escaped.
    CFDictionarySetValue(dictionary.get(), CFSTR("name"), CFSTR("a<b&c>"));
    CFDictionarySetValue(dictionary.get(), CFSTR("count"), makeInt32(-5).get());
    CFDictionarySetValue(dictionary.get(), CFSTR("gain"), makeFloat64(0.5).get());
    CFDictionarySetValue(dictionary.get(), CFSTR("on"), kCFBooleanTrue);
    CFDictionarySetValue(dictionary.get(), CFSTR("off"), kCFBooleanFalse);
    CFPtr<CFMutableArrayRef> list(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(list.get(), makeInt32(1).get());
    CFArrayAppendValue(list.get(), CFPtr<CFArrayRef>(CFArrayCreate(nullptr, nullptr, 0, nullptr)).get());
    CFArrayAppendValue(list.get(), makeDictionary().get());
    CFDictionarySetValue(dictionary.get(), CFSTR("list"), list.get());
    // Three bytes are one whole base64 group with no padding: AAEC.
    CFDictionarySetValue(dictionary.get(), CFSTR("blob"), makeData(std::string("\x00\x01\x02", 3)).get());

    // Keys stay in insertion order, empty containers are self-closed, and the data line is
    // indented by one tab like the fixture's.
    EXPECT_EQ(write(dictionary.get()), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                       "<plist version=\"1.0\">\n"
                                       "<dict>\n"
                                       "\t<key>name</key>\n\t<string>a&lt;b&amp;c&gt;</string>\n"
                                       "\t<key>count</key>\n\t<integer>-5</integer>\n"
                                       "\t<key>gain</key>\n\t<real>0.5</real>\n"
                                       "\t<key>on</key>\n\t<true/>\n"
                                       "\t<key>off</key>\n\t<false/>\n"
                                       "\t<key>list</key>\n\t<array>\n"
                                       "\t\t<integer>1</integer>\n\t\t<array/>\n\t\t<dict/>\n"
                                       "\t</array>\n"
                                       "\t<key>blob</key>\n\t<data>\n\tAAEC\n\t</data>\n"
                                       "</dict>\n"
                                       "</plist>\n");
}

TEST(PropertyListRoundTrip, EveryValueComesBackEqual) {
    auto dictionary = makeDictionary();
    // Reals that probe precision and special cases: a value with no exact binary form, negative
    // zero, the largest and smallest magnitudes, and both infinities.
    const Float64 reals[] = {0.1,
                             -0.0,
                             1e300,
                             5e-324,
                             -123.456,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    CFPtr<CFMutableArrayRef> realList(CFArrayCreateMutable(nullptr, 0, nullptr));
    for (Float64 real : reals)
        CFArrayAppendValue(realList.get(), makeFloat64(real).get());
    CFDictionarySetValue(dictionary.get(), CFSTR("reals"), realList.get());
    // Both ends of the 64-bit range.
    const SInt64 integers[] = {0, -1, std::numeric_limits<SInt64>::min(), std::numeric_limits<SInt64>::max()};
    CFPtr<CFMutableArrayRef> integerList(CFArrayCreateMutable(nullptr, 0, nullptr));
    for (SInt64 integer : integers)
        CFArrayAppendValue(integerList.get(),
                           CFPtr<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt64Type, &integer)).get());
    CFDictionarySetValue(dictionary.get(), CFSTR("integers"), integerList.get());
    // Markup, quotes, an entity-like sequence, and CR, LF and tab, all of which must survive
    // escaping.
    CFDictionarySetValue(dictionary.get(), CFSTR("markup & quotes"),
                         CFSTR("<tag attr=\"v\">'&amp;'\r\n\t</tag>"));
    // Non-ASCII text up to a four-byte UTF-8 sequence.
    CFDictionarySetValue(dictionary.get(), CFSTR("unicode"),
                         CFSTR("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9D\x84\x9E"));
    // An empty key with an empty value.
    CFDictionarySetValue(dictionary.get(), CFSTR(""), CFSTR(""));
    // Lengths 0 to 4 cover every count of leftover bytes in a base64 group, 0, 1 and 2, and 100
    // bytes make 136 characters, more than one 68-character line.
    for (size_t length : {0u, 1u, 2u, 3u, 4u, 100u}) {
        std::string bytes;
        for (size_t i = 0; i < length; ++i)
            bytes += static_cast<char>(i * 37 + 255);
        CFDictionarySetValue(dictionary.get(),
                             CFPtr<CFStringRef>(makeString(("data" + std::to_string(length)).c_str())).get(),
                             makeData(bytes).get());
    }
    CFPtr<CFMutableArrayRef> nested(CFArrayCreateMutable(nullptr, 0, nullptr));
    CFArrayAppendValue(nested.get(), dictionary.get());
    CFArrayAppendValue(nested.get(), kCFBooleanTrue);

    const std::string xml = write(nested.get());
    auto back = parse(xml);
    ASSERT_NE(back, nullptr) << xml;
    EXPECT_TRUE(CFEqual(back.get(), nested.get())) << xml;
    // Writing the parsed value again must give identical text, so the output is stable across a
    // round trip.
    EXPECT_EQ(write(back.get()), xml);
}

TEST(PropertyListRoundTrip, NotANumberStaysNotANumber) {
    auto nan = makeFloat64(std::nan(""));
    auto back = parse(write(nan.get()));
    Float64 value = 0;
    ASSERT_NE(back, nullptr);
    CFNumberGetValue(static_cast<CFNumberRef>(back.get()), kCFNumberFloat64Type, &value);
    // NaN never compares equal, so it is checked with isnan.
    EXPECT_TRUE(std::isnan(value));
}

TEST(PropertyListReading, AcceptsSpecialRealsSignsAndNonDictionaryRoots) {
    struct Case {
        const char* xml;
        Float64 expected;
    };
    // Signs, spelled-out infinities and exponents are accepted; the integer cases are also read
    // through a Float64 conversion.
    const Case cases[] = {
        {"<plist><real>+infinity</real></plist>", std::numeric_limits<double>::infinity()},
        {"<plist><real>-infinity</real></plist>", -std::numeric_limits<double>::infinity()},
        {"<plist><real>+2.5</real></plist>", 2.5},
        {"<plist><real>1e3</real></plist>", 1000},
        {"<plist><integer>+7</integer></plist>", 7},
        {"<plist><integer>-0</integer></plist>", 0},
    };
    for (const auto& c : cases) {
        auto value = parse(c.xml);
        ASSERT_NE(value, nullptr) << c.xml;
        Float64 real = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(value.get()), kCFNumberFloat64Type, &real);
        EXPECT_EQ(real, c.expected) << c.xml;
    }
    // A root that is not a dictionary, read with no options, still reports the XML format.
    CFPropertyListFormat format = 0;
    CFPtr<CFPropertyListRef> string(CFPropertyListCreateWithData(
        nullptr, makeData("<plist><string>x</string></plist>").get(), 0, &format, nullptr));
    EXPECT_EQ(toStdString(static_cast<CFStringRef>(string.get())), "x");
    EXPECT_EQ(format, kCFPropertyListXMLFormat_v1_0);
}

TEST(PropertyListReading, ARepeatedKeyKeepsItsPlaceAndTakesTheLastValue) {
    auto plist = parse("<plist><dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer>"
                       "<key>a</key><integer>3</integer></dict></plist>");
    ASSERT_NE(plist, nullptr);
    auto dictionary = static_cast<CFDictionaryRef>(plist.get());
    // The second a replaces the first instead of adding an entry.
    ASSERT_EQ(CFDictionaryGetCount(dictionary), 2);
    const void* keys[2];
    CFDictionaryGetKeysAndValues(dictionary, keys, nullptr);
    // a keeps the first place it had.
    EXPECT_EQ(toStdString(static_cast<CFStringRef>(keys[0])), "a");
    EXPECT_EQ(intValue(CFDictionaryGetValue(dictionary, CFSTR("a"))), 3);
}

struct MalformedCase {
    const char* name;
    std::string xml;
};

// Prints the case's name, so a failure shows the name rather than the raw input.
void PrintTo(const MalformedCase& c, std::ostream* out) {
    *out << c.name;
}

std::string nestedArrays(int depth) {
    // depth arrays, each inside the previous; depth 0 gives an empty plist, which is itself
    // malformed.
    std::string xml = "<plist>";
    for (int i = 0; i < depth; ++i)
        xml += "<array>";
    for (int i = 0; i < depth; ++i)
        xml += "</array>";
    return xml + "</plist>";
}

// The description of the read error the input must get ("" when it gets none).
std::string readError(std::string_view input) {
    CFPtr<CFErrorRef> error;
    auto plist = parse(input, &error);
    EXPECT_EQ(plist, nullptr);
    EXPECT_NE(error, nullptr);
    // With no error there is nothing to describe, and the empty result fails the caller's check.
    if (error == nullptr)
        return "";
    // Every refused read, XML or binary, must carry the corrupt-data code.
    EXPECT_EQ(CFErrorGetCode(error.get()), kCFPropertyListReadCorruptError);
    return toStdString(CFPtr<CFStringRef>(CFErrorCopyDescription(error.get())).get());
}

class PropertyListMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(PropertyListMalformed, GivesNoValueAndAReadError) {
    // Only a non-empty description is required here; the binary suite also checks what it says.
    EXPECT_FALSE(readError(GetParam().xml).empty());
}

// Dates must end in Z, carry whole seconds and name a real day and hour, and 2023 has no February
// 29th. Entity declarations and undefined entities are both refused. TooDeep is one level past
// kCFPropertyListMaxDepth.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PropertyListMalformed,
    testing::Values(
        MalformedCase{"Empty", ""}, MalformedCase{"NotXml", "hello"},
        MalformedCase{"Unclosed", "<plist><dict>"},
        MalformedCase{"MismatchedTags", "<plist><dict></array></plist>"},
        MalformedCase{"TrailingGarbage", "<plist><true/></plist><plist/>"},
        MalformedCase{"InvalidUtf8", "<plist><string>\xC3\x28</string></plist>"},
        MalformedCase{"RootIsNotPlist", "<dict/>"}, MalformedCase{"EmptyPlist", "<plist></plist>"},
        MalformedCase{"TwoValuesInPlist", "<plist><true/><false/></plist>"},
        MalformedCase{"NestedPlist", "<plist><array><plist/></array></plist>"},
        MalformedCase{"DateWithoutZone", "<plist><date>2024-01-01T00:00:00</date></plist>"},
        MalformedCase{"DateWithFraction", "<plist><date>2024-01-01T00:00:00.5Z</date></plist>"},
        MalformedCase{"DateOnly", "<plist><date>2024-01-01</date></plist>"},
        MalformedCase{"DateNotInTheYear", "<plist><date>2023-02-29T00:00:00Z</date></plist>"},
        MalformedCase{"DateMonth13", "<plist><date>2024-13-01T00:00:00Z</date></plist>"},
        MalformedCase{"DateHour24", "<plist><date>2024-01-01T24:00:00Z</date></plist>"},
        MalformedCase{"DateWithSign", "<plist><date>+024-01-01T00:00:00Z</date></plist>"},
        MalformedCase{"UnknownElement", "<plist><dict><key>a</key><float>1</float></dict></plist>"},
        MalformedCase{"TextOutsideValue", "<plist><dict>stray</dict></plist>"},
        MalformedCase{"KeyWithoutValue", "<plist><dict><key>a</key></dict></plist>"},
        MalformedCase{"ValueWithoutKey", "<plist><dict><integer>1</integer></dict></plist>"},
        MalformedCase{"TwoKeysInARow", "<plist><dict><key>a</key><key>b</key><true/></dict></plist>"},
        MalformedCase{"KeyInArray", "<plist><array><key>a</key></array></plist>"},
        MalformedCase{"KeyAtRoot", "<plist><key>a</key></plist>"},
        MalformedCase{"ElementInsideString", "<plist><string><integer>1</integer></string></plist>"},
        MalformedCase{"IntegerWithLetters", "<plist><integer>12a</integer></plist>"},
        MalformedCase{"EmptyInteger", "<plist><integer></integer></plist>"},
        MalformedCase{"HexInteger", "<plist><integer>0x10</integer></plist>"},
        MalformedCase{"IntegerOutOfRange", "<plist><integer>99999999999999999999</integer></plist>"},
        MalformedCase{"FractionalInteger", "<plist><integer>1.5</integer></plist>"},
        MalformedCase{"DoubleSign", "<plist><integer>+-1</integer></plist>"},
        MalformedCase{"RealWithLetters", "<plist><real>abc</real></plist>"},
        MalformedCase{"EmptyReal", "<plist><real/></plist>"},
        MalformedCase{"TrueWithText", "<plist><true>yes</true></plist>"},
        MalformedCase{"Base64BadCharacter", "<plist><data>AA@A</data></plist>"},
        MalformedCase{"Base64BadLength", "<plist><data>AAA</data></plist>"},
        MalformedCase{"Base64PaddingInside", "<plist><data>A=AA</data></plist>"},
        MalformedCase{"Base64ThreePads", "<plist><data>A===</data></plist>"},
        MalformedCase{"Base64AfterPadding", "<plist><data>AA==AAAA</data></plist>"},
        MalformedCase{"EntityDeclaration",
                      "<!DOCTYPE plist [<!ENTITY a \"xxxxxxxx\">]><plist><string>&a;</string></plist>"},
        MalformedCase{"UndefinedEntity", "<plist><string>&nothing;</string></plist>"},
        MalformedCase{"TooDeep", nestedArrays(kCFPropertyListMaxDepth + 1)}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST(PropertyListDepth, TheDeepestAllowedNestingReadsAndWrites) {
    // Exactly kCFPropertyListMaxDepth nested arrays both read and write.
    auto deepest = parse(nestedArrays(kCFPropertyListMaxDepth));
    ASSERT_NE(deepest, nullptr);
    EXPECT_NE(write(deepest.get()), "(refused)");

    CFPtr<CFMutableArrayRef> tooDeep(CFArrayCreateMutable(nullptr, 0, nullptr));
    CFArrayAppendValue(tooDeep.get(), deepest.get());
    // One more array around it makes the depth kCFPropertyListMaxDepth plus one, which the writer
    // refuses.
    EXPECT_EQ(write(tooDeep.get()), "(refused)");
}

TEST(PropertyListWriting, RefusesWhatAPropertyListCannotHold) {
    // A URL is a Core Foundation type that a property list cannot hold, at the root or inside a
    // dictionary.
    CFPtr<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/tmp"), kCFURLPOSIXPathStyle, true));
    auto holdingURL = makeDictionary();
    CFDictionarySetValue(holdingURL.get(), CFSTR("location"), url.get());
    // A control character is refused both as a value and as a key.
    auto controlCharacter = makeString("bell\x07");
    auto controlKey = makeDictionary();
    CFDictionarySetValue(controlKey.get(), controlCharacter.get(), kCFBooleanTrue);
    auto nonCharacter = makeString("\xEF\xBF\xBE");
    CFPtr<CFDateRef> undatable(CFDateCreate(nullptr, std::nan("")));
    // 252423993600 is one second after 9999-12-31T23:59:59Z, the latest date the reading test
    // accepts at 252423993599.
    CFPtr<CFDateRef> afterTheYear9999(CFDateCreate(nullptr, 252423993600));
    // -63145526401 is one second before 0000-01-01T00:00:00Z, the earliest accepted at
    // -63145526400.
    CFPtr<CFDateRef> beforeTheYear0(CFDateCreate(nullptr, -63145526401));

    // A null value is refused like the others.
    const CFTypeRef refused[] = {nullptr,
                                 url.get(),
                                 holdingURL.get(),
                                 controlCharacter.get(),
                                 controlKey.get(),
                                 nonCharacter.get(),
                                 undatable.get(),
                                 afterTheYear9999.get(),
                                 beforeTheYear0.get()};
    for (CFTypeRef value : refused) {
        CFErrorRef error = nullptr;
        EXPECT_EQ(CFPropertyListCreateData(nullptr, value, kCFPropertyListXMLFormat_v1_0, 0, &error),
                  nullptr);
        ASSERT_NE(error, nullptr);
        // Each refusal returns no data and a write-stream error, released here.
        EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListWriteStreamError);
        CFRelease(error);
    }
    CFErrorRef error = nullptr;
    // The binary form is read but never written: even a plain string is refused.
    EXPECT_EQ(CFPropertyListCreateData(nullptr, CFSTR("x"), kCFPropertyListBinaryFormat_v1_0, 0, &error),
              nullptr);
    EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListWriteStreamError);
    CFRelease(error);
}

// ---- dates ----

CFPtr<CFDateRef> makeDate(CFAbsoluteTime time) {
    return CFPtr<CFDateRef>(CFDateCreate(nullptr, time));
}

CFAbsoluteTime dateValue(CFTypeRef date) {
    // A value that is not a date fails the test, though its time is still read.
    EXPECT_EQ(CFGetTypeID(date), CFDateGetTypeID());
    return CFDateGetAbsoluteTime(static_cast<CFDateRef>(date));
}

TEST(PropertyListDates, XmlDatesReadAsSecondsSince2001) {
    struct Case {
        const char* text;
        CFAbsoluteTime expected;
    };
    // Seconds from 2001-01-01T00:00:00Z: 1970 lies 978307200 seconds before, and
    // 2038-01-19T03:14:08Z gives 1169176448, which plus 978307200 is 2^31. Surrounding whitespace
    // is skipped, and years 0000 to 9999 all read.
    const Case cases[] = {
        {"2001-01-01T00:00:00Z", 0},
        {"2001-01-01T00:00:01Z", 1},
        {"2000-12-31T23:59:59Z", -1},
        {"1970-01-01T00:00:00Z", -978307200},
        {"2024-02-29T12:34:56Z", 730902896},
        {"  2038-01-19T03:14:08Z\n", 1169176448},
        {"0000-01-01T00:00:00Z", -63145526400},
        {"9999-12-31T23:59:59Z", 252423993599},
    };
    for (const auto& c : cases) {
        auto date = parse(std::string("<plist><date>") + c.text + "</date></plist>");
        ASSERT_NE(date, nullptr) << c.text;
        EXPECT_EQ(dateValue(date.get()), c.expected) << c.text;
    }
}

TEST(PropertyListDates, AreWrittenToTheWholeSecondAndReadBackEqual) {
    auto dictionary = makeDictionary();
    CFDictionarySetValue(dictionary.get(), CFSTR("saved"), makeDate(730902896).get());
    // A quarter second before 2001.
    CFDictionarySetValue(dictionary.get(), CFSTR("before 2001"), makeDate(-0.25).get());
    const std::string xml = write(dictionary.get());
    // The fraction goes downwards: -0.25 is written as 23:59:59, one second before 2001, not as
    // midnight; the keys keep insertion order.
    EXPECT_NE(xml.find("\t<key>saved</key>\n\t<date>2024-02-29T12:34:56Z</date>\n"
                       "\t<key>before 2001</key>\n\t<date>2000-12-31T23:59:59Z</date>\n"),
              std::string::npos)
        << xml;
    auto back = parse(xml);
    ASSERT_NE(back, nullptr);
    auto backDictionary = static_cast<CFDictionaryRef>(back.get());
    EXPECT_EQ(dateValue(CFDictionaryGetValue(backDictionary, CFSTR("saved"))), 730902896);
    // What comes back is the written whole second, -1, not -0.25.
    EXPECT_EQ(dateValue(CFDictionaryGetValue(backDictionary, CFSTR("before 2001"))), -1);
}

TEST(PropertyListDates, APresetWithADateReadsWhole) {
    const std::string xml = "<plist><dict><key>name</key><string>Soft</string>"
                            "<key>saved</key><date>2024-02-29T12:34:56Z</date>"
                            "<key>version</key><integer>0</integer></dict></plist>";
    auto preset = parse(xml);
    ASSERT_NE(preset, nullptr);
    auto dictionary = static_cast<CFDictionaryRef>(preset.get());
    // The date sits among other values without changing their count.
    EXPECT_EQ(CFDictionaryGetCount(dictionary), 3);
    EXPECT_EQ(toStdString(static_cast<CFStringRef>(CFDictionaryGetValue(dictionary, CFSTR("name")))), "Soft");
    EXPECT_EQ(dateValue(CFDictionaryGetValue(dictionary, CFSTR("saved"))), 730902896);
}

// ---- the binary form ----

std::string bigEndianBytes(UInt64 value, size_t size) {
    // The low size bytes of value, most significant first: (0x012C, 2) gives 01 2C, and bytes
    // above size are dropped.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[size - 1 - i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// A marker with its count: in the low four bits, or 0xF and an integer object after it.
std::string marked(UInt8 kind, size_t count) {
    // Counts up to 14 fit in the marker's low four bits.
    if (count < 15)
        return std::string(1, static_cast<char>(kind << 4 | count));
    // The smallest integer object that holds the count: marked(0x4, 20) gives 4F 10 14, and
    // marked(0x4, 300) gives 4F 11 01 2C.
    const size_t size = count <= 0xFF ? 1 : count <= 0xFFFF ? 2 : count <= 0xFFFFFFFF ? 4 : 8;
    const char sizeCode = static_cast<char>(size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3);
    return std::string{static_cast<char>(kind << 4 | 0xF), static_cast<char>(0x10 | sizeCode)} +
           bigEndianBytes(count, size);
}

// An integer of 1, 2, 4, 8 or 16 bytes (16: sign-extended).
std::string intObject(SInt64 value, size_t size) {
    // countr_zero turns 1, 2, 4, 8 and 16 into the size codes 0 to 4, so size must be one of
    // those.
    const char sizeCode = static_cast<char>(std::countr_zero(size));
    // A 16-byte integer gets eight bytes of sign fill above the value: intObject(-5, 16) is 14,
    // eight FF bytes, then FF FF FF FF FF FF FF FB.
    std::string high = size == 16 ? std::string(8, value < 0 ? '\xFF' : '\0') : std::string();
    return std::string(1, static_cast<char>(0x10 | sizeCode)) + high +
           bigEndianBytes(static_cast<UInt64>(value), std::min<size_t>(size, 8));
}

std::string realObject(Float64 value) {
    // Reals and dates are stored as their big-endian bit pattern: 0x23 marks an 8-byte real, 0x22
    // a 4-byte one, 0x33 a date.
    return "\x23" + bigEndianBytes(std::bit_cast<UInt64>(value), 8);
}

std::string real32Object(Float32 value) {
    return "\x22" + bigEndianBytes(std::bit_cast<UInt32>(value), 4);
}

std::string dateObject(CFAbsoluteTime time) {
    return "\x33" + bigEndianBytes(std::bit_cast<UInt64>(time), 8);
}

std::string dataObject(std::string_view bytes) {
    // Data and ASCII strings count bytes.
    return marked(0x4, bytes.size()) + std::string(bytes);
}

std::string asciiObject(std::string_view text) {
    return marked(0x5, text.size()) + std::string(text);
}

std::string utf16Object(std::u16string_view text) {
    // The count is in UTF-16 code units, so a surrogate pair counts as two, and each unit is
    // written big-endian.
    std::string object = marked(0x6, text.size());
    for (char16_t unit : text)
        object += bigEndianBytes(unit, 2);
    return object;
}

// Lays out a binary list as a Mac's writer does: header, objects in order, offset table, trailer.
struct BinaryList {
    // Width of each offset table entry; offsets that do not fit are cut to their low bytes by
    // bigEndianBytes, so lists reaching past byte 255 need 2.
    size_t offsetSize = 1;
    // Width of each object reference inside arrays and dicts.
    size_t referenceSize = 1;
    std::vector<std::string> objects;

    size_t add(std::string object) {
        objects.push_back(std::move(object));
        // The new object's index is the number other objects refer to it by.
        return objects.size() - 1;
    }
    size_t array(const std::vector<size_t>& elements) {
        // References are only indices, so they may name objects not yet added, as cyclic does.
        std::string object = marked(0xA, elements.size());
        for (size_t element : elements)
            object += bigEndianBytes(element, referenceSize);
        return add(object);
    }
    size_t dict(const std::vector<std::pair<size_t, size_t>>& entries) {
        // All key references first, then all value references, in the same entry order.
        std::string object = marked(0xD, entries.size());
        for (const auto& entry : entries)
            object += bigEndianBytes(entry.first, referenceSize);
        for (const auto& entry : entries)
            object += bigEndianBytes(entry.second, referenceSize);
        return add(object);
    }
    // The list with the last object added on top.
    std::string bytes() const { return bytes(objects.size() - 1); }
    std::string bytes(size_t top) const {
        std::string list = "bplist00";
        std::string table;
        for (const std::string& object : objects) {
            // Each offset is the list's length before its object is appended, so objects lie back
            // to back from byte 8.
            table += bigEndianBytes(list.size(), offsetSize);
            list += object;
        }
        const size_t tableOffset = list.size();
        // The 32-byte trailer: six zero bytes, the offset and reference sizes at bytes 6 and 7,
        // then the 8-byte object count, top index and table offset at 8, 16 and 24, the places
        // withTrailer patches.
        return list + table + std::string(6, '\0') + static_cast<char>(offsetSize) +
               static_cast<char>(referenceSize) + bigEndianBytes(objects.size(), 8) + bigEndianBytes(top, 8) +
               bigEndianBytes(tableOffset, 8);
    }
};

std::string oneObject(std::string object) {
    // A lone object is object 0, at byte 8, and the top.
    BinaryList list;
    list.add(std::move(object));
    return list.bytes();
}

// The binary form of the class-info fixture, its keys sorted as a Mac's writer sorts them.
std::string binaryFixture() {
    std::string values(sizeof kFixtureValues, '\0');
    std::memcpy(values.data(), kFixtureValues, sizeof kFixtureValues);
    BinaryList list;
    // Braced lists evaluate left to right, so each key is added just before its value and the
    // pairs take indices 0 to 11 in order; the dict becomes object 12 and the top, 13 objects in
    // all, ending by byte 185, so one-byte offsets suffice.
    const std::pair<size_t, size_t> entries[] = {
        {list.add(asciiObject("data")), list.add(dataObject(values))},
        {list.add(asciiObject("manufacturer")), list.add(intObject(1450407026, 4))},
        {list.add(asciiObject("name")), list.add(asciiObject(""))},
        {list.add(asciiObject("subtype")), list.add(intObject(1766470998, 4))},
        {list.add(asciiObject("type")), list.add(intObject(1635083896, 4))},
        {list.add(asciiObject("version")), list.add(intObject(65792, 4))},
    };
    list.dict({std::begin(entries), std::end(entries)});
    return list.bytes();
}

TEST(PropertyListBinary, TheFixturePresetReadsEqualToItsXmlForm) {
    CFPropertyListFormat format = 0;
    CFErrorRef error = nullptr;
    CFPtr<CFPropertyListRef> binary(
        CFPropertyListCreateWithData(nullptr, makeData(binaryFixture()).get(), 0, &format, &error));
    ASSERT_NE(binary, nullptr) << toStdString(CFPtr<CFStringRef>(CFErrorCopyDescription(error)).get());
    EXPECT_EQ(format, kCFPropertyListBinaryFormat_v1_0);
    auto xml = parse(write(fixtureState().get()));
    EXPECT_TRUE(CFEqual(binary.get(), xml.get()));
    EXPECT_TRUE(CFEqual(binary.get(), fixtureState().get()));
    const void* keys[6];
    CFDictionaryGetKeysAndValues(static_cast<CFDictionaryRef>(binary.get()), keys, nullptr);
    // Key order follows the binary dict, sorted, rather than the fixture's insertion order.
    EXPECT_EQ(toStdString(static_cast<CFStringRef>(keys[0])), "data");
    EXPECT_EQ(toStdString(static_cast<CFStringRef>(keys[5])), "version");
}

CFPtr<CFTypeRef> makeInt64(SInt64 value) {
    return CFPtr<CFTypeRef>(CFNumberCreate(nullptr, kCFNumberSInt64Type, &value));
}

CFPtr<CFTypeRef> arrayOf(std::initializer_list<CFTypeRef> values) {
    std::vector<const void*> refs(values.begin(), values.end());
    // kCFTypeArrayCallBacks makes the array retain its elements, so temporaries passed in stay
    // alive inside it.
    return CFPtr<CFTypeRef>(
        CFArrayCreate(nullptr, refs.data(), static_cast<CFIndex>(refs.size()), &kCFTypeArrayCallBacks));
}

std::string nestedBinaryArrays(int depth) {
    BinaryList list;
    // The arrays take 2 bytes each after a 1-byte innermost one, so at the deepest allowed nesting
    // the last starts at byte 8 + 1 + 127 × 2 = 263, past one-byte offsets.
    list.offsetSize = 2;
    list.add(marked(0xA, 0));
    // depth arrays in all: each new one refers to the one before, so the last added is outermost
    // and the top.
    for (int i = 1; i < depth; ++i)
        list.array({list.objects.size() - 1});
    return list.bytes();
}

TEST(PropertyListBinary, ReadsEveryObjectKind) {
    struct Case {
        const char* name;
        std::string bytes;
        CFPtr<CFTypeRef> expected;
    };
    std::vector<Case> cases;
    const auto add = [&](const char* name, std::string bytes, CFTypeRef expected) {
        // Expected values are often temporaries that die at the end of the full expression, so the
        // case takes its own reference before holding it.
        CFRetain(expected);
        cases.push_back({name, std::move(bytes), CFPtr<CFTypeRef>(expected)});
    };
    add("false", oneObject("\x08"), kCFBooleanFalse);
    add("true", oneObject("\x09"), kCFBooleanTrue);
    // Integers of 1, 2 and 4 bytes are read as unsigned: FF is 255, not -1.
    add("1-byte integer is unsigned", oneObject(intObject(0xFF, 1)), makeInt64(255).get());
    add("2-byte integer is unsigned", oneObject(intObject(0xFFFF, 2)), makeInt64(65535).get());
    add("4-byte integer is unsigned", oneObject(intObject(0xFFFFFFFF, 4)), makeInt64(4294967295).get());
    // Only 8-byte integers are signed.
    add("8-byte integer is signed", oneObject(intObject(-2, 8)), makeInt64(-2).get());
    add("8-byte lowest", oneObject(intObject(std::numeric_limits<SInt64>::min(), 8)),
        makeInt64(std::numeric_limits<SInt64>::min()).get());
    // 16-byte integers are accepted when their value fits in 64 bits.
    add("16-byte negative", oneObject(intObject(-5, 16)), makeInt64(-5).get());
    add("16-byte highest", oneObject(intObject(std::numeric_limits<SInt64>::max(), 16)),
        makeInt64(std::numeric_limits<SInt64>::max()).get());
    // A 4-byte real is widened to Float64.
    add("4-byte real", oneObject(real32Object(0.5f)), makeFloat64(0.5).get());
    add("8-byte real", oneObject(realObject(-123.456)), makeFloat64(-123.456).get());
    add("date", oneObject(dateObject(730902896.5)), makeDate(730902896.5).get());
    add("empty data", oneObject(dataObject("")), makeData("").get());
    add("data", oneObject(dataObject(std::string("\x00\xFF\x7F", 3))),
        makeData(std::string("\x00\xFF\x7F", 3)).get());
    const std::string long20(20, 'x');
    // 20 is past 14, so the count follows the marker as an integer object.
    add("data with a count after the marker", oneObject(dataObject(long20)), makeData(long20).get());
    add("ASCII string", oneObject(asciiObject("hello")), CFSTR("hello"));
    add("ASCII string with a count after the marker", oneObject(asciiObject(long20)),
        makeString(long20.c_str()).get());
    add("UTF-16 string with a surrogate pair", oneObject(utf16Object(u"Gr\u00FC\u00DF \u20AC \U0001D11E")),
        CFSTR("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9D\x84\x9E"));
    add("empty array", oneObject(marked(0xA, 0)), arrayOf({}).get());
    add("empty dict", oneObject(marked(0xD, 0)), makeDictionary().get());
    {
        BinaryList list;
        // The three elements become objects 0 to 2 and the array object 3, the top.
        list.array({list.add(intObject(1, 1)), list.add(asciiObject("a")), list.add("\x09")});
        add("array", list.bytes(), arrayOf({makeInt32(1).get(), CFSTR("a"), kCFBooleanTrue}).get());
    }
    {
        // A Mac's writer stores equal keys once: both inner dicts refer to one "gain".
        BinaryList list;
        const size_t gain = list.add(asciiObject("gain"));
        const size_t first = list.dict({{gain, list.add(realObject(0.5))}});
        const size_t second = list.dict({{gain, list.add(realObject(2))}});
        // "bands" and the array become objects 5 and 6, and the outer dict, added last, is object
        // 7 and the top.
        list.dict({{list.add(asciiObject("bands")), list.array({first, second})}});
        auto firstDict = makeDictionary();
        CFDictionarySetValue(firstDict.get(), CFSTR("gain"), makeFloat64(0.5).get());
        auto secondDict = makeDictionary();
        CFDictionarySetValue(secondDict.get(), CFSTR("gain"), makeFloat64(2).get());
        auto expected = makeDictionary();
        CFDictionarySetValue(expected.get(), CFSTR("bands"),
                             arrayOf({firstDict.get(), secondDict.get()}).get());
        add("dicts sharing a key", list.bytes(), expected.get());
    }
    {
        BinaryList list;
        // The 300-byte data object puts the next object at byte 312, 8 plus a 4-byte header plus
        // 300, beyond one-byte offsets.
        list.offsetSize = 2;
        list.referenceSize = 2;
        const std::string block(300, '\x5A');
        list.array({list.add(dataObject(block)), list.add(asciiObject("after"))});
        add("2-byte offsets and references", list.bytes(),
            arrayOf({makeData(block).get(), CFSTR("after")}).get());
    }
    {
        BinaryList list;
        list.add(asciiObject("unused"));
        list.add(asciiObject("top"));
        // Top index 1, so the unused object 0 must be ignored.
        add("top object other than the last", list.bytes(1), CFSTR("top"));
    }
    // The binary nesting limit is the same as the XML one.
    add("the deepest nesting allowed", nestedBinaryArrays(kCFPropertyListMaxDepth),
        parse(nestedArrays(kCFPropertyListMaxDepth)).get());

    for (const Case& c : cases) {
        CFPtr<CFErrorRef> error;
        // Binary bytes go through the same parse as XML.
        auto value = parse(c.bytes, &error);
        ASSERT_NE(value, nullptr) << c.name << ": "
                                  << toStdString(
                                         CFPtr<CFStringRef>(CFErrorCopyDescription(error.get())).get());
        EXPECT_TRUE(CFEqual(value.get(), c.expected.get())) << c.name;
        EXPECT_EQ(write(value.get()), write(c.expected.get())) << c.name; // the same kinds of number too
    }
}

struct HostileCase {
    const char* name;
    std::string bytes;
    const char* says; // part of the error's description
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

// A list with one-byte offsets whose offset of object `index` (of `count`) is replaced.
std::string withOffset(std::string list, size_t count, size_t index, UInt8 offset) {
    // The offset table ends right before the 32-byte trailer with one byte per object, so entry
    // index sits count - index bytes before it; valid only for one-byte offsets.
    list[list.size() - 32 - count + index] = static_cast<char>(offset);
    return list;
}

// A list whose trailer field at `at` (0 to 31) is overwritten with `size` bytes of value.
std::string withTrailer(std::string list, size_t at, UInt64 value, size_t size) {
    // The trailer fields sit at 6, 7, 8, 16 and 24, as BinaryList writes them.
    list.replace(list.size() - 32 + at, size, bigEndianBytes(value, size));
    return list;
}

std::string cyclic() {
    BinaryList list;
    // Object 1 does not exist yet; a reference is only a number.
    list.array({1});     // 0 holds 1
    list.dict({{2, 0}}); // 1 holds 0 under the key 2
    list.add(asciiObject("k"));
    // Top 0: the array, whose dict holds the array again, a cycle of two.
    return list.bytes(0);
}

// Each array holds the next one twice: 2^60 places from a list of a few hundred bytes.
std::string doublingArrays() {
    BinaryList list;
    list.add(marked(0xA, 0));
    // Each of the 59 arrays takes three bytes, so the objects end at 8 + 1 + 59 × 3 = 186, within
    // one-byte offsets.
    for (int i = 1; i < 60; ++i)
        list.array({list.objects.size() - 1, list.objects.size() - 1});
    return list.bytes();
}

std::vector<HostileCase> hostileCases() {
    // Many cases are the fixture with one field patched, so each fault stands alone.
    const std::string fixture = binaryFixture();
    BinaryList twoStrings;
    // "ab" at byte 8, "cd" at 11 and the array at 14; the array is object 2 and the top.
    twoStrings.array({twoStrings.add(asciiObject("ab")), twoStrings.add(asciiObject("cd"))});
    const std::string twoStringsBytes = twoStrings.bytes();
    std::string overlapping = twoStringsBytes;
    // Byte 8 is the marker of "ab"; 0x55 makes it a five-byte string.
    overlapping[8] = '\x55'; // "ab" says five bytes, running into "cd"
    BinaryList nonStringKey;
    // An integer used as a dict key.
    nonStringKey.dict({{nonStringKey.add(intObject(1, 1)), nonStringKey.add("\x09")}});
    BinaryList outOfRangeReference;
    // Refers to object 7 in a list holding only this array.
    outOfRangeReference.array({7});
    BinaryList hugeCount;
    // A data object whose 8-byte count, 2^60, far exceeds the bytes left.
    hugeCount.add("\x4F\x13" + bigEndianBytes(UInt64{1} << 60, 8));
    BinaryList hugeArray;
    // An array with every bit of its count set.
    hugeArray.add("\xAF\x13" + bigEndianBytes(~UInt64{0}, 8));
    // TopOutOfRange uses 13, the fixture's object count, one past its last index;
    // OffsetIntoTheTable points object 0 at byte 9, where a one-object list's table starts;
    // TwoObjectsAtOneByte gives object 1 byte 8, already object 0's. "\xD800" and "a" are separate
    // literals because a hex escape would swallow the following a.
    return {
        {"Truncated", fixture.substr(0, fixture.size() - 1), "the trailer"},
        {"CutInHalf", fixture.substr(0, fixture.size() / 2), "the trailer"},
        {"HeaderOnly", "bplist00", "too few"},
        {"OtherVersion", "bplist01" + fixture.substr(8), "bplist00"},
        {"OffsetSizeZero", withTrailer(fixture, 6, 0, 1), "1 to 8"},
        {"ReferenceSizeNine", withTrailer(fixture, 7, 9, 1), "1 to 8"},
        {"NoObjects", withTrailer(fixture, 8, 0, 8), "no objects"},
        {"TopOutOfRange", withTrailer(fixture, 16, 13, 8), "top object 13"},
        {"HugeObjectCount", withTrailer(fixture, 8, UInt64{1} << 62, 8), "does not fit"},
        {"TableInTheTrailer", withTrailer(fixture, 24, fixture.size() - 8, 8), "does not fit"},
        {"TableInTheHeader", withTrailer(fixture, 24, 2, 8), "does not fit"},
        {"TableOffsetWraps", withTrailer(fixture, 24, ~UInt64{0}, 8), "does not fit"},
        {"OffsetIntoTheTable", withOffset(oneObject("\x09"), 1, 0, 9), "outside the objects"},
        {"OffsetIntoTheHeader", withOffset(twoStringsBytes, 3, 0, 2), "outside the objects"},
        {"TwoObjectsAtOneByte", withOffset(twoStringsBytes, 3, 1, 8), "two objects start at byte"},
        {"OverlappingObjects", overlapping, "cut short"},
        {"ContainsItself", oneObject(std::string("\xA1\x00", 2)), "contains itself"},
        {"Cycle", cyclic(), "contains itself"},
        {"TooDeep", nestedBinaryArrays(kCFPropertyListMaxDepth + 1), "nested deeper than 128"},
        {"SharedContainersExpand", doublingArrays(), "expand"},
        {"HugeDataCount", hugeCount.bytes(), "cut short"},
        {"HugeArrayCount", hugeArray.bytes(), "cut short"},
        {"CountIsNotAnInteger", oneObject("\x5F\x23" + bigEndianBytes(0, 8)), "no count"},
        {"NonStringKey", nonStringKey.bytes(), "key that is not a string"},
        {"ReferenceOutOfRange", outOfRangeReference.bytes(), "refers to object 7 of only 1"},
        {"IntegerOf32Bytes", oneObject("\x15" + std::string(32, '\0')), "integer of 32 bytes"},
        {"IntegerCutShort", oneObject(std::string("\x13\x00\x00", 3)), "cut short"},
        {"IntegerBeyond64Bits", oneObject("\x14" + bigEndianBytes(1, 8) + bigEndianBytes(0, 8)),
         "outside the 64-bit range"},
        {"RealOf2Bytes", oneObject(std::string("\x21\x00\x00", 3)), "real of 2 bytes"},
        {"DateOf4Bytes", oneObject(std::string("\x32\x00\x00\x00\x00", 5)), "unknown marker 0x32"},
        {"LoneLowSurrogate", oneObject(utf16Object(u"a\xDC00")), "unpaired surrogate"},
        {"HighSurrogateAtTheEnd", oneObject(utf16Object(u"a\xD800")), "unpaired surrogate"},
        {"HighSurrogateThenLetter",
         oneObject(utf16Object(u"\xD800"
                               "a")),
         "unpaired surrogate"},
        {"AsciiAbove127", oneObject(asciiObject("caf\xE9")), "above 127"},
        {"Null", oneObject(std::string(1, '\0')), "null or fill"},
        {"Fill", oneObject("\x0F"), "null or fill"},
        {"Uid", oneObject("\x80\x01"), "UID"},
        {"Set", oneObject("\xC0"), "set"},
        {"UnknownMarker", oneObject("\x70"), "unknown marker 0x70"},
    };
}

class PropertyListBinaryHostile : public testing::TestWithParam<HostileCase> {};

TEST_P(PropertyListBinaryHostile, GivesNoValueAndAOneLineReadErrorSayingWhy) {
    const std::string description = readError(GetParam().bytes);
    EXPECT_NE(description.find(GetParam().says), std::string::npos) << description;
    EXPECT_EQ(description.find('\n'), std::string::npos) << description;
}

// hostileCases runs once when the suite is registered, and each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Inputs, PropertyListBinaryHostile, testing::ValuesIn(hostileCases()),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
