// Audio components and the AudioUnit* calls: registry look-up, instance life cycle, and every call
// reaching its method through Lookup (or through a legacy entry) with its arguments unchanged.

#include "cf_test_support.h"

#include <AudioUnit/AudioUnit.h>
#include <CoreServices/CoreServices.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace {

// ---- a fake plug-in that records every call ----

struct Call {
    SInt16 selector;
    std::vector<long> arguments; // in ComponentArgumentSlot form, self excluded
    // True when the self handed to the method equals the FakeUnit address makeUnit stored, which
    // is also the interface address because interface is the unit's first member.
    bool selfWasInterface;
};

// Record owned by the test, often on its stack. The factory binds it to a unit through nextState,
// and each fake method finds it again through self, so two units opened in one test keep separate
// calls and levels.
struct FakeState {
    std::vector<Call> calls;
    // Set by makeUnit; a recorded call counts as made on the interface only when self equals this
    // address.
    const void* interfaceAddress = nullptr;
    // Copy of the description the factory was called with.
    AudioComponentDescription factoryDescription{};
    // The instance handed to Open; the life-cycle test expects it to equal the AudioUnit returned
    // by AudioComponentInstanceNew.
    AudioComponentInstance openedWith = nullptr;
    // What fakeOpen returns; a failure here makes instance creation fail even though the factory
    // succeeded.
    OSStatus openResult = noErr;
    // Set by fakeClose just before it deletes the unit. The state belongs to the test and outlives
    // the unit, so it can still be checked afterwards.
    bool closed = false;
    AudioUnit upstream = nullptr;      // set by MakeConnection
    AudioUnitParameterValue level = 0; // set by SetParameter; what Render writes without upstream
};

// The object the factory allocates. Only the address of interface is handed out, and because it
// sits first, the self a method receives can be cast back to the FakeUnit to reach its state.
struct FakeUnit {
    AudioComponentPlugInInterface interface; // first member: self is the unit's address
    FakeState* state;
};

// Handoff from openFake, or from a test, to makeUnit, which dereferences it. It must point at a
// live FakeState before every AudioComponentInstanceNew on a fake factory.
FakeState* nextState = nullptr; // the state the next factory call hands its unit

// Casts self back to the FakeUnit; this only works because interface is the unit's first member.
FakeState& stateOf(void* self) {
    return *reinterpret_cast<FakeUnit*>(self)->state;
}

// Gives each selector its own non-zero result, so a test can tell from a return value which method
// ran. For example, a selector of 3 yields 1003.
OSStatus resultFor(SInt16 selector) {
    return 1000 + selector;
}

// Shared body of every fake method. It logs the selector, each argument converted by
// ComponentArgumentSlot in the order given, and whether self was the interface. That order must
// match the slots() lists in everyCall.
template <typename... Args> OSStatus record(void* self, SInt16 selector, Args... args) {
    FakeState& state = stateOf(self);
    state.calls.push_back({selector, {ComponentArgumentSlot(args)...}, self == state.interfaceAddress});
    return resultFor(selector);
}

