#include "reader/VideoPicture.h"

#include "dshow/dvdmedia.h"
#include "dshow/dxva.h"
#include "dshow/mfobjects.h"
#include "quicktime/QTSourceOrientation.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

constexpr OSType FourCC(const char (&c)[5])
{
    return (OSType(BYTE(c[0])) << 24) | (OSType(BYTE(c[1])) << 16) | (OSType(BYTE(c[2])) << 8) | OSType(BYTE(c[3]));
}

DWORD BigEndian32(const BYTE* p)
{
    return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | DWORD(p[3]);
}

WORD BigEndian16(const BYTE* p)
{
    return WORD((p[0] << 8) | p[1]);
}

// A 'clap' fraction as a whole number of pixels, or -1 when it is not a positive fraction.
LONG WholePixels(const BYTE* p)
{
    const LONG lNumerator = LONG(BigEndian32(p));
    const LONG lDenominator = LONG(BigEndian32(p + 4));
    if (lNumerator <= 0 || lDenominator <= 0)
        return -1;
    return lNumerator / lDenominator;
}

// ITU-T H.273 codes (as 'colr' stores them) in the numbers of the dwControlFlags fields:
// DXVA's, extended by Media Foundation's for what DXVA has no name for; unknown for the rest.
DWORD MatrixField(WORD code)
{
    switch (code) {
    case 1: return MFVideoTransferMatrix_BT709;
    case 5: case 6: return MFVideoTransferMatrix_BT601;
    case 7: return MFVideoTransferMatrix_SMPTE240M;
    // Media Foundation has one BT.2020 matrix for both luminance kinds (its _12 twin differs
    // only in bit depth): the constant-luminance kind is told by its transfer function.
    case 9: case 10: return MFVideoTransferMatrix_BT2020_10;
    default: return MFVideoTransferMatrix_Unknown;
    }
}

DWORD PrimariesField(WORD code)
{
    switch (code) {
    case 1: return MFVideoPrimaries_BT709;
    case 4: return MFVideoPrimaries_BT470_2_SysM;
    case 5: return MFVideoPrimaries_BT470_2_SysBG;
    case 6: return MFVideoPrimaries_SMPTE170M;
    case 7: return MFVideoPrimaries_SMPTE240M;
    case 9: return MFVideoPrimaries_BT2020;
    case 10: return MFVideoPrimaries_XYZ;
    case 11: return MFVideoPrimaries_DCI_P3;
    case 12: return MFVideoPrimaries_Display_P3;
    case 22: return MFVideoPrimaries_EBU3213;
    default: return MFVideoPrimaries_Unknown;
    }
}

// wMatrix: the H.273 matrix beside it, which makes BT.2020's transfer the constant-luminance one.
DWORD TransferField(WORD code, WORD wMatrix)
{
    switch (code) {
    case 1: case 6: return MFVideoTransFunc_709;
    case 4: return MFVideoTransFunc_22;
    case 5: return MFVideoTransFunc_28;
    case 7: return MFVideoTransFunc_240M;
    case 8: return MFVideoTransFunc_10;
    case 9: return MFVideoTransFunc_Log_100;
    case 10: return MFVideoTransFunc_Log_316;
    case 11: return MFVideoTransFunc_709_sym;
    case 13: return MFVideoTransFunc_sRGB;
    case 14: case 15: return wMatrix == 10 ? MFVideoTransFunc_2020_const : MFVideoTransFunc_2020;
    case 16: return MFVideoTransFunc_2084;
    case 17: return MFVideoTransFunc_26;
    case 18: return MFVideoTransFunc_HLG;
    default: return MFVideoTransFunc_Unknown;
    }
}

// The numbers both vocabularies name are the same, so a reader of either reads these fields.
static_assert(DXVA_VideoTransferMatrix_BT709 == MFVideoTransferMatrix_BT709 &&
              DXVA_VideoTransferMatrix_BT601 == MFVideoTransferMatrix_BT601 &&
              DXVA_VideoTransferMatrix_SMPTE240M == MFVideoTransferMatrix_SMPTE240M);
static_assert(DXVA_VideoPrimaries_BT709 == MFVideoPrimaries_BT709 &&
              DXVA_VideoPrimaries_EBU3213 == MFVideoPrimaries_EBU3213 &&
              DXVA_VideoPrimaries_SMPTE170M == MFVideoPrimaries_SMPTE170M);
static_assert(DXVA_VideoTransFunc_22_709 == MFVideoTransFunc_709 && DXVA_VideoTransFunc_28 == MFVideoTransFunc_28 &&
              DXVA_VideoTransFunc_22_8bit_sRGB == MFVideoTransFunc_sRGB);
