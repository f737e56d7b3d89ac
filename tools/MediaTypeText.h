// Names and facts of the media types the filter's pins offer, for info and framemd5 headers.
#pragma once

#include <string>

#include "dshow/dshow.h"

// "RGB32", "YUY2", "PCM", ...; the braced GUID for a subtype without a name here.
std::string SubtypeName(const GUID& subtype);
// The --format words and their subtypes: yuy2 rgb32 rgb24 rgb565 rgb555, in any case. False
// for others.
bool SubtypeForFormat(const std::string& format, GUID* pSubtype);
// "--format help" asks for the list.
bool IsFormatHelp(const std::string& format);
// "yuy2, rgb32, ...", and the list with each layout, one line each.
std::string FormatWords();
std::string FormatList();

struct VideoFacts {
    LONG lWidth = 0;
    LONG lHeight = 0;     // rows, always positive
    bool bBottomUp = false;  // RGB rows stored bottom row first (biHeight > 0)
    WORD wBitCount = 0;
    LONG lStride = 0;     // bytes from one stored row to the next
    LONG lPlaneRows = 0;  // rows of lStride a frame takes (both planes of P010 and P210)
    DWORD dwCompression = 0;   // the bitmap header's, a FOURCC for the Y'CbCr layouts
    DWORD dwControlFlags = 0;  // a VIDEOINFOHEADER2's colour flags; 0 for a VIDEOINFOHEADER
    REFERENCE_TIME rtAvgTimePerFrame = 0;
    // Width to height of one pixel as shown, in lowest terms: from a VIDEOINFOHEADER2's picture
    // aspect; 1:1 for types that carry none (an RGB VIDEOINFO: see PixelAspectOfPin).
    long lPixelAspectNum = 1;
    long lPixelAspectDen = 1;
};
// From a FORMAT_VideoInfo or FORMAT_VideoInfo2 type; false for anything else.
bool GetVideoFacts(const AM_MEDIA_TYPE& mt, VideoFacts* pFacts);
// The pixel aspect of the first VIDEOINFOHEADER2 type pPin offers into *pFacts (left as it
// is when the pin offers none): the shape an RGB connection's pixels are meant to have.
void PixelAspectOfPin(IPin* pPin, VideoFacts* pFacts);
// From a FORMAT_WaveFormatEx type; null for anything else, and for a WAVE_FORMAT_EXTENSIBLE
// header whose block is shorter than a WAVEFORMATEXTENSIBLE. A non-null result with that tag
// is the head of a whole WAVEFORMATEXTENSIBLE.
const WAVEFORMATEX* GetWaveFormat(const AM_MEDIA_TYPE& mt);

// The speakers of a wave format: its dwChannelMask when extensible; otherwise (and for a mask
// of 0) those WAVEFORMATEX implies, front centre for mono and front left and right for stereo,
// and 0 for more channels. The valid bits: Samples.wValidBitsPerSample when extensible and
// set, else wBitsPerSample.
DWORD SpeakerMaskOfWaveFormat(const WAVEFORMATEX& wfx);
WORD ValidBitsOfWaveFormat(const WAVEFORMATEX& wfx);
// The layout a speaker mask makes, by its usual name where it has one ("mono", "stereo",
// "5.1", "7.1", ...) and else by its speakers ("FL FR LFE"); "unknown" for no speakers.
std::string ChannelLayoutName(DWORD dwChannelMask);

// One line: "RGB32 320x240 32 bit bottom-up" / "PCM 44100 Hz 2 ch 16 bit stereo" /
// "PCM 48000 Hz 6 ch 24 bit (20 valid) 5.1".
std::string DescribeMediaType(const AM_MEDIA_TYPE& mt);