OSStatus fakeInitialize(void* self) {
    return record(self, kAudioUnitInitializeSelect);
}
OSStatus fakeUninitialize(void* self) {
    return record(self, kAudioUnitUninitializeSelect);
}
OSStatus fakeGetPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                             AudioUnitElement element, UInt32* size, Boolean* writable) {
    return record(self, kAudioUnitGetPropertyInfoSelect, id, scope, element, size, writable);
}
OSStatus fakeGetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* data, UInt32* size) {
    return record(self, kAudioUnitGetPropertySelect, id, scope, element, data, size);
}
OSStatus fakeSetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, UInt32 size) {
    // Only a MakeConnection whose size is exactly one AudioUnitConnection is taken up. Its source
    // unit becomes the upstream that fakeRender pulls from; any other property is only recorded.
    if (id == kAudioUnitProperty_MakeConnection && size == sizeof(AudioUnitConnection))
        stateOf(self).upstream = static_cast<const AudioUnitConnection*>(data)->sourceAudioUnit;
    return record(self, kAudioUnitSetPropertySelect, id, scope, element, data, size);
}
OSStatus fakeGetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue* value) {
    return record(self, kAudioUnitGetParameterSelect, id, scope, element, value);
}
OSStatus fakeSetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, UInt32 offset) {
    // Stored before recording, so a unit without an upstream later renders this value into every
    // sample.
    stateOf(self).level = value;
    return record(self, kAudioUnitSetParameterSelect, id, scope, element, value, offset);
}
OSStatus fakeReset(void* self, AudioUnitScope scope, AudioUnitElement element) {
    return record(self, kAudioUnitResetSelect, scope, element);
}
OSStatus fakeAddPropertyListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                 void* data) {
    return record(self, kAudioUnitAddPropertyListenerSelect, id, proc, data);
}
OSStatus fakeRemovePropertyListenerWithUserData(void* self, AudioUnitPropertyID id,
                                                AudioUnitPropertyListenerProc proc, void* data) {
    return record(self, kAudioUnitRemovePropertyListenerWithUserDataSelect, id, proc, data);
}
// With buffers it renders: the upstream unit's output times two, or its own level; without, it only records.
OSStatus fakeRender(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, UInt32 bus,
                    UInt32 frames, AudioBufferList* io) {
    // Recording comes first, so the call is logged even when an upstream pull then fails.
    const OSStatus recorded = record(self, kAudioUnitRenderSelect, flags, stamp, bus, frames, io);
    // The per-call tests render with a null buffer list. With nothing to fill, the selector's own
    // result is returned instead of noErr.
    if (io == nullptr)
        return recorded;
    FakeState& state = stateOf(self);
    if (state.upstream != nullptr) {
        // Pulls the upstream unit's output into these same buffers through the public
        // AudioUnitRender, always from bus 0, with this call's flags, stamp and frame count. An
        // upstream error is returned unchanged, and the buffers are then left unscaled.
        const OSStatus pulled = AudioUnitRender(state.upstream, flags, stamp, 0, frames, io);
        if (pulled != noErr)
            return pulled;
    }
    // Each buffer is treated as frames contiguous Float32 samples, so the caller must size every
    // buffer for at least that many. With an upstream, 0.25 becomes 0.5; without one, each sample
    // becomes level.
    for (UInt32 b = 0; b < io->mNumberBuffers; ++b) {
        auto* samples = static_cast<Float32*>(io->mBuffers[b].mData);
        for (UInt32 i = 0; i < frames; ++i)
            samples[i] = state.upstream != nullptr ? samples[i] * 2 : state.level;
    }
    return noErr;
}
OSStatus fakeAddRenderNotify(void* self, AURenderCallback proc, void* data) {
    return record(self, kAudioUnitAddRenderNotifySelect, proc, data);
}
OSStatus fakeRemoveRenderNotify(void* self, AURenderCallback proc, void* data) {
    return record(self, kAudioUnitRemoveRenderNotifySelect, proc, data);
}
OSStatus fakeScheduleParameters(void* self, const AudioUnitParameterEvent* events, UInt32 count) {
    return record(self, kAudioUnitScheduleParametersSelect, events, count);
}

// Lookup hands out every method as an AudioComponentMethod, whatever its real signature; this cast
// erases the signature.
template <typename Method> AudioComponentMethod method(Method m) {
    return reinterpret_cast<AudioComponentMethod>(m);
}

