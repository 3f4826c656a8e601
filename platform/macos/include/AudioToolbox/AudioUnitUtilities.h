#pragma once

// Parameter and gesture events between a unit, its editor and the host.
//
// A host creates a listener (callback + user data) and adds the events it wants. Anyone, the
// plug-in included, announces an event with AUEventListenerNotify, from any thread. Delivery is
// synchronous: every matching listener's callback runs on the notifying thread before
// AUEventListenerNotify returns; the run loop, mode and intervals given at creation are ignored.
// Deliveries are serialised process-wide (a recursive lock, so a callback may notify, add,
// remove or dispose in turn); AUListenerDispose waits for a delivery running on another thread.

#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CFRunLoop.h>

// A parameter ID matching every parameter of the unit.
constexpr AudioUnitParameterID kAUParameterListener_AnyParameter = 0xFFFFFFFFu;

struct AudioUnitParameter {
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

struct AudioUnitProperty {
    AudioUnit mAudioUnit;
    AudioUnitPropertyID mPropertyID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

typedef UInt32 AudioUnitEventType;
constexpr AudioUnitEventType kAudioUnitEvent_ParameterValueChange = 0;
constexpr AudioUnitEventType kAudioUnitEvent_BeginParameterChangeGesture = 1;
constexpr AudioUnitEventType kAudioUnitEvent_EndParameterChangeGesture = 2;
constexpr AudioUnitEventType kAudioUnitEvent_PropertyChange = 3;

struct AudioUnitEvent {
    AudioUnitEventType mEventType;
    union {
        AudioUnitParameter mParameter; // the three parameter events
        AudioUnitProperty mProperty;   // kAudioUnitEvent_PropertyChange
    } mArgument;
};

typedef struct AUListenerBase* AUEventListenerRef;
typedef AUEventListenerRef AUParameterListenerRef;

// inObject: what the listener gave with the event when adding it. inParameterValue: for a value
// change, the parameter's value read with AudioUnitGetParameter just before delivery (0 if that
// fails); 0 for other events. inEventHostTime is always 0.
typedef void (*AUEventListenerProc)(void* inUserData, void* inObject, const AudioUnitEvent* inEvent,
                                    UInt64 inEventHostTime, AudioUnitParameterValue inParameterValue);

extern "C" {

OSStatus AUEventListenerCreate(AUEventListenerProc inProc, void* inUserData, CFRunLoopRef inRunLoop,
                               CFStringRef inRunLoopMode, Float32 inNotificationInterval,
                               Float32 inValueChangeGranularity, AUEventListenerRef* outListener);
OSStatus AUListenerDispose(AUParameterListenerRef inListener);

// A parameter event matches a notice of the same type for the same unit, scope and element whose
// parameter ID is equal, or where either side is kAUParameterListener_AnyParameter. A property
// event matches the same unit, property, scope and element.
OSStatus AUEventListenerAddEventType(AUEventListenerRef inListener, void* inObject,
                                     const AudioUnitEvent* inEvent);
// Removes the registrations equal to (inObject, inEvent); kAudio_ParamError when there is none.
OSStatus AUEventListenerRemoveEventType(AUEventListenerRef inListener, void* inObject,
                                        const AudioUnitEvent* inEvent);

// inSendingListener (may be NULL) is not told of its own notice; inSendingObject is not read.
OSStatus AUEventListenerNotify(AUEventListenerRef inSendingListener, void* inSendingObject,
                               const AudioUnitEvent* inEvent);
}
