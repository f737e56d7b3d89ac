#include "tools/MediaTypeText.h"

#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "baseclasses/streams.h"
#include "dshow/dvdmedia.h"
#include "filter/VideoSubtypeGuids.h"
#include "win32/mmreg.h"

namespace {

struct NamedSubtype {
    const char* name;     // as shown
    const char* format;   // the --format word, or null
    const GUID& subtype;
    const char* layout;   // for --format help, with a format word
};

// In the order --format help lists them.
const NamedSubtype kSubtypes[] = {
    {"YUY2", "yuy2", MEDIASUBTYPE_YUY2, "Y0 U Y1 V, 16 bits a pixel, top row first"},
    {"RGB32", "rgb32", MEDIASUBTYPE_RGB32, "B G R x, 32 bits a pixel, bottom row first (default)"},
    {"RGB24", "rgb24", MEDIASUBTYPE_RGB24, "B G R, 24 bits a pixel, bottom row first"},
    {"RGB565", "rgb565", MEDIASUBTYPE_RGB565, "5-6-5 bits in 16, bottom row first"},
    {"RGB555", "rgb555", MEDIASUBTYPE_RGB555, "5-5-5 bits in 16, bottom row first"},
    {"P010", "p010", MEDIASUBTYPE_P010,
     "10-bit 4:2:0, a Y plane then Cb Cr pairs, high bits of 16 (sources above 8 bits)"},
    {"P210", "p210", MEDIASUBTYPE_P210,
     "10-bit 4:2:2, a Y plane then Cb Cr pairs, high bits of 16 (sources above 8 bits)"},
    {"v210", "v210", MEDIASUBTYPE_v210,
     "10-bit 4:2:2, 6 pixels in 4 words, rows of 48-pixel blocks (sources above 8 bits)"},
    {"ARGB32", "argb32", MEDIASUBTYPE_ARGB32,
     "B G R A, straight alpha, bottom row first (sources with alpha)"},
    {"YV12", nullptr, MEDIASUBTYPE_YV12, nullptr},
    {"UYVY", nullptr, MEDIASUBTYPE_UYVY, nullptr},
    {"PCM", nullptr, MEDIASUBTYPE_PCM, nullptr},
};

std::string Lower(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return lower;
}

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
        if (named.format != nullptr && Lower(format) == named.format) {
            *pSubtype = named.subtype;
            return true;
        }
    }
    return false;
}

bool IsFormatHelp(const std::string& format)
{
    return Lower(format) == "help";
}

std::string FormatWords()
{
    std::string words;
    for (const NamedSubtype& named : kSubtypes) {
        if (named.format != nullptr)
            words += std::string(words.empty() ? "" : ", ") + named.format;
    }
    return words;
}

std::string FormatList()
{
    std::string list = "video layouts for --format (the video pin's output types):\n";
    for (const NamedSubtype& named : kSubtypes) {
        if (named.format == nullptr)
            continue;
        char line[160];
        std::snprintf(line, sizeof(line), "  %-8s %-7s %s\n", named.format, named.name,
                      named.layout);
        list += line;
    }
    return list;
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
        // The picture aspect belongs to rcSource (the whole frame when it is empty).
        const long long llWidth = pvih->rcSource.right > pvih->rcSource.left
                                      ? pvih->rcSource.right - pvih->rcSource.left
                                      : pbmi->biWidth;
        const long long llHeight = pvih->rcSource.bottom > pvih->rcSource.top
                                       ? pvih->rcSource.bottom - pvih->rcSource.top
                                       : std::llabs(pbmi->biHeight);
        long long llNum = (long long)pvih->dwPictAspectRatioX * llHeight;
        long long llDen = (long long)pvih->dwPictAspectRatioY * llWidth;
        if (llNum > 0 && llDen > 0) {
            const long long llCommon = std::gcd(llNum, llDen);
            llNum /= llCommon;
            llDen /= llCommon;
            while (llNum > 0x7FFFFFFF || llDen > 0x7FFFFFFF) {
                llNum = (llNum + 1) / 2;
                llDen = (llDen + 1) / 2;
            }
            pFacts->lPixelAspectNum = long(llNum);
            pFacts->lPixelAspectDen = long(llDen);
        }
    } else {
        return false;
    }
    pFacts->lWidth = pbmi->biWidth;
    pFacts->lHeight = std::labs(pbmi->biHeight);
    pFacts->wBitCount = pbmi->biBitCount;
    pFacts->dwCompression = pbmi->biCompression;
    if (mt.formattype == FORMAT_VideoInfo2)
        pFacts->dwControlFlags = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->dwControlFlags;
    // The two-plane layouts keep their chroma rows below the luma rows at the same stride.
    pFacts->lPlaneRows = pbmi->biCompression == MEDIASUBTYPE_P010.Data1   ? pFacts->lHeight + (pFacts->lHeight + 1) / 2
                         : pbmi->biCompression == MEDIASUBTYPE_P210.Data1 ? 2 * pFacts->lHeight
                                                                          : pFacts->lHeight;
    // YUY2 rows are always stored top row first, whatever the sign says.
    const bool bRgb = pbmi->biCompression == BI_RGB || pbmi->biCompression == BI_BITFIELDS;
    pFacts->bBottomUp = bRgb && pbmi->biHeight > 0;
    const LONG lDibStride = ((pbmi->biWidth * pbmi->biBitCount + 31) / 32) * 4;
    pFacts->lStride = (pbmi->biSizeImage != 0 && pFacts->lHeight != 0)
                          ? LONG(pbmi->biSizeImage / DWORD(pFacts->lPlaneRows))
                          : lDibStride;
    return true;
}

