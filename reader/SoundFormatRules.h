// What PCM the reader delivers a sound track as: the depth from the track's coded format and
// the speakers from its channel layout. Plain rules over the QuickTime values, kept apart so
// that they can be checked for any format.
#pragma once

#include "win32/windows.h"
#include "quicktime/CoreAudioTypes.h"

struct PcmDepth {
    WORD wContainerBits;  // 8, 16, 24 or 32: the bytes each sample takes, in bits
    WORD wValidBits;      // the bits of it the sound fills (20 of 24 for 20-bit sources)
};

// The coded format decides, through the stream description's fields: linear PCM keeps its
// sample width (mBitsPerChannel; floats become 32-bit integers); Apple Lossless and FLAC keep
// the source depth their format flags state; every other coding is delivered at 16 bits.
// Without a stream description (null), the description's sampleSize stands, as it is.
PcmDepth DeliveredDepth(const AudioStreamBasicDescription* pasbd, SInt16 sSampleSize);

// The Windows speaker mask (SPEAKER_ bits) of a layout as QTSoundDescriptionGetProperty gives
// it, when it names exactly nChannels distinct speakers; 0 otherwise.
DWORD SpeakerMaskOfLayout(const void* pvLayout, DWORD cbLayout, WORD nChannels);

// The speakers Windows gives a count of channels by convention: mono, stereo, 3.0, quad, 5.0,
// 5.1, 6.1 and 7.1; 0 (no speakers stated) for other counts.
DWORD DefaultSpeakerMask(WORD nChannels);
