/*
 * Lists the IDs and data layouts passed through AudioUnitGetProperty and AudioUnitSetProperty.
 * Each property constant's trailing comment names the type its buffer holds, and a scope and
 * element pick which part of the unit it applies to. The structs below are those buffers.
 * Parameter metadata arrives as AudioUnitParameterInfo, whose unit and flags fields take the unit
 * and flag constants declared here. String lookups use request structs in which the host fills the
 * in fields and the unit fills the out fields.
 */
#pragma once

// Audio Unit property IDs, scopes, parameter units and flags, and the structures that
// properties carry.

#include <AudioUnit/AUComponent.h>
#include <CoreFoundation/CFURL.h>

// Property IDs.
constexpr AudioUnitPropertyID kAudioUnitProperty_ClassInfo = 0;              // CFDictionaryRef, global
// Set on the destination's input scope with the input bus as element; the destination then pulls
// audio by rendering sourceAudioUnit.
constexpr AudioUnitPropertyID kAudioUnitProperty_MakeConnection = 1;         // AudioUnitConnection, input
constexpr AudioUnitPropertyID kAudioUnitProperty_SampleRate = 2;             // Float64
// Its length is the data size divided by sizeof(AudioUnitParameterID): 40 bytes hold 10 IDs.
constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterList = 3;          // AudioUnitParameterID[]
// Asked for with the parameter ID in the element argument.
constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterInfo = 4;          // AudioUnitParameterInfo
constexpr AudioUnitPropertyID kAudioUnitProperty_StreamFormat = 8;           // AudioStreamBasicDescription
constexpr AudioUnitPropertyID kAudioUnitProperty_ElementCount = 11;          // UInt32
// Latency and TailTime are seconds, not frames: 0.01 s at a 48000 Hz sample rate is 480 frames.
constexpr AudioUnitPropertyID kAudioUnitProperty_Latency = 12;               // Float64 seconds
// An array of AUChannelInfo, one input/output channel pair per supported configuration.
constexpr AudioUnitPropertyID kAudioUnitProperty_SupportedNumChannels = 13;  // AUChannelInfo[]
constexpr AudioUnitPropertyID kAudioUnitProperty_MaximumFramesPerSlice = 14; // UInt32
constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterValueStrings = 16; // CFArrayRef
constexpr AudioUnitPropertyID kAudioUnitProperty_TailTime = 20;              // Float64 seconds
constexpr AudioUnitPropertyID kAudioUnitProperty_BypassEffect = 21;          // UInt32
constexpr AudioUnitPropertyID kAudioUnitProperty_LastRenderError = 22;       // OSStatus
// Set on the input scope to have the unit pull its input through a callback instead of from a
// connected unit.
constexpr AudioUnitPropertyID kAudioUnitProperty_SetRenderCallback = 23;     // AURenderCallbackStruct
constexpr AudioUnitPropertyID kAudioUnitProperty_FactoryPresets = 24;        // CFArrayRef of AUPreset
constexpr AudioUnitPropertyID kAudioUnitProperty_CurrentPreset = 28;         // AUPreset
constexpr AudioUnitPropertyID kAudioUnitProperty_CocoaUI = 31;               // AudioUnitCocoaViewInfo
constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterStringFromValue =
    33; // AudioUnitParameterStringFromValue
// An alias with the same value 33, so both names reach the same property.
constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterValueName =
    kAudioUnitProperty_ParameterStringFromValue;
constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterIDName = 34;
constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterClumpName = 35; // AudioUnitParameterNameInfo
constexpr AudioUnitPropertyID kAudioUnitProperty_PresentPreset = 36;      // AUPreset
constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterValueFromString =
    38; // AudioUnitParameterValueFromString
constexpr AudioUnitPropertyID kAudioUnitProperty_PresentationLatency = 40;
constexpr AudioUnitPropertyID kAudioUnitProperty_IsInterAppConnected = 101;
constexpr AudioUnitPropertyID kAudioUnitProperty_ScheduleAudioSlice = 3300;

// Scopes.
constexpr AudioUnitScope kAudioUnitScope_Global = 0;
constexpr AudioUnitScope kAudioUnitScope_Input = 1;
constexpr AudioUnitScope kAudioUnitScope_Output = 2;
constexpr AudioUnitScope kAudioUnitScope_Part = 4;
constexpr AudioUnitScope kAudioUnitScope_Note = 5;
constexpr AudioUnitScope kAudioUnitScope_Layer = 6;

// Class-info (preset) dictionary keys.
#define kAUPresetVersionKey "version"
#define kAUPresetTypeKey "type"
#define kAUPresetSubtypeKey "subtype"
#define kAUPresetManufacturerKey "manufacturer"
#define kAUPresetDataKey "data"
#define kAUPresetNameKey "name"

// inputProcRefCon is handed back as inRefCon on each call to inputProc.
struct AURenderCallbackStruct {
    AURenderCallback inputProc;
    void* inputProcRefCon;
};

