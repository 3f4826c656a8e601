// Parameter and gesture events: which listeners hear a notice, with what value, on which thread.

#include <AudioToolbox/AudioToolbox.h>
#include <CoreServices/CoreServices.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// A unit whose parameter i has the value i / 2.
ComponentResult halfEntry(ComponentParameters* params, Handle) {
    // Open and close succeed without keeping any state, and any other selector but a parameter
    // read returns badComponentSelector, so a listener can read values from this unit and nothing
    // else.
    switch (params->what) {
    case kComponentOpenSelect:
    case kComponentCloseSelect:
        return noErr;
    case kAudioUnitGetParameterSelect: {
        // The parameter id comes from argument 1 and the result goes through the pointer in
        // argument 4; for id 3 that writes 1.5, which the first test expects.
        const auto id = ComponentArgument<AudioUnitParameterID>(params, 1);
        // Ids of 100 or more are refused, so the unit has the parameters 0 to 99.
        if (id >= 100)
            return kAudioUnitErr_InvalidParameter;
        *ComponentArgument<AudioUnitParameterValue*>(params, 4) = static_cast<float>(id) / 2;
        return noErr;
    }
    default:
        return badComponentSelector;
    }
}

// One record per callback call: what the callback was given, plus the thread it ran on, so tests
// can check matching, value and delivering thread afterwards.
struct Heard {
    void* userData;
    void* object;
    AudioUnitEventType type;
    AudioUnitParameterID parameter;
    AudioUnitParameterValue value;
    std::thread::id thread;
};

// A global because the callback is a plain function that cannot reach the fixture; SetUp clears it
// so every test starts with nothing heard.
std::vector<Heard> heard;

// The parameter id is read from the event's parameter argument for every event type, which holds
// because every event these tests send is built by parameterEvent.
void hear(void* userData, void* object, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue value) {
    heard.push_back({userData, object, event->mEventType, event->mArgument.mParameter.mParameterID, value,
                     std::this_thread::get_id()});
}

AudioUnitEvent parameterEvent(AudioUnitEventType type, AudioUnit unit, AudioUnitParameterID id) {
    // Value-initialised so every field the helper does not set is zero.
    AudioUnitEvent event{};
    event.mEventType = type;
    event.mArgument.mParameter = {unit, id, kAudioUnitScope_Global, 0};
    return event;
}

// Two instances of the same entry answer identically, so a notice for otherUnit differs from one
// for unit only in the unit itself.
class Listeners : public testing::Test {
  protected:
    void SetUp() override {
        heard.clear();
        ASSERT_EQ(OpenComponentWithEntry(halfEntry, &unit), noErr);
        ASSERT_EQ(OpenComponentWithEntry(halfEntry, &otherUnit), noErr);
        // The listener is tied to the main run loop with 0.05-second arguments, yet the tests read
        // heard straight after each notify, so they rely on delivery inside the notify call.
        ASSERT_EQ(AUEventListenerCreate(hear, &userData, CFRunLoopGetMain(), kCFRunLoopDefaultMode, 0.05f,
                                        0.05f, &listener),
                  noErr);
    }
    void TearDown() override {
        // A test that disposes the listener itself sets it to nullptr, which keeps it from being
        // disposed twice.
        if (listener != nullptr)
            AUListenerDispose(listener);
        CloseComponent(unit);
        CloseComponent(otherUnit);
    }
    // Registrations are always on unit with &object as their object pointer; only type and
    // parameter vary.
    void listenTo(AudioUnitEventType type, AudioUnitParameterID id) {
        const AudioUnitEvent event = parameterEvent(type, unit, id);
        ASSERT_EQ(AUEventListenerAddEventType(listener, &object, &event), noErr);
    }
    // Passing the fixture's listener as sender lets a test check that the sender does not hear its
    // own notice; the default nullptr names no sender.
    void notify(AudioUnitEventType type, AudioUnit target, AudioUnitParameterID id,
                AUEventListenerRef sender = nullptr) {
        const AudioUnitEvent event = parameterEvent(type, target, id);
        EXPECT_EQ(AUEventListenerNotify(sender, nullptr, &event), noErr);
    }

