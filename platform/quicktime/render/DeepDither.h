// The ordered dither of deep pictures into 8-bit worlds, and the converter's own one-pass
// conversion that applies it straight from a decoder's planes.
//
// The pattern (DitherOffset) is shared by every dithered path: this one and the converter's
// libswscale-staged one for the sources this one does not take. The one-pass conversion reads
// planar Y'CbCr of 9 to 12 bits (4:2:0, 4:2:2, 4:4:4, with or without alpha), brings the chroma
// to the output's positions by linear interpolation (its samples sited as MPEG-2 and H.264 site
// them: horizontally on the even luma sample, vertically midway between two luma rows), applies
// the colour matrix in fixed point and dithers each output sample once, into BGRA, BGR24,
// RGB565, RGB555 or YUY2 of the picture's own size. No intermediate picture is written: each row
// is made from its source rows alone, so bands of any rows give the bytes of one pass.
#pragma once

#include "quicktime/render/GWorld.h"

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace qt::render {

// The ordered dither's thresholds, 16 x 16 from 0 to 255: cell (x, y) holds
// 16 * r((x + 5y) mod 16) + r(y mod 16), r reversing four bits. Every row and every column holds
// all sixteen coarse levels, each once, spread as far apart as four bits allow, so a smooth
// ramp along either axis changes its output value within a few pixels wherever it lies between
// two output levels; the pattern is the same for every frame, so a still picture stays still.
constexpr int ReverseFourBits(int v)
{
    return ((v & 1) << 3) | ((v & 2) << 1) | ((v & 4) >> 1) | ((v & 8) >> 3);
}

struct DitherTable {
    uint8_t level[16][16];
    constexpr DitherTable() : level{}
    {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                level[y][x] = uint8_t(16 * ReverseFourBits((x + 5 * y) & 15) + ReverseFourBits(y & 15));
    }
};
inline constexpr DitherTable kDither;

// The offset added before a value in 1/256 steps of the output is cut to whole steps: the
// thresholds span two output steps, -1/2 to +3/2 (even an exact output value is sometimes
// moved by one, so no stretch of the ramp stays one value longer than the pattern allows),
// and they average +1/2, so cutting after the offset leaves the mean where it was: no bias.
inline int DitherOffset(int x, int y)
{
    return 2 * kDither.level[y & 15][x & 15] + 1 - 128;
}

// The 8-bit worlds a deep picture is dithered into (BGRA, BGR24, RGB565, RGB555, YUY2): those
// the one-pass conversion draws, and those the converter's staged path dithers.
bool IsEightBitWorld(AVPixelFormat world);

// What the one-pass conversion needs of one picture: its planes' depths and subsampling, the
// world, and the fixed-point matrix for the picture's colour. Made once a picture by
// MakeDeepDither, read by every band.
struct DeepDither {
    AVPixelFormat world = AV_PIX_FMT_NONE;
    int width = 0, height = 0;
    int depth = 0;              // bits of a source sample
    int chromaShiftW = 0, chromaShiftH = 0;
    bool alpha = false;         // the source has an alpha plane (BGRA worlds take it)
    // Y'CbCr into RGB: each output channel c is (Y * y[c] + Cb * cb[c] + Cr * cr[c] + bias[c])
    // in 1/256 steps of the channel's own depth, times 2^kMatrixShift; Cb and Cr at the depth the
    // chroma has once brought to the output's positions (see the source). Order R, G, B.
    int32_t y[3] = {}, cb[3] = {}, cr[3] = {}, bias[3] = {};
    int32_t alphaScale = 0;     // alpha sample times this, 2^kAlphaShift, is 8-bit alpha
};

// Whether the one-pass conversion takes this picture into this world at the picture's own size;
// when it does, fills plan. matrix and fullRange are the picture's colour as the converter
// chose it.
bool MakeDeepDither(const AVFrame& frame, AVPixelFormat world, const WorldLayout& layout,
                    AVColorSpace matrix, bool fullRange, DeepDither* plan);

// Rows [firstRow, endRow) of the picture into the world's pixels (layout.rowBytes apart, top row
// first), dithered.
void DitherDeepRows(const DeepDither& plan, const AVFrame& frame, const WorldLayout& layout,
                    uint8_t* pixels, int firstRow, int endRow);

} // namespace qt::render
