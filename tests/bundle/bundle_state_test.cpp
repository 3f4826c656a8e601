// Saved state as a host keeps it: the class-info dictionary written out as an XML property list
// (a document, or an .aupreset file) and read back into another instance.

#include "../support/ExpectedParameters.h"
#include "HostedUnit.h"
#include "LoadedBundle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::unique_ptr<HostedUnit> openUnit(bool legacy) {
    const BundleUnderTest& loaded = quorvaltimenBundle();
    EXPECT_EQ(loaded.error, "");
    return std::make_unique<HostedUnit>(legacy ? openInstance(loaded.entry) : openInstance(loaded.component));
}

std::string xmlOf(CFPropertyListRef state) {
    CFDataRef xml = CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    if (xml == nullptr) {
        return "";
    }
    std::string text(reinterpret_cast<const char*>(CFDataGetBytePtr(xml)),
                     static_cast<size_t>(CFDataGetLength(xml)));
    CFRelease(xml);
    return text;
}

CFPropertyListRef readXml(const std::string& text) {
    CFDataRef xml =
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()), static_cast<CFIndex>(text.size()));
    CFPropertyListFormat format = 0;
    CFPropertyListRef state =
        CFPropertyListCreateWithData(nullptr, xml, kCFPropertyListImmutable, &format, nullptr);
    CFRelease(xml);
    EXPECT_EQ(format, kCFPropertyListXMLFormat_v1_0);
    return state;
}

// Values off their defaults and between the knobs' steps, one per parameter.
constexpr auto kSettings = expected::perParameter<float>(12.34f, 456.7f, -23.45f, 3.3f, 0.75f, 4.5f, 1.0f,
                                                         87.6f, 33.3f, 6.6f, -7.7f, 64.2f);

// The defaults as an .aupreset file written on the Mac would hold them: base64 over 68-character
// lines, tab indentation, and a key of the host's own.
const char* const kDefaultsPreset = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>ProgramNumber</key>
	<integer>0</integer>
	<key>data</key>
	<data>
	AAAAAAAA4D8AAAAAAAA+QAAAAAAAAEnAAAAAAAAANEAAAAAAAADwPwAAAAAAAAAAAAAA
	AAAAAAAAAAAAAADwPwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAFlA
	</data>
	<key>manufacturer</key>
	<integer>1450407026</integer>
	<key>name</key>
	<string></string>
	<key>subtype</key>
	<integer>1766470998</integer>
	<key>type</key>
	<integer>1635083896</integer>
	<key>version</key>
	<integer>65792</integer>
</dict>
</plist>
)";

} // namespace

TEST(BundleState, ClassInfoCarriesEverySettingFromOneInstanceToAnotherThroughXml) {
    auto from = openUnit(false);
    auto to = openUnit(true);
    for (AudioUnitParameterID id = 0; id < kSettings.size(); ++id) {
        ASSERT_EQ(from->setParameter(id, kSettings[id]), noErr);
    }
    CFPropertyListRef saved = from->copyState();
    ASSERT_NE(saved, nullptr);
    const std::string document = xmlOf(saved);
    ASSERT_NE(document, "");
    EXPECT_NE(document.find("<key>version</key>\n\t<integer>65792</integer>"), std::string::npos) << document;

    CFPropertyListRef read = readXml(document);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(CFEqual(read, saved));
    ASSERT_EQ(to->restoreState(read), noErr);
    EXPECT_EQ(to->parameters(), from->parameters());
    CFPropertyListRef resaved = to->copyState();
    EXPECT_TRUE(CFEqual(resaved, saved));

    // Holding the same state, the two render the same.
    StereoSignal inputFrom = noise(21, 0.6, 20000);
    StereoSignal inputTo = inputFrom;
    ASSERT_EQ(from->connect(inputFrom), noErr);
    ASSERT_EQ(to->connect(inputTo), noErr);
    ASSERT_EQ(from->initialize(48000.0, 1024), noErr);
    ASSERT_EQ(to->initialize(48000.0, 1024), noErr);
    EXPECT_TRUE(from->renderInBlocks(20000, {1024}) == to->renderInBlocks(20000, {1000, 24}));
    for (CFTypeRef object : {saved, read, resaved}) {
        CFRelease(object);
    }
}

TEST(BundleState, AnAupresetOfTheDefaultsRestoresTheDefaults) {
    auto unit = openUnit(false);
    for (AudioUnitParameterID id = 0; id < kSettings.size(); ++id) {
        ASSERT_EQ(unit->setParameter(id, kSettings[id]), noErr);
    }
    CFPropertyListRef preset = readXml(kDefaultsPreset);
    ASSERT_NE(preset, nullptr);
    ASSERT_EQ(unit->restoreState(preset), noErr);

    const auto initial = expected::initialValues<float>();
    const std::vector<float> defaults(initial.begin(), initial.end());
    EXPECT_EQ(unit->parameters(), defaults);
    auto fresh = openUnit(true);
    EXPECT_EQ(fresh->parameters(), defaults);

    // Written again, the state holds the preset's bytes; only the host's own key is gone.
    CFPropertyListRef resaved = unit->copyState();
    EXPECT_TRUE(CFEqual(valueAt(static_cast<CFDictionaryRef>(resaved), "data"),
                        valueAt(static_cast<CFDictionaryRef>(preset), "data")));
    EXPECT_EQ(valueAt(static_cast<CFDictionaryRef>(resaved), "ProgramNumber"), nullptr);
    CFRelease(resaved);
    CFRelease(preset);
}