// Lookup for the full fake: one method for each selector that everyCall uses, and null for every
// other selector.
AudioComponentMethod fakeLookup(SInt16 selector) {
    switch (selector) {
    case kAudioUnitInitializeSelect:
        return method(fakeInitialize);
    case kAudioUnitUninitializeSelect:
        return method(fakeUninitialize);
    case kAudioUnitGetPropertyInfoSelect:
        return method(fakeGetPropertyInfo);
    case kAudioUnitGetPropertySelect:
        return method(fakeGetProperty);
    case kAudioUnitSetPropertySelect:
        return method(fakeSetProperty);
    case kAudioUnitGetParameterSelect:
        return method(fakeGetParameter);
    case kAudioUnitSetParameterSelect:
        return method(fakeSetParameter);
    case kAudioUnitResetSelect:
        return method(fakeReset);
    case kAudioUnitAddPropertyListenerSelect:
        return method(fakeAddPropertyListener);
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        return method(fakeRemovePropertyListenerWithUserData);
    case kAudioUnitRenderSelect:
        return method(fakeRender);
    case kAudioUnitAddRenderNotifySelect:
        return method(fakeAddRenderNotify);
    case kAudioUnitRemoveRenderNotifySelect:
        return method(fakeRemoveRenderNotify);
    case kAudioUnitScheduleParametersSelect:
        return method(fakeScheduleParameters);
    default:
        return nullptr;
    }
}

// Lookup that never finds a method, used to see what each AudioUnit* call returns when there is
// nothing to reach.
AudioComponentMethod bareLookup(SInt16) {
    return nullptr;
}

// Remembers which instance Open received and returns openResult, which lets a test make Open fail.
OSStatus fakeOpen(void* self, AudioComponentInstance instance) {
    stateOf(self).openedWith = instance;
    return stateOf(self).openResult;
}

// Marks the state closed, then frees the FakeUnit that makeUnit allocated. The state itself is not
// freed, because the test owns it.
OSStatus fakeClose(void* self) {
    stateOf(self).closed = true;
    delete reinterpret_cast<FakeUnit*>(self);
    return noErr;
}

AudioComponentPlugInInterface* makeUnit(const AudioComponentDescription* desc,
                                        AudioComponentMethod (*lookup)(SInt16)) {
    // The interface holds Open, Close and the chosen Lookup, with a null fourth field. The unit
    // takes whatever nextState points at when the factory runs.
    auto* unit = new FakeUnit{{fakeOpen, fakeClose, lookup, nullptr}, nextState};
    nextState->interfaceAddress = unit;
    nextState->factoryDescription = *desc;
    return &unit->interface;
}

AudioComponentPlugInInterface* fakeFactory(const AudioComponentDescription* desc) {
    return makeUnit(desc, fakeLookup);
}
AudioComponentPlugInInterface* bareFactory(const AudioComponentDescription* desc) {
    return makeUnit(desc, bareLookup);
}
// Factory that makes nothing, so AudioComponentInstanceNew fails before any Open.
AudioComponentPlugInInterface* failingFactory(const AudioComponentDescription*) {
    return nullptr;
}

// Builds a description from four-character strings, with a flags mask of 0.
AudioComponentDescription describe(const char* type, const char* subtype, const char* manufacturer,
                                   UInt32 flags = 0) {
    return {FourCharCodeFromChars(type), FourCharCodeFromChars(subtype), FourCharCodeFromChars(manufacturer),
            flags, 0};
}

// Registers an 'aufx' component under the manufacturer Tstf. Each test passes a subtype of its
// own, so every test gets a distinct component.
AudioComponent registerFake(const char* subtype, AudioComponentFactoryFunction factory = fakeFactory) {
    const AudioComponentDescription desc = describe("aufx", subtype, "Tstf");
    return AudioComponentRegister(&desc, CFSTR("Test: Fake"), 65792, factory);
}

// Points nextState at the caller's state, then creates an instance, so the factory binds that
// state to the new unit. A failed creation marks the test failed without stopping it and returns
// null.
AudioUnit openFake(AudioComponent component, FakeState& state) {
    nextState = &state;
    AudioUnit unit = nullptr;
    EXPECT_EQ(AudioComponentInstanceNew(component, &unit), noErr);
    return unit;
}

// ---- the registry and instance life cycle ----

