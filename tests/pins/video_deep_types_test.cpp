// The video pin's deep and alpha layouts: which sources offer P010, P210, v210 and ARGB32 after
// the six 8-bit types, their format blocks, what the pin accepts of them, and how an agreed one
// becomes the filter's stride and the allocator's buffer.
#include <cstring>
#include <string>
#include <vector>

#include "PinTestSupport.h"
#include "filter/VideoSubtypeGuids.h"
#include "pins/VideoFormat.h"

namespace {

using pintest::CRecordingAllocator;
using pintest::CScriptedMovieReader;
using pintest::CVideoPinProbe;
using pintest::FilterUnderTest;
using pintest::HeaderOf;

constexpr REFERENCE_TIME kFrame = 400000;

// The samples a source's decoder gives.
struct SourceKind {
    const char* what;
    LONG lBits;
    BOOL bHalfChromaRows;
    BOOL bAlpha;
    std::vector<GUID> extraSubtypes;  // offered from position 6 on, in order
};

struct DeepFixture {
    FilterUnderTest f;
    CVideoPinProbe* pPin = nullptr;

    DeepFixture(const SourceKind& kind, LONG lWidth = 320, LONG lHeight = 240) {
        f.pReader->DescribeVideo(lWidth, lHeight, TRUE, CScriptedMovieReader::EvenFrames(4, kFrame),
                                 lWidth * 4, 600, 4 * 24);
        f.pReader->m_lSourceBits = kind.lBits;
        f.pReader->m_bSourceHalfChromaRows = kind.bHalfChromaRows;
        f.pReader->m_bSourceAlpha = kind.bAlpha;
        f.pReader->m_vih2.AvgTimePerFrame = 333667;
        f.pReader->m_vih2.dwControlFlags = 0x00A1B281;  // colour flags, as the reader sets them
        HRESULT hr = S_OK;
        pPin = new CVideoPinProbe(&hr, f.pFilter, u"Video");
        EXPECT_EQ(hr, S_OK);
    }
};

const SourceKind kEightBit = {"8-bit 4:2:0", 8, TRUE, FALSE, {}};
const SourceKind kTen420 = {"10-bit 4:2:0", 10, TRUE, FALSE, {MEDIASUBTYPE_P010, MEDIASUBTYPE_v210}};
const SourceKind kTen422 = {"10-bit 4:2:2", 10, FALSE, FALSE, {MEDIASUBTYPE_P210, MEDIASUBTYPE_v210}};
const SourceKind kAlpha8 = {"8-bit with alpha", 8, FALSE, TRUE, {MEDIASUBTYPE_ARGB32}};
const SourceKind kAlpha12 = {"12-bit 4:4:4 with alpha", 12, FALSE, TRUE,
                             {MEDIASUBTYPE_P210, MEDIASUBTYPE_v210, MEDIASUBTYPE_ARGB32}};
const SourceKind kKinds[] = {kEightBit, kTen420, kTen422, kAlpha8, kAlpha12};

struct BlockRow {
    GUID subtype;
    GUID formattype;
    ULONG cbFormat;
    WORD wBitCount;
    DWORD dwCompression;
    DWORD cbImage;  // for 320 x 240
};

const BlockRow kBlocks[] = {
    {MEDIASUBTYPE_P010, FORMAT_VideoInfo2, 1136, 24, 0x30313050, 640 * 360},
    {MEDIASUBTYPE_P210, FORMAT_VideoInfo2, 1136, 32, 0x30313250, 640 * 480},
    // 320 pixels take seven 48-pixel blocks of 128 bytes.
    {MEDIASUBTYPE_v210, FORMAT_VideoInfo2, 1136, 20, 0x30313276, 7 * 128 * 240},
    {MEDIASUBTYPE_ARGB32, FORMAT_VideoInfo, 88, 32, BI_RGB, 1280 * 240},
};

const BlockRow& BlockOf(const GUID& subtype) {
    for (const BlockRow& row : kBlocks)
        if (row.subtype == subtype) return row;
    ADD_FAILURE() << "no block row";
    return kBlocks[0];
}

TEST(PinsVideoDeepTypes, EachSourceOffersItsLayoutsAfterTheSix) {
    for (const SourceKind& kind : kKinds) {
        SCOPED_TRACE(kind.what);
        DeepFixture d(kind);
        // The six keep their places.
        const GUID six[] = {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24,
                            MEDIASUBTYPE_RGB565, MEDIASUBTYPE_RGB555, MEDIASUBTYPE_YUY2};
        for (int i = 0; i < 6; ++i) {
            CMediaType mt;
            ASSERT_EQ(d.pPin->GetMediaType(i, &mt), S_OK);
            EXPECT_EQ(mt.subtype, six[i]) << i;
        }
        for (size_t i = 0; i < kind.extraSubtypes.size(); ++i) {
            SCOPED_TRACE("position " + std::to_string(6 + i));
            CMediaType mt;
            ASSERT_EQ(d.pPin->GetMediaType(int(6 + i), &mt), S_OK);
            const BlockRow& row = BlockOf(kind.extraSubtypes[i]);
            EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
            EXPECT_EQ(mt.subtype, row.subtype);
            EXPECT_EQ(mt.formattype, row.formattype);
            EXPECT_EQ(mt.cbFormat, row.cbFormat);
            EXPECT_TRUE(mt.bFixedSizeSamples);
            EXPECT_FALSE(mt.bTemporalCompression);
            EXPECT_EQ(mt.lSampleSize, row.cbImage);
            const BITMAPINFOHEADER* pbmi = HeaderOf(mt);
            EXPECT_EQ(pbmi->biWidth, 320);
            EXPECT_EQ(pbmi->biHeight, 240);
            EXPECT_EQ(pbmi->biPlanes, 1);
            EXPECT_EQ(pbmi->biBitCount, row.wBitCount);
            EXPECT_EQ(pbmi->biCompression, row.dwCompression);
            EXPECT_EQ(pbmi->biSizeImage, row.cbImage);
            if (row.formattype == FORMAT_VideoInfo2) {
                const auto* pvih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
                EXPECT_EQ(pvih2->AvgTimePerFrame, 333667);
                EXPECT_EQ(pvih2->dwControlFlags, 0x00A1B281u);
                EXPECT_EQ(pvih2->dwPictAspectRatioX, 320u);
                EXPECT_EQ(pvih2->dwPictAspectRatioY, 240u);
            } else {
                const auto* pvi = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
                EXPECT_EQ(pvi->AvgTimePerFrame, 333667);
                EXPECT_EQ(pvi->rcSource.right, 320);
            }
            // The pin takes its own offer.
            EXPECT_EQ(d.pPin->CheckMediaType(&mt), S_OK);
        }
        CMediaType past;
        EXPECT_EQ(d.pPin->GetMediaType(int(6 + kind.extraSubtypes.size()), &past),
                  VFW_S_NO_MORE_ITEMS);
    }
}

// A v210 row is whole 48-pixel blocks: 1920 pixels take 40 of them, 1280 take 27 (26.67).
TEST(PinsVideoDeepTypes, V210RowsAreWholeBlocks) {
    const struct {
        LONG lWidth;
        DWORD cbRow;
    } rows[] = {{1920, 5120}, {1280, 3456}, {48, 128}, {50, 256}};
    for (const auto& row : rows) {
        DeepFixture d(kTen422, row.lWidth, 16);
        CMediaType mt;
        ASSERT_EQ(d.pPin->GetMediaType(7, &mt), S_OK);
        EXPECT_EQ(HeaderOf(mt)->biSizeImage, row.cbRow * 16) << row.lWidth;
    }
}

// One field of the offered block changed, and whether the pin still takes it.
struct ChangeRow {
    const char* what;
    std::function<void(CMediaType&)> change;
    HRESULT hrYuv;     // P010, P210, v210
    HRESULT hrArgb32;  // ARGB32
};

VIDEOINFOHEADER* Vih(CMediaType& mt) { return reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat); }

