// Sound Manager resources: the 'snd ' layout the sound export component writes into a handle,
// and ParseSndHeader, which finds the sound's format, frame count and samples in one.
//
// A sound resource in a handle is laid out as stored in a resource file, big-endian: the
// format-1 list (format, one modifier, one command), then the sound header the command points
// at, then the samples. The samples themselves are in the byte order the header's format says
// ('raw ' 8-bit offset binary, 'sowt' little-endian signed).
#pragma once

#include "quicktime/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    nullCmd = 0,
    soundCmd = 80,
    bufferCmd = 81,
    dataOffsetFlag = 0x8000 // the command's param2 is an offset into the resource
};

enum {
    stdSH = 0x00, // standard header: mono 8-bit, length in bytes
    extSH = 0xFF, // extended header: several channels or sample sizes, uncompressed
    cmpSH = 0xFE  // compressed header: a named format
};

enum {
    firstSoundFormat = 0x0001,
    sampledSynth = 5
};

enum {
    kSoundNotCompressed = 0x4E4F4E45, // 'NONE'
    k8BitOffsetBinaryFormat = 0x72617720, // 'raw '
    k16BitBigEndianFormat = 0x74776F73, // 'twos'
    k16BitLittleEndianFormat = 0x736F7774 // 'sowt'
};

typedef struct SndCommand {
    UInt16 cmd;
    SInt16 param1;
    SInt32 param2;
} SndCommand;

typedef struct ModRef {
    UInt16 modNumber;
    SInt32 modInit;
} ModRef;

typedef struct SndListResource {
    SInt16 format;
    SInt16 numModifiers;
    ModRef modifierPart[1];
    SInt16 numCommands;
    SndCommand commandPart[1];
    UInt8 dataPart[1];
} SndListResource;
typedef SndListResource* SndListPtr;
typedef SndListPtr* SndListHandle;

// What ParseSndHeader reports about the sound.
typedef struct SoundComponentData {
    SInt32 flags;
    OSType format;        // 'raw ' for 8-bit, 'sowt' for little-endian 16-, 24- and 32-bit
    SInt16 numChannels;
    SInt16 sampleSize;    // bits per sample
    UnsignedFixed sampleRate;
    SInt32 sampleCount;
    UInt8* buffer;
    SInt32 reserved;
} SoundComponentData;

// The sizes of the three header kinds as stored, up to their first sample.
enum {
    kStdSoundHeaderSize = 22,
    kExtSoundHeaderSize = 64,
    kCmpSoundHeaderSize = 64
};

// Parses the sound resource in sndHandle. sndInfo (may be null) receives the format, numFrames
// the frame count and dataOffset the byte offset of the first sample from the start of the
// handle. noErr, or badFormat for a handle that is not a sound resource this layer can read.
OSErr ParseSndHeader(SndListHandle sndHandle, SoundComponentData* sndInfo, UInt32* numFrames,
                     UInt32* dataOffset);

#ifdef __cplusplus
}
#endif
