// The video pin's deep and alpha layouts: which sources offer P010, P210, v210 and ARGB32 after
// the six 8-bit types, their format blocks, what the pin accepts of them, and how an agreed one
// becomes the filter's stride and the allocator's buffer.
#include <cstring>
#include <string>
#include <vector>

#include "PinTestSupport.h"
#include "filter/MediaSideData.h"
#include "filter/VideoSubtypeGuids.h"
#include "pins/VideoFormat.h"

namespace {

using pintest::CRecordingAllocator;
using pintest::CScriptedMovieReader;
using pintest::CVideoPinProbe;
using pintest::FilterUnderTest;
using pintest::HeaderOf;

// Spacing handed to the scripted reader for its frames, 40 ms in 100 ns units. It differs on
// purpose from the 333667 the fixture puts in the reader's header, so a format block built from
// the sample times instead of the header would show up.
constexpr REFERENCE_TIME kFrame = 400000;

// The samples a source's decoder gives.
struct SourceKind {
    const char* what;
    // Depth, row-halved chroma and alpha together decide the extra layouts: above 8 bits, halved
    // chroma rows bring P010 and full ones P210, each followed by v210. Alpha adds ARGB32 at any
    // depth.
    LONG lBits;
    BOOL bHalfChromaRows;
    BOOL bAlpha;
    std::vector<GUID> extraSubtypes;  // offered from position 6 on, in order
};

// One filter with a scripted reader and one video pin on it, built afresh for each source kind so
// that no agreed type carries over from one case to the next.
struct DeepFixture {
    FilterUnderTest f;
    CVideoPinProbe* pPin = nullptr;

