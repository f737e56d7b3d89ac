// CMediaType and the media-type and bitmap helpers.
#include "baseclasses/streams.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Counts references so that media types can be seen to hold and drop pUnk.
class CountedUnknown : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return (ULONG)--m_cRef; }
    LONG m_cRef = 1;
};

CMediaType VideoType(const GUID& subtype, BYTE formatFill)
{
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_VideoInfo);
    BYTE* pb = mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
    std::memset(pb, formatFill, sizeof(VIDEOINFOHEADER));
    return mt;
}

TEST(BaseclassesMediaType, StartsEmptyWithFixedOneByteSamples)
{
    CMediaType mt;
    EXPECT_EQ(mt.majortype, GUID_NULL);
    EXPECT_EQ(mt.formattype, GUID_NULL);
    EXPECT_TRUE(mt.bFixedSizeSamples);
    EXPECT_EQ(mt.lSampleSize, 1u);
    EXPECT_EQ(mt.cbFormat, 0u);
    EXPECT_EQ(mt.pbFormat, nullptr);
    EXPECT_FALSE(mt.IsValid());
    EXPECT_TRUE(mt.IsPartiallySpecified());
}

TEST(BaseclassesMediaType, CopiesOwnTheirFormatAndReferencePUnk)
{
    CountedUnknown unk;
    {
        CMediaType a = VideoType(MEDIASUBTYPE_RGB24, 0x5A);
        a.pUnk = &unk;
        unk.AddRef();
        CMediaType b(a);
        EXPECT_EQ(unk.m_cRef, 3);
        EXPECT_NE(b.pbFormat, a.pbFormat);
        EXPECT_TRUE(b == a);
        b.pbFormat[0] = 0;  // the copy is separate
        EXPECT_TRUE(b != a);
        b = a;
        EXPECT_TRUE(b == a);
        EXPECT_EQ(unk.m_cRef, 3);  // the assignment dropped one reference and took one

        AM_MEDIA_TYPE* pHeap = CreateMediaType(&a);
        ASSERT_NE(pHeap, nullptr);
        EXPECT_EQ(unk.m_cRef, 4);
        EXPECT_EQ(std::memcmp(pHeap->pbFormat, a.pbFormat, a.cbFormat), 0);
        DeleteMediaType(pHeap);
        EXPECT_EQ(unk.m_cRef, 3);
        DeleteMediaType(NULL);  // allowed
    }
    EXPECT_EQ(unk.m_cRef, 1);
}

TEST(BaseclassesMediaType, EqualityLooksAtTypesAndEveryFormatByte)
{
    const CMediaType base = VideoType(MEDIASUBTYPE_RGB32, 1);
    struct Case {
        const char* what;
        CMediaType other;
        bool equal;
    };
    CMediaType otherMajor = base;
    otherMajor.SetType(&MEDIATYPE_Audio);
    CMediaType otherFormatType = base;
    otherFormatType.SetFormatType(&FORMAT_VideoInfo2);
    CMediaType otherLength = base;
    otherLength.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER) + 4);
    CMediaType lastByte = base;
    lastByte.pbFormat[sizeof(VIDEOINFOHEADER) - 1] ^= 1;
    CMediaType otherSampleSize = base;
    otherSampleSize.SetSampleSize(1000);  // not part of equality
    const Case cases[] = {
        {"same", base, true},
        {"sample size", otherSampleSize, true},
        {"subtype", VideoType(MEDIASUBTYPE_RGB24, 1), false},
        {"major type", otherMajor, false},
        {"format type", otherFormatType, false},
        {"format length", otherLength, false},
        {"last format byte", lastByte, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bool(c.other == base), c.equal) << c.what;
        EXPECT_EQ(bool(c.other != base), !c.equal) << c.what;
    }
}

