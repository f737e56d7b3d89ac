#include "baseclasses/videoutil.h"

#include "dshow/uuids.h"

#include <cstring>

namespace {

// The three colour masks that follow a BI_BITFIELDS header.
bool MasksAre(const BITMAPINFOHEADER* pHeader, DWORD red, DWORD green, DWORD blue)
{
    DWORD masks[3];
    std::memcpy(masks, (const BYTE*)pHeader + pHeader->biSize, sizeof masks);
    return masks[0] == red && masks[1] == green && masks[2] == blue;
}

}  // namespace

STDAPI_(const GUID) GetBitmapSubtype(const BITMAPINFOHEADER* pHeader)
{
    const DWORD compression = pHeader->biCompression;
    if (compression != BI_RGB && compression != BI_BITFIELDS) {
        // A FOURCC compression: its code on the common base GUID.
        GUID subtype = MEDIASUBTYPE_PCM;
        subtype.Data1 = compression;
        return subtype;
    }
    const bool bitfields = compression == BI_BITFIELDS;
    switch (pHeader->biBitCount) {
    case 1:
        return MEDIASUBTYPE_RGB1;
    case 4:
        return MEDIASUBTYPE_RGB4;
    case 8:
        return MEDIASUBTYPE_RGB8;
    case 16:
        if (!bitfields || MasksAre(pHeader, 0x7C00, 0x03E0, 0x001F)) {
            return MEDIASUBTYPE_RGB555;
        }
        if (MasksAre(pHeader, 0xF800, 0x07E0, 0x001F)) {
            return MEDIASUBTYPE_RGB565;
        }
        return GUID_NULL;
    case 24:
        return bitfields ? GUID_NULL : MEDIASUBTYPE_RGB24;
    case 32:
        if (!bitfields || MasksAre(pHeader, 0x00FF0000, 0x0000FF00, 0x000000FF)) {
            return MEDIASUBTYPE_RGB32;
        }
        return GUID_NULL;
    default:
        return GUID_NULL;
    }
}

STDAPI_(DWORD) GetBitmapSize(const BITMAPINFOHEADER* pHeader)
{
    const DWORD dwWidthBytes = WIDTHBYTES((DWORD)pHeader->biWidth * pHeader->biBitCount);
    LONG lHeight = pHeader->biHeight;
    if (lHeight < 0) {
        lHeight = -lHeight;
    }
    return dwWidthBytes * (DWORD)lHeight;
}

STDAPI_(DWORD) GetBitmapFormatSize(const BITMAPINFOHEADER* pHeader)
{
    DWORD size = (DWORD)SIZE_PREHEADER + pHeader->biSize;
    if (pHeader->biCompression == BI_BITFIELDS) {
        size += (DWORD)SIZE_MASKS;
    }
    if (pHeader->biBitCount <= 8) {
        DWORD entries = pHeader->biClrUsed != 0 ? pHeader->biClrUsed : (1u << pHeader->biBitCount);
        size += entries * (DWORD)sizeof(RGBQUAD);
    }
    return size;
}
