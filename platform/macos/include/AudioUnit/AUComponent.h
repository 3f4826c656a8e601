/*
 * Gives hosts and plug-ins a shared vocabulary for one Audio Unit instance: ID typedefs, unit
 * types, OSStatus results, selector numbers, and one method pointer type per selector. Each method
 * type copies the parameters of the matching host call, with self where the host call has inUnit.
 * A plug-in returns those method pointers from Lookup, keyed by the selector constants, and
 * reports failure through the result codes. Render action flags and AudioUnitParameterEvent
 * records are the data that AudioUnitRender and AudioUnitScheduleParameters carry between the two
 * sides.
 */
#pragma once

// Audio Unit instances: types, result codes, selectors, the method signatures a plug-in's Lookup
// returns, and the host-side calls.
//
// Each AudioUnit* call finds its method through the instance's Lookup and calls it with the
// plug-in interface pointer as `self`; a NULL method gives badComponentSelector. For an instance
// opened through a Component Manager entry the call goes to the entry instead, with the same
// selector and the arguments laid out as CoreServices/CoreServices.h describes. A NULL instance
// gives kAudio_ParamError. The calls take no lock, so AudioUnitRender may be used on the render
// thread, also by one unit to pull its input from another.

#include <AudioUnit/AudioComponent.h>
#include <CoreAudio/CoreAudioTypes.h>

// The same pointer type as AudioComponentInstance, so a handle from AudioComponentInstanceNew goes
// to every AudioUnit* call without a cast.
typedef AudioComponentInstance AudioUnit;
// Property, scope, element and parameter IDs are all plain UInt32, so the compiler does not catch
// a swapped scope and element argument.
typedef UInt32 AudioUnitPropertyID;
typedef UInt32 AudioUnitScope;
typedef UInt32 AudioUnitElement;
typedef UInt32 AudioUnitParameterID;
// Every parameter value travels as Float32, indexed and boolean parameters included.
typedef Float32 AudioUnitParameterValue;

// Four-character codes compared against componentType when searching with AudioComponentFindNext.
constexpr OSType kAudioUnitType_Effect = FourCharCodeFromChars("aufx");
constexpr OSType kAudioUnitType_MusicEffect = FourCharCodeFromChars("aumf");
constexpr OSType kAudioUnitType_MusicDevice = FourCharCodeFromChars("aumu");

// Result codes.
constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
constexpr OSStatus kAudioUnitErr_NoConnection = -10876;
constexpr OSStatus kAudioUnitErr_FailedInitialization = -10875;
constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
constexpr OSStatus kAudioUnitErr_PropertyNotWritable = -10865;
constexpr OSStatus kAudioUnitErr_CannotDoInCurrentContext = -10863;
constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
constexpr OSStatus kAudioUnitErr_PropertyNotInUse = -10850;
constexpr OSStatus kAudioUnitErr_Initialized = -10849;
// This code and those after it lie outside the -10879 to -10849 run above, so a check for that
// range alone misses them.
constexpr OSStatus kAudioUnitErr_ComponentManagerNotSupported = -66740;
constexpr OSStatus kAudioUnitErr_InvalidParameterValue = -66743;
constexpr OSStatus kAudioComponentErr_InstanceInvalidated = -66749;
constexpr OSStatus kAudioComponentErr_InstanceTimedOut = -66754;

// Selectors a plug-in's Lookup (or a Component Manager entry) is asked for.
constexpr SInt16 kAudioUnitInitializeSelect = 1;
constexpr SInt16 kAudioUnitUninitializeSelect = 2;
constexpr SInt16 kAudioUnitGetPropertyInfoSelect = 3;
constexpr SInt16 kAudioUnitGetPropertySelect = 4;
constexpr SInt16 kAudioUnitSetPropertySelect = 5;
constexpr SInt16 kAudioUnitGetParameterSelect = 6;
constexpr SInt16 kAudioUnitSetParameterSelect = 7;
// There is no selector 8 here, nor 12 or 13; a Lookup given a selector it does not serve returns
// NULL.
constexpr SInt16 kAudioUnitResetSelect = 9;
constexpr SInt16 kAudioUnitAddPropertyListenerSelect = 10;
constexpr SInt16 kAudioUnitRemovePropertyListenerSelect = 11;
constexpr SInt16 kAudioUnitRenderSelect = 14;
constexpr SInt16 kAudioUnitAddRenderNotifySelect = 15;
constexpr SInt16 kAudioUnitRemoveRenderNotifySelect = 16;
constexpr SInt16 kAudioUnitScheduleParametersSelect = 17;
constexpr SInt16 kAudioUnitRemovePropertyListenerWithUserDataSelect = 18;
// Music device selectors start at 0x0101 (257), clear of the unit selectors 1 to 18, so one Lookup
// can serve both sets.
constexpr SInt16 kMusicDeviceMIDIEventSelect = 0x0101;
constexpr SInt16 kMusicDeviceSysExSelect = 0x0102;
constexpr SInt16 kMusicDevicePrepareInstrumentSelect = 0x0103;
constexpr SInt16 kMusicDeviceReleaseInstrumentSelect = 0x0104;
constexpr SInt16 kMusicDeviceStartNoteSelect = 0x0105;
constexpr SInt16 kMusicDeviceStopNoteSelect = 0x0106;

