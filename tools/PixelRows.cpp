#include "tools/PixelRows.h"

#include "baseclasses/streams.h"

bool ToRgbImage(const GUID& subtype, const VideoFacts& facts, const uint8_t* pbFrame,
                size_t cbFrame, RgbImage* pImage)
{
    int cbPixel = 0;
    if (subtype == MEDIASUBTYPE_RGB32)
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

    pImage->lWidth = facts.lWidth;
    pImage->lPixelAspectNum = facts.lPixelAspectNum;
    pImage->lPixelAspectDen = facts.lPixelAspectDen;
    pImage->lHeight = facts.lHeight;
    pImage->rgb.resize(size_t(facts.lWidth) * size_t(facts.lHeight) * 3);
    const bool b565 = subtype == MEDIASUBTYPE_RGB565;
    for (LONG y = 0; y < facts.lHeight; ++y) {
        const LONG lStored = facts.bBottomUp ? facts.lHeight - 1 - y : y;
        const uint8_t* src = pbFrame + size_t(lStored) * size_t(facts.lStride);
        uint8_t* dst = pImage->rgb.data() + size_t(y) * size_t(facts.lWidth) * 3;
        for (LONG x = 0; x < facts.lWidth; ++x, dst += 3, src += cbPixel) {
            if (cbPixel >= 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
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
