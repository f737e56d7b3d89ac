#include "pins/VideoFormat.h"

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
    }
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

LONG BytesPerPixelOfVideoType(int nVideoType) {
    switch (nVideoType) {
        case 1:
            return 3;
        case 2:
        case 3:
        case 5:
            return 2;
        default:
            return 4;
    }
}
