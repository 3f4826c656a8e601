// The bundle as a host finds it: its registration, its exported symbols, and what each of its two
// entry roads answers before any audio flows.

#include "../support/ExpectedParameters.h"
#include "HostedUnit.h"
#include "LoadedBundle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

namespace {

// The expected version, checked in the plist, through AudioComponentGetVersion, and through the
// legacy version selector.
constexpr SInt32 kVersion = 65792;

// The error is checked here with EXPECT rather than ASSERT, so a load failure reports its reason
// and each test's own ASSERTs on null fields stop it.
const BundleUnderTest& bundle() {
    const BundleUnderTest& loaded = quorvaltimenBundle();
    EXPECT_EQ(loaded.error, "");
    return loaded;
}

// The defined symbols of a shared object's dynamic symbol table.
std::set<std::string> exportedSymbols(const std::string& path) {
    std::set<std::string> names;
    // The unique_ptr closes the pipe with pclose on every return. nm -D --defined-only lists only
    // the symbols the image defines in its dynamic table, and the single quotes keep a path with
    // spaces as one argument.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("nm -D --defined-only '" + path + "'").c_str(), "r"),
                                               pclose);
    // If popen fails the set stays empty, so the export test fails instead of crashing.
    if (pipe == nullptr) {
        return names;
    }
    char line[512];
    while (fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::istringstream fields(line);
        std::string address, kind, name;
        // A line that does not split into address, kind and name is skipped.
        if (fields >> address >> kind >> name) {
            names.insert(name);
        }
    }
    return names;
}

// Every selector the factory road serves, and every one the legacy entry says it can do.
const std::set<SInt16> kServed = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15, 16, 17, 18};
// The same as kServed except selector 18, which the factory serves but the legacy entry does not
// report as one it can do.
const std::set<SInt16> kCanDo = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15, 16, 17};
// The asked selectors cover the served ones, the gaps between them, values past the end, and
// negative values down to the SInt16 minimum, so both yes and no answers are checked.
const SInt16 kAskedSelectors[] = {0,      1,      2,  3,  4,  5,  6,  7,  8,  9,      10,     11,
                                  12,     13,     14, 15, 16, 17, 18, 19, 20, 0x0101, 0x0102, 0x0103,
                                  0x0106, 0x7fff, -1, -2, -3, -4, -5, -7, -8, -1000,  -32768};

} // namespace

TEST(BundleIdentity, TheRegistrationNamesTheComponentAndItsFactory) {
    const BundleUnderTest& loaded = bundle();
    ASSERT_NE(loaded.registration, nullptr);
    EXPECT_EQ(text(valueAt(loaded.registration, "type")), "aufx");
    EXPECT_EQ(text(valueAt(loaded.registration, "subtype")), "iJ5V");
    EXPECT_EQ(text(valueAt(loaded.registration, "manufacturer")), "Vstr");
    EXPECT_EQ(loaded.version, static_cast<UInt32>(kVersion));
    EXPECT_EQ(loaded.factoryName, "Quorvaltimen_Factory");
    // The same three codes as integers, compared with fixed numbers so that a mistake in codeAt's
    // conversion shows up here.
    EXPECT_EQ(loaded.description.componentType, 1635083896u);
    EXPECT_EQ(loaded.description.componentSubType, 1766470998u);
    EXPECT_EQ(loaded.description.componentManufacturer, 1450407026u);
    EXPECT_NE(text(CFBundleGetIdentifier(loaded.bundle)), "");

    // A host looking for the effect by its codes finds the registered factory.
    const AudioComponentDescription wanted{kAudioUnitType_Effect, FourCharCodeFromChars("iJ5V"),
                                           FourCharCodeFromChars("Vstr"), 0, 0};
    // A search that starts from nullptr returns the first match, which must be the component that
    // load registered.
    EXPECT_EQ(AudioComponentFindNext(nullptr, &wanted), loaded.component);
    UInt32 version = 0;
    ASSERT_EQ(AudioComponentGetVersion(loaded.component, &version), noErr);
    EXPECT_EQ(version, static_cast<UInt32>(kVersion));
    // The bundle services load the same executable and find the same factory.
    EXPECT_EQ(CFBundleGetFunctionPointerForName(loaded.bundle, CFSTR("Quorvaltimen_Factory")),
              reinterpret_cast<void*>(loaded.factory));
}