TEST(AudioComponentRegistry, FindNextWalksMatchesInOrderWithZeroAsWildcard) {
    // Components stay registered for the process: a manufacturer of its own for every run.
    static int run = 0;
    // Two letters taken from the run counter give each repetition of the test a new manufacturer.
    // Run 0 gives Tsaa and run 27 gives Tsbb, so components left from earlier runs never match.
    const char maker[5] = {'T', 's', static_cast<char>('a' + run / 26 % 26),
                           static_cast<char>('a' + run % 26), 0};
    ++run;
    const AudioComponentDescription descs[] = {
        describe("aufx", "Fnd1", maker), describe("aufx", "Fnd2", maker), describe("aumu", "Fnd3", maker),
        describe("aufx", "Fnd4", maker, 1)};
    AudioComponent components[4];
    // Versions are 100 + i, so components[1] reports 101 below.
    for (int i = 0; i < 4; ++i)
        components[i] =
            AudioComponentRegister(&descs[i], CFSTR("Test: Find"), 100 + static_cast<UInt32>(i), fakeFactory);

    // Starts from null and passes each found component back in. The result holds every match in
    // the order FindNext returns them.
    const auto findAll = [](AudioComponentDescription wanted) {
        std::vector<AudioComponent> found;
        for (AudioComponent c = AudioComponentFindNext(nullptr, &wanted); c != nullptr;
             c = AudioComponentFindNext(c, &wanted))
            found.push_back(c);
        return found;
    };
    // An effect type with subtype 0 matches the three 'aufx' components, in registration order,
    // and skips the 'aumu' one.
    const AudioComponentDescription effects = {kAudioUnitType_Effect, 0, FourCharCodeFromChars(maker), 0, 0};
    EXPECT_EQ(findAll(effects), (std::vector{components[0], components[1], components[3]}));
    const AudioComponentDescription anyType = {0, 0, FourCharCodeFromChars(maker), 0, 0};
    EXPECT_EQ(findAll(anyType).size(), 4u);
    const AudioComponentDescription bySubtype = {0, FourCharCodeFromChars("Fnd3"),
                                                 FourCharCodeFromChars(maker), 0, 0};
    EXPECT_EQ(findAll(bySubtype), std::vector{components[2]});
    // Flags 1 under mask 1 pick only the fourth component; the other three have flags 0.
    const AudioComponentDescription flagged = {0, 0, FourCharCodeFromChars(maker), 1, 1};
    EXPECT_EQ(findAll(flagged), std::vector{components[3]});
    // A manufacturer no component in this test uses; the search is expected to find nothing.
    const AudioComponentDescription nobody = {0, 0, FourCharCodeFromChars("None"), 0, 0};
    EXPECT_TRUE(findAll(nobody).empty());

    AudioComponentDescription described{};
    EXPECT_EQ(AudioComponentGetDescription(components[1], &described), noErr);
    EXPECT_EQ(described.componentSubType, FourCharCodeFromChars("Fnd2"));
    UInt32 version = 0;
    EXPECT_EQ(AudioComponentGetVersion(components[1], &version), noErr);
    EXPECT_EQ(version, 101u);
    CFStringRef name = nullptr;
    EXPECT_EQ(AudioComponentCopyName(components[1], &name), noErr);
    EXPECT_EQ(toStdString(name), "Test: Find");
    // The copied name belongs to the caller and is released here.
    CFRelease(name);
}

TEST(AudioComponentInstance, NewCallsTheFactoryThenOpenAndDisposeCallsClose) {
    AudioComponent component = registerFake("Lif1");
    FakeState state;
    AudioUnit unit = openFake(component, state);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(state.openedWith, unit);
    EXPECT_EQ(state.factoryDescription.componentSubType, FourCharCodeFromChars("Lif1"));
    EXPECT_EQ(AudioComponentInstanceGetComponent(unit), component);
    EXPECT_FALSE(state.closed);
    EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
    EXPECT_TRUE(state.closed);
}