    ComponentInstance unit = nullptr;
    ComponentInstance otherUnit = nullptr;
    AUEventListenerRef listener = nullptr;
    // Only the addresses of userData and object matter: callbacks must receive exactly these
    // pointers.
    int userData = 0;
    int object = 0;
};

TEST_F(Listeners, AValueChangeReachesOnlyMatchingRegistrationsWithTheCurrentValue) {
    listenTo(kAudioUnitEvent_ParameterValueChange, 3);
    notify(kAudioUnitEvent_ParameterValueChange, unit, 3);
    notify(kAudioUnitEvent_ParameterValueChange, unit, 4);        // another parameter
    notify(kAudioUnitEvent_ParameterValueChange, otherUnit, 3);   // another unit
    notify(kAudioUnitEvent_BeginParameterChangeGesture, unit, 3); // another event type
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].userData, &userData);
    EXPECT_EQ(heard[0].object, &object);
    EXPECT_EQ(heard[0].type, kAudioUnitEvent_ParameterValueChange);
    EXPECT_EQ(heard[0].parameter, 3u);
    // 3 / 2 from halfEntry: the value is read from the unit at delivery, not carried in the
    // notice.
    EXPECT_EQ(heard[0].value, 1.5f);
}

TEST_F(Listeners, GesturesArriveAsTheirOwnEventsWithoutAValue) {
    listenTo(kAudioUnitEvent_BeginParameterChangeGesture, 2);
    listenTo(kAudioUnitEvent_EndParameterChangeGesture, 2);
    notify(kAudioUnitEvent_BeginParameterChangeGesture, unit, 2);
    // No value-change registration exists for parameter 2, so this notice is heard by nobody.
    notify(kAudioUnitEvent_ParameterValueChange, unit, 2);
    notify(kAudioUnitEvent_EndParameterChangeGesture, unit, 2);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].type, kAudioUnitEvent_BeginParameterChangeGesture);
    EXPECT_EQ(heard[1].type, kAudioUnitEvent_EndParameterChangeGesture);
    // Gestures carry no value and none is read for them, so zero arrives.
    EXPECT_EQ(heard[0].value, 0.0f);
}

TEST_F(Listeners, AnyParameterMatchesEveryParameterOnEitherSide) {
    listenTo(kAudioUnitEvent_ParameterValueChange, kAUParameterListener_AnyParameter);
    notify(kAudioUnitEvent_ParameterValueChange, unit, 5);
    notify(kAudioUnitEvent_ParameterValueChange, unit, 7);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].value, 3.5f);

    heard.clear();
    const AudioUnitEvent any =
        parameterEvent(kAudioUnitEvent_ParameterValueChange, unit, kAUParameterListener_AnyParameter);
    // Removal matches on the same wildcard id the registration used.
    ASSERT_EQ(AUEventListenerRemoveEventType(listener, &object, &any), noErr);
    listenTo(kAudioUnitEvent_ParameterValueChange, 9);
    // The other direction: a notice with the wildcard id reaches a registration for one parameter,
    // 9.
    notify(kAudioUnitEvent_ParameterValueChange, unit,
           kAUParameterListener_AnyParameter); // "everything changed"
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].value, 0.0f); // no single value to read
}

TEST_F(Listeners, TheSenderRemovedAndDisposedListenersHearNothing) {
    listenTo(kAudioUnitEvent_ParameterValueChange, 1);
    // The listener sent this notice itself, so it is left out despite its matching registration.
    notify(kAudioUnitEvent_ParameterValueChange, unit, 1, listener);
    EXPECT_TRUE(heard.empty());

    const AudioUnitEvent event = parameterEvent(kAudioUnitEvent_ParameterValueChange, unit, 1);
    EXPECT_EQ(AUEventListenerRemoveEventType(listener, &object, &event), noErr);
    // Removing the same registration again fails, since it no longer exists.
    EXPECT_EQ(AUEventListenerRemoveEventType(listener, &object, &event), kAudio_ParamError);
    notify(kAudioUnitEvent_ParameterValueChange, unit, 1);
    EXPECT_TRUE(heard.empty());

    listenTo(kAudioUnitEvent_ParameterValueChange, 1);
    // Registered again just before disposal, so silence afterwards comes from disposal, not from a
    // missing registration.
    EXPECT_EQ(AUListenerDispose(listener), noErr);
    listener = nullptr;
    notify(kAudioUnitEvent_ParameterValueChange, unit, 1);
    EXPECT_TRUE(heard.empty());
}