// sourceOutputNumber is the output bus of the upstream unit; destInputNumber is the input bus it
// feeds on the unit the property is set on.
struct AudioUnitConnection {
    AudioUnit sourceAudioUnit;
    UInt32 sourceOutputNumber;
    UInt32 destInputNumber;
};

struct AUChannelInfo {
    SInt16 inChannels;
    SInt16 outChannels;
};

struct AUPreset {
    SInt32 presetNumber;
    CFStringRef presetName;
};

// Tells the host how to show and convert a value; Indexed parameters take their item names from
// kAudioUnitProperty_ParameterValueStrings, and CustomUnit uses unitName.
typedef UInt32 AudioUnitParameterUnit;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Generic = 0;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Indexed = 1;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Boolean = 2;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Percent = 3;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Seconds = 4;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_SampleFrames = 5;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Phase = 6;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Rate = 7;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Hertz = 8;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Cents = 9;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_RelativeSemiTones = 10;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_MIDINoteNumber = 11;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_MIDIController = 12;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Decibels = 13;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_LinearGain = 14;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Degrees = 15;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_EqualPowerCrossfade = 16;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_MixerFaderCurve1 = 17;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Pan = 18;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Meters = 19;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_AbsoluteCents = 20;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Octaves = 21;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_BPM = 22;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Beats = 23;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Milliseconds = 24;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Ratio = 25;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_CustomUnit = 26;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_MIDI2Controller = 27;

typedef UInt32 AudioUnitParameterOptions;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_CFNameRelease = 1u << 4;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_OmitFromPresets = 1u << 13;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_PlotHistory = 1u << 14;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_MeterReadOnly = 1u << 15;
// The display curve occupies bits 16 to 18 plus bit 22: mask flags with it and compare with one
// constant, e.g. 0x00030000 & 0x00470000 gives DisplayCubed, and 0x00400000 gives
// DisplayLogarithmic.
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_DisplayMask = (7u << 16) | (1u << 22);
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_DisplaySquareRoot = 1u << 16;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_DisplaySquared = 2u << 16;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_DisplayCubed = 3u << 16;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_DisplayCubeRoot = 4u << 16;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_DisplayExponential = 5u << 16;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_HasClump = 1u << 20;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_ValuesHaveStrings = 1u << 21;
// Same bit as ValuesHaveStrings, so a set bit 21 cannot say which of the two was meant.
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_HasName = 1u << 21;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_DisplayLogarithmic = 1u << 22;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsHighResolution = 1u << 23;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_NonRealTime = 1u << 24;
// Marks a parameter that accepts kParameterEvent_Ramped events through
// AudioUnitScheduleParameters.
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_CanRamp = 1u << 25;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_ExpertMode = 1u << 26;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_HasCFNameString = 1u << 27;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsGlobalMeta = 1u << 28;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsElementMeta = 1u << 29;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsReadable = 1u << 30;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsWritable = 1u << 31;

// clumpID is read only when flags has kAudioUnitParameterFlag_HasClump; cfNameString (with
// kAudioUnitParameterFlag_HasCFNameString) is released by the host when the flags also carry
// kAudioUnitParameterFlag_CFNameRelease.
struct AudioUnitParameterInfo {
    // A fixed 52-byte C string; a longer name goes in cfNameString with
    // kAudioUnitParameterFlag_HasCFNameString.
    char name[52];
    CFStringRef unitName;
    UInt32 clumpID;
    CFStringRef cfNameString;
    AudioUnitParameterUnit unit;
    // The parameter's range and default, in its unit.
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    AudioUnitParameterOptions flags;
};

// Clump 0 is the system clump; other clump IDs are named through
// kAudioUnitProperty_ParameterClumpName.
constexpr UInt32 kAudioUnitClumpID_System = 0;
// Given as inDesiredLength to ask for the whole name rather than one shortened to a length.
constexpr SInt32 kAudioUnitParameterName_Full = -1;

// inValue NULL: the parameter's current value. outString is the host's to release.
struct AudioUnitParameterStringFromValue {
    AudioUnitParameterID inParamID;
    const AudioUnitParameterValue* inValue;
    CFStringRef outString;
};

struct AudioUnitParameterValueFromString {
    // The host fills inParamID and inString; the unit parses the text and writes outValue.
    AudioUnitParameterID inParamID;
    CFStringRef inString;
    AudioUnitParameterValue outValue;
};

// For kAudioUnitProperty_ParameterClumpName: inID is a clump ID; outName is the host's to release.
struct AudioUnitParameterNameInfo {
    AudioUnitParameterID inID;
    // The longest name wanted in characters, or kAudioUnitParameterName_Full.
    SInt32 inDesiredLength;
    CFStringRef outName;
};

// The bundle holding the view factory class and the class name; both are the host's to release.
struct AudioUnitCocoaViewInfo {
    CFURLRef mCocoaAUViewBundleLocation;
    // Declared with one entry but variable length: the class count is (property size -
    // sizeof(CFURLRef)) / sizeof(CFStringRef), e.g. 24 bytes with 8-byte pointers gives 2.
    CFStringRef mCocoaAUViewClass[1];
};
