#include "reader/VideoMastering.h"

#include "reader/VideoPicture.h"

namespace {

constexpr OSType kMasteringAtom = 0x6D646376;    // 'mdcv'
constexpr OSType kLightLevelAtom = 0x636C6C69;   // 'clli'
// The DXVA transfer function in bits 27 to 31 of the colour flags.
constexpr DWORD kTransferPQ = 15;
constexpr DWORD kTransferHLG = 16;

UINT BigEndian(const BYTE* pb, int cb)
{
    UINT v = 0;
    for (int i = 0; i < cb; ++i)
        v = v << 8 | pb[i];
    return v;
}

}  // namespace

VideoMastering DescribeMastering(const BYTE* pb, size_t cb, DWORD dwControlFlags,
                                 const QTSourceStreamPixels* pStream)
{
    VideoMastering m;
    const DWORD dwTransfer = (dwControlFlags >> 27) & 31;
    if (dwTransfer != kTransferPQ && dwTransfer != kTransferHLG)
        return m;

    // 'mdcv': green, blue, red primaries and the white point as 16-bit x, y in 0.00002
    // steps, then the largest and smallest luminance as 32-bit values in 0.0001 cd/m2.
    size_t cbPayload = 0;
    if (const BYTE* pbAtom = FindImageExtension(pb, cb, kMasteringAtom, &cbPayload);
        pbAtom != nullptr && cbPayload >= 24) {
        static const int kRgbOfStored[3] = {1, 2, 0};
        for (int i = 0; i < 3; ++i) {
            m.primariesX[kRgbOfStored[i]] = BigEndian(pbAtom + 4 * i, 2) * 0.00002;
            m.primariesY[kRgbOfStored[i]] = BigEndian(pbAtom + 4 * i + 2, 2) * 0.00002;
        }
        m.whiteX = BigEndian(pbAtom + 12, 2) * 0.00002;
        m.whiteY = BigEndian(pbAtom + 14, 2) * 0.00002;
        m.maxLuminance = BigEndian(pbAtom + 16, 4) * 0.0001;
        m.minLuminance = BigEndian(pbAtom + 20, 4) * 0.0001;
        m.bMasteringDisplay = TRUE;
    } else if (pStream != nullptr && pStream->hasMasteringDisplay) {
        for (int i = 0; i < 3; ++i) {
            m.primariesX[i] = pStream->primariesX[i];
            m.primariesY[i] = pStream->primariesY[i];
        }
        m.whiteX = pStream->whiteX;
        m.whiteY = pStream->whiteY;
        m.maxLuminance = pStream->maxLuminance;
        m.minLuminance = pStream->minLuminance;
        m.bMasteringDisplay = TRUE;
    }
    // 'clli': the largest content and frame-average light levels, 16 bits each, in cd/m2.
    if (const BYTE* pbAtom = FindImageExtension(pb, cb, kLightLevelAtom, &cbPayload);
        pbAtom != nullptr && cbPayload >= 4) {
        m.maxContentLightLevel = BigEndian(pbAtom, 2);
        m.maxFrameAverageLightLevel = BigEndian(pbAtom + 2, 2);
        m.bLightLevel = TRUE;
    } else if (pStream != nullptr && pStream->hasLightLevel) {
        m.maxContentLightLevel = pStream->maxContentLightLevel;
        m.maxFrameAverageLightLevel = pStream->maxFrameAverageLightLevel;
        m.bLightLevel = TRUE;
    }
    return m;
}