    DeepFixture(const SourceKind& kind, LONG lWidth = 320, LONG lHeight = 240) {
        f.pReader->DescribeVideo(lWidth, lHeight, TRUE, CScriptedMovieReader::EvenFrames(4, kFrame),
                                 lWidth * 4, 600, 4 * 24);
        // The source's properties and header fields go in before the pin is built and asked for
        // types. The tests then expect these same values back in the offered blocks.
        f.pReader->m_lSourceBits = kind.lBits;
        f.pReader->m_bSourceHalfChromaRows = kind.bHalfChromaRows;
        f.pReader->m_bSourceAlpha = kind.bAlpha;
        f.pReader->m_vih2.AvgTimePerFrame = 333667;
        f.pReader->m_vih2.dwControlFlags = 0x00A1B281;  // colour flags, as the reader sets them
        // Starts as S_OK because DirectShow base-class constructors report through this pointer
        // only when they fail.
        HRESULT hr = S_OK;
        pPin = new CVideoPinProbe(&hr, f.pFilter, u"Video");
        // EXPECT and not ASSERT, since the ASSERT macros return from the enclosing function and
        // cannot be used in a constructor.
        EXPECT_EQ(hr, S_OK);
    }
};

// No extras, so for this source the list ends right after the six and position 6 is already past
// the end.
const SourceKind kEightBit = {"8-bit 4:2:0", 8, TRUE, FALSE, {}};
const SourceKind kTen420 = {"10-bit 4:2:0", 10, TRUE, FALSE, {MEDIASUBTYPE_P010, MEDIASUBTYPE_v210}};
const SourceKind kTen422 = {"10-bit 4:2:2", 10, FALSE, FALSE, {MEDIASUBTYPE_P210, MEDIASUBTYPE_v210}};
// Alpha without depth: ARGB32 comes directly at position 6, because 8 bits bring neither a
// two-plane layout nor v210.
const SourceKind kAlpha8 = {"8-bit with alpha", 8, FALSE, TRUE, {MEDIASUBTYPE_ARGB32}};
// The longest list, with P210 at 6, v210 at 7 and ARGB32 at 8. The acceptance test uses this
// source because it reaches both kinds of format block, VIDEOINFOHEADER2 and VIDEOINFOHEADER,
// through one pin.
const SourceKind kAlpha12 = {"12-bit 4:4:4 with alpha", 12, FALSE, TRUE,
                             {MEDIASUBTYPE_P210, MEDIASUBTYPE_v210, MEDIASUBTYPE_ARGB32}};
const SourceKind kKinds[] = {kEightBit, kTen420, kTen422, kAlpha8, kAlpha12};

// The format block expected for one subtype at 320 x 240. The image sizes hold for that size only;
// a test with other dimensions has to work out its own.
struct BlockRow {
    GUID subtype;
    GUID formattype;
    ULONG cbFormat;
    WORD wBitCount;
    DWORD dwCompression;
    DWORD cbImage;  // for 320 x 240
};

// P010 and P210 rows are 320 two-byte samples, 640 bytes. P010 has 240 luma rows and 120 chroma
// rows, 360 in all; P210 has 240 of each, 480 in all. An ARGB32 row is 320 * 4 = 1280 bytes.
const BlockRow kBlocks[] = {
    {MEDIASUBTYPE_P010, FORMAT_VideoInfo2, 1136, 24, 0x30313050, 640 * 360},
    {MEDIASUBTYPE_P210, FORMAT_VideoInfo2, 1136, 32, 0x30313250, 640 * 480},
    // 320 pixels take seven 48-pixel blocks of 128 bytes.
    {MEDIASUBTYPE_v210, FORMAT_VideoInfo2, 1136, 20, 0x30313276, 7 * 128 * 240},
    {MEDIASUBTYPE_ARGB32, FORMAT_VideoInfo, 88, 32, BI_RGB, 1280 * 240},
};

// Finds the expected block by subtype. An unknown subtype is recorded as a failure without
// stopping the test, and the first row is returned only so that the reference stays valid.
const BlockRow& BlockOf(const GUID& subtype) {
    for (const BlockRow& row : kBlocks)
        if (row.subtype == subtype) return row;
    ADD_FAILURE() << "no block row";
    return kBlocks[0];
}

TEST(PinsVideoDeepTypes, EachSourceOffersItsLayoutsAfterTheSix) {
    for (const SourceKind& kind : kKinds) {
        SCOPED_TRACE(kind.what);
        // A new fixture for each kind, at the default 320 x 240 that the block table assumes.
        DeepFixture d(kind);
        // The six keep their places.
        const GUID six[] = {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24,
                            MEDIASUBTYPE_RGB565, MEDIASUBTYPE_RGB555, MEDIASUBTYPE_YUY2};
        // Position 5 repeats the YUY2 of position 0, so a position cannot be found from its
        // subtype alone. The extras must not push any of these along.
        for (int i = 0; i < 6; ++i) {
            CMediaType mt;
            ASSERT_EQ(d.pPin->GetMediaType(i, &mt), S_OK);
            EXPECT_EQ(mt.subtype, six[i]) << i;
        }
        for (size_t i = 0; i < kind.extraSubtypes.size(); ++i) {
            SCOPED_TRACE("position " + std::to_string(6 + i));
            CMediaType mt;
            ASSERT_EQ(d.pPin->GetMediaType(int(6 + i), &mt), S_OK);
            // The expected subtype comes from the source kind, and the other expected values from
            // the table row for that subtype.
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
            // The two header types keep their fields at different offsets, so the block is cast
            // according to the expected format type. The colour flags and the aspect exist only in
            // VIDEOINFOHEADER2.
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
        // VFW_S_NO_MORE_ITEMS is itself a success code, so the exact value is compared; a
        // SUCCEEDED check could not tell the end of the list from another offer. For the 12-bit
        // alpha source this is position 9.
        EXPECT_EQ(d.pPin->GetMediaType(int(6 + kind.extraSubtypes.size()), &past),
                  VFW_S_NO_MORE_ITEMS);
    }
}

// A v210 row is whole 48-pixel blocks: 1920 pixels take 40 of them, 1280 take 27 (26.67).
TEST(PinsVideoDeepTypes, V210RowsAreWholeBlocks) {
    // The last two widths sit on either side of a block boundary: 48 pixels fill one block, 128
    // bytes, while 50 need a second one, 256 bytes.
    const struct {
        LONG lWidth;
        DWORD cbRow;
    } rows[] = {{1920, 5120}, {1280, 3456}, {48, 128}, {50, 256}};
    for (const auto& row : rows) {
        DeepFixture d(kTen422, row.lWidth, 16);
        CMediaType mt;
        // Position 7 is v210 for the 4:2:2 source; P210 comes before it at 6.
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

// Also used on VIDEOINFOHEADER2 blocks. That works for the rectangles, the bit rate and the frame
// length, which both structures hold at the same offsets at their start. The bitmap header lies
// further on in VIDEOINFOHEADER2, so it has to be reached through HeaderOf.
VIDEOINFOHEADER* Vih(CMediaType& mt) { return reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat); }

TEST(PinsVideoDeepTypes, AcceptanceOfTheOfferedBlockChangedByOneField) {
    // Changes to the row layout are partly open: a larger image size is taken everywhere, a larger
    // width only by the Y'CbCr layouts, a negative height only by ARGB32. The short-block row cuts
    // each block just below its header: 1136 - 1025 = 111 against the 112 bytes of
    // VIDEOINFOHEADER2, and 88 - 1 = 87 against the 88 of VIDEOINFOHEADER.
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
    // P210, v210 and ARGB32 in that order; the first two are judged by hrYuv and the last by
    // hrArgb32.
    for (int iPosition : {6, 7, 8}) {
        CMediaType offered;
        ASSERT_EQ(d.pPin->GetMediaType(iPosition, &offered), S_OK);
        const bool bArgb = offered.subtype == MEDIASUBTYPE_ARGB32;
        for (const std::vector<ChangeRow>* pRows : {&rows, &vih2Rows}) {
            // ARGB32 carries a VIDEOINFOHEADER, where the offsets of these VIDEOINFOHEADER2 fields
            // belong to the bitmap header. Applying the changes there would damage that header
            // instead of testing the field named.
            if (bArgb && pRows == &vih2Rows) continue;
            for (const ChangeRow& row : *pRows) {
                SCOPED_TRACE(std::string(row.what) + " at position " + std::to_string(iPosition));
                // CMediaType copies the format block along with the type, so each change starts
                // from the untouched offer and does not add to the one before.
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
    // Acceptance goes by layout and not by position: the last row takes an ARGB32 type offered at
    // position 6 to a source that lists its own at position 8.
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
        // Declared outside the inner block so that it outlives the offering filter. It owns its
        // format block, and the filter that made the offer is gone before the second one is asked.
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
    // The stride is the image size divided by the rows of all planes: for P010, 640 * 360 / 360 =
    // 640, and with the larger image 768 * 360 / 360 = 768, although the width stays 320. P210
    // divides by 480 rows, v210 and ARGB32 by 240.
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
        // Changes the image size alone, as a renderer with padded rows would, so the 768-byte
        // stride can only come from biSizeImage.
        if (row.cbImage != 0) HeaderOf(mt)->biSizeImage = row.cbImage;
        // Has to come before DecideBufferSize, whose buffer size is expected to follow the type
        // agreed here.
        ASSERT_EQ(d.pPin->SetMediaType(&mt), S_OK);
        EXPECT_EQ(d.f.pFilter->m_lStride, row.lStride);
        EXPECT_EQ(d.f.pFilter->m_bFlip, row.bFlip);
        EXPECT_EQ(d.f.pFilter->m_VideoType, row.nVideoType);
        CRecordingAllocator allocator;
        // Asks for 3 buffers of 1000 bytes. The pin is expected to replace both figures, with one
        // buffer of the whole image size.
        ALLOCATOR_PROPERTIES request{3, 1000, 16, 0};
        EXPECT_EQ(d.pPin->DecideBufferSize(&allocator, &request), S_OK);
        EXPECT_EQ(allocator.m_request.cbBuffer, row.cbBuffer);
        EXPECT_EQ(allocator.m_request.cBuffers, 1);
    }
}

// A sample of a renderer's allocator that takes side data: the loose sample's buffer and
// times, and the blocks it is given, by GUID. Lives on the test's stack.
class CSideDataSample final : public IMediaSample, public IMediaSideData {
public:
    // Keeps a plain pointer and takes no reference, so the inner sample must outlive this one. The
    // test declares the loose sample first, which makes it the last to be destroyed.
    explicit CSideDataSample(IMediaSample* pInner) : m_pInner(pInner) {}
    // Both bases derive from IUnknown, so each answer needs a cast to one definite base, and
    // IUnknown is always answered through IMediaSample to keep a single identity.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMediaSideData) {
            *ppv = static_cast<IMediaSideData*>(this);
            return S_OK;
        }
        if (riid == IID_IUnknown || riid == IID_IMediaSample) {
            *ppv = static_cast<IMediaSample*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts that never reach zero: the object lives on the stack, and no Release may delete
    // it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetPointer(BYTE** pp) override { return m_pInner->GetPointer(pp); }
    STDMETHODIMP_(LONG) GetSize() override { return m_pInner->GetSize(); }
    STDMETHODIMP GetTime(REFERENCE_TIME* a, REFERENCE_TIME* b) override { return m_pInner->GetTime(a, b); }
    STDMETHODIMP SetTime(REFERENCE_TIME* a, REFERENCE_TIME* b) override { return m_pInner->SetTime(a, b); }
    STDMETHODIMP IsSyncPoint() override { return m_pInner->IsSyncPoint(); }
    STDMETHODIMP SetSyncPoint(BOOL b) override { return m_pInner->SetSyncPoint(b); }
    STDMETHODIMP IsPreroll() override { return m_pInner->IsPreroll(); }
    STDMETHODIMP SetPreroll(BOOL b) override { return m_pInner->SetPreroll(b); }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return m_pInner->GetActualDataLength(); }
    STDMETHODIMP SetActualDataLength(LONG l) override { return m_pInner->SetActualDataLength(l); }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** pp) override { return m_pInner->GetMediaType(pp); }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* p) override { return m_pInner->SetMediaType(p); }
    STDMETHODIMP IsDiscontinuity() override { return m_pInner->IsDiscontinuity(); }
    STDMETHODIMP SetDiscontinuity(BOOL b) override { return m_pInner->SetDiscontinuity(b); }
    STDMETHODIMP GetMediaTime(LONGLONG* a, LONGLONG* b) override { return m_pInner->GetMediaTime(a, b); }
    STDMETHODIMP SetMediaTime(LONGLONG* a, LONGLONG* b) override { return m_pInner->SetMediaTime(a, b); }
    // Copies the bytes, so the caller's buffer may go away after the call. Blocks are appended,
    // and a second one with the same GUID does not replace the first.
    STDMETHODIMP SetSideData(GUID guidType, const BYTE* pData, size_t cb) override {
        m_blocks.push_back({guidType, std::vector<BYTE>(pData, pData + cb)});
        return S_OK;
    }
    // Gives the first block with the GUID. The pointer leads into the sample's own copy, so the
    // caller must not free it or use it after the sample is gone.
    STDMETHODIMP GetSideData(GUID guidType, const BYTE** ppData, size_t* pcb) override {
        for (const auto& block : m_blocks)
            if (block.first == guidType) {
                *ppData = block.second.data();
                *pcb = block.second.size();
                return S_OK;
            }
        return E_FAIL;
    }
    std::vector<std::pair<GUID, std::vector<BYTE>>> m_blocks;

private:
    IMediaSample* m_pInner;
};

TEST(PinsVideoSideData, HdrMetadataGoesWithEveryFrameToSamplesThatTakeIt) {
    for (const bool bHdr : {true, false}) {
        SCOPED_TRACE(bHdr ? "HDR" : "no HDR metadata");
        // The metadata is filled in only for the HDR pass. In the other pass the reader's
        // structure stays as the fixture left it, and no block at all may reach the sample.
        DeepFixture d(kTen420);
        VideoMastering& m = d.f.pReader->m_Mastering;
        if (bHdr) {
            m.bMasteringDisplay = TRUE;
            const double x[3] = {0.708, 0.17, 0.131}, y[3] = {0.292, 0.797, 0.046};
            for (int i = 0; i < 3; ++i) {
                m.primariesX[i] = x[i];
                m.primariesY[i] = y[i];
            }
            m.whiteX = 0.3127;
            m.whiteY = 0.329;
            m.maxLuminance = 1000;
            m.minLuminance = 0.005;
            m.bLightLevel = TRUE;
            m.maxContentLightLevel = 1000;
            m.maxFrameAverageLightLevel = 400;
        }
        // An ordinary 8-bit RGB32 type on a 10-bit source: the metadata is expected whatever
        // layout was agreed, not just with the deep ones.
        const CMediaType mt = pintest::VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 32, BI_RGB, 0);
        ASSERT_EQ(d.pPin->SetMediaType(&mt), S_OK);
        // Two frames, each with a new sample, so blocks found on the second must have been sent
        // again and cannot be left over from the first.
        for (int iFrame = 0; iFrame < 2; ++iFrame) {
            pintest::LooseSample loose(320 * 240 * 4);
            CSideDataSample sample(loose.get());
            ASSERT_EQ(d.pPin->FillBuffer(&sample), S_OK);
            if (!bHdr) {
                EXPECT_TRUE(sample.m_blocks.empty());
                continue;
            }
            const BYTE* pb = nullptr;
            size_t cb = 0;
            ASSERT_EQ(sample.GetSideData(IID_MediaSideDataHDR, &pb, &cb), S_OK);
            // The size is asserted before the copy, so memcpy never reads past a block of another
            // length.
            ASSERT_EQ(cb, sizeof(MediaSideDataHDR));
            MediaSideDataHDR hdr;
            std::memcpy(&hdr, pb, sizeof(hdr));
            // Exact comparison of doubles is right here because the values should be passed on
            // unconverted. The indices vary so that primaries in another order, or x and y
            // exchanged, would be noticed.
            EXPECT_EQ(hdr.display_primaries_x[0], 0.708);
            EXPECT_EQ(hdr.display_primaries_y[1], 0.797);
            EXPECT_EQ(hdr.display_primaries_x[2], 0.131);
            EXPECT_EQ(hdr.white_point_x, 0.3127);
            EXPECT_EQ(hdr.white_point_y, 0.329);
            EXPECT_EQ(hdr.max_display_mastering_luminance, 1000.0);
            EXPECT_EQ(hdr.min_display_mastering_luminance, 0.005);
            ASSERT_EQ(sample.GetSideData(IID_MediaSideDataHDRContentLightLevel, &pb, &cb), S_OK);
            ASSERT_EQ(cb, sizeof(MediaSideDataHDRContentLightLevel));
            MediaSideDataHDRContentLightLevel light;
            std::memcpy(&light, pb, sizeof(light));
            EXPECT_EQ(light.MaxCLL, 1000u);
            EXPECT_EQ(light.MaxFALL, 400u);
        }
        // A sample without IMediaSideData is filled all the same.
        pintest::LooseSample plain(320 * 240 * 4);
        EXPECT_EQ(d.pPin->FillBuffer(plain.get()), S_OK);
    }
}

}  // namespace
