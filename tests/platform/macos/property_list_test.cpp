// XML property lists: the class-info fixture, Apple's layout, round trips and refused input.

#include "cf_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr const char* kFixtureBase64 =
    "AAAAAAAA4D8AAAAAAAA+"
    "QAAAAAAAAEnAAAAAAAAANEAAAAAAAADwPwAAAAAAAAAAAAAAAAAAAAAAAAAAAADwPwAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAFlA";
constexpr double kFixtureValues[12] = {0.5, 30, -50, 20, 1, 0, 0, 1, 0, 0, 0, 100};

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
    return data ? toStdString(data.get()) : std::string("(refused)");
}

CFPtr<CFMutableDictionaryRef> fixtureState() {
    auto state = makeDictionary();
    CFDictionarySetValue(state.get(), CFSTR("version"), makeInt32(65792).get());
    CFDictionarySetValue(state.get(), CFSTR("type"),
                         makeInt32(static_cast<SInt32>(FourCharCodeFromChars("aufx"))).get());
    CFDictionarySetValue(state.get(), CFSTR("subtype"),
                         makeInt32(static_cast<SInt32>(FourCharCodeFromChars("iJ5V"))).get());
    CFDictionarySetValue(state.get(), CFSTR("manufacturer"),
                         makeInt32(static_cast<SInt32>(FourCharCodeFromChars("Vstr"))).get());
    CFDictionarySetValue(state.get(), CFSTR("name"), CFSTR(""));
    std::string bytes(sizeof kFixtureValues, '\0');
    std::memcpy(bytes.data(), kFixtureValues, sizeof kFixtureValues); // this machine is little-endian
    CFDictionarySetValue(state.get(), CFSTR("data"), makeData(bytes).get());
    return state;
}

SInt32 intValue(CFTypeRef number) {
    SInt32 value = 0;
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt32Type, &value));
    return value;
}

TEST(PropertyListFixture, ClassInfoStateIsWrittenInKeyOrderWithWrappedData) {
    const std::string xml = write(fixtureState().get());
    const std::string base64 = kFixtureBase64;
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
    EXPECT_TRUE(CFEqual(back.get(), state.get()));
    ASSERT_EQ(CFGetTypeID(back.get()), CFDictionaryGetTypeID());
    const void* keys[6];
    CFDictionaryGetKeysAndValues(static_cast<CFDictionaryRef>(back.get()), keys, nullptr);
    const char* order[] = {"version", "type", "subtype", "manufacturer", "name", "data"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(toStdString(static_cast<CFStringRef>(keys[i])), order[i]);
}

// As a Mac host would save it: CRLF lines, a comment, Apple's DOCTYPE, keys sorted, the base64
// wrapped with its own indentation and a stray space, an integer with spaces around it.
TEST(PropertyListFixture, AppleStyleDocumentDecodesToTheTwelveValues) {
    const std::string base64 = kFixtureBase64;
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
    ASSERT_EQ(CFDataGetLength(data), 96);
    for (int i = 0; i < 12; ++i) {
        double value;
        std::memcpy(&value, CFDataGetBytePtr(data) + 8 * i, 8);
        EXPECT_EQ(value, kFixtureValues[i]) << "value " << i;
    }
    EXPECT_TRUE(CFEqual(state, fixtureState().get()));
}

TEST(PropertyListWriting, UsesApplesLayoutForEveryKindOfValue) {
    auto dictionary = makeDictionary();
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
    CFDictionarySetValue(dictionary.get(), CFSTR("blob"), makeData(std::string("\x00\x01\x02", 3)).get());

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
    const SInt64 integers[] = {0, -1, std::numeric_limits<SInt64>::min(), std::numeric_limits<SInt64>::max()};
    CFPtr<CFMutableArrayRef> integerList(CFArrayCreateMutable(nullptr, 0, nullptr));
    for (SInt64 integer : integers)
        CFArrayAppendValue(integerList.get(),
                           CFPtr<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt64Type, &integer)).get());
    CFDictionarySetValue(dictionary.get(), CFSTR("integers"), integerList.get());
    CFDictionarySetValue(dictionary.get(), CFSTR("markup & quotes"),
                         CFSTR("<tag attr=\"v\">'&amp;'\r\n\t</tag>"));
    CFDictionarySetValue(dictionary.get(), CFSTR("unicode"),
                         CFSTR("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9D\x84\x9E"));
    CFDictionarySetValue(dictionary.get(), CFSTR(""), CFSTR(""));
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
    EXPECT_EQ(write(back.get()), xml);
}

