#pragma once

// Audio data types shared by the audio frameworks: stream formats, buffer lists, time stamps.

#include <MacTypes.h>

constexpr OSStatus kAudio_ParamError = -50;

typedef UInt32 AudioFormatID;
typedef UInt32 AudioFormatFlags;

constexpr AudioFormatID kAudioFormatLinearPCM = FourCharCodeFromChars("lpcm");

constexpr AudioFormatFlags kAudioFormatFlagIsFloat = 1u << 0;
constexpr AudioFormatFlags kAudioFormatFlagIsBigEndian = 1u << 1;
constexpr AudioFormatFlags kAudioFormatFlagIsSignedInteger = 1u << 2;
constexpr AudioFormatFlags kAudioFormatFlagIsPacked = 1u << 3;
constexpr AudioFormatFlags kAudioFormatFlagIsAlignedHigh = 1u << 4;
constexpr AudioFormatFlags kAudioFormatFlagIsNonInterleaved = 1u << 5;
constexpr AudioFormatFlags kAudioFormatFlagIsNonMixable = 1u << 6;
constexpr AudioFormatFlags kAudioFormatFlagsAreAllClear = 1u << 31;
// Native-endian packed float; this machine is little-endian.
constexpr AudioFormatFlags kAudioFormatFlagsNativeFloatPacked =
    kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;

// With kAudioFormatFlagIsNonInterleaved the fields describe one (mono) buffer of the list and
// mChannelsPerFrame is the number of buffers. 0 means unknown or not applicable.
struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};

// Describes linear PCM: float or signed integer samples, packed when all bits are valid, one
// buffer per channel when non-interleaved.
inline void FillOutASBDForLPCM(AudioStreamBasicDescription& outASBD, Float64 inSampleRate, UInt32 inChannelsPerFrame,
                               UInt32 inValidBitsPerChannel, UInt32 inTotalBitsPerChannel, bool inIsFloat,
                               bool inIsBigEndian, bool inIsNonInterleaved = false) {
    const UInt32 bytesPerFrame = (inIsNonInterleaved ? 1 : inChannelsPerFrame) * (inTotalBitsPerChannel / 8);
    outASBD = AudioStreamBasicDescription{};
    outASBD.mSampleRate = inSampleRate;
    outASBD.mFormatID = kAudioFormatLinearPCM;
    outASBD.mFormatFlags = (inIsFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger) |
                           (inIsBigEndian ? kAudioFormatFlagIsBigEndian : 0) |
                           (inValidBitsPerChannel == inTotalBitsPerChannel ? kAudioFormatFlagIsPacked
                                                                           : kAudioFormatFlagIsAlignedHigh) |
                           (inIsNonInterleaved ? kAudioFormatFlagIsNonInterleaved : 0);
    outASBD.mBytesPerPacket = bytesPerFrame;
    outASBD.mFramesPerPacket = 1;
    outASBD.mBytesPerFrame = bytesPerFrame;
    outASBD.mChannelsPerFrame = inChannelsPerFrame;
    outASBD.mBitsPerChannel = inValidBitsPerChannel;
}

struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};

// Variable length: mNumberBuffers entries follow in memory; allocate
// offsetof(AudioBufferList, mBuffers) + n * sizeof(AudioBuffer) bytes for more than one.
struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
};

typedef UInt32 SMPTETimeType;
typedef UInt32 SMPTETimeFlags;
struct SMPTETime {
    SInt16 mSubframes;
    SInt16 mSubframeDivisor;
    UInt32 mCounter;
    SMPTETimeType mType;
    SMPTETimeFlags mFlags;
    SInt16 mHours;
    SInt16 mMinutes;
    SInt16 mSeconds;
    SInt16 mFrames;
};

typedef UInt32 AudioTimeStampFlags;
constexpr AudioTimeStampFlags kAudioTimeStampSampleTimeValid = 1u << 0;
constexpr AudioTimeStampFlags kAudioTimeStampHostTimeValid = 1u << 1;
constexpr AudioTimeStampFlags kAudioTimeStampRateScalarValid = 1u << 2;
constexpr AudioTimeStampFlags kAudioTimeStampWordClockTimeValid = 1u << 3;
constexpr AudioTimeStampFlags kAudioTimeStampSMPTETimeValid = 1u << 4;
constexpr AudioTimeStampFlags kAudioTimeStampSampleHostTimeValid =
    kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;

struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    SMPTETime mSMPTETime;
    AudioTimeStampFlags mFlags;
    UInt32 mReserved;
};
