// A delivered video frame turned into upright 8-bit RGB rows (top row first, R G B per pixel)
// for PNG writing and thumbnails. RGB32 and RGB24 store B G R (and an unused fourth byte);
// RGB565 and RGB555 are little-endian 16-bit words whose 5- and 6-bit channels are widened
// by repeating their top bits. Bottom-up frames (biHeight > 0) are flipped.
#pragma once

#include <cstdint>
#include <vector>

#include "dshow/dshow.h"
#include "tools/MediaTypeText.h"

struct RgbImage {
    LONG lWidth = 0;
    LONG lHeight = 0;
    // Samples top row first, in PNG's order: R G B (A), each one byte, or with bDeep two
    // bytes, most significant first.
    std::vector<uint8_t> rgb;  // lWidth * lHeight * channels * (bDeep ? 2 : 1) bytes
    int channels = 3;          // 4: RGBA, straight alpha
    bool bDeep = false;
    long lPixelAspectNum = 1;  // width to height of a pixel as shown (PNG pHYs)
    long lPixelAspectDen = 1;
};

// False when the subtype is not one of the four RGB layouts, ARGB32 (RGBA) or the 10-bit
// Y'CbCr layouts (P010, P210, v210: 16-bit RGB by the matrix and range of the type's colour
// flags, BT.709 or BT.601 by the size without them, each pixel with the chroma of its pair),
// or the frame is too short.
bool ToRgbImage(const GUID& subtype, const VideoFacts& facts, const uint8_t* pbFrame,
                size_t cbFrame, RgbImage* pImage);

// The 16-bit layouts' channel widening, also used by the tests' expectations.
inline uint8_t Widen5(unsigned v) { return uint8_t((v << 3) | (v >> 2)); }
inline uint8_t Widen6(unsigned v) { return uint8_t((v << 2) | (v >> 4)); }