TEST(PinsVideoDeepTypes, AcceptanceOfTheOfferedBlockChangedByOneField) {
    std::vector<ChangeRow> rows = {
        {"unchanged", [](CMediaType&) {}, S_OK, S_OK},
        {"negative height", [](CMediaType& mt) { HeaderOf(mt)->biHeight = -240; }, E_INVALIDARG,
         S_OK},
        {"shorter", [](CMediaType& mt) { HeaderOf(mt)->biHeight = 238; }, E_INVALIDARG,
         E_INVALIDARG},
        {"wider rows", [](CMediaType& mt) { HeaderOf(mt)->biWidth = 384; }, S_OK, E_INVALIDARG},
        {"narrower", [](CMediaType& mt) { HeaderOf(mt)->biWidth = 318; }, E_INVALIDARG,
         E_INVALIDARG},
        {"another image size", [](CMediaType& mt) { HeaderOf(mt)->biSizeImage += 4096; }, S_OK,
         S_OK},
        {"a target rectangle", [](CMediaType& mt) { Vih(mt)->rcTarget = RECT{0, 0, 320, 240}; },
         S_OK, S_OK},
        {"another bit count", [](CMediaType& mt) { HeaderOf(mt)->biBitCount = 16; },
         E_INVALIDARG, E_INVALIDARG},
        {"another compression", [](CMediaType& mt) { HeaderOf(mt)->biCompression = 0x3231564e; },
         E_INVALIDARG, E_INVALIDARG},
        {"two planes", [](CMediaType& mt) { HeaderOf(mt)->biPlanes = 2; }, E_INVALIDARG,
         E_INVALIDARG},
        {"another frame length", [](CMediaType& mt) { Vih(mt)->AvgTimePerFrame = 400000; },
         E_INVALIDARG, E_INVALIDARG},
        {"a bit rate", [](CMediaType& mt) { Vih(mt)->dwBitRate = 1; }, E_INVALIDARG,
         E_INVALIDARG},
        {"no format block", [](CMediaType& mt) { mt.ResetFormatBuffer(); }, E_INVALIDARG,
         E_INVALIDARG},
        {"block one byte short", [](CMediaType& mt) { mt.cbFormat -= mt.cbFormat > 1000 ? 1025 : 1; },
         E_INVALIDARG, E_INVALIDARG},
        {"variable-size samples", [](CMediaType& mt) { mt.SetVariableSize(); }, E_INVALIDARG,
         E_INVALIDARG},
    };
    // The VIDEOINFOHEADER2 fields: each one the source's.
    auto vih2Rows = std::vector<ChangeRow>{
        {"other colour flags",
         [](CMediaType& mt) { reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat)->dwControlFlags = 0; },
         E_INVALIDARG, S_OK},
        {"another aspect",
         [](CMediaType& mt) { reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat)->dwPictAspectRatioX = 16; },
         E_INVALIDARG, S_OK},
        {"interlaced",
         [](CMediaType& mt) { reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat)->dwInterlaceFlags = 1; },
         E_INVALIDARG, S_OK},
    };
    DeepFixture d(kAlpha12);
    for (int iPosition : {6, 7, 8}) {
        CMediaType offered;
        ASSERT_EQ(d.pPin->GetMediaType(iPosition, &offered), S_OK);
        const bool bArgb = offered.subtype == MEDIASUBTYPE_ARGB32;
        for (const std::vector<ChangeRow>* pRows : {&rows, &vih2Rows}) {
            if (bArgb && pRows == &vih2Rows) continue;
            for (const ChangeRow& row : *pRows) {
                SCOPED_TRACE(std::string(row.what) + " at position " + std::to_string(iPosition));
                CMediaType mt = offered;
                row.change(mt);
                EXPECT_EQ(d.pPin->CheckMediaType(&mt), bArgb ? row.hrArgb32 : row.hrYuv);
            }
        }
    }
}