TEST(BundleIdentity, TheExecutableExportsOnlyItsEntryPointsAndItsViewFactory) {
    const std::set<std::string> expected = {"Quorvaltimen_Entry", "Quorvaltimen_Factory",
                                            "Quorvaltimen_View"};
    // A set comparison fails on any extra export as well as on a missing one.
    EXPECT_EQ(exportedSymbols(bundle().executablePath), expected);
}

TEST(BundleIdentity, TheFactoryRoadLooksUpExactlyTheServedSelectors) {
    const BundleUnderTest& loaded = bundle();
    ASSERT_NE(loaded.factory, nullptr);
    // The factory receives the registration's description and returns the plug-in interface.
    AudioComponentPlugInInterface* plugIn = loaded.factory(&loaded.description);
    ASSERT_NE(plugIn, nullptr);
    EXPECT_EQ(plugIn->reserved, nullptr);
    for (const SInt16 selector : kAskedSelectors) {
        // Lookup returns nullptr for a selector that is not served, so a non-null result must
        // match membership in kServed exactly.
        EXPECT_EQ(plugIn->Lookup(selector) != nullptr, kServed.contains(selector)) << "selector " << selector;
    }
    EXPECT_EQ(plugIn->Close(plugIn), noErr); // a block that was never opened is only freed
}

TEST(BundleIdentity, TheLegacyEntryAnswersCanDoVersionAndMusicDeviceSelectors) {
    const BundleUnderTest& loaded = bundle();
    ASSERT_NE(loaded.entry, nullptr);
    // HostedUnit owns the instance opened through the legacy entry for the rest of the test.
    HostedUnit unit(openInstance(loaded.entry));
    ASSERT_NE(unit.unit(), nullptr);
    for (const SInt16 selector : kAskedSelectors) {
        // The can-do selector answers 1 or 0 for the selector passed in.
        EXPECT_EQ(CallComponent(unit.unit(), kComponentCanDoSelect, selector),
                  kCanDo.contains(selector) ? 1 : 0)
            << "can do " << selector;
    }
    EXPECT_EQ(CallComponent(unit.unit(), kComponentVersionSelect), kVersion);

    // The plug-in takes no MIDI; the other music-device calls are accepted and do nothing.
    EXPECT_EQ(CallComponent(unit.unit(), kMusicDeviceMIDIEventSelect, UInt32{0x90}, UInt32{60}, UInt32{100},
                            UInt32{0}),
              badComponentSelector);
    const UInt8 sysEx[] = {0xF0, 0x7E, 0xF7};
    EXPECT_EQ(CallComponent(unit.unit(), kMusicDeviceSysExSelect, sysEx, UInt32{3}), badComponentSelector);
    // Every selector from prepare-instrument to stop-note is called with two zero arguments and
    // must return noErr.
    for (SInt16 selector = kMusicDevicePrepareInstrumentSelect; selector <= kMusicDeviceStopNoteSelect;
         ++selector) {
        EXPECT_EQ(CallComponent(unit.unit(), selector, UInt32{0}, UInt32{0}), noErr)
            << "selector " << selector;
    }
    // Selectors outside kCanDo, including ones between served values, are refused with
    // badComponentSelector.
    for (const SInt16 selector :
         {SInt16{0}, SInt16{8}, SInt16{12}, SInt16{13}, SInt16{19}, SInt16{0x0107}, SInt16{-5}, SInt16{-8}}) {
        EXPECT_EQ(CallComponent(unit.unit(), selector), badComponentSelector) << "selector " << selector;
    }
    // None of that touched the parameters.
    EXPECT_EQ(unit.parameter(2), -50.0f);
}

