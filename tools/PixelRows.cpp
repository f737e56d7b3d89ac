#include "tools/PixelRows.h"

#include "baseclasses/streams.h"
#include "filter/VideoSubtypeGuids.h"

#include <algorithm>
#include <cmath>

namespace {

// The 10-bit Y', Cb and Cr of pixel x of a row of a Y'CbCr layout.
struct Sample10 {
    unsigned y, cb, cr;
};

unsigned Word16(const uint8_t* p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

uint32_t Word32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Pixel x of a v210 row: group x / 6 of four words, Cb Y Cr | Y Cb Y | Cr Y Cb | Y Cr Y.
Sample10 V210Pixel(const uint8_t* row, LONG x)
{
    const uint8_t* group = row + size_t(x / 6) * 16;
    unsigned v[12];
    for (int w = 0; w < 4; ++w) {
        const uint32_t word = Word32(group + 4 * w);
        for (int i = 0; i < 3; ++i)
            v[3 * w + i] = (word >> (10 * i)) & 1023;
    }
    // Within the group: luma at 1, 3, 5, 7, 9, 11; the pairs' Cb at 0, 4, 8 and Cr at 2, 6, 10.
    static const int kLuma[6] = {1, 3, 5, 7, 9, 11};
    const int i = int(x % 6);
    const int pair = i / 2;
    return {v[kLuma[i]], v[4 * pair], v[4 * pair + 2]};
}

// The matrix coefficients and range of the colour flags (a DXVA extended format in bits 8 to
// 31 when AMCONTROL_COLORINFO_PRESENT is set), else by the picture size.
struct Matrix {
    double kr, kb;
    bool bFull;
};

Matrix MatrixOf(DWORD dwFlags, LONG lHeight)
{
    Matrix m{lHeight >= 720 ? 0.2126 : 0.299, lHeight >= 720 ? 0.0722 : 0.114, false};
    if (!(dwFlags & 0x80))
        return m;
    switch ((dwFlags >> 15) & 7) {
    case 1: m.kr = 0.2126; m.kb = 0.0722; break;  // BT.709
    case 2: m.kr = 0.299; m.kb = 0.114; break;    // BT.601
    case 3: m.kr = 0.212; m.kb = 0.087; break;    // SMPTE 240M
    case 4:
    case 5: m.kr = 0.2627; m.kb = 0.0593; break;  // BT.2020
    default: break;
    }
    m.bFull = ((dwFlags >> 12) & 7) == 1;  // 0 to 255
    return m;
}

void PutRgb16(uint8_t* dst, const Sample10& s, const Matrix& m)
{
    const double y = m.bFull ? s.y / 1023.0 : (double(s.y) - 64) / 876.0;
    const double scale = m.bFull ? 1023.0 : 896.0;
    const double cb = (double(s.cb) - 512) / scale, cr = (double(s.cr) - 512) / scale;
    const double r = y + 2 * (1 - m.kr) * cr;
    const double b = y + 2 * (1 - m.kb) * cb;
    const double g = (y - m.kr * r - m.kb * b) / (1 - m.kr - m.kb);
    for (const double c : {r, g, b}) {
        const unsigned v = unsigned(std::lround(std::clamp(c, 0.0, 1.0) * 65535));
        *dst++ = uint8_t(v >> 8);
        *dst++ = uint8_t(v);
    }
}

bool ToDeepRgbImage(const GUID& subtype, const VideoFacts& facts, const uint8_t* pbFrame,
                    size_t cbFrame, RgbImage* pImage)
{
    const bool bV210 = subtype == MEDIASUBTYPE_v210;
    const bool bHalfRows = subtype == MEDIASUBTYPE_P010;
    const LONG lChromaRows = bV210 ? 0 : bHalfRows ? (facts.lHeight + 1) / 2 : facts.lHeight;
    const size_t cbRow = bV210 ? size_t(facts.lWidth + 47) / 48 * 128 : size_t(facts.lWidth + 1) / 2 * 4;
    const size_t cRows = size_t(facts.lHeight + lChromaRows);
    if (facts.lWidth <= 0 || facts.lHeight <= 0 || size_t(facts.lStride) < cbRow ||
        size_t(facts.lStride) * (cRows - 1) + cbRow > cbFrame)
        return false;
    const Matrix m = MatrixOf(facts.dwControlFlags, facts.lHeight);
    pImage->channels = 3;
    pImage->bDeep = true;
    pImage->rgb.resize(size_t(facts.lWidth) * size_t(facts.lHeight) * 6);
    for (LONG y = 0; y < facts.lHeight; ++y) {
        const uint8_t* row = pbFrame + size_t(y) * size_t(facts.lStride);
        const LONG lChromaRow = facts.lHeight + (bHalfRows ? y / 2 : y);
        const uint8_t* chroma = pbFrame + size_t(lChromaRow) * size_t(facts.lStride);
        uint8_t* dst = pImage->rgb.data() + size_t(y) * size_t(facts.lWidth) * 6;
        for (LONG x = 0; x < facts.lWidth; ++x, dst += 6) {
            const Sample10 s = bV210 ? V210Pixel(row, x)
                                     : Sample10{Word16(row + 2 * x) >> 6,
                                                Word16(chroma + 4 * (x / 2)) >> 6,
                                                Word16(chroma + 4 * (x / 2) + 2) >> 6};
            PutRgb16(dst, s, m);
        }
    }
    return true;
}

}  // namespace

bool ToRgbImage(const GUID& subtype, const VideoFacts& facts, const uint8_t* pbFrame,
                size_t cbFrame, RgbImage* pImage)
{
    pImage->lWidth = facts.lWidth;
    pImage->lPixelAspectNum = facts.lPixelAspectNum;
    pImage->lPixelAspectDen = facts.lPixelAspectDen;
    pImage->lHeight = facts.lHeight;
    if (subtype == MEDIASUBTYPE_P010 || subtype == MEDIASUBTYPE_P210 || subtype == MEDIASUBTYPE_v210)
        return ToDeepRgbImage(subtype, facts, pbFrame, cbFrame, pImage);
    const bool bAlpha = subtype == MEDIASUBTYPE_ARGB32;
    int cbPixel = 0;
    if (subtype == MEDIASUBTYPE_RGB32 || bAlpha)
        cbPixel = 4;
    else if (subtype == MEDIASUBTYPE_RGB24)
        cbPixel = 3;
    else if (subtype == MEDIASUBTYPE_RGB565 || subtype == MEDIASUBTYPE_RGB555)
        cbPixel = 2;
    else
        return false;
    const size_t cbRow = size_t(facts.lWidth) * size_t(cbPixel);
    if (facts.lWidth <= 0 || facts.lHeight <= 0 || size_t(facts.lStride) < cbRow ||
        size_t(facts.lStride) * size_t(facts.lHeight - 1) + cbRow > cbFrame)
        return false;

    pImage->channels = bAlpha ? 4 : 3;
    pImage->bDeep = false;
    const size_t cbOut = size_t(pImage->channels);
    pImage->rgb.resize(size_t(facts.lWidth) * size_t(facts.lHeight) * cbOut);
    const bool b565 = subtype == MEDIASUBTYPE_RGB565;
    for (LONG y = 0; y < facts.lHeight; ++y) {
        const LONG lStored = facts.bBottomUp ? facts.lHeight - 1 - y : y;
        const uint8_t* src = pbFrame + size_t(lStored) * size_t(facts.lStride);
        uint8_t* dst = pImage->rgb.data() + size_t(y) * size_t(facts.lWidth) * cbOut;
        for (LONG x = 0; x < facts.lWidth; ++x, dst += cbOut, src += cbPixel) {
            if (cbPixel >= 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                if (bAlpha)
                    dst[3] = src[3];
                continue;
            }
            const unsigned v = unsigned(src[0]) | unsigned(src[1]) << 8;
            if (b565) {
                dst[0] = Widen5((v >> 11) & 31);
                dst[1] = Widen6((v >> 5) & 63);
            } else {
                dst[0] = Widen5((v >> 10) & 31);
                dst[1] = Widen5((v >> 5) & 31);
            }
            dst[2] = Widen5(v & 31);
        }
    }
    return true;
}