static_assert((DWORD(MFVideoTransFunc_10_rel) << DXVA_VideoTransFuncShift) <= DXVA_VideoTransFuncMask &&
              (DWORD(MFVideoPrimaries_Display_P3) << DXVA_VideoPrimariesShift) <= DXVA_VideoPrimariesMask &&
              (DWORD(MFVideoTransferMatrix_BT2020_12) << DXVA_VideoTransferMatrixShift) <= DXVA_VideoTransferMatrixMask,
              "each value fits its field");

bool IsJpegCodec(OSType codec)
{
    return codec == FourCC("jpeg") || codec == FourCC("mjpa") || codec == FourCC("mjpb") || codec == FourCC("dmb1");
}

// A rectangle of the stored frame (lWidth x lHeight) where it lands once the frame is turned:
// a stored point (x, y) is drawn at (a x + c y, b x + d y), shifted back into the frame.
RECT TurnedRect(const RECT& rc, LONG lWidth, LONG lHeight, const QTSourceOrientation& o)
{
    const LONG a = o.sourceX[0], b = o.sourceX[1], c = o.sourceY[0], d = o.sourceY[1];
    const LONG lShiftX = (a < 0 ? lWidth : 0) + (c < 0 ? lHeight : 0);
    const LONG lShiftY = (b < 0 ? lWidth : 0) + (d < 0 ? lHeight : 0);
    const LONG x1 = a * rc.left + c * rc.top + lShiftX, y1 = b * rc.left + d * rc.top + lShiftY;
    const LONG x2 = a * rc.right + c * rc.bottom + lShiftX, y2 = b * rc.right + d * rc.bottom + lShiftY;
    return RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

} // namespace

const BYTE* FindImageExtension(const BYTE* pb, size_t cb, OSType type, size_t* pcbPayload)
{
    size_t pos = sizeof(ImageDescription);
    while (cb >= 8 && pos <= cb - 8) {
        const DWORD cbAtom = BigEndian32(pb + pos);
        if (cbAtom < 8 || cbAtom > cb - pos)
            return nullptr;
        if (BigEndian32(pb + pos + 4) == type) {
            *pcbPayload = cbAtom - 8;
            return pb + pos + 8;
        }
        pos += cbAtom;
    }
    return nullptr;
}

BOOL DescribePictureShape(const BYTE* pbDescription, size_t cbDescription, const MatrixRecord& matrix,
                          VideoPictureShape* pShape)
{
    if (cbDescription < sizeof(ImageDescription))
        return FALSE;
    ImageDescription desc;
    std::memcpy(&desc, pbDescription, sizeof(desc));
    const LONG lStoredWidth = LONG(SInt16(desc.width));
    const LONG lStoredHeight = LONG(SInt16(desc.height));
    if (lStoredWidth <= 0 || lStoredHeight <= 0)
        return FALSE;

    // Pixel aspect and clean aperture, in stored pixels.
    ULONGLONG ullHSpacing = 1, ullVSpacing = 1;
    size_t cb = 0;
    if (const BYTE* p = FindImageExtension(pbDescription, cbDescription, FourCC("pasp"), &cb); p && cb >= 8) {
        const DWORD h = BigEndian32(p), v = BigEndian32(p + 4);
        if (h > 0 && v > 0) {
            ullHSpacing = h;
            ullVSpacing = v;
        }
    }
    RECT rcClean = {0, 0, lStoredWidth, lStoredHeight};
    if (const BYTE* p = FindImageExtension(pbDescription, cbDescription, FourCC("clap"), &cb); p && cb >= 32) {
        // Width and height, then the centre's offsets from the frame's centre.
        const LONG lCleanWidth = WholePixels(p), lCleanHeight = WholePixels(p + 8);
        const LONG lOffsetDenX = LONG(BigEndian32(p + 20)), lOffsetDenY = LONG(BigEndian32(p + 28));
        if (lCleanWidth > 0 && lCleanHeight > 0 && lCleanWidth <= lStoredWidth && lCleanHeight <= lStoredHeight &&
            lOffsetDenX > 0 && lOffsetDenY > 0) {
            const LONG lOffsetX = LONG(BigEndian32(p + 16)) / lOffsetDenX;
            const LONG lOffsetY = LONG(BigEndian32(p + 24)) / lOffsetDenY;
            const LONG lLeft = (lStoredWidth - lCleanWidth) / 2 + lOffsetX;
            const LONG lTop = (lStoredHeight - lCleanHeight) / 2 + lOffsetY;
            if (lLeft >= 0 && lTop >= 0 && lLeft + lCleanWidth <= lStoredWidth && lTop + lCleanHeight <= lStoredHeight)
                rcClean = RECT{lLeft, lTop, lLeft + lCleanWidth, lTop + lCleanHeight};
        }
    }

    QTSourceOrientation orientation;
    QTSourceGetMatrixOrientation(&matrix, &orientation);
    ULONGLONG ullShownX = ULONGLONG(rcClean.right - rcClean.left) * ullHSpacing;
    ULONGLONG ullShownY = ULONGLONG(rcClean.bottom - rcClean.top) * ullVSpacing;
    VideoPictureShape shape;
    shape.lWidth = lStoredWidth;
    shape.lHeight = lStoredHeight;
    shape.rcCleanAperture = rcClean;
    if (orientation.isQuarterTurn) {
        shape.sDegreesClockwise = orientation.degreesClockwise;
        shape.bMirrored = orientation.mirrored ? TRUE : FALSE;
    }
    if (orientation.exchangesSides) {
        std::swap(shape.lWidth, shape.lHeight);
        std::swap(ullShownX, ullShownY);
    }
    shape.rcCleanAperture = TurnedRect(rcClean, lStoredWidth, lStoredHeight, orientation);
    // Square pixels keep the frame's own numbers (320 : 240); other pixel shapes are reduced
    // only as far as the spacing allows, then halved while they do not fit 32 bits.
    const ULONGLONG ullCommon = std::gcd(ullHSpacing, ullVSpacing);
    ullShownX /= ullCommon;
    ullShownY /= ullCommon;
    while (ullShownX > 0xFFFFFFFFull || ullShownY > 0xFFFFFFFFull) {
        ullShownX /= 2;
        ullShownY /= 2;
    }
    shape.dwAspectX = DWORD(ullShownX ? ullShownX : 1);
    shape.dwAspectY = DWORD(ullShownY ? ullShownY : 1);
    *pShape = shape;
    return TRUE;
}

