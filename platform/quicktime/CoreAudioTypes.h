// The Core Audio structures QuickTime 7 uses to describe sound: the stream description of a
// sound format and the channel layout (which speaker each channel feeds), with Apple's values.
//
// A channel bitmap (kAudioChannelLayoutTag_UseChannelBitmap) lists its channels in bit order,
// lowest bit first; bits 0 to 17 name the same speakers, in the same order, as Windows'
// SPEAKER_ mask bits (Left = front left, LeftSurround = back left, LeftSurroundDirect = side
// left, ...). Channel labels 1 to 18 are those speakers again: label n is bit n - 1.
#pragma once

#include "quicktime/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef float Float32;
typedef double Float64;
typedef UInt32 AudioFormatID;
typedef UInt32 AudioFormatFlags;
typedef UInt32 AudioChannelLabel;
typedef UInt32 AudioChannelLayoutTag;
typedef UInt32 AudioChannelBitmap;
typedef UInt32 AudioChannelFlags;

typedef struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;   // 0 for compressed formats
    UInt32 mReserved;
} AudioStreamBasicDescription;

typedef struct AudioChannelDescription {
    AudioChannelLabel mChannelLabel;
    AudioChannelFlags mChannelFlags;
    Float32 mCoordinates[3];
} AudioChannelDescription;

// Variable length: mNumberChannelDescriptions descriptions follow the header.
typedef struct AudioChannelLayout {
    AudioChannelLayoutTag mChannelLayoutTag;
    AudioChannelBitmap mChannelBitmap;
    UInt32 mNumberChannelDescriptions;
    AudioChannelDescription mChannelDescriptions[1];
} AudioChannelLayout;

enum {
    kAudioFormatLinearPCM = 0x6C70636D,   // 'lpcm'
    kAudioFormatAppleLossless = 0x616C6163, // 'alac'
    kAudioFormatFLAC = 0x666C6163         // 'flac'
};

// Linear PCM flags.
enum {
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsSignedInteger = 1u << 2,
    kAudioFormatFlagIsPacked = 1u << 3
};

// Apple Lossless and FLAC: the depth of the sound the stream was made from.
enum {
    kAppleLosslessFormatFlag_16BitSourceData = 1,
    kAppleLosslessFormatFlag_20BitSourceData = 2,
    kAppleLosslessFormatFlag_24BitSourceData = 3,
    kAppleLosslessFormatFlag_32BitSourceData = 4
};

enum {
    kAudioChannelLayoutTag_UseChannelDescriptions = (0u << 16) | 0,
    kAudioChannelLayoutTag_UseChannelBitmap = (1u << 16) | 0,
    kAudioChannelLayoutTag_Mono = (100u << 16) | 1,
    kAudioChannelLayoutTag_Stereo = (101u << 16) | 2,
    kAudioChannelLayoutTag_DiscreteInOrder = (147u << 16) | 0, // | the channel count
    kAudioChannelLayoutTag_Unknown = 0xFFFF0000u                // | the channel count
};

enum {
    kAudioChannelLabel_Unknown = 0xFFFFFFFFu,
    kAudioChannelLabel_Unused = 0,
    kAudioChannelLabel_Left = 1,
    kAudioChannelLabel_TopBackRight = 18
};

#ifdef __cplusplus
static_assert(sizeof(AudioStreamBasicDescription) == 40, "Core Audio's layout");
static_assert(sizeof(AudioChannelDescription) == 20, "Core Audio's layout");
static_assert(sizeof(AudioChannelLayout) == 32, "a header of 12 bytes and one description");
#endif

#ifdef __cplusplus
}
#endif