void PixelAspectOfPin(IPin* pPin, VideoFacts* pFacts)
{
    IEnumMediaTypes* pEnum = nullptr;
    if (FAILED(pPin->EnumMediaTypes(&pEnum)) || pEnum == nullptr)
        return;
    AM_MEDIA_TYPE* pmt = nullptr;
    bool bFound = false;
    while (!bFound && pEnum->Next(1, &pmt, nullptr) == S_OK) {
        VideoFacts facts;
        if (pmt->formattype == FORMAT_VideoInfo2 && GetVideoFacts(*pmt, &facts)) {
            pFacts->lPixelAspectNum = facts.lPixelAspectNum;
            pFacts->lPixelAspectDen = facts.lPixelAspectDen;
            bFound = true;
        }
        DeleteMediaType(pmt);
    }
    pEnum->Release();
}

const WAVEFORMATEX* GetWaveFormat(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(WAVEFORMATEX) - 2)
        return nullptr;
    const auto* pwfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    if (pwfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mt.cbFormat < sizeof(WAVEFORMATEXTENSIBLE))
        return nullptr;
    return pwfx;
}

DWORD SpeakerMaskOfWaveFormat(const WAVEFORMATEX& wfx)
{
    if (wfx.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        const DWORD dwMask = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(wfx).dwChannelMask;
        if (dwMask != 0)
            return dwMask;
    }
    return wfx.nChannels == 1 ? SPEAKER_FRONT_CENTER
         : wfx.nChannels == 2 ? SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT : 0;
}

WORD ValidBitsOfWaveFormat(const WAVEFORMATEX& wfx)
{
    if (wfx.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        const WORD wValid = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(wfx).Samples.wValidBitsPerSample;
        if (wValid != 0)
            return wValid;
    }
    return wfx.wBitsPerSample;
}

std::string ChannelLayoutName(DWORD dwChannelMask)
{
    struct NamedLayout {
        DWORD dwMask;
        const char* name;
    };
    // The names FFmpeg gives these layouts, which its tools print too.
    static const NamedLayout kLayouts[] = {
        {0x4, "mono"},      {0x3, "stereo"},   {0xB, "2.1"},       {0x7, "3.0"},
        {0x103, "3.0(back)"}, {0x107, "4.0"},  {0x33, "quad"},     {0x603, "quad(side)"},
        {0xF, "3.1"},       {0x37, "5.0"},     {0x607, "5.0(side)"}, {0x3F, "5.1"},
        {0x60F, "5.1(side)"}, {0x13F, "6.1(back)"}, {0x70F, "6.1"}, {0x63F, "7.1"},
        {0xFF, "7.1(wide)"},
    };
    for (const NamedLayout& layout : kLayouts)
        if (layout.dwMask == dwChannelMask)
            return layout.name;
    static const char* const kSpeakers[] = {"FL", "FR", "FC", "LFE", "BL", "BR", "FLC", "FRC", "BC",
                                            "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};
    std::string name;
    for (size_t bit = 0; bit < sizeof(kSpeakers) / sizeof(kSpeakers[0]); ++bit)
        if (dwChannelMask & (1u << bit))
            name += (name.empty() ? "" : " ") + std::string(kSpeakers[bit]);
    return name.empty() ? "unknown" : name;
}

std::string DescribeMediaType(const AM_MEDIA_TYPE& mt)
{
    char facts[160] = "";
    VideoFacts video;
    if (GetVideoFacts(mt, &video)) {
        std::snprintf(facts, sizeof(facts), " %ldx%ld %u bit %s", long(video.lWidth),
                      long(video.lHeight), unsigned(video.wBitCount),
                      video.bBottomUp ? "bottom-up" : "top-down");
    } else if (const WAVEFORMATEX* pwfx = GetWaveFormat(mt)) {
        char valid[24] = "";
        if (ValidBitsOfWaveFormat(*pwfx) != pwfx->wBitsPerSample)
            std::snprintf(valid, sizeof(valid), " (%u valid)", unsigned(ValidBitsOfWaveFormat(*pwfx)));
        std::snprintf(facts, sizeof(facts), " %lu Hz %u ch %u bit%s %s",
                      (unsigned long)pwfx->nSamplesPerSec, unsigned(pwfx->nChannels),
                      unsigned(pwfx->wBitsPerSample), valid,
                      ChannelLayoutName(SpeakerMaskOfWaveFormat(*pwfx)).c_str());
    }
    return SubtypeName(mt.subtype) + facts;
}