// Flags are single bits OR-ed into one UInt32 passed by pointer, so the callee can set bits for
// the caller to read, e.g. PostRender | OutputIsSilence is 8 | 16 = 24.
typedef UInt32 AudioUnitRenderActionFlags;
// A render-notify callback added with AudioUnitAddRenderNotify sees PreRender on the call before
// the unit renders and PostRender on the call after.
constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PreRender = 1u << 2;
constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PostRender = 1u << 3;
constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_OutputIsSilence = 1u << 4;
constexpr AudioUnitRenderActionFlags kAudioOfflineUnitRenderAction_Preflight = 1u << 5;
constexpr AudioUnitRenderActionFlags kAudioOfflineUnitRenderAction_Render = 1u << 6;
constexpr AudioUnitRenderActionFlags kAudioOfflineUnitRenderAction_Complete = 1u << 7;
constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PostRenderError = 1u << 8;
constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_DoNotCheckRenderArgs = 1u << 9;

// The same shape as AudioUnitRenderProc with inRefCon in place of self, so it serves both as a
// unit's input source and as a render notification; inRefCon is the user data given at
// registration.
typedef OSStatus (*AURenderCallback)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                     UInt32 inNumberFrames, AudioBufferList* ioData);

// Carries no property data: a listener that needs the new value calls AudioUnitGetProperty with
// the ID, scope and element it receives.
typedef void (*AudioUnitPropertyListenerProc)(void* inRefCon, AudioUnit inUnit, AudioUnitPropertyID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement);

typedef UInt32 AUParameterEventType;
constexpr AUParameterEventType kParameterEvent_Immediate = 1;
constexpr AUParameterEventType kParameterEvent_Ramped = 2;

// eventType selects which eventValues member is meaningful: immediate for
// kParameterEvent_Immediate, ramp for kParameterEvent_Ramped; the other member's bytes are not to
// be read.
struct AudioUnitParameterEvent {
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterID parameter;
    AUParameterEventType eventType;
    union {
        struct {
            // Signed, unlike immediate.bufferOffset, so a ramp may start before the current
            // buffer: startBufferOffset -64 with durationInFrames 256 leaves 192 ramp frames from
            // frame 0.
            SInt32 startBufferOffset;
            UInt32 durationInFrames;
            AudioUnitParameterValue startValue;
            AudioUnitParameterValue endValue;
        } ramp;
        struct {
            UInt32 bufferOffset;
            AudioUnitParameterValue value;
        } immediate;
    } eventValues;
};

// The methods a plug-in's Lookup returns (cast to AudioComponentMethod), one per selector.
typedef OSStatus (*AudioUnitInitializeProc)(void* self);
typedef OSStatus (*AudioUnitUninitializeProc)(void* self);
typedef OSStatus (*AudioUnitGetPropertyInfoProc)(void* self, AudioUnitPropertyID prop, AudioUnitScope scope,
                                                 AudioUnitElement elem, UInt32* outDataSize,
                                                 Boolean* outWritable);
// ioDataSize is in and out: the capacity of outData on entry, the bytes written on return.
typedef OSStatus (*AudioUnitGetPropertyProc)(void* self, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                             AudioUnitElement inElement, void* outData, UInt32* ioDataSize);
typedef OSStatus (*AudioUnitSetPropertyProc)(void* self, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                             AudioUnitElement inElement, const void* inData,
                                             UInt32 inDataSize);
