#include "pins/VideoFormat.h"

#include "filter/VideoSubtypeGuids.h"

#include <cstddef>
#include <limits>

namespace {

constexpr size_t kMaskBytes = 3 * sizeof(DWORD);

}  // namespace

BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr || pmt->pbFormat == nullptr) return nullptr;
    size_t cbStructure, cbHeaderOffset;
    if (pmt->formattype == FORMAT_VideoInfo2) {
        cbStructure = sizeof(VIDEOINFOHEADER2);
        cbHeaderOffset = offsetof(VIDEOINFOHEADER2, bmiHeader);
    } else {
        cbStructure = sizeof(VIDEOINFOHEADER);
        cbHeaderOffset = offsetof(VIDEOINFOHEADER, bmiHeader);
    }
    if (pmt->cbFormat < cbStructure) return nullptr;
    auto* pbmi = reinterpret_cast<BITMAPINFOHEADER*>(pmt->pbFormat + cbHeaderOffset);
    if (pbmi->biCompression == BI_BITFIELDS && pmt->cbFormat < cbStructure + kMaskBytes)
        return nullptr;
    if (pbmi->biHeight == 0) return nullptr;
    return pbmi;
}

DWORD AbsoluteBitmapHeight(const BITMAPINFOHEADER* pbmi) {
    const LONGLONG llHeight = pbmi->biHeight;
    return static_cast<DWORD>(llHeight < 0 ? -llHeight : llHeight);
}

DWORD PaddedBitmapSize(const BITMAPINFOHEADER* pbmi) {
    const LONGLONG llWidth = pbmi->biWidth > 0 ? pbmi->biWidth : 0;
    const LONGLONG llRowBytes = (llWidth * pbmi->biBitCount + 31) / 32 * 4;
    const ULONGLONG ullBytes = static_cast<ULONGLONG>(llRowBytes) * AbsoluteBitmapHeight(pbmi);
    return ullBytes > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max()
                                                        : static_cast<DWORD>(ullBytes);
}

DWORD BitmapImageSize(const BITMAPINFOHEADER* pbmi) {
    return pbmi->biSizeImage != 0 ? pbmi->biSizeImage : PaddedBitmapSize(pbmi);
}

int VideoTypeOfFormat(const AM_MEDIA_TYPE* pmt, const BITMAPINFOHEADER* pbmi) {
    const GUID bitmapSubtype = GetBitmapSubtype(pbmi);
    if (pmt->subtype == MEDIASUBTYPE_YUY2 || bitmapSubtype == MEDIASUBTYPE_YUY2) return 5;
    if (pmt->formattype == FORMAT_VideoInfo2) {
        if (bitmapSubtype == MEDIASUBTYPE_YV12) return 6;
        if (bitmapSubtype == MEDIASUBTYPE_UYVY) return 8;
        if (bitmapSubtype == MEDIASUBTYPE_P010) return kVideoTypeP010;
        if (bitmapSubtype == MEDIASUBTYPE_P210) return kVideoTypeP210;
        if (bitmapSubtype == MEDIASUBTYPE_v210) return kVideoTypeV210;
    }
    if (pmt->subtype == MEDIASUBTYPE_ARGB32 && pbmi->biBitCount == 32 &&
        bitmapSubtype == MEDIASUBTYPE_RGB32)
        return kVideoTypeARGB32;
    switch (pbmi->biBitCount) {
        case 32:
            return 4;
        case 24:
            return 1;
        case 16:
            if (bitmapSubtype == MEDIASUBTYPE_RGB565) return 2;
            if (bitmapSubtype == MEDIASUBTYPE_RGB555) return 3;
            return 0;
        default:
            return 0;
    }
}

LONGLONG MinRowBytesOfVideoType(int nVideoType, LONG lWidth) {
    const LONGLONG llWidth = lWidth > 0 ? lWidth : 0;
    switch (nVideoType) {
        case 1:
            return llWidth * 3;
        case 2:
        case 3:
        case 5:
        case kVideoTypeP010:
        case kVideoTypeP210:
            return llWidth * 2;
        case kVideoTypeV210:
            return (llWidth + 47) / 48 * 128;
        default:
            return llWidth * 4;
    }
}

LONG OfferedWidthOfVideoType(int nVideoType, LONG lWidth) {
    if (nVideoType == 5 && lWidth > 0 && (lWidth & 1) != 0) return lWidth + 1;
    return lWidth;
}

LONGLONG SampleRowsOfVideoType(int nVideoType, LONGLONG llHeight) {
    switch (nVideoType) {
        case kVideoTypeP010:
            return llHeight + (llHeight + 1) / 2;
        case kVideoTypeP210:
            return 2 * llHeight;
        default:
            return llHeight;
    }
}

bool IsTopDownVideoType(int nVideoType) {
    return nVideoType == 5 || nVideoType == kVideoTypeP010 || nVideoType == kVideoTypeP210 ||
           nVideoType == kVideoTypeV210;
}

DWORD ImageSizeOfVideoType(int nVideoType, const BITMAPINFOHEADER* pbmi) {
    if (pbmi->biSizeImage != 0) return pbmi->biSizeImage;
    if (nVideoType < kVideoTypeP010) return PaddedBitmapSize(pbmi);
    const LONGLONG llRowBytes = (MinRowBytesOfVideoType(nVideoType, pbmi->biWidth) + 3) / 4 * 4;
    const LONGLONG llRows = SampleRowsOfVideoType(nVideoType, AbsoluteBitmapHeight(pbmi));
    const ULONGLONG ullBytes = static_cast<ULONGLONG>(llRowBytes) * static_cast<ULONGLONG>(llRows);
    return ullBytes > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max()
                                                        : static_cast<DWORD>(ullBytes);
}