// A deep or alpha layout is taken only from a source that offers it.
TEST(PinsVideoDeepTypes, LayoutsTheSourceDoesNotOfferAreRefused) {
    struct Row {
        const SourceKind* pOfferedBy;
        int iPosition;
        const SourceKind* pAskedOf;
        HRESULT hr;
    };
    const Row rows[] = {
        {&kTen420, 6, &kEightBit, E_INVALIDARG},  // P010 of an 8-bit source
        {&kTen420, 7, &kEightBit, E_INVALIDARG},  // v210 of an 8-bit source
        {&kTen420, 6, &kTen422, E_INVALIDARG},    // P010 of a 4:2:2 source
        {&kTen422, 6, &kTen420, E_INVALIDARG},    // P210 of a 4:2:0 source
        {&kTen422, 7, &kTen420, S_OK},            // v210 of a 4:2:0 source
        {&kAlpha8, 6, &kTen420, E_INVALIDARG},    // ARGB32 without alpha
        {&kAlpha8, 6, &kAlpha12, S_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.pOfferedBy->what) + " position " +
                     std::to_string(row.iPosition) + " asked of " + row.pAskedOf->what);
        CMediaType mt;
        {
            DeepFixture offering(*row.pOfferedBy);
            ASSERT_EQ(offering.pPin->GetMediaType(row.iPosition, &mt), S_OK);
        }
        DeepFixture asked(*row.pAskedOf);
        EXPECT_EQ(asked.pPin->CheckMediaType(&mt), row.hr);
    }
}