TEST(BaseclassesMediaType, PartialTypesMatchOnWhatTheyGive)
{
    const CMediaType full = VideoType(MEDIASUBTYPE_YUY2, 7);
    CMediaType any;
    CMediaType videoOnly(&MEDIATYPE_Video);
    CMediaType audioOnly(&MEDIATYPE_Audio);
    CMediaType subtypeOnly;
    subtypeOnly.SetSubtype(&MEDIASUBTYPE_YUY2);
    CMediaType otherSubtype(&MEDIATYPE_Video);
    otherSubtype.SetSubtype(&MEDIASUBTYPE_UYVY);
    CMediaType sameFormat = full;
    CMediaType otherFormat = VideoType(MEDIASUBTYPE_YUY2, 8);
    const struct {
        const char* what;
        const CMediaType* partial;
        bool matches;
    } cases[] = {
        {"nothing given", &any, true},
        {"major type", &videoOnly, true},
        {"other major type", &audioOnly, false},
        {"subtype only", &subtypeOnly, true},
        {"other subtype", &otherSubtype, false},
        {"same format block", &sameFormat, true},
        {"other format block", &otherFormat, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bool(full.MatchesPartial(c.partial)), c.matches) << c.what;
    }
    EXPECT_FALSE(full.IsPartiallySpecified());
    EXPECT_TRUE(videoOnly.IsPartiallySpecified());
}

TEST(BaseclassesMediaType, FormatBuffersAreReusedAtTheSameSize)
{
    CMediaType mt;
    BYTE* pFirst = mt.AllocFormatBuffer(sizeof(VIDEOINFO));
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(mt.FormatLength(), 1128u);
    pFirst[0] = 0xAB;
    EXPECT_EQ(mt.AllocFormatBuffer(sizeof(VIDEOINFO)), pFirst);

    BYTE* pBigger = mt.ReallocFormatBuffer(2000);
    ASSERT_NE(pBigger, nullptr);
    EXPECT_EQ(mt.FormatLength(), 2000u);
    EXPECT_EQ(pBigger[0], 0xAB);  // realloc keeps the contents

    BYTE data[3] = {1, 2, 3};
    ASSERT_TRUE(mt.SetFormat(data, sizeof data));
    EXPECT_EQ(mt.FormatLength(), 3u);
    EXPECT_EQ(std::memcmp(mt.Format(), data, 3), 0);
    mt.ResetFormatBuffer();
    EXPECT_EQ(mt.FormatLength(), 0u);
    EXPECT_EQ(mt.Format(), nullptr);
}

TEST(BaseclassesMediaType, AudioTypeFromWaveFormat)
{
    WAVEFORMATEX wfx = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 99};
    CMediaType mt;
    ASSERT_EQ(CreateAudioMediaType(&wfx, &mt, TRUE), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(mt.formattype, FORMAT_WaveFormatEx);
    EXPECT_EQ(mt.lSampleSize, 4u);
    ASSERT_EQ(mt.cbFormat, sizeof(WAVEFORMATEX));
    const WAVEFORMATEX* pStored = (const WAVEFORMATEX*)mt.pbFormat;
    EXPECT_EQ(pStored->nSamplesPerSec, 44100u);
    EXPECT_EQ(pStored->cbSize, 0);  // PCM carries no extra bytes
}

// A bitmap header, with room for the three colour masks after it.
struct BitmapWithMasks {
    BITMAPINFOHEADER bmi;
    DWORD masks[3];
};

BitmapWithMasks Bitmap(LONG width, LONG height, WORD bits, DWORD compression,
                       DWORD r = 0, DWORD g = 0, DWORD b = 0)
{
    BitmapWithMasks h{};
    h.bmi.biSize = sizeof(BITMAPINFOHEADER);
    h.bmi.biWidth = width;
    h.bmi.biHeight = height;
    h.bmi.biPlanes = 1;
    h.bmi.biBitCount = bits;
    h.bmi.biCompression = compression;
    h.masks[0] = r;
    h.masks[1] = g;
    h.masks[2] = b;
    return h;
}