TEST(PropertyListRoundTrip, NotANumberStaysNotANumber) {
    auto nan = makeFloat64(std::nan(""));
    auto back = parse(write(nan.get()));
    Float64 value = 0;
    ASSERT_NE(back, nullptr);
    CFNumberGetValue(static_cast<CFNumberRef>(back.get()), kCFNumberFloat64Type, &value);
    EXPECT_TRUE(std::isnan(value));
}

TEST(PropertyListReading, AcceptsSpecialRealsSignsAndNonDictionaryRoots) {
    struct Case {
        const char* xml;
        Float64 expected;
    };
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
    ASSERT_EQ(CFDictionaryGetCount(dictionary), 2);
    const void* keys[2];
    CFDictionaryGetKeysAndValues(dictionary, keys, nullptr);
    EXPECT_EQ(toStdString(static_cast<CFStringRef>(keys[0])), "a");
    EXPECT_EQ(intValue(CFDictionaryGetValue(dictionary, CFSTR("a"))), 3);
}

struct MalformedCase {
    const char* name;
    std::string xml;
};

void PrintTo(const MalformedCase& c, std::ostream* out) {
    *out << c.name;
}

std::string nestedArrays(int depth) {
    std::string xml = "<plist>";
    for (int i = 0; i < depth; ++i)
        xml += "<array>";
    for (int i = 0; i < depth; ++i)
        xml += "</array>";
    return xml + "</plist>";
}

class PropertyListMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(PropertyListMalformed, GivesNoValueAndAReadError) {
    CFPtr<CFErrorRef> error;
    auto plist = parse(GetParam().xml, &error);
    EXPECT_EQ(plist, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(CFErrorGetCode(error.get()), kCFPropertyListReadCorruptError);
    CFPtr<CFStringRef> description(CFErrorCopyDescription(error.get()));
    EXPECT_FALSE(toStdString(description.get()).empty());
}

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
        MalformedCase{"DateIsUnknown", "<plist><date>2024-01-01T00:00:00Z</date></plist>"},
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
    auto deepest = parse(nestedArrays(kCFPropertyListMaxDepth));
    ASSERT_NE(deepest, nullptr);
    EXPECT_NE(write(deepest.get()), "(refused)");

    CFPtr<CFMutableArrayRef> tooDeep(CFArrayCreateMutable(nullptr, 0, nullptr));
    CFArrayAppendValue(tooDeep.get(), deepest.get());
    EXPECT_EQ(write(tooDeep.get()), "(refused)");
}

TEST(PropertyListWriting, RefusesWhatAPropertyListCannotHold) {
    CFPtr<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/tmp"), kCFURLPOSIXPathStyle, true));
    auto holdingURL = makeDictionary();
    CFDictionarySetValue(holdingURL.get(), CFSTR("location"), url.get());
    auto controlCharacter = makeString("bell\x07");
    auto controlKey = makeDictionary();
    CFDictionarySetValue(controlKey.get(), controlCharacter.get(), kCFBooleanTrue);
    auto nonCharacter = makeString("\xEF\xBF\xBE");

    const CFTypeRef refused[] = {
        nullptr, url.get(), holdingURL.get(), controlCharacter.get(), controlKey.get(), nonCharacter.get()};
    for (CFTypeRef value : refused) {
        CFErrorRef error = nullptr;
        EXPECT_EQ(CFPropertyListCreateData(nullptr, value, kCFPropertyListXMLFormat_v1_0, 0, &error),
                  nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListWriteStreamError);
        CFRelease(error);
    }
    CFErrorRef error = nullptr;
    EXPECT_EQ(CFPropertyListCreateData(nullptr, CFSTR("x"), kCFPropertyListBinaryFormat_v1_0, 0, &error),
              nullptr);
    EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListWriteStreamError);
    CFRelease(error);
}

} // namespace