// The stride of a two-plane layout is the image size over all its rows, and the buffer holds
// both planes. The flip is the sign of the height, as for YUY2 (the filter copies the Y'CbCr
// layouts top-down whatever it says).
TEST(PinsVideoDeepTypes, SetMediaTypeAndDecideBufferSizeCountEveryPlane) {
    struct Row {
        const char* what;
        int iPosition;
        const SourceKind* pKind;
        DWORD cbImage;  // 0: as offered
        LONG lStride;
        BOOL bFlip;
        int nVideoType;
        LONG cbBuffer;
    };
    const Row rows[] = {
        {"P010", 6, &kTen420, 0, 640, TRUE, kVideoTypeP010, 640 * 360},
        {"P010, 768-byte rows", 6, &kTen420, 768 * 360, 768, TRUE, kVideoTypeP010, 768 * 360},
        {"P210", 6, &kTen422, 0, 640, TRUE, kVideoTypeP210, 640 * 480},
        {"v210", 7, &kTen422, 0, 896, TRUE, kVideoTypeV210, 896 * 240},
        {"ARGB32", 6, &kAlpha8, 0, 1280, TRUE, kVideoTypeARGB32, 1280 * 240},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DeepFixture d(*row.pKind);
        CMediaType mt;
        ASSERT_EQ(d.pPin->GetMediaType(row.iPosition, &mt), S_OK);
        if (row.cbImage != 0) HeaderOf(mt)->biSizeImage = row.cbImage;
        ASSERT_EQ(d.pPin->SetMediaType(&mt), S_OK);
        EXPECT_EQ(d.f.pFilter->m_lStride, row.lStride);
        EXPECT_EQ(d.f.pFilter->m_bFlip, row.bFlip);
        EXPECT_EQ(d.f.pFilter->m_VideoType, row.nVideoType);
        CRecordingAllocator allocator;
        ALLOCATOR_PROPERTIES request{3, 1000, 16, 0};
        EXPECT_EQ(d.pPin->DecideBufferSize(&allocator, &request), S_OK);
        EXPECT_EQ(allocator.m_request.cbBuffer, row.cbBuffer);
        EXPECT_EQ(allocator.m_request.cBuffers, 1);
    }
}

}  // namespace