TEST(BaseclassesBitmaps, SubtypeOfEachLayout)
{
    const DWORD yuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
    const struct {
        const char* what;
        BitmapWithMasks header;
        const GUID& subtype;
    } cases[] = {
        {"RGB24", Bitmap(320, 240, 24, BI_RGB), MEDIASUBTYPE_RGB24},
        {"RGB32", Bitmap(320, 240, 32, BI_RGB), MEDIASUBTYPE_RGB32},
        {"RGB555 as BI_RGB", Bitmap(320, 240, 16, BI_RGB), MEDIASUBTYPE_RGB555},
        {"RGB555 masks", Bitmap(320, 240, 16, BI_BITFIELDS, 0x7C00, 0x03E0, 0x001F), MEDIASUBTYPE_RGB555},
        {"RGB565 masks", Bitmap(320, 240, 16, BI_BITFIELDS, 0xF800, 0x07E0, 0x001F), MEDIASUBTYPE_RGB565},
        {"YUY2", Bitmap(320, 240, 16, yuy2), MEDIASUBTYPE_YUY2},
        {"RGB32 masks", Bitmap(320, 240, 32, BI_BITFIELDS, 0xFF0000, 0xFF00, 0xFF), MEDIASUBTYPE_RGB32},
        {"RGB8", Bitmap(320, 240, 8, BI_RGB), MEDIASUBTYPE_RGB8},
        {"unknown 16-bit masks", Bitmap(320, 240, 16, BI_BITFIELDS, 0xF000, 0x0F00, 0x00F0), GUID_NULL},
        {"unknown bit count", Bitmap(320, 240, 12, BI_RGB), GUID_NULL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetBitmapSubtype(&c.header.bmi), c.subtype) << c.what;
    }
}

TEST(BaseclassesBitmaps, SizeRoundsEveryRowToFourBytes)
{
    const struct {
        LONG width;
        LONG height;
        WORD bits;
        DWORD compression;
        DWORD expected;
    } cases[] = {
        {320, 240, 24, BI_RGB, 320 * 240 * 3},
        {322, 240, 24, BI_RGB, 968 * 240},  // 966 bytes of pixels, padded to 968
        {322, -240, 24, BI_RGB, 968 * 240},  // top-down: the same size
        {320, 240, 32, BI_RGB, 320 * 240 * 4},
        {320, 240, 16, BI_BITFIELDS, 320 * 240 * 2},
        {320, 240, 16, MAKEFOURCC('Y', 'U', 'Y', '2'), 320 * 240 * 2},
        {321, 3, 16, MAKEFOURCC('Y', 'U', 'Y', '2'), 644 * 3},
        {1, 1, 8, BI_RGB, 4},
        {0, 240, 24, BI_RGB, 0},
    };
    for (const auto& c : cases) {
        BitmapWithMasks h = Bitmap(c.width, c.height, c.bits, c.compression);
        h.bmi.biSizeImage = 12345;  // never consulted
        EXPECT_EQ(GetBitmapSize(&h.bmi), c.expected) << c.width << "x" << c.height << "x" << c.bits;
    }
}

TEST(BaseclassesBitmaps, FormatSizeCountsMasksAndPalettes)
{
    BitmapWithMasks rgb565 = Bitmap(8, 8, 16, BI_BITFIELDS);
    EXPECT_EQ(GetBitmapFormatSize(&rgb565.bmi), 88u + 12u);
    BitmapWithMasks rgb24 = Bitmap(8, 8, 24, BI_RGB);
    EXPECT_EQ(GetBitmapFormatSize(&rgb24.bmi), 88u);
    BitmapWithMasks rgb8 = Bitmap(8, 8, 8, BI_RGB);
    EXPECT_EQ(GetBitmapFormatSize(&rgb8.bmi), 88u + 1024u);
    rgb8.bmi.biClrUsed = 16;
    EXPECT_EQ(GetBitmapFormatSize(&rgb8.bmi), 88u + 64u);
}

}  // namespace