TEST_F(Listeners, DeliveryIsSynchronousOnTheNotifyingThread) {
    listenTo(kAudioUnitEvent_ParameterValueChange, 4);
    std::thread::id notifier;
    size_t heardBeforeReturn = 0;
    // heardBeforeReturn is taken right after notify returns, so a count of one proves the callback
    // ran before the return; join makes both writes visible to the test thread.
    std::thread([&] {
        notifier = std::this_thread::get_id();
        notify(kAudioUnitEvent_ParameterValueChange, unit, 4);
        heardBeforeReturn = heard.size();
    }).join();
    EXPECT_EQ(heardBeforeReturn, 1u);
    EXPECT_EQ(heard[0].thread, notifier);
}

// Flags shared between the delivering thread and the test thread, hence atomic.
struct SlowDelivery {
    std::atomic<bool> entered{false};
    std::atomic<bool> disposing{false};
    std::atomic<bool> finished{false};
};

void hearSlowly(void* userData, void*, const AudioUnitEvent*, UInt64, AudioUnitParameterValue) {
    auto* state = static_cast<SlowDelivery*>(userData);
    state->entered = true;
    while (!state->disposing)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let Dispose reach its wait
    // finished is set only after the sleep, so if Dispose returned without waiting, the check
    // after it would see false.
    state->finished = true;
}

TEST_F(Listeners, DisposeWaitsForADeliveryOnAnotherThread) {
    SlowDelivery state;
    AUEventListenerRef slow = nullptr;
    // No run loop and zero intervals; userData is the shared state.
    ASSERT_EQ(AUEventListenerCreate(hearSlowly, &state, nullptr, nullptr, 0, 0, &slow), noErr);
    const AudioUnitEvent event = parameterEvent(kAudioUnitEvent_BeginParameterChangeGesture, unit, 0);
    ASSERT_EQ(AUEventListenerAddEventType(slow, nullptr, &event), noErr);

    std::thread notifier([&] { AUEventListenerNotify(nullptr, nullptr, &event); });
    // Dispose is called only once the callback is known to be running on the notifier thread.
    while (!state.entered)
        std::this_thread::yield();
    state.disposing = true;
    EXPECT_EQ(AUListenerDispose(slow), noErr);
    EXPECT_TRUE(state.finished);
    notifier.join();
}

// Globals because the callback gets only a null userData but needs the listener handle and a
// count.
AUEventListenerRef selfDisposing = nullptr;
int selfDisposingCalls = 0;

void disposeMyself(void*, void*, const AudioUnitEvent*, UInt64, AudioUnitParameterValue) {
    ++selfDisposingCalls;
    EXPECT_EQ(AUListenerDispose(selfDisposing), noErr); // must not wait for its own delivery
}

TEST_F(Listeners, AListenerMayDisposeItselfFromItsCallback) {
    selfDisposingCalls = 0;
    ASSERT_EQ(AUEventListenerCreate(disposeMyself, nullptr, nullptr, nullptr, 0, 0, &selfDisposing), noErr);
    const AudioUnitEvent event = parameterEvent(kAudioUnitEvent_ParameterValueChange, unit, 6);
    // Two registrations: the second must not be delivered once the first disposed the listener.
    ASSERT_EQ(AUEventListenerAddEventType(selfDisposing, nullptr, &event), noErr);
    ASSERT_EQ(AUEventListenerAddEventType(selfDisposing, &object, &event), noErr);
    listenTo(kAudioUnitEvent_ParameterValueChange, 6);
    notify(kAudioUnitEvent_ParameterValueChange, unit, 6);
    // After the first delivery disposed the listener, this notice must reach it through neither
    // registration.
    notify(kAudioUnitEvent_ParameterValueChange, unit, 6);
    EXPECT_EQ(selfDisposingCalls, 1);
    // The fixture's listener, also registered for parameter 6, heard both notices.
    EXPECT_EQ(heard.size(), 2u); // the other listener keeps hearing
}

} // namespace
