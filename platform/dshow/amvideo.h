// VIDEOINFOHEADER and VIDEOINFO, the FORMAT_VideoInfo format blocks, with the bitmap helpers
// that go with them.
#pragma once

#include "win32/windows.h"

#if defined(_WIN32)
#include <amvideo.h>
#else

typedef struct tagVIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;
static_assert(sizeof(VIDEOINFOHEADER) == 88);

#define iPALETTE_COLORS 256
#define iMASK_COLORS 3
#define iEGA_COLORS 16

typedef struct {
    DWORD dwBitMasks[iMASK_COLORS];
    RGBQUAD bmiColors[iPALETTE_COLORS];
} TRUECOLORINFO;

// A VIDEOINFOHEADER followed by room for a palette or the three colour masks.
typedef struct tagVIDEOINFO {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
    union {
        RGBQUAD bmiColors[iPALETTE_COLORS];
        DWORD dwBitMasks[iMASK_COLORS];
        TRUECOLORINFO TrueColorInfo;
    };
} VIDEOINFO;
static_assert(sizeof(VIDEOINFO) == 1128);
static_assert(offsetof(VIDEOINFO, bmiHeader) == offsetof(VIDEOINFOHEADER, bmiHeader));

#endif  // !_WIN32

// The bitmap helpers. mingw-w64's <amvideo.h> has the structures above but not these macros,
// so on Windows they are defined here unless the system header already did.
#if !defined(SIZE_PREHEADER)
#include <cstddef>

#define SIZE_EGA_PALETTE (iEGA_COLORS * sizeof(RGBQUAD))
#define SIZE_PALETTE (iPALETTE_COLORS * sizeof(RGBQUAD))
#define SIZE_MASKS (iMASK_COLORS * sizeof(DWORD))
#define SIZE_PREHEADER (offsetof(VIDEOINFOHEADER, bmiHeader))
#define SIZE_VIDEOHEADER (sizeof(BITMAPINFOHEADER) + SIZE_PREHEADER)

// Bytes in one row of a bitmap of the given width in bits, rounded up to whole DWORDs.
#define WIDTHBYTES(bits) ((DWORD)(((bits) + 31) & (~31)) / 8)
#define DIBWIDTHBYTES(bi) (DWORD) WIDTHBYTES((DWORD)(bi).biWidth * (DWORD)(bi).biBitCount)
#define _DIBSIZE(bi) (DIBWIDTHBYTES(bi) * (DWORD)(bi).biHeight)
#define DIBSIZE(bi) ((bi).biHeight < 0 ? (-1) * (_DIBSIZE(bi)) : _DIBSIZE(bi))

#define HEADER(pVideoInfo) (&(((VIDEOINFOHEADER*)(pVideoInfo))->bmiHeader))
#define BITMASKS(pbmi) ((DWORD*)(((BYTE*)(pbmi)) + (pbmi)->bmiHeader.biSize))
#define COLORS(pbmi) ((RGBQUAD*)(((BYTE*)(pbmi)) + (pbmi)->bmiHeader.biSize))
#define TRUECOLOR(pbmi) ((TRUECOLORINFO*)(((BYTE*)&((pbmi)->bmiHeader)) + (pbmi)->bmiHeader.biSize))
#define PALETTISED(pbmi) ((pbmi)->bmiHeader.biBitCount <= 8)

#endif  // !SIZE_PREHEADER