VideoColour DescribePictureColour(const BYTE* pbDescription, size_t cbDescription, LONG lDrawnHeight,
                                  const QTSourceStreamColour* pStream)
{
    VideoColour colour;
    OSType codec = 0;
    if (cbDescription >= sizeof(ImageDescription)) {
        ImageDescription desc;
        std::memcpy(&desc, pbDescription, sizeof(desc));
        codec = desc.cType;
    }
    DWORD dwMatrix = lDrawnHeight >= 720 ? DXVA_VideoTransferMatrix_BT709 : DXVA_VideoTransferMatrix_BT601;
    DWORD dwPrimaries = DXVA_VideoPrimaries_Unknown;
    DWORD dwTransfer = DXVA_VideoTransFunc_Unknown;
    DWORD dwRange = IsJpegCodec(codec) ? DXVA_NominalRange_0_255 : DXVA_NominalRange_16_235;
    size_t cb = 0;
    const BYTE* p = FindImageExtension(pbDescription, cbDescription, FourCC("colr"), &cb);
    if (p && cb >= 10 && (BigEndian32(p) == FourCC("nclc") || BigEndian32(p) == FourCC("nclx"))) {
        colour.source = VideoColourSource::ColourAtom;
        dwPrimaries = PrimariesField(BigEndian16(p + 4));
        dwTransfer = TransferField(BigEndian16(p + 6), BigEndian16(p + 8));
        const DWORD dwTagged = MatrixField(BigEndian16(p + 8));
        if (dwTagged != DXVA_VideoTransferMatrix_Unknown)
            dwMatrix = dwTagged;
        if (BigEndian32(p) == FourCC("nclx") && cb >= 11)
            dwRange = (p[10] & 0x80) ? DXVA_NominalRange_0_255 : DXVA_NominalRange_16_235;
    } else if (pStream != nullptr) {
        // Each field the stream names replaces the rule's; the layer's conversion takes the
        // stream's matrix and range the same way.
        const DWORD dwStreamMatrix = MatrixField(WORD(pStream->matrix));
        const DWORD dwStreamPrimaries = PrimariesField(WORD(pStream->primaries));
        const DWORD dwStreamTransfer = TransferField(WORD(pStream->transfer), WORD(pStream->matrix));
        const bool bRange = pStream->range == kQTSourceRangeFull || pStream->range == kQTSourceRangeVideo;
        if (dwStreamMatrix != DXVA_VideoTransferMatrix_Unknown)
            dwMatrix = dwStreamMatrix;
        dwPrimaries = dwStreamPrimaries;
        dwTransfer = dwStreamTransfer;
        if (bRange)
            dwRange = pStream->range == kQTSourceRangeFull ? DXVA_NominalRange_0_255 : DXVA_NominalRange_16_235;
        if (dwStreamMatrix != DXVA_VideoTransferMatrix_Unknown || dwStreamPrimaries != DXVA_VideoPrimaries_Unknown ||
            dwStreamTransfer != DXVA_VideoTransFunc_Unknown || bRange)
            colour.source = VideoColourSource::Stream;
    }
    colour.dwControlFlags = AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT | (dwRange << DXVA_NominalRangeShift) |
                            (dwMatrix << DXVA_VideoTransferMatrixShift) | (dwPrimaries << DXVA_VideoPrimariesShift) |
                            (dwTransfer << DXVA_VideoTransFuncShift);
    return colour;
}
