// Bitmap helpers for FORMAT_VideoInfo / FORMAT_VideoInfo2 types.
#pragma once

#include "baseclasses/combase.h"
#include "dshow/amvideo.h"

// The media subtype a bitmap header describes: RGB1/4/8/555/565/24/32 for BI_RGB and
// BI_BITFIELDS (16-bit: 555 unless the masks after the header say 565; bit fields that
// match no known layout give GUID_NULL), and the FOURCC subtype for any other compression.
STDAPI_(const GUID) GetBitmapSubtype(const BITMAPINFOHEADER* pHeader);

// Bytes of an image with this header: biWidth x biBitCount bits per row, each row padded to
// a multiple of 4 bytes, times the absolute height. Packed FOURCC layouts (YUY2, UYVY) are
// sized the same way; biSizeImage is not consulted.
STDAPI_(DWORD) GetBitmapSize(const BITMAPINFOHEADER* pHeader);

// Bytes of a VIDEOINFO format block for this header: the fields before the header, the
// header, and the colour masks (BI_BITFIELDS) or the palette (8 bits or fewer per pixel,
// biClrUsed entries when given, else a full palette) after it.
STDAPI_(DWORD) GetBitmapFormatSize(const BITMAPINFOHEADER* pHeader);