typedef OSStatus (*AudioUnitGetParameterProc)(void* self, AudioUnitParameterID inID, AudioUnitScope inScope,
                                              AudioUnitElement inElement, AudioUnitParameterValue* outValue);
// inBufferOffsetInFrames places the change that many frames into the next rendered buffer; 0
// applies it from the start.
typedef OSStatus (*AudioUnitSetParameterProc)(void* self, AudioUnitParameterID inID, AudioUnitScope inScope,
                                              AudioUnitElement inElement, AudioUnitParameterValue inValue,
                                              UInt32 inBufferOffsetInFrames);
typedef OSStatus (*AudioUnitResetProc)(void* self, AudioUnitScope inScope, AudioUnitElement inElement);
typedef OSStatus (*AudioUnitAddPropertyListenerProc)(void* self, AudioUnitPropertyID prop,
                                                     AudioUnitPropertyListenerProc proc, void* userData);
// The plain form removes by proc alone; the WithUserData form also matches userData, so one of
// several registrations of the same proc can be removed. Only the latter has a host call below.
typedef OSStatus (*AudioUnitRemovePropertyListenerProc)(void* self, AudioUnitPropertyID prop,
                                                        AudioUnitPropertyListenerProc proc);
typedef OSStatus (*AudioUnitRemovePropertyListenerWithUserDataProc)(void* self, AudioUnitPropertyID prop,
                                                                    AudioUnitPropertyListenerProc proc,
                                                                    void* userData);
// inOutputBusNumber picks the output element; ioData holds the buffers for inNumberFrames frames,
// and ioActionFlags may be updated on return.
typedef OSStatus (*AudioUnitRenderProc)(void* self, AudioUnitRenderActionFlags* ioActionFlags,
                                        const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                                        UInt32 inNumberFrames, AudioBufferList* ioData);
// Notifications are added and removed by the (proc, userData) pair.
typedef OSStatus (*AudioUnitAddRenderNotifyProc)(void* self, AURenderCallback proc, void* userData);
typedef OSStatus (*AudioUnitRemoveRenderNotifyProc)(void* self, AURenderCallback proc, void* userData);
typedef OSStatus (*AudioUnitScheduleParametersProc)(void* self, const AudioUnitParameterEvent* events,
                                                    UInt32 numEvents);
// A MIDI channel message split into status and two data bytes, each widened to UInt32;
// inOffsetSampleFrame places it that many frames into the next buffer.
typedef OSStatus (*MusicDeviceMIDIEventProc)(void* self, UInt32 inStatus, UInt32 inData1, UInt32 inData2,
                                             UInt32 inOffsetSampleFrame);
typedef OSStatus (*MusicDeviceSysExProc)(void* self, const UInt8* inData, UInt32 inLength);

extern "C" {

// kAudioUnitErr_Initialized and kAudioUnitErr_Uninitialized report a call made in the wrong one of
// these two states.
OSStatus AudioUnitInitialize(AudioUnit inUnit);
OSStatus AudioUnitUninitialize(AudioUnit inUnit);
OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable);
// For variable-length data such as kAudioUnitProperty_ParameterList, ask AudioUnitGetPropertyInfo
// for the size first and pass that capacity in ioDataSize.
OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize);
OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize);
OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue);
OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue,
                               UInt32 inBufferOffsetInFrames);
OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope, AudioUnitElement inElement);
// Registered per property ID across all scopes and elements; the listener receives the scope and
// element that changed.
OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                      AudioUnitPropertyListenerProc inProc, void* inProcUserData);
OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                     AudioUnitPropertyListenerProc inProc,
                                                     void* inProcUserData);
// An inNumberFrames above kAudioUnitProperty_MaximumFramesPerSlice is what
// kAudioUnitErr_TooManyFramesToProcess reports.
OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                         AudioBufferList* ioData);
OSStatus AudioUnitAddRenderNotify(AudioUnit inUnit, AURenderCallback inProc, void* inProcUserData);
OSStatus AudioUnitRemoveRenderNotify(AudioUnit inUnit, AURenderCallback inProc, void* inProcUserData);
OSStatus AudioUnitScheduleParameters(AudioUnit inUnit, const AudioUnitParameterEvent* inParameterEvent,
                                     UInt32 inNumParamEvents);
}
