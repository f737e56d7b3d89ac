// Per-sample metadata for renderers that read it from the samples they are given: a sample of
// the downstream allocator that supports IMediaSideData takes blocks of bytes by GUID. The
// video pin attaches the mastering display colour volume and the content light level of HDR
// (PQ and HLG) movies to every frame, in the layouts below, as HDR renderers read them.
// Identifiers and layouts are the public ones; on Windows filter/module/ModuleGuids.cpp gives
// the identifiers their storage.
#pragma once

#include "baseclasses/streams.h"

#include <cstddef>

DEFINE_GUID(IID_IMediaSideData, 0xf940ae7f, 0x48eb, 0x4377, 0x80, 0x6c, 0x8f, 0xc4, 0x8c, 0xab,
            0x22, 0x92);
DEFINE_GUID(IID_MediaSideDataHDR, 0x53820dbc, 0xa7b8, 0x49c4, 0xb1, 0x7b, 0xe5, 0x11, 0x59, 0x1a,
            0x79, 0x0c);
DEFINE_GUID(IID_MediaSideDataHDRContentLightLevel, 0xed6ae576, 0x7cbe, 0x41a6, 0x9d, 0xc3, 0x07,
            0xc3, 0x5d, 0xc1, 0x3e, 0xf9);

// The mastering display colour volume: chromaticities of the red, green and blue primaries
// (in that order) and of the white point as CIE 1931 x and y, and the display's luminance in
// cd/m2.
struct MediaSideDataHDR {
    double display_primaries_x[3];
    double display_primaries_y[3];
    double white_point_x;
    double white_point_y;
    double max_display_mastering_luminance;
    double min_display_mastering_luminance;
};
static_assert(sizeof(MediaSideDataHDR) == 80, "ten doubles");

// The content light level in cd/m2: the brightest pixel and the brightest frame average.
struct MediaSideDataHDRContentLightLevel {
    unsigned int MaxCLL;
    unsigned int MaxFALL;
};
static_assert(sizeof(MediaSideDataHDRContentLightLevel) == 8, "two 32-bit values");

// Slot order: SetSideData, GetSideData.
struct IMediaSideData : public IUnknown {
    // Stores a copy of cb bytes of pData as the block of guidType, replacing one before.
    STDMETHOD(SetSideData)(GUID guidType, const BYTE* pData, size_t cb) = 0;
    // The block of guidType, valid while the sample holds it; an error without one.
    STDMETHOD(GetSideData)(GUID guidType, const BYTE** ppData, size_t* pcb) = 0;
};