class BundleRoads : public testing::TestWithParam<bool> {
  protected:
    // The factory road through the registered component, or the legacy entry.
    AudioUnit open() {
        const BundleUnderTest& loaded = bundle();
        // A parameter of true opens through the legacy entry and false through the registered
        // component, matching the suffix names given at instantiation.
        return GetParam() ? openInstance(loaded.entry) : openInstance(loaded.component);
    }
};

TEST_P(BundleRoads, AnOpenedInstanceHasNoPresetsAndOffersItsViewFromTheBundle) {
    HostedUnit unit(open());
    ASSERT_NE(unit.unit(), nullptr);

    CFArrayRef presets = nullptr;
    // The unit hands back an array that the caller owns and must release.
    ASSERT_EQ(unit.get(kAudioUnitProperty_FactoryPresets, presets), noErr);
    EXPECT_EQ(CFArrayGetCount(presets), 0);
    CFRelease(presets);
    AUPreset present{};
    // The preset name comes back owned by the caller and is released after it is read.
    ASSERT_EQ(unit.get(kAudioUnitProperty_PresentPreset, present), noErr);
    EXPECT_EQ(text(present.presetName), "");
    CFRelease(present.presetName);

    AudioUnitCocoaViewInfo view{};
    // The view info's URL and class string belong to the caller, and they are released in the loop
    // below along with the copies.
    ASSERT_EQ(unit.get(kAudioUnitProperty_CocoaUI, view), noErr);
    EXPECT_EQ(text(view.mCocoaAUViewClass[0]), "Quorvaltimen_View");
    CFStringRef viewBundlePath =
        CFURLCopyFileSystemPath(view.mCocoaAUViewBundleLocation, kCFURLPOSIXPathStyle);
    CFURLRef ownURL = CFBundleCopyBundleURL(bundle().bundle);
    CFStringRef ownPath = CFURLCopyFileSystemPath(ownURL, kCFURLPOSIXPathStyle);
    // The unit names its own bundle folder as the home of its view.
    EXPECT_EQ(text(viewBundlePath), text(ownPath));
    for (CFTypeRef object :
         {CFTypeRef(viewBundlePath), CFTypeRef(ownURL), CFTypeRef(ownPath),
          CFTypeRef(view.mCocoaAUViewBundleLocation), CFTypeRef(view.mCocoaAUViewClass[0])}) {
        CFRelease(object);
    }
}

// The parameter list that the tests' own helpers read: every parameter by its index, in index order.
TEST_P(BundleRoads, AnOpenedInstanceListsEachParameterByItsIndex) {
    HostedUnit unit(open());
    ASSERT_NE(unit.unit(), nullptr);
    // Each parameter ID must equal its index, with names in the order ExpectedParameters lists
    // them.
    const std::vector<AudioUnitParameterID> ids = unit.parameterIds();
    ASSERT_EQ(ids.size(), static_cast<size_t>(expected::kParameterCount));
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i], i);
        EXPECT_STREQ(unit.parameterInfo(ids[i]).name, expected::parameters[i].name);
    }
}

TEST_P(BundleRoads, OpenAndCloseRepeatedlyWithAndWithoutInitialising) {
    // Fifty open-and-close rounds; the even rounds also initialise at 48 kHz with 512-frame slices
    // and then uninitialise before the close.
    for (int i = 0; i < 50; ++i) {
        HostedUnit unit(open());
        ASSERT_NE(unit.unit(), nullptr);
        if (i % 2 == 0) {
            ASSERT_EQ(unit.initialize(48000.0, 512), noErr);
            ASSERT_EQ(AudioUnitUninitialize(unit.unit()), noErr);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothRoads, BundleRoads, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             // These names become the suffixes of the instantiated tests' names.
                             return info.param ? "Legacy" : "Factory";
                         });
