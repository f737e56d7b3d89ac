// Reading the video format blocks that downstream pins propose or attach to samples.
//
// A block comes from another filter, so nothing in it is trusted: its bitmap header is read
// only when the block is there, holds the whole structure its format type names (and, for
// BI_BITFIELDS, the three colour masks behind the header), and describes a height other than 0.
#pragma once

#include "baseclasses/streams.h"

// The bitmap header of a FORMAT_VideoInfo2 block, or of any other block read as a
// VIDEOINFOHEADER; null when the block cannot be read as one (see above).
BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE* pmt);

// The height of a bitmap header without its sign, never overflowing.
DWORD AbsoluteBitmapHeight(const BITMAPINFOHEADER* pbmi);

// Bytes of the bitmap a header describes as rows of biWidth x biBitCount bits, each padded to
// a multiple of 4 bytes, times the absolute height; saturates at the largest DWORD. This is
// the size for every layout the pin offers, YUY2 included.
DWORD PaddedBitmapSize(const BITMAPINFOHEADER* pbmi);

// The image size a header describes: biSizeImage, or for 0 (legal for BI_RGB) the header's own
// bitmap size.
DWORD BitmapImageSize(const BITMAPINFOHEADER* pbmi);

// The output type number a readable video format records: 5 for a YUY2 subtype or bitmap in
// either format; 6 and 8 for YV12 and UYVY bitmaps in a VIDEOINFOHEADER2; 9, 10 and 11 for
// P010, P210 and v210 bitmaps in a VIDEOINFOHEADER2; 12 for the ARGB32 subtype with a 32-bit
// bitmap; otherwise by bit count: 32 gives 4, 24 gives 1, 16 gives 2 for RGB565 masks and 3
// for RGB555. 0 for anything else.
int VideoTypeOfFormat(const AM_MEDIA_TYPE* pmt, const BITMAPINFOHEADER* pbmi);

// The fewest bytes a row of lWidth pixels takes in the frames the reader renders for a type
// number (6, 8 and unknown numbers fall to 32-bit BGRA): the luma row of the two-plane types,
// whole 48-pixel blocks of 128 bytes for v210.
LONGLONG MinRowBytesOfVideoType(int nVideoType, LONG lWidth);

// The width a type number is offered at for a picture lWidth wide: the exact width for the
// RGB layouts; YUY2, whose pixels come in pairs that share their chroma, rounded up to even
// (the reader repeats the picture's last column into the extra one).
LONG OfferedWidthOfVideoType(int nVideoType, LONG lWidth);

// Rows of the stride a frame of lHeight rows takes: lHeight, and for the two-plane types the
// chroma rows below the luma rows as well (half as many for P010, as many for P210).
LONGLONG SampleRowsOfVideoType(int nVideoType, LONGLONG llHeight);

// The Y'CbCr types, whose rows run top-down whatever the sign of the height.
bool IsTopDownVideoType(int nVideoType);

// The image size of a format as the pin reads it: biSizeImage, or for 0 the size of the type's
// rows (MinRowBytesOfVideoType rounded up to 4 bytes) times SampleRowsOfVideoType.
DWORD ImageSizeOfVideoType(int nVideoType, const BITMAPINFOHEADER* pbmi);

// Type numbers after the five 8-bit layouts (7 stays unassigned, 6 and 8 are YV12 and UYVY).
enum {
    kVideoTypeP010 = 9,
    kVideoTypeP210 = 10,
    kVideoTypeV210 = 11,
    kVideoTypeARGB32 = 12
};