TEST(AudioComponentInstance, FailuresInTheFactoryOrOpenLeaveNoInstance) {
    // Given a non-null value first, so the check below shows that a failed creation writes null
    // back.
    AudioUnit unit = reinterpret_cast<AudioUnit>(&unit);
    // The factory returns null, so no Open is ever called and the creation reports memFullErr.
    EXPECT_EQ(AudioComponentInstanceNew(registerFake("Lif2", failingFactory), &unit), memFullErr);
    EXPECT_EQ(unit, nullptr);

    FakeState state;
    // This time the factory succeeds but Open fails. Close is expected to run and free the unit
    // before the error is returned.
    state.openResult = kAudioUnitErr_FailedInitialization;
    nextState = &state;
    EXPECT_EQ(AudioComponentInstanceNew(registerFake("Lif3"), &unit), kAudioUnitErr_FailedInitialization);
    EXPECT_EQ(unit, nullptr);
    EXPECT_TRUE(state.closed); // Close frees what the factory made
    EXPECT_EQ(AudioComponentInstanceDispose(nullptr), kAudio_ParamError);
}

// ---- every call, through Lookup and through a legacy entry ----

UInt32 sizeArgument;
// Globals whose addresses and values serve as recognisable arguments. The calls only pass them
// through, so their contents never matter.
Boolean writableArgument;
AudioUnitParameterValue valueArgument;
AudioUnitRenderActionFlags flagsArgument;
AudioTimeStamp stampArgument;
AudioUnitParameterEvent eventsArgument[2];
char bufferArgument[8];
// The listener and the notify function are never called; only their addresses are compared.
void listenerArgument(void*, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {}
OSStatus notifyArgument(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                        AudioBufferList*) {
    return noErr;
}

// One AudioUnit* call: its selector, a lambda that makes the call on a given unit, and the slots
// its method should receive. The slots are built with the same ComponentArgumentSlot conversion as
// record, so the two vectors compare element by element.
struct CallCase {
    const char* name;
    SInt16 selector;
    std::function<OSStatus(AudioUnit)> call;
    std::vector<long> arguments;
};

// Converts arguments to slots exactly as record does, so expected and recorded vectors are
// comparable.
template <typename... Args> std::vector<long> slots(Args... args) {
    return {ComponentArgumentSlot(args)...};
}

// Shared by three tests: a fake with every method, one with none, and a legacy entry. A call added
// here also needs its own fake method and a fakeLookup case, or the first test fails.
std::vector<CallCase> everyCall() {
    return {
        {"Initialize", kAudioUnitInitializeSelect, [](AudioUnit u) { return AudioUnitInitialize(u); }, {}},
        {"Uninitialize",
         kAudioUnitUninitializeSelect,
         [](AudioUnit u) { return AudioUnitUninitialize(u); },
         {}},
        {"GetPropertyInfo", kAudioUnitGetPropertyInfoSelect,
         [](AudioUnit u) { return AudioUnitGetPropertyInfo(u, 8, 1, 0, &sizeArgument, &writableArgument); },
         slots(8u, 1u, 0u, &sizeArgument, &writableArgument)},
        {"GetProperty", kAudioUnitGetPropertySelect,
         [](AudioUnit u) { return AudioUnitGetProperty(u, 0, 0, 0, bufferArgument, &sizeArgument); },
         slots(0u, 0u, 0u, bufferArgument, &sizeArgument)},
        {"SetProperty", kAudioUnitSetPropertySelect,
         [](AudioUnit u) { return AudioUnitSetProperty(u, 14, 0, 0, bufferArgument, 4); },
         slots(14u, 0u, 0u, bufferArgument, 4u)},
        {"GetParameter", kAudioUnitGetParameterSelect,
         [](AudioUnit u) { return AudioUnitGetParameter(u, 3, 0, 0, &valueArgument); },
         slots(3u, 0u, 0u, &valueArgument)},
        {"SetParameter", kAudioUnitSetParameterSelect,
         [](AudioUnit u) { return AudioUnitSetParameter(u, 2, 0, 0, -12.34f, 17); },
         slots(2u, 0u, 0u, -12.34f, 17u)},
        {"Reset", kAudioUnitResetSelect, [](AudioUnit u) { return AudioUnitReset(u, 0, 0); }, slots(0u, 0u)},
        {"AddPropertyListener", kAudioUnitAddPropertyListenerSelect,
         [](AudioUnit u) { return AudioUnitAddPropertyListener(u, 21, listenerArgument, bufferArgument); },
         slots(21u, listenerArgument, bufferArgument)},
        {"RemovePropertyListenerWithUserData", kAudioUnitRemovePropertyListenerWithUserDataSelect,
         [](AudioUnit u) {
             return AudioUnitRemovePropertyListenerWithUserData(u, 21, listenerArgument, bufferArgument);
         },
         slots(21u, listenerArgument, bufferArgument)},
        {"Render", kAudioUnitRenderSelect,
         [](AudioUnit u) { return AudioUnitRender(u, &flagsArgument, &stampArgument, 1, 512, nullptr); },
         slots(&flagsArgument, &stampArgument, 1u, 512u, static_cast<AudioBufferList*>(nullptr))},
        {"AddRenderNotify", kAudioUnitAddRenderNotifySelect,
         [](AudioUnit u) { return AudioUnitAddRenderNotify(u, notifyArgument, bufferArgument); },
         slots(notifyArgument, bufferArgument)},
        {"RemoveRenderNotify", kAudioUnitRemoveRenderNotifySelect,
         [](AudioUnit u) { return AudioUnitRemoveRenderNotify(u, notifyArgument, bufferArgument); },
         slots(notifyArgument, bufferArgument)},
        {"ScheduleParameters", kAudioUnitScheduleParametersSelect,
         [](AudioUnit u) { return AudioUnitScheduleParameters(u, eventsArgument, 2); },
         slots(static_cast<const AudioUnitParameterEvent*>(eventsArgument), 2u)},
    };
}

TEST(AudioUnitCalls, EachReachesItsMethodWithTheInterfaceAsSelfAndItsArguments) {
    FakeState state;
    AudioUnit unit = openFake(registerFake("Dsp1"), state);
    for (const auto& c : everyCall()) {
        // The return value must be this selector's own result, which shows the call reached its
        // own method and not another.
        EXPECT_EQ(c.call(unit), resultFor(c.selector)) << c.name;
        ASSERT_FALSE(state.calls.empty()) << c.name;
        const Call& last = state.calls.back();
        EXPECT_EQ(last.selector, c.selector) << c.name;
        EXPECT_EQ(last.arguments, c.arguments) << c.name;
        EXPECT_TRUE(last.selfWasInterface) << c.name;
    }
    // Exactly one recorded call per case, so no call reached a method twice or reached an extra
    // one.
    EXPECT_EQ(state.calls.size(), everyCall().size());
    AudioComponentInstanceDispose(unit);
}

TEST(AudioUnitCalls, AMissingMethodGivesBadComponentSelectorAndNoUnitAParamError) {
    FakeState state;
    AudioUnit unit = openFake(registerFake("Dsp2", bareFactory), state);
    for (const auto& c : everyCall()) {
        EXPECT_EQ(c.call(unit), static_cast<OSStatus>(0x80008002u)) << c.name;
        // With a null unit, every call returns kAudio_ParamError.
        EXPECT_EQ(c.call(nullptr), kAudio_ParamError) << c.name;
    }
    // No method was ever reached, so nothing was recorded.
    EXPECT_TRUE(state.calls.empty());
    AudioComponentInstanceDispose(unit);
}

// A legacy entry that records the parameter block of each call.
std::vector<Call> entryCalls;

// Entry for an instance opened with OpenComponentWithEntry. Open and Close succeed without being
// recorded; every other selector is logged with its argument slots.
ComponentResult recordingEntry(ComponentParameters* params, Handle) {
    if (params->what == kComponentOpenSelect || params->what == kComponentCloseSelect)
        return noErr;
    // paramSize counts bytes of argument slots. The first slot is skipped and the rest are kept in
    // forward order; with a paramSize of four longs, slotCount is 4 and slots 1 to 3 are kept.
    const int slotCount = params->paramSize / static_cast<int>(sizeof(long));
    std::vector<long> arguments(params->params + 1, params->params + slotCount);
    // selfWasInterface is always true here; the legacy test never checks it, since there is no
    // interface address to compare against.
    entryCalls.push_back({params->what, arguments, true});
    return resultFor(params->what);
}

// Runs the same call list on a legacy instance. Each call must reach the entry with the same
// selector and argument slots as on the Lookup path.
TEST(AudioUnitCalls, OnALegacyInstanceEachCallGoesToTheEntryWithTheSameArguments) {
    entryCalls.clear();
    ComponentInstance unit = nullptr;
    ASSERT_EQ(OpenComponentWithEntry(recordingEntry, &unit), noErr);
    for (const auto& c : everyCall()) {
        EXPECT_EQ(c.call(unit), resultFor(c.selector)) << c.name;
        ASSERT_FALSE(entryCalls.empty()) << c.name;
        EXPECT_EQ(entryCalls.back().selector, c.selector) << c.name;
        EXPECT_EQ(entryCalls.back().arguments, c.arguments) << c.name;
    }
    EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
}

// ---- pulling input from another unit ----

TEST(AudioUnitRendering, AUnitPullsItsInputFromAnUpstreamUnitThroughAudioUnitRender) {
    // Both units come from one component. Each gets its own state because openFake sets nextState
    // before every instance.
    AudioComponent component = registerFake("Pul1");
    FakeState upstreamState;
    FakeState downstreamState;
    AudioUnit upstream = openFake(component, upstreamState);
    AudioUnit downstream = openFake(component, downstreamState);
    // The upstream level becomes 0.25. The fake returns its recorded result, not noErr, which is
    // why that value is expected here.
    ASSERT_EQ(AudioUnitSetParameter(upstream, 0, kAudioUnitScope_Global, 0, 0.25f, 0),
              resultFor(kAudioUnitSetParameterSelect));
    const AudioUnitConnection connection{upstream, 0, 0};
    // fakeSetProperty stores upstream as the downstream unit's source for later renders.
    AudioUnitSetProperty(downstream, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &connection,
                         sizeof connection);

    constexpr UInt32 kFrames = 8;
    Float32 left[kFrames] = {};
    Float32 right[kFrames] = {};
    // An AudioBufferList declares room for one AudioBuffer. The member right behind it supplies a
    // second, and the static_assert checks that it sits exactly where mBuffers[1] would.
    struct {
        AudioBufferList list;
        AudioBuffer second;
    } buffers{};
    static_assert(offsetof(decltype(buffers), second) ==
                  offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer));
    buffers.list.mNumberBuffers = 2;
    buffers.list.mBuffers[0] = {1, sizeof left, left};
    buffers.second = {1, sizeof right, right};
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp stamp{};
    stamp.mFlags = kAudioTimeStampSampleTimeValid;

    // The downstream unit pulls 0.25 from upstream into these same buffers and then doubles it, so
    // every sample in both channels should be 0.5.
    EXPECT_EQ(AudioUnitRender(downstream, &flags, &stamp, 0, kFrames, &buffers.list), noErr);
    for (UInt32 i = 0; i < kFrames; ++i) {
        EXPECT_EQ(left[i], 0.5f);
        EXPECT_EQ(right[i], 0.5f);
    }
    ASSERT_FALSE(upstreamState.calls.empty());
    EXPECT_EQ(upstreamState.calls.back().selector, kAudioUnitRenderSelect);
    // The upstream unit received the downstream call's own flags, stamp, frame count and buffer
    // list, on bus 0.
    EXPECT_EQ(upstreamState.calls.back().arguments,
              slots(&flags, static_cast<const AudioTimeStamp*>(&stamp), 0u, kFrames, &buffers.list));
    AudioComponentInstanceDispose(downstream);
    AudioComponentInstanceDispose(upstream);
}

} // namespace
