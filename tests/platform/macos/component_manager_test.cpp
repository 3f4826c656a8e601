// The Component Manager: opening through a legacy entry, instance storage, the parameter block.

#include <AudioUnit/AudioUnit.h>
#include <CoreServices/CoreServices.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// What a legacy entry keeps per instance as its storage.
struct LegacyObject {
    // The instance this storage belongs to, as received at open.
    ComponentInstance self = nullptr;
    // Values indexed by parameter ID; only IDs 0 to 3 are accepted.
    AudioUnitParameterValue parameters[4] = {};
    // Buffer offset from the last successful set, kept so the test can see argument 5 arrived.
    UInt32 lastOffset = 0;
    // paramSize of the last set call, which records how many argument bytes the manager passed.
    UInt8 paramSizeOfSet = 0;
};

// These counters and results are globals shared by every test, so each test resets the ones it
// reads.
int openCount = 0;
int closeCount = 0;
// Starts at a non-null value, so a null seen after open proves the entry was called with no
// storage yet.
Handle storageSeenAtOpen = reinterpret_cast<Handle>(1);
OSStatus openResult = noErr;

// Dispatches on the selector in params->what. The storage argument is null during open and is the
// LegacyObject registered by open for every later call.
ComponentResult legacyEntry(ComponentParameters* params, Handle storage) {
    auto* object = reinterpret_cast<LegacyObject*>(storage);
    switch (params->what) {
    case kComponentOpenSelect: {
        ++openCount;
        storageSeenAtOpen = storage;
        if (openResult != noErr)
            return openResult;
        // The object is created here and handed to the manager with SetComponentInstanceStorage.
        // Close receives it back as storage and deletes it, so each successful open is paired with
        // one delete.
        auto* made = new LegacyObject();
        // For open, argument 0 is the new instance.
        made->self = ComponentArgument<ComponentInstance>(params, 0);
        SetComponentInstanceStorage(made->self, reinterpret_cast<Handle>(made));
        return noErr;
    }
    case kComponentCloseSelect:
        ++closeCount;
        delete object;
        return noErr;
    case kComponentCanDoSelect: {
        // The selector being asked about is argument 1. The answer is 1 only for selectors
        // numerically between Initialize and SetParameter. The test expects this range to exclude
        // Reset and Close.
        const auto selector = ComponentArgument<SInt16>(params, 1);
        return selector >= kAudioUnitInitializeSelect && selector <= kAudioUnitSetParameterSelect;
    }
    case kComponentVersionSelect:
        return 65792;
    case kAudioUnitSetParameterSelect: {
        const auto id = ComponentArgument<AudioUnitParameterID>(params, 1);
        // The ID and scope are checked before anything is written. So a rejected set, such as the
        // input-scope call in ComponentSelectorsAndRefusalsPassTheirResultsThrough, leaves
        // parameters[2] at 0.
        if (id >= 4 || ComponentArgument<AudioUnitScope>(params, 2) != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidParameter;
        // The value is argument 4 and the buffer offset is argument 5; argument 3, the element, is
        // not read.
        object->parameters[id] = ComponentArgument<AudioUnitParameterValue>(params, 4);
        object->lastOffset = ComponentArgument<UInt32>(params, 5);
        object->paramSizeOfSet = params->paramSize;
        return noErr;
    }
    case kAudioUnitGetParameterSelect: {
        const auto id = ComponentArgument<AudioUnitParameterID>(params, 1);
        // Unlike set, get checks only the ID and ignores the scope.
        if (id >= 4)
            return kAudioUnitErr_InvalidParameter;
        *ComponentArgument<AudioUnitParameterValue*>(params, 4) = object->parameters[id];
        return noErr;
    }
    default:
        // AudioUnitReset lands here, and the test expects this status to reach the caller
        // unchanged.
        return badComponentSelector;
    }
}

class LegacyComponent : public testing::Test {
  protected:
    void SetUp() override {
        openCount = closeCount = 0;
        openResult = noErr;
        // ASSERT in SetUp stops the test if the open fails, leaving instance null so TearDown
        // skips closing.
        ASSERT_EQ(OpenComponentWithEntry(legacyEntry, &instance), noErr);
    }
    void TearDown() override {
        // A test that closes the instance itself sets it to null, so TearDown never closes it
        // twice.
        if (instance != nullptr) {
            EXPECT_EQ(CloseComponent(instance), noErr);
        }
    }
    // Valid only while the instance is open, because close deletes the object this reference
    // points to.
    LegacyObject& object() { return *reinterpret_cast<LegacyObject*>(GetComponentInstanceStorage(instance)); }

    ComponentInstance instance = nullptr;
};

TEST_F(LegacyComponent, OpenRegistersStorageThatEveryLaterCallReceives) {
    EXPECT_EQ(openCount, 1);
    EXPECT_EQ(storageSeenAtOpen, nullptr);
    ASSERT_NE(GetComponentInstanceStorage(instance), nullptr);
    EXPECT_EQ(object().self, instance);

    // Sets parameter 2 to -12.34 with buffer offset 17; the get below must return the identical
    // float.
    EXPECT_EQ(AudioUnitSetParameter(instance, 2, kAudioUnitScope_Global, 0, -12.34f, 17), noErr);
    AudioUnitParameterValue value = 0;
    EXPECT_EQ(AudioUnitGetParameter(instance, 2, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, -12.34f);
    EXPECT_EQ(object().lastOffset, 17u);
    EXPECT_EQ(object().paramSizeOfSet, 6 * sizeof(long)); // the instance and five arguments

    // Closed here so closeCount can be checked before TearDown, which then skips because instance
    // is null.
    CloseComponent(instance);
    instance = nullptr;
    EXPECT_EQ(closeCount, 1);
}

TEST_F(LegacyComponent, ComponentSelectorsAndRefusalsPassTheirResultsThrough) {
    // This is the value that legacyEntry returns for the version selector, passed through
    // unchanged.
    EXPECT_EQ(CallComponent(instance, kComponentVersionSelect), 65792);
    EXPECT_EQ(CallComponent(instance, kComponentCanDoSelect, kAudioUnitSetParameterSelect), 1);
    EXPECT_EQ(CallComponent(instance, kComponentCanDoSelect, kAudioUnitResetSelect), 0);
    EXPECT_EQ(CallComponent(instance, kComponentCanDoSelect, kComponentCloseSelect), 0);
    EXPECT_EQ(AudioUnitReset(instance, kAudioUnitScope_Global, 0), badComponentSelector);
    EXPECT_EQ(AudioUnitSetParameter(instance, 2, kAudioUnitScope_Input, 0, 1.0f, 0),
              kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(object().parameters[2], 0.0f);
}

TEST(ComponentManager, AFailedOpenLeavesNoInstance) {
    openResult = memFullErr;
    // The instance is pre-set to a non-null value, so the test can see that a failed open writes
    // null into it.
    ComponentInstance instance = reinterpret_cast<ComponentInstance>(&instance);
    EXPECT_EQ(OpenComponentWithEntry(legacyEntry, &instance), memFullErr);
    EXPECT_EQ(instance, nullptr);
    // Restored so that later opens in this test, and in other tests, succeed.
    openResult = noErr;
    // A null entry is refused with paramErr before anything is opened.
    EXPECT_EQ(OpenComponentWithEntry(nullptr, &instance), paramErr);
    EXPECT_EQ(CloseComponent(nullptr), badComponentInstance);
}

TEST(ComponentManager, DisposingALegacyInstanceClosesIt) {
    closeCount = 0;
    ComponentInstance instance = nullptr;
    ASSERT_EQ(OpenComponentWithEntry(legacyEntry, &instance), noErr);
    // An instance opened from a bare entry has no AudioComponent behind it, so the lookup gives
    // null.
    EXPECT_EQ(AudioComponentInstanceGetComponent(instance), nullptr);
    // Disposing goes through the same close path, so the entry's close selector runs once and
    // frees its storage.
    EXPECT_EQ(AudioComponentInstanceDispose(instance), noErr);
    EXPECT_EQ(closeCount, 1);
}

TEST(ComponentManager, DispatchRefusesAnInstanceWithoutAnEntry) {
    ComponentParameters params{};
    params.what = kComponentVersionSelect;
    params.paramSize = sizeof(long);
    EXPECT_EQ(CallComponentDispatch(&params), badComponentInstance); // params[0] is NULL
    EXPECT_EQ(CallComponentDispatch(nullptr), badComponentInstance);
}

// Each ComponentArgumentSlot fills one long-sized slot. The raw slot checks show the packing:
// SInt16 is sign-extended, UInt32 is zero-extended, and Float32 keeps its bit pattern in the low
// 32 bits. Reading back with the same type must restore each value exactly, including a negative
// zero's sign and a NaN.
TEST(ComponentArguments, EachKindOfArgumentReadsBackUnchanged) {
    int target = 0;
    ComponentParameters params{};
    params.params[1] = ComponentArgumentSlot(&target);
    params.params[2] = ComponentArgumentSlot(SInt16{-2});
    params.params[3] = ComponentArgumentSlot(std::numeric_limits<UInt32>::max());
    params.params[4] = ComponentArgumentSlot(-0.0f);
    params.params[5] = ComponentArgumentSlot(std::numeric_limits<Float32>::quiet_NaN());
    params.params[6] = ComponentArgumentSlot(1.0 / 3.0);
    params.params[7] = ComponentArgumentSlot(SInt32{-10851});

    EXPECT_EQ(ComponentArgument<int*>(&params, 1), &target);
    EXPECT_EQ(ComponentArgument<SInt16>(&params, 2), -2);
    EXPECT_EQ(params.params[2], -2L); // sign-extended
    EXPECT_EQ(ComponentArgument<UInt32>(&params, 3), std::numeric_limits<UInt32>::max());
    EXPECT_EQ(params.params[3], 0xFFFFFFFFL); // zero-extended
    const Float32 negativeZero = ComponentArgument<Float32>(&params, 4);
    EXPECT_EQ(negativeZero, 0.0f);
    EXPECT_TRUE(std::signbit(negativeZero));
    EXPECT_EQ(params.params[4], 0x80000000L); // the bit pattern in the low 32 bits
    EXPECT_TRUE(std::isnan(ComponentArgument<Float32>(&params, 5)));
    EXPECT_EQ(ComponentArgument<Float64>(&params, 6), 1.0 / 3.0);
    EXPECT_EQ(ComponentArgument<SInt32>(&params, 7), -10851);
}

} // namespace
