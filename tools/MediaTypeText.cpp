#include "tools/MediaTypeText.h"

#include <cstdio>
#include <cstdlib>

#include "baseclasses/streams.h"
#include "dshow/dvdmedia.h"

namespace {

struct NamedSubtype {
    const char* name;     // as shown
    const char* format;   // the --format word, or null
    const GUID& subtype;
};

const NamedSubtype kSubtypes[] = {
    {"RGB24", "rgb24", MEDIASUBTYPE_RGB24},   {"RGB565", "rgb565", MEDIASUBTYPE_RGB565},
    {"RGB555", "rgb555", MEDIASUBTYPE_RGB555}, {"RGB32", "rgb32", MEDIASUBTYPE_RGB32},
    {"YUY2", "yuy2", MEDIASUBTYPE_YUY2},       {"YV12", nullptr, MEDIASUBTYPE_YV12},
    {"UYVY", nullptr, MEDIASUBTYPE_UYVY},      {"PCM", nullptr, MEDIASUBTYPE_PCM},
};

}  // namespace

std::string SubtypeName(const GUID& subtype)
{
    for (const NamedSubtype& named : kSubtypes) {
        if (named.subtype == subtype)
            return named.name;
    }
    WCHAR text[40] = {};
    StringFromGUID2(subtype, text, 40);
    return std::string(text, text + 38);
}

bool SubtypeForFormat(const std::string& format, GUID* pSubtype)
{
    for (const NamedSubtype& named : kSubtypes) {
        if (named.format != nullptr && format == named.format) {
            *pSubtype = named.subtype;
            return true;
        }
    }
    return false;
}

bool GetVideoFacts(const AM_MEDIA_TYPE& mt, VideoFacts* pFacts)
{
    const BITMAPINFOHEADER* pbmi = nullptr;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* pvih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        pbmi = &pvih->bmiHeader;
        pFacts->rtAvgTimePerFrame = pvih->AvgTimePerFrame;
    } else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto* pvih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
        pbmi = &pvih->bmiHeader;
        pFacts->rtAvgTimePerFrame = pvih->AvgTimePerFrame;
    } else {
        return false;
    }
    pFacts->lWidth = pbmi->biWidth;
    pFacts->lHeight = std::labs(pbmi->biHeight);
    pFacts->wBitCount = pbmi->biBitCount;
    // YUY2 rows are always stored top row first, whatever the sign says.
    const bool bRgb = pbmi->biCompression == BI_RGB || pbmi->biCompression == BI_BITFIELDS;
    pFacts->bBottomUp = bRgb && pbmi->biHeight > 0;
    const LONG lDibStride = ((pbmi->biWidth * pbmi->biBitCount + 31) / 32) * 4;
    pFacts->lStride = (pbmi->biSizeImage != 0 && pFacts->lHeight != 0)
                          ? LONG(pbmi->biSizeImage / DWORD(pFacts->lHeight))
                          : lDibStride;
    return true;
}

const WAVEFORMATEX* GetWaveFormat(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(WAVEFORMATEX) - 2)
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

std::string DescribeMediaType(const AM_MEDIA_TYPE& mt)
{
    char facts[96] = "";
    VideoFacts video;
    if (GetVideoFacts(mt, &video)) {
        std::snprintf(facts, sizeof(facts), " %ldx%ld %u bit %s", long(video.lWidth),
                      long(video.lHeight), unsigned(video.wBitCount),
                      video.bBottomUp ? "bottom-up" : "top-down");
    } else if (const WAVEFORMATEX* pwfx = GetWaveFormat(mt)) {
        std::snprintf(facts, sizeof(facts), " %lu Hz %u ch %u bit",
                      (unsigned long)pwfx->nSamplesPerSec, unsigned(pwfx->nChannels),
                      unsigned(pwfx->wBitsPerSample));
    }
    return SubtypeName(mt.subtype) + facts;
}
