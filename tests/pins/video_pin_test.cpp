// The video pin: its five offered types, what it accepts, how an agreed type becomes the
// filter's stride and flip, buffer negotiation, the type of the first sample, and frames
// delivered through a graph into the runtime's sink.
#include <cstring>
#include <future>
#include <limits>
#include <string>
#include <thread>

#include "PinTestSupport.h"

namespace {

using pintest::CRecordingAllocator;
using pintest::CScriptedMovieReader;
using pintest::CVideoPinProbe;
using pintest::FilterUnderTest;
using pintest::GraphUnderTest;
using pintest::HeaderOf;
using pintest::LooseSample;
using pintest::SamplesOf;
using pintest::VideoInfo2Type;
using pintest::VideoInfoType;
using runtime::SinkEvent;

// Counted in the 100-ns units of REFERENCE_TIME. On the fixture's scale of 600 ticks a second one
// such frame lasts 24 ticks.
constexpr REFERENCE_TIME kFrame = 400000;  // 40 ms

// A 320 x 240 movie of cFrames frames of 40 ms on a 600 scale, with a pin on it.
struct VideoFixture {
    FilterUnderTest f;
    // Set in the constructor body, after the movie has been described. The tests call the pin
    // directly or hand it to a GraphUnderTest.
    CVideoPinProbe* pPin = nullptr;

    // cFrames counts only when no frame list is passed, which is why the tests with uneven frames
    // give it as 0. An lRowBytes of 0 stands for four bytes a pixel, so a test that streams YUY2
    // must pass its own row length, 640 for 320 pixels.
    explicit VideoFixture(LONG lWidth = 320, LONG lHeight = 240, BOOL bDeep = TRUE,
                          int cFrames = 10, LONG lRowBytes = 0,
                          std::vector<CScriptedMovieReader::Frame> frames = {}) {
        if (frames.empty()) frames = CScriptedMovieReader::EvenFrames(cFrames, kFrame);
        // The movie ends where its last frame ends. Ten even frames end at 3600000 + 400000 =
        // 4000000, and dividing by 10000000 / 600 = 16666 gives 240 ticks, or 0.4 s. The divisor
        // is truncated too, but at these lengths the small excess vanishes in the final division.
        // The sum is narrowed to a LONG before the division, so a frame list must end before about
        // 214 s.
        const LONG lTicks = static_cast<LONG>(frames.back().rtStart + frames.back().rtDuration) /
                            (10000000 / 600);
        f.pReader->DescribeVideo(lWidth, lHeight, bDeep, std::move(frames),
                                 lRowBytes ? lRowBytes : lWidth * 4, 600, lTicks);
        HRESULT hr = S_OK;
        pPin = new CVideoPinProbe(&hr, f.pFilter, u"Video");
        EXPECT_EQ(hr, S_OK);
    }
};

// One expected entry of the pin's type list. cbFormat is the length of the whole block: 88 is a
// bare VIDEOINFOHEADER, while 1128 is a full VIDEOINFO, which has room for bit masks and a palette
// behind the header.
struct OfferedType {
    int iPosition;
    GUID subtype;
    GUID formattype;
    ULONG cbFormat;
    WORD wBitCount;
    DWORD dwCompression;
    DWORD cbImage;
    // Compared only for rows whose compression is BI_BITFIELDS; elsewhere it stays zero and is not
    // looked at.
    DWORD masks[3];
};

// The order is part of what is tested, because a connection made without a given type tries the
// offers from position 0 upwards. Moving an entry changes which layout a downstream filter ends up
// with.
TEST(PinsVideoTypes, SixPositionsInOrderWithTheirFormatBlocks) {
    VideoFixture v;
    // Differs from the 400000 of the fixture's own frames, so finding it in an offered block shows
    // that the frame length is taken from the reader's m_vih2. It is 1001/30000 s, or 333666.67
    // units, rounded up.
    v.f.pReader->m_vih2.AvgTimePerFrame = 333667;
    const OfferedType rows[] = {
        {0, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo2, 1136, 16, 0x32595559, 320 * 240 * 2, {}},
        {1, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, 1128, 32, BI_RGB, 320 * 240 * 4, {}},
        {2, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, 1128, 24, BI_RGB, 320 * 240 * 3, {}},
        {3, MEDIASUBTYPE_RGB565, FORMAT_VideoInfo, 1128, 16, BI_BITFIELDS, 320 * 240 * 2,
         {0xF800, 0x07E0, 0x001F}},
        {4, MEDIASUBTYPE_RGB555, FORMAT_VideoInfo, 1128, 16, BI_BITFIELDS, 320 * 240 * 2,
         {0x7C00, 0x03E0, 0x001F}},
        {5, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 88, 16, 0x32595559, 320 * 240 * 2, {}},
    };
    for (const OfferedType& row : rows) {
        SCOPED_TRACE("position " + std::to_string(row.iPosition));
        CMediaType mt;
        ASSERT_EQ(v.pPin->GetMediaType(row.iPosition, &mt), S_OK);
        EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
        EXPECT_EQ(mt.subtype, row.subtype);
        EXPECT_EQ(mt.formattype, row.formattype);
        EXPECT_EQ(mt.cbFormat, row.cbFormat);
        EXPECT_TRUE(mt.bFixedSizeSamples);
        EXPECT_FALSE(mt.bTemporalCompression);
        EXPECT_EQ(mt.lSampleSize, row.cbImage);
        EXPECT_EQ(mt.pUnk, nullptr);
        const BITMAPINFOHEADER* pbmi = HeaderOf(mt);
        EXPECT_EQ(pbmi->biSize, 40u);
        EXPECT_EQ(pbmi->biWidth, 320);
        EXPECT_EQ(pbmi->biHeight, 240);
        EXPECT_EQ(pbmi->biPlanes, 1);
        EXPECT_EQ(pbmi->biBitCount, row.wBitCount);
        EXPECT_EQ(pbmi->biCompression, row.dwCompression);
        EXPECT_EQ(pbmi->biSizeImage, row.cbImage);
        // The two format blocks place their bitmap header and frame length at different offsets,
        // so each has to be read through its own structure.
        if (row.formattype == FORMAT_VideoInfo2) {
            const auto* pvih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
            EXPECT_EQ(pvih2->rcSource.right, 320);
            EXPECT_EQ(pvih2->rcSource.bottom, 240);
            // The source rectangle spans the picture while the target rectangle is left empty.
            EXPECT_EQ(pvih2->rcTarget.right, 0);
            EXPECT_EQ(pvih2->AvgTimePerFrame, 333667);
            EXPECT_EQ(pvih2->dwPictAspectRatioX, 320u);
            EXPECT_EQ(pvih2->dwPictAspectRatioY, 240u);
            EXPECT_EQ(pvih2->dwInterlaceFlags, 0u);
        } else {
            const auto* pvi = reinterpret_cast<const VIDEOINFO*>(mt.pbFormat);
            EXPECT_EQ(pvi->rcSource.right, 320);
            EXPECT_EQ(pvi->rcSource.bottom, 240);
            EXPECT_EQ(pvi->AvgTimePerFrame, 333667);
            EXPECT_EQ(pvi->dwBitRate, 0u);
            // The masks lie directly behind the bitmap header, and only a BI_BITFIELDS layout
            // gives them a meaning.
            if (row.dwCompression == BI_BITFIELDS) {
                EXPECT_EQ(pvi->dwBitMasks[0], row.masks[0]);
                EXPECT_EQ(pvi->dwBitMasks[1], row.masks[1]);
                EXPECT_EQ(pvi->dwBitMasks[2], row.masks[2]);
            }
        }
    }
    CMediaType mt;
    // The end of the list is a success code other than S_OK, so a loop over the positions has to
    // compare with S_OK and not merely test for success. A negative position is an error instead.
    EXPECT_EQ(v.pPin->GetMediaType(6, &mt), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(v.pPin->GetMediaType(-1, &mt), E_INVALIDARG);
}

// 322 pixels of three bytes make 966 bytes, which is no multiple of four, so each row grows to
// 968. The usual width of 320 gives 960 and would not show the rounding.
TEST(PinsVideoTypes, Rgb24RowsOf322PixelsArePaddedToWholeDwords) {
    VideoFixture v(322, 240);
    CMediaType mt;
    ASSERT_EQ(v.pPin->GetMediaType(2, &mt), S_OK);
    EXPECT_EQ(HeaderOf(mt)->biSizeImage, 968u * 240u);
    EXPECT_EQ(mt.lSampleSize, 968u * 240u);
}

// A type and the two answers expected for it. Each row is checked once against a deep source and
// once against a shallow one, and only the YUY2 rows that a deep source accepts differ between the
// two.
struct AcceptanceRow {
    const char* what;
    CMediaType mt;
    HRESULT hrDeep;     // with a source deeper than 16 bits
    HRESULT hrShallow;  // with a source of 16 bits or less
};

// An image size of 0 is passed throughout, so acceptance cannot depend on that field being filled
// in. The refusals change one property at a time from a type that is otherwise accepted, which
// ties each failure to its cause.
TEST(PinsVideoTypes, CheckMediaTypeAcceptanceTable) {
    auto rgb32 = [](LONG w, LONG h) {
        return VideoInfoType(MEDIASUBTYPE_RGB32, w, h, 32, BI_RGB, 0);
    };
    auto yuy2 = [](LONG w, LONG h) {
        return VideoInfo2Type(MEDIASUBTYPE_YUY2, w, h, 16, 0x32595559, 0);
    };
    std::vector<AcceptanceRow> rows;
    rows.push_back({"RGB32 bottom-up", rgb32(320, 240), S_OK, S_OK});
    rows.push_back({"RGB32 top-down", rgb32(320, -240), S_OK, S_OK});
    // RGB must match the movie's width of 320 exactly: both 336 and 318 are refused.
    rows.push_back({"RGB32 wider rows", rgb32(336, 240), E_INVALIDARG, E_INVALIDARG});
    rows.push_back({"RGB32 narrower", rgb32(318, 240), E_INVALIDARG, E_INVALIDARG});
    rows.push_back({"RGB32 shorter", rgb32(320, 238), E_INVALIDARG, E_INVALIDARG});
    rows.push_back({"YUY2 VIH2", yuy2(320, 240), S_OK, E_INVALIDARG});
    // Unlike RGB32, YUY2 may be wider than the picture, here 336 for 320, which leaves room for
    // padding at the end of each row. Narrower is still refused, as the picture would not fit.
    rows.push_back({"YUY2 VIH2 wider rows", yuy2(336, 240), S_OK, E_INVALIDARG});
    rows.push_back({"YUY2 VIH2 narrower", yuy2(318, 240), E_INVALIDARG, E_INVALIDARG});
    rows.push_back({"YUY2 VIH2 shorter", yuy2(320, 238), E_INVALIDARG, E_INVALIDARG});
    rows.push_back({"RGB24", VideoInfoType(MEDIASUBTYPE_RGB24, 320, 240, 24, BI_RGB, 0), S_OK,
                    S_OK});
    rows.push_back({"RGB565", VideoInfoType(MEDIASUBTYPE_RGB565, 320, 240, 16, BI_BITFIELDS, 0),
                    S_OK, S_OK});
    rows.push_back({"RGB555", VideoInfoType(MEDIASUBTYPE_RGB555, 320, 240, 16, BI_RGB, 0), S_OK,
                    S_OK});
    rows.push_back({"UYVY", VideoInfo2Type(MEDIASUBTYPE_UYVY, 320, 240, 16, 0x59565955, 0),
                    E_INVALIDARG, E_INVALIDARG});
    rows.push_back({"YV12", VideoInfo2Type(MEDIASUBTYPE_YV12, 320, 240, 12, 0x32315659, 0),
                    E_INVALIDARG, E_INVALIDARG});
    CMediaType variable = rgb32(320, 240);
    variable.SetVariableSize();
    rows.push_back({"variable-size samples", variable, E_INVALIDARG, E_INVALIDARG});
    CMediaType audio = rgb32(320, 240);
    // Only the major type changes; the video format block stays intact, so the refusal can come
    // from nothing else.
    audio.SetType(&MEDIATYPE_Audio);
    rows.push_back({"audio major type", audio, E_INVALIDARG, E_INVALIDARG});
    CMediaType noBlock = rgb32(320, 240);
    // Frees the block but leaves the format type in place, so the type still claims a
    // VIDEOINFOHEADER that is not there.
    noBlock.ResetFormatBuffer();
    rows.push_back({"no format block", noBlock, E_INVALIDARG, E_INVALIDARG});
    CMediaType shortBlock = rgb32(320, 240);
    // Lowering cbFormat shortens the type by one byte, to 87 of the 88 needed. The copy stored in
    // the row carries just those bytes.
    shortBlock.cbFormat = sizeof(VIDEOINFOHEADER) - 1;
    rows.push_back({"VIH block one byte short", shortBlock, E_INVALIDARG, E_INVALIDARG});
    CMediaType shortBlock2 = yuy2(320, 240);
    shortBlock2.cbFormat = sizeof(VIDEOINFOHEADER2) - 1;
    rows.push_back({"VIH2 block one byte short", shortBlock2, E_INVALIDARG, E_INVALIDARG});
    CMediaType noMasks = VideoInfoType(MEDIASUBTYPE_RGB565, 320, 240, 16, BI_BITFIELDS, 0);
    // Cuts the block right behind the bitmap header, where the three colour masks would follow.
    // The same subtype with its masks is accepted above.
    noMasks.cbFormat = sizeof(VIDEOINFOHEADER);
    rows.push_back({"bit fields without their masks", noMasks, E_INVALIDARG, E_INVALIDARG});
    rows.push_back({"height 0", rgb32(320, 0), E_INVALIDARG, E_INVALIDARG});

    // A fresh fixture for each depth keeps the source depth as the one difference between the two
    // passes over the table.
    for (BOOL bDeep : {TRUE, FALSE}) {
        VideoFixture v(320, 240, bDeep);
        for (const AcceptanceRow& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (bDeep ? " (deep)" : " (shallow)"));
            EXPECT_EQ(v.pPin->CheckMediaType(&row.mt), bDeep ? row.hrDeep : row.hrShallow);
        }
        // The pin's own first offer is YUY2 even where it refuses it.
        CMediaType own;
        ASSERT_EQ(v.pPin->GetMediaType(0, &own), S_OK);
        EXPECT_EQ(own.subtype, MEDIASUBTYPE_YUY2);
        EXPECT_EQ(v.pPin->CheckMediaType(&own), bDeep ? S_OK : E_INVALIDARG);
    }
}

// What the filter must hold after SetMediaType: bytes from one row to the next, whether rows are
// written in reverse order, and the number of the pixel layout.
struct SetTypeRow {
    const char* what;
    CMediaType mt;
    HRESULT hr;
    LONG lStride;
    BOOL bFlip;
    // As the rows show: 1 for RGB24, 2 for RGB565, 3 for RGB555, 4 for RGB32 and 5 for YUY2,
    // whichever format block carries the type.
    int nVideoType;
};

// The stride follows the image size if there is one and otherwise the width and bit depth. The
// flip follows the sign of the height: negative means top-down and no flip.
TEST(PinsVideoTypes, SetMediaTypeRecordsStrideFlipAndLayout) {
    std::vector<SetTypeRow> rows;
    rows.push_back({"RGB32 top-down",
                    VideoInfoType(MEDIASUBTYPE_RGB32, 320, -240, 32, BI_RGB, 320 * 240 * 4),
                    S_OK, 1280, FALSE, 4});
    rows.push_back({"RGB32 bottom-up",
                    VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 32, BI_RGB, 320 * 240 * 4), S_OK,
                    1280, TRUE, 4});
    rows.push_back({"RGB32 with an image size of 0",
                    VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 32, BI_RGB, 0), S_OK, 1280, TRUE,
                    4});
    // The image size decides here: 1536 * 240 bytes over 240 rows gives 1536 a row, although 320
    // pixels need only 1280. The height is negative, so its magnitude has to be used.
    rows.push_back({"RGB32 with a padded image",
                    VideoInfoType(MEDIASUBTYPE_RGB32, 320, -240, 32, BI_RGB, 1536 * 240), S_OK,
                    1536, FALSE, 4});
    // With no image size the row comes from the width: 320 * 24 / 8 = 960, already a multiple of
    // four.
    rows.push_back({"RGB24", VideoInfoType(MEDIASUBTYPE_RGB24, 320, 240, 24, BI_RGB, 0), S_OK,
                    960, TRUE, 1});
    rows.push_back({"RGB565",
                    VideoInfoType(MEDIASUBTYPE_RGB565, 320, 240, 16, BI_BITFIELDS, 0), S_OK,
                    640, TRUE, 2});
    rows.push_back({"RGB555 as BI_RGB",
                    VideoInfoType(MEDIASUBTYPE_RGB555, 320, 240, 16, BI_RGB, 0), S_OK, 640,
                    TRUE, 3});
    rows.push_back({"RGB555 as bit fields",
                    VideoInfoType(MEDIASUBTYPE_RGB555, 320, 240, 16, BI_BITFIELDS, 0), S_OK,
                    640, TRUE, 3});
    // The flip is recorded from the height's sign for YUY2 as well. The streaming tests below show
    // that its rows are nevertheless copied top-down.
    rows.push_back({"YUY2 in a VIDEOINFOHEADER2",
                    VideoInfo2Type(MEDIASUBTYPE_YUY2, 320, 240, 16, 0x32595559, 320 * 240 * 2),
                    S_OK, 640, TRUE, 5});
    rows.push_back({"YUY2 in a VIDEOINFOHEADER",
                    VideoInfoType(MEDIASUBTYPE_YUY2, 320, 240, 16, 0x32595559, 320 * 240 * 2),
                    S_OK, 640, TRUE, 5});
    rows.push_back({"RGB32 in a VIDEOINFOHEADER2",
                    VideoInfo2Type(MEDIASUBTYPE_RGB32, 320, -240, 32, BI_RGB, 320 * 240 * 4),
                    S_OK, 1280, FALSE, 4});

    for (const SetTypeRow& row : rows) {
        SCOPED_TRACE(row.what);
        VideoFixture v;
        // No row expects -1, so a matching stride proves that this call has written it.
        v.f.pFilter->m_lStride = -1;
        ASSERT_EQ(v.pPin->SetMediaType(&row.mt), row.hr);
        EXPECT_EQ(v.f.pFilter->m_lStride, row.lStride);
        EXPECT_EQ(v.f.pFilter->m_bFlip, row.bFlip);
        EXPECT_EQ(v.f.pFilter->m_VideoType, row.nVideoType);
    }
}

TEST(PinsVideoTypes, SetMediaTypeRefusals) {
    VideoFixture v;
    const CMediaType good = VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 32, BI_RGB, 0);
    ASSERT_EQ(v.pPin->SetMediaType(&good), S_OK);

    // An 8-bit layout is refused after the connection type was replaced; what the filter
    // was told stays.
    const CMediaType eightBit = VideoInfoType(MEDIASUBTYPE_RGB8, 320, 240, 8, BI_RGB, 0);
    // The connection type and the filter's settings now disagree on purpose: the pin holds the
    // 8-bit type, while stride, flip and layout still describe the RGB32 agreed before. A caller
    // must treat E_FAIL as no usable type and not read the connection type as confirmed.
    EXPECT_EQ(v.pPin->SetMediaType(&eightBit), E_FAIL);
    EXPECT_EQ(v.pPin->ConnectionType().subtype, MEDIASUBTYPE_RGB8);
    EXPECT_EQ(HeaderOf(v.pPin->ConnectionType())->biBitCount, 8);
    EXPECT_EQ(v.f.pFilter->m_lStride, 1280);
    EXPECT_EQ(v.f.pFilter->m_bFlip, TRUE);
    EXPECT_EQ(v.f.pFilter->m_VideoType, 4);

    // A block that cannot be read, or a height of 0, never becomes the connection type.
    CMediaType shortBlock = VideoInfoType(MEDIASUBTYPE_RGB32, 320, -240, 32, BI_RGB, 0);
    // The bitmap header starts at offset 48, so 60 bytes end in the middle of it. The type is
    // top-down, and had its height been used the flip would have turned FALSE; the check for TRUE
    // below rules that out.
    shortBlock.cbFormat = 60;
    EXPECT_EQ(v.pPin->SetMediaType(&shortBlock), E_FAIL);
    const CMediaType zeroHeight = VideoInfoType(MEDIASUBTYPE_RGB32, 320, 0, 32, BI_RGB, 0);
    EXPECT_EQ(v.pPin->SetMediaType(&zeroHeight), E_FAIL);
    // Still the 8-bit type from the earlier refusal, so neither of the two later calls has
    // replaced it.
    EXPECT_EQ(v.pPin->ConnectionType().subtype, MEDIASUBTYPE_RGB8);
    EXPECT_EQ(v.f.pFilter->m_lStride, 1280);
    EXPECT_EQ(v.f.pFilter->m_bFlip, TRUE);
}

// The pin wants a single buffer that holds a whole frame of the agreed type, so SetMediaType has
// to come first. A larger grant is fine; one byte too few fails the negotiation, as the frame
// would not fit.
TEST(PinsVideoBuffers, DecideBufferSizeAsksForOneFrame) {
    struct Row {
        const char* what;
        // Bytes by which the allocator's grant departs from the size it was asked for.
        LONG lGrantDelta;
        HRESULT hr;
    };
    const Row rows[] = {
        {"granted exactly", 0, S_OK},
        {"granted more", 4096, S_OK},
        {"granted less", -1, E_FAIL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        VideoFixture v;
        const CMediaType mt = VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 32, BI_RGB, 0);
        ASSERT_EQ(v.pPin->SetMediaType(&mt), S_OK);
        CRecordingAllocator allocator;
        allocator.m_lGrantDelta = row.lGrantDelta;
        // Each value differs from what the pin needs, to show which ones it overrides: 3 buffers
        // become 1, 1000 bytes become 307200 and an alignment of 16 becomes 1. The prefix of 8 is
        // kept as the downstream side asked for it.
        ALLOCATOR_PROPERTIES request{3, 1000, 16, 8};
        EXPECT_EQ(v.pPin->DecideBufferSize(&allocator, &request), row.hr);
        EXPECT_EQ(allocator.m_request.cBuffers, 1);
        EXPECT_EQ(allocator.m_request.cbBuffer, 320 * 240 * 4);
        EXPECT_EQ(allocator.m_request.cbAlign, 1);
        EXPECT_EQ(allocator.m_request.cbPrefix, 8);
    }

    VideoFixture v;
    const CMediaType mt = VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 32, BI_RGB, 0);
    ASSERT_EQ(v.pPin->SetMediaType(&mt), S_OK);
    CRecordingAllocator refusing;
    refusing.m_hrSetProperties = VFW_E_BADALIGN;
    ALLOCATOR_PROPERTIES request{1, 0, 1, 0};
    // An error from the allocator comes back unchanged, so the connecting side sees the real
    // reason and not a general E_FAIL.
    EXPECT_EQ(v.pPin->DecideBufferSize(&refusing, &request), VFW_E_BADALIGN);
}

// FillBuffer called directly on a sample: the first sample's real size and attached type
// decide the stride before anything is copied.
TEST(PinsVideoSampleType, FirstSampleSizeSetsTheStride) {
    VideoFixture v;
    const CMediaType mt = VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 32, BI_RGB, 0);
    ASSERT_EQ(v.pPin->SetMediaType(&mt), S_OK);

    // The agreed type means rows of 1280 bytes, but this sample has 368640 / 240 = 1536 for each.
    // No type is attached, so its size alone has to tell the pin about the padding.
    LooseSample sample(240 * 1536);
    // A marker for bytes that FillBuffer leaves alone. The comparison with the padding depends on
    // it.
    std::memset(sample.Data(), 0xEE, 240 * 1536);
    ASSERT_EQ(v.pPin->FillBuffer(sample.get()), S_OK);
    EXPECT_EQ(v.f.pFilter->m_lStride, 1536);
    EXPECT_EQ(HeaderOf(v.pPin->ConnectionType())->biSizeImage, 240u * 1536u);
    // Bottom-up: the picture's top row is the sample's last row, at a pitch of 1536 bytes,
    // and the padding behind each row is left alone.
    const BYTE* pLast = sample.Data() + 239 * 1536;
    // PixelByte takes the frame, the picture row counted from the top, and the byte within that
    // row. Byte 1279 is the last one of 320 pixels, and 1280 is the first byte of padding.
    EXPECT_EQ(pLast[0], CScriptedMovieReader::PixelByte(0, 0, 0));
    EXPECT_EQ(pLast[1279], CScriptedMovieReader::PixelByte(0, 0, 1279));
    EXPECT_EQ(pLast[1280], 0xEE);
    EXPECT_EQ(sample.Data()[0], CScriptedMovieReader::PixelByte(0, 239, 0));

    // Later samples change nothing: a larger one is filled at the same stride, and one that
    // cannot hold the rows at that stride is refused with nothing written.
    LooseSample larger(240 * 2048);
    ASSERT_EQ(v.pPin->FillBuffer(larger.get()), S_OK);
    EXPECT_EQ(v.f.pFilter->m_lStride, 1536);
    LooseSample smaller(240 * 1280);
    std::memset(smaller.Data(), 0xEE, 240 * 1280);
    // 307200 bytes would have been enough for the type first agreed, but at the adopted stride the
    // rows need 368640. The size has to be tested before the first row is copied, or part of a
    // frame would be left in the buffer.
    EXPECT_EQ(v.pPin->FillBuffer(smaller.get()), VFW_E_BUFFER_OVERFLOW);
    // ASSERT rather than EXPECT, so that a failure stops at the first changed byte instead of
    // reporting thousands.
    for (LONG i = 0; i < 240 * 1280; ++i) ASSERT_EQ(smaller.Data()[i], 0xEE) << "byte " << i;
    EXPECT_EQ(v.f.pFilter->m_lStride, 1536);
    EXPECT_EQ(HeaderOf(v.pPin->ConnectionType())->biSizeImage, 240u * 1536u);
}

// A type attached to the first sample, and the size of that sample. The two are set separately so
// that they can contradict each other. For a failing row the stride and bit count are placeholders
// that are not checked.
struct AttachedRow {
    const char* what;
    CMediaType attached;
    LONG cbSample;
    HRESULT hrFirst;  // S_OK, or a failure
    LONG lStride;     // after success
    WORD wBitCount;   // stored in the connection after success
};

TEST(PinsVideoSampleType, AttachedTypesAreHeldToTheRules) {
    std::vector<AttachedRow> rows;
    // A bit depth of 9 is stored as 12, and the row is worked out from that: 640 * 12 / 8 = 960
    // bytes. This covers the 640 bytes that a YUY2 row of 320 pixels takes, so the type is
    // adopted.
    rows.push_back({"9-bit YUY2 with wide rows",
                    VideoInfo2Type(MEDIASUBTYPE_YUY2, 640, 240, 9, 0x32595559, 0), 640 * 240 * 2,
                    S_OK, 960, 12});
    // The same sum with a width of 320 gives 480 bytes, less than the 640 a frame row needs, so
    // the copy would run from one row into the next. The type itself passes; the row length is
    // what fails.
    rows.push_back({"9-bit YUY2 rows shorter than a frame row",
                    VideoInfo2Type(MEDIASUBTYPE_YUY2, 320, 240, 9, 0x32595559, 0), 320 * 240 * 2,
                    E_FAIL, 0, 0});
    // The sample's size wins over the width: 1536 bytes a row and not 1280. The stored image size
    // grows with it.
    rows.push_back({"top-down RGB32 on a padded sample",
                    VideoInfoType(MEDIASUBTYPE_RGB32, 320, -240, 32, BI_RGB, 0), 1536 * 240, S_OK,
                    1536, 32});
    rows.push_back({"a height the movie does not have",
                    VideoInfoType(MEDIASUBTYPE_RGB32, 320, 120, 32, BI_RGB, 0), 1280 * 240,
                    E_INVALIDARG, 0, 0});
    rows.push_back({"a subtype the pin never accepts",
                    VideoInfo2Type(MEDIASUBTYPE_UYVY, 320, 240, 16, 0x59565955, 0), 640 * 240,
                    E_INVALIDARG, 0, 0});
    // One row too few: 305920 bytes over 240 rows leave less than 1280 for each. The answer is
    // E_FAIL, while types that the pin would not accept at all give E_INVALIDARG.
    rows.push_back({"a sample too small for the rows",
                    VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 32, BI_RGB, 0), 1280 * 239,
                    E_FAIL, 0, 0});
    CMediaType noBlock = VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 32, BI_RGB, 0);
    noBlock.ResetFormatBuffer();
    rows.push_back({"no format block", noBlock, 1280 * 240, E_INVALIDARG, 0, 0});

    for (AttachedRow& row : rows) {
        SCOPED_TRACE(row.what);
        // The source must be deep, since a shallow one refuses YUY2 whatever its rows look like.
        VideoFixture v(320, 240, TRUE);
        const CMediaType connection = VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 32, BI_RGB, 0);
        ASSERT_EQ(v.pPin->SetMediaType(&connection), S_OK);
        // The known starting value. The failing rows must leave it as it is, and those that
        // succeed change it to a stride of their own.
        v.f.pFilter->m_lStride = 1280;

        LooseSample sample(row.cbSample);
        std::memset(sample.Data(), 0xEE, static_cast<size_t>(row.cbSample));
        ASSERT_EQ(sample.get()->SetMediaType(&row.attached), S_OK);
        const HRESULT hr = v.pPin->FillBuffer(sample.get());
        if (row.hrFirst == S_OK) {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(v.f.pFilter->m_lStride, row.lStride);
            const BITMAPINFOHEADER* pStored = HeaderOf(v.pPin->ConnectionType());
            EXPECT_EQ(pStored->biBitCount, row.wBitCount);
            // The stored image size is rewritten to match the adopted stride; for the 9-bit case
            // that is 960 * 240 = 230400.
            EXPECT_EQ(pStored->biSizeImage,
                      static_cast<DWORD>(row.lStride) * 240u);
        } else {
            EXPECT_EQ(hr, row.hrFirst);
            // Nothing was written, and the next sample tries again.
            for (LONG i = 0; i < row.cbSample; ++i) {
                ASSERT_EQ(sample.Data()[i], 0xEE) << "byte " << i;
            }
            EXPECT_EQ(v.f.pFilter->m_lStride, 1280);
            // Carries no type and fits the RGB32 connection exactly. Its success shows that the
            // refused type has not been left behind in the connection.
            LooseSample plain(1280 * 240);
            EXPECT_EQ(v.pPin->FillBuffer(plain.get()), S_OK);
        }
    }
}

TEST(PinsVideoSampleType, DisconnectionMakesTheNextSampleAdoptItsTypeAgain) {
    VideoFixture v;
    const CMediaType mt = VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 32, BI_RGB, 0);
    ASSERT_EQ(v.pPin->SetMediaType(&mt), S_OK);
    LooseSample first(1280 * 240);
    ASSERT_EQ(v.pPin->FillBuffer(first.get()), S_OK);
    EXPECT_EQ(v.f.pFilter->m_lStride, 1280);

    LooseSample padded(1536 * 240);
    // A padded sample would have set the stride to 1536 had it come first. The check was spent on
    // the sample before it, so the rows go in at 1280 and the extra space is not used.
    ASSERT_EQ(v.pPin->FillBuffer(padded.get()), S_OK);
    EXPECT_EQ(v.f.pFilter->m_lStride, 1280);  // checked once per connection

    // Breaking the connection is what arms the check again. The type has to be set anew before the
    // next sample, and that sample's 1536 bytes a row are then adopted.
    ASSERT_EQ(v.pPin->BreakConnect(), S_OK);
    ASSERT_EQ(v.pPin->SetMediaType(&mt), S_OK);
    LooseSample again(1536 * 240);
    ASSERT_EQ(v.pPin->FillBuffer(again.get()), S_OK);
    EXPECT_EQ(v.f.pFilter->m_lStride, 1536);
}

TEST(PinsVideoQuality, NotifyAnswersOk) {
    VideoFixture v;
    // Half the normal rate, as a proportion of 1000 is normal, and 1 ms late. Both a famine and a
    // flood are answered with S_OK, and a null sender is accepted.
    Quality q{Famine, 500, 10000, 0};
    EXPECT_EQ(v.pPin->Notify(nullptr, q), S_OK);
    q.Type = Flood;
    EXPECT_EQ(v.pPin->Notify(nullptr, q), S_OK);
}

// Through the graph.

CMediaType Rgb32BottomUp() {
    // The positive height makes the layout bottom-up, and the image size stands for rows without
    // padding, 1280 bytes each.
    return VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 32, BI_RGB, 320 * 240 * 4);
}

TEST(PinsVideoStreaming, DeliversEveryFrameWithItsTimesThenEndOfStream) {
    VideoFixture v(320, 240, TRUE, 10);
    GraphUnderTest g(v.f.pFilter);
    const CMediaType mt = Rgb32BottomUp();
    runtime::CSinkFilter* pSink = g.Connect(v.pPin, &mt);
    // A stop past the end of the track: every frame comes.
    LONGLONG llStop = 20 * kFrame;
    ASSERT_EQ(v.pPin->SetPositions(nullptr, AM_SEEKING_NoPositioning, &llStop,
                                   AM_SEEKING_AbsolutePositioning),
              S_OK);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(pSink->WaitForEndOfStream(10000));

    const auto events = pSink->Events();
    ASSERT_FALSE(events.empty());
    // The segment must reach the sink before the first sample, because sample times are relative
    // to its start.
    EXPECT_EQ(events.front().kind, SinkEvent::Kind::NewSegment);
    EXPECT_EQ(events.front().rtSegmentStart, 0);
    // The segment reports the stop that was asked for, 0.8 s, and is not cut back to the movie's
    // end at 0.4 s.
    EXPECT_EQ(events.front().rtSegmentStop, 20 * kFrame);
    EXPECT_EQ(events.front().dSegmentRate, 1.0);
    EXPECT_EQ(events.back().kind, SinkEvent::Kind::EndOfStream);
    const auto samples = SamplesOf(events);
    ASSERT_EQ(samples.size(), 10u);
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const auto& s = samples[i];
        EXPECT_EQ(s.hrTime, S_OK);
        EXPECT_EQ(s.rtStart, static_cast<REFERENCE_TIME>(i) * kFrame);
        EXPECT_EQ(s.rtStop, static_cast<REFERENCE_TIME>(i + 1) * kFrame);
        EXPECT_EQ(s.llMediaStart, static_cast<LONGLONG>(i) * kFrame);
        EXPECT_EQ(s.llMediaStop, static_cast<LONGLONG>(i + 1) * kFrame);
        // Only the first sample after a start is marked as a break; the others follow on directly.
        EXPECT_EQ(s.bDiscontinuity, i == 0);
        ASSERT_EQ(s.data.size(), 320u * 240u * 4u);
        // Bottom-up: the picture's top row is the last row of the sample.
        EXPECT_EQ(s.data[239 * 1280], CScriptedMovieReader::PixelByte(i, 0, 0));
        EXPECT_EQ(s.data[0], CScriptedMovieReader::PixelByte(i, 239, 0));
    }
    LONGLONG llPosition = 0;
    EXPECT_EQ(v.pPin->GetCurrentPosition(&llPosition), S_OK);
    // The position ends up at the stop of the last frame delivered, 0.4 s, and not at the
    // requested stop of 0.8 s.
    EXPECT_EQ(llPosition, 10 * kFrame);
    for (LONG lCode : g.TakeEventCodes()) EXPECT_NE(lCode, EC_ERRORABORT);
}

// The height is positive, which for RGB would turn the picture over. For YUY2 the sample must
// still begin with the picture's top row. The source rows are 640 bytes, two for each pixel.
TEST(PinsVideoStreaming, YuyvIsCopiedTopDownWhateverTheHeightSign) {
    VideoFixture v(320, 240, TRUE, 2, 640);
    GraphUnderTest g(v.f.pFilter);
    const CMediaType mt = VideoInfo2Type(MEDIASUBTYPE_YUY2, 320, 240, 16, 0x32595559, 0);
    runtime::CSinkFilter* pSink = g.Connect(v.pPin, &mt);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
    const auto samples = SamplesOf(pSink->Events());
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[1].data[0], CScriptedMovieReader::PixelByte(1, 0, 0));
    EXPECT_EQ(samples[1].data[239 * 640], CScriptedMovieReader::PixelByte(1, 239, 0));
}

// A sink that, like Windows' Sample Grabber, takes YUY2 only in a VIDEOINFOHEADER: the pin's
// first offer (VIDEOINFOHEADER2) is refused and the sixth one connects and streams.
TEST(PinsVideoStreaming, YuyvReachesASinkThatRefusesVideoInfo2) {
    VideoFixture v(320, 240, TRUE, 2, 640);
    // Gives the reader a frame length, so that the connected type can be checked for it below.
    v.f.pReader->m_vih2.AvgTimePerFrame = kFrame;
    GraphUnderTest g(v.f.pFilter);
    runtime::SinkOptions options;
    CMediaType grabberType;
    grabberType.SetType(&MEDIATYPE_Video);
    grabberType.SetSubtype(&MEDIASUBTYPE_YUY2);
    grabberType.SetFormatType(&FORMAT_VideoInfo);
    options.acceptedTypes.push_back(grabberType);
    // No type is prescribed, so the connection has to work through the pin's own offers until the
    // sink takes one.
    runtime::CSinkFilter* pSink = g.Connect(v.pPin, nullptr, options);

    AM_MEDIA_TYPE connected{};
    // Fills in a type whose format block belongs to the caller, which is why FreeMediaType follows
    // once the checks are done.
    ASSERT_EQ(v.pPin->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(connected.formattype, FORMAT_VideoInfo);
    ASSERT_EQ(connected.cbFormat, sizeof(VIDEOINFOHEADER));
    const auto* pvih = reinterpret_cast<const VIDEOINFOHEADER*>(connected.pbFormat);
    EXPECT_EQ(pvih->AvgTimePerFrame, kFrame);
    EXPECT_EQ(pvih->bmiHeader.biCompression, 0x32595559u);
    EXPECT_EQ(pvih->bmiHeader.biBitCount, 16);
    FreeMediaType(connected);
    EXPECT_EQ(v.f.pFilter->m_VideoType, 5);
    // The reader already knows the pixel format once the pins are connected, before the graph has
    // run.
    EXPECT_EQ(v.f.pReader->m_PixelFormat, kYUVSPixelFormat);

    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
    const auto samples = SamplesOf(pSink->Events());
    ASSERT_EQ(samples.size(), 2u);
    ASSERT_EQ(samples[1].data.size(), 320u * 240u * 2u);
    // Top-down like every YUY2 sample.
    EXPECT_EQ(samples[1].data[0], CScriptedMovieReader::PixelByte(1, 0, 0));
    EXPECT_EQ(samples[1].data[239 * 640], CScriptedMovieReader::PixelByte(1, 239, 0));
}

TEST(PinsVideoStreaming, ReaderFailureAbortsTheStream) {
    VideoFixture v;
    v.f.pReader->m_hrVideoFailure = E_OUTOFMEMORY;
    GraphUnderTest g(v.f.pFilter);
    const CMediaType mt = Rgb32BottomUp();
    runtime::CSinkFilter* pSink = g.Connect(v.pPin, &mt);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    // The stream still ends in order after a failure: the sink gets its end of stream without any
    // sample before it, so nothing downstream waits for more data.
    ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
    EXPECT_EQ(pSink->SampleCount(), 0u);
    LONG lCode = 0;
    LONG_PTR lParam1 = 0, lParam2 = 0;
    bool bAborted = false;
    // Other events may be queued ahead of the abort, so they are read until it turns up or none
    // arrives within a second.
    while (g.m_pEvent->GetEvent(&lCode, &lParam1, &lParam2, 1000) == S_OK) {
        if (lCode == EC_ERRORABORT) {
            bAborted = true;
            EXPECT_EQ(static_cast<HRESULT>(lParam1), E_OUTOFMEMORY);
        }
        // Each event taken from the queue must have its parameters freed, so this comes before the
        // break.
        g.m_pEvent->FreeEventParams(lCode, lParam1, lParam2);
        if (bAborted) break;
    }
    EXPECT_TRUE(bAborted);
}

// Frames at 0, 1 s, 2.002 s and 3 s: at 2 s the frame of 1 s is on screen.
std::vector<CScriptedMovieReader::Frame> UnevenFrames() {
    // Start and duration of each frame, without gaps: 10000000 + 10020000 = 20020000, and 20020000
    // + 9980000 = 30000000. The third frame begins 2 ms after the 2 s mark, so a seek to 2 s falls
    // just inside the second one. The movie ends at 4 s.
    return {{0, 10000000}, {10000000, 10020000}, {20020000, 9980000}, {30000000, 10000000}};
}

TEST(PinsVideoSeeking, NewStartWhileActiveFlushesAndRestartsFromIt) {
    VideoFixture v(320, 240, TRUE, 0, 0, UnevenFrames());
    GraphUnderTest g(v.f.pFilter);
    const CMediaType mt = Rgb32BottomUp();
    runtime::CSinkFilter* pSink = g.Connect(v.pPin, &mt);
    // Holds the streaming thread inside the delivery of a sample, so the seek is certain to meet
    // an active stream. Without this the short movie could be over before the seek is made.
    pSink->SetBlocking(TRUE);
    ASSERT_TRUE(SUCCEEDED(g.Pause()));
    ASSERT_TRUE(pSink->WaitUntilBlocked(10000));

    LONGLONG llStart = 20000000;
    // Has to return although the sink is still blocking: the flush is what frees the held delivery
    // so that the thread can begin again at the new start.
    ASSERT_EQ(v.pPin->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                   AM_SEEKING_NoPositioning),
              S_OK);
    pSink->SetBlocking(FALSE);
    ASSERT_TRUE(pSink->WaitForEndOfStream(10000));

    const auto events = pSink->Events();
    size_t iFlush = 0;
    while (iFlush < events.size() && events[iFlush].kind != SinkEvent::Kind::BeginFlush) ++iFlush;
    ASSERT_LT(iFlush + 3, events.size());
    EXPECT_EQ(events[iFlush + 1].kind, SinkEvent::Kind::EndFlush);
    ASSERT_EQ(events[iFlush + 2].kind, SinkEvent::Kind::NewSegment);
    EXPECT_EQ(events[iFlush + 2].rtSegmentStart, 20000000);
    // No stop was given, so the segment runs to the movie's end at 4 s.
    EXPECT_EQ(events[iFlush + 2].rtSegmentStop, 40000000);
    ASSERT_EQ(events[iFlush + 3].kind, SinkEvent::Kind::Sample);
    // The frame on screen at the new start comes first, stamped from 1 s before it.
    const auto& first = events[iFlush + 3].sample;
    EXPECT_EQ(first.llMediaStart, 10000000);
    EXPECT_EQ(first.llMediaStop, 20020000);
    // Stream time is media time minus the new start: 10000000 - 20000000. The negative value tells
    // a renderer that the frame began before the segment.
    EXPECT_EQ(first.rtStart, -10000000);
    EXPECT_EQ(first.rtStop, 20000);  // 2 ms after the new start
    EXPECT_TRUE(first.bDiscontinuity);  // the first sample after the seek
    ASSERT_EQ(events[iFlush + 5].kind, SinkEvent::Kind::Sample);
    EXPECT_EQ(events[iFlush + 4].sample.llMediaStart, 20020000);
    EXPECT_EQ(events[iFlush + 5].sample.rtStart, 30000000 - 20000000);
}

TEST(PinsVideoSeeking, NewStartWhileStoppedIsWhereTheNextRunBegins) {
    VideoFixture v(320, 240, TRUE, 0, 0, UnevenFrames());
    GraphUnderTest g(v.f.pFilter);
    const CMediaType mt = Rgb32BottomUp();
    runtime::CSinkFilter* pSink = g.Connect(v.pPin, &mt);

    LONGLONG llStart = 20000000;
    ASSERT_EQ(v.pPin->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                   AM_SEEKING_NoPositioning),
              S_OK);
    LONGLONG llPosition = 0;
    EXPECT_EQ(v.pPin->GetCurrentPosition(&llPosition), S_OK);
    EXPECT_EQ(llPosition, 20000000);
    EXPECT_TRUE(pSink->Events().empty());  // no flush, no thread

    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
    const auto events = pSink->Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].kind, SinkEvent::Kind::NewSegment);
    EXPECT_EQ(events[0].rtSegmentStart, 20000000);
    const auto samples = SamplesOf(events);
    // The frame at 0 is left out because it ended before the new start. What remains are the
    // frames of 1 s, 2.002 s and 3 s.
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].llMediaStart, 10000000);
    EXPECT_EQ(samples[0].rtStart, -10000000);
    EXPECT_EQ(samples[1].llMediaStart, 20020000);
    EXPECT_EQ(samples[1].rtStart, 20000);

    // Every activation starts again from the stored start.
    ASSERT_TRUE(SUCCEEDED(g.Stop()));
    // Drops what the first run recorded, so the checks below see the second run alone.
    pSink->ClearEvents();
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
    const auto again = SamplesOf(pSink->Events());
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0].llMediaStart, 10000000);
    EXPECT_EQ(again[0].rtStart, -10000000);
    EXPECT_EQ(again[1].rtStart, 20000);
}

// A start outside the movie is not an error. Before the beginning, all ten frames come, only later
// in stream time; beyond the end, the sink gets an end of stream and no sample. Neither case may
// abort the graph.
TEST(PinsVideoSeeking, StartsBeyondEitherEndOfTheMovie) {
    struct Row {
        const char* what;
        LONGLONG llStart;
        size_t cSamples;
        REFERENCE_TIME rtFirstStream;
    };
    // A start of -5 frames puts the first frame at 0 - (-2000000) = 2000000. With the smallest
    // LONGLONG the same subtraction would overflow, so the expected time is held at the largest
    // value.
    const Row rows[] = {
        {"before the movie", -5 * kFrame, 10, 5 * kFrame},
        {"far before the movie", std::numeric_limits<LONGLONG>::min(), 10,
         std::numeric_limits<LONGLONG>::max()},
        {"past the end", 11 * kFrame, 0, 0},
        {"at the end of time", std::numeric_limits<LONGLONG>::max(), 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        VideoFixture v;
        GraphUnderTest g(v.f.pFilter);
        const CMediaType mt = Rgb32BottomUp();
        runtime::CSinkFilter* pSink = g.Connect(v.pPin, &mt);
        LONGLONG llStart = row.llStart;
        ASSERT_EQ(v.pPin->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                       AM_SEEKING_NoPositioning),
                  S_OK);
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
        const auto samples = SamplesOf(pSink->Events());
        ASSERT_EQ(samples.size(), row.cSamples);
        if (!samples.empty()) {
            EXPECT_EQ(samples[0].llMediaStart, 0);
            EXPECT_EQ(samples[0].rtStart, row.rtFirstStream);
        }
        for (LONG lCode : g.TakeEventCodes()) EXPECT_NE(lCode, EC_ERRORABORT);
    }
}

// The first sample's type is applied on the streaming thread. A Stop holds the filter state
// lock while it waits for that thread, so applying the type must not wait for the lock.
TEST(PinsVideoStreaming, StopDuringTheFirstSampleDoesNotDeadlock) {
    VideoFixture v;
    GraphUnderTest g(v.f.pFilter);
    const CMediaType mt = Rgb32BottomUp();
    runtime::CSinkFilter* pSink = g.Connect(v.pPin, &mt);

    // Fulfilled as the worker's last step, so that the main thread can wait with a time limit.
    // Joining directly would hang along with a deadlocked worker.
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread worker([&] {
        // The filters are driven directly, not through the graph, so that no graph lock is
        // taken inside the filter state lock. The state lock is held across the start, as a
        // Stop that follows at once would hold it: the first sample arrives only if the
        // streaming thread does not wait for this lock.
        EXPECT_TRUE(SUCCEEDED(pSink->Pause()));
        {
            // The lock belongs to the thread that takes it and can be entered again by it, so
            // Pause and Stop still work from here while the streaming thread is kept out.
            CAutoLock lock(v.f.pFilter->pStateLock());
            EXPECT_EQ(v.f.pFilter->Pause(), S_OK);
            // Waits with the state lock held, which is the point of the test: were the streaming
            // thread to need this lock for the first sample's type, nothing would arrive within
            // the 5 s.
            const BOOL bDelivered = pSink->WaitForSamples(1, 5000);
            EXPECT_TRUE(bDelivered);
            EXPECT_EQ(v.f.pFilter->Stop(), S_OK);
        }
        pSink->Stop();
        done.set_value();
    });
    if (finished.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "Stop deadlocked against the first sample";
        // A stuck worker can be neither joined nor destroyed while it is still joinable, so ending
        // the process is the way to report the failure at once.
        std::abort();
    }
    worker.join();
    EXPECT_GE(pSink->SampleCount(), 1u);

}

TEST(PinsVideoStreaming, StopsRightAfterTheStartNeverHang) {
    // A fresh connection each time, so that every stop can meet the first sample's type. The
    // runs go on a worker whose end is awaited with a bound of its own, so a hang fails here
    // rather than at the suite's timeout.
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread worker([&] {
        // COM is set up for each thread, and the graph is built and used on this worker, so it
        // needs a call of its own.
        EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        for (int i = 0; i < 40; ++i) {
            // The fixture and graph live for one round only and are gone before CoUninitialize is
            // called after the loop.
            VideoFixture v;
            GraphUnderTest g(v.f.pFilter);
            const CMediaType mt = Rgb32BottomUp();
            runtime::CSinkFilter* pSink = g.Connect(v.pPin, &mt);
            EXPECT_TRUE(SUCCEEDED(g.Run())) << i;
            EXPECT_TRUE(SUCCEEDED(g.Stop())) << i;
            // Stopped for good: the filter and the sink say so, and the streaming thread is
            // gone.
            FILTER_STATE state = State_Running;
            EXPECT_EQ(v.f.pFilter->GetState(0, &state), S_OK) << i;
            EXPECT_EQ(state, State_Stopped) << i;
            EXPECT_EQ(pSink->GetState(0, &state), S_OK) << i;
            EXPECT_EQ(state, State_Stopped) << i;
            // Stop must not return while the thread is still running, or the next Run could meet
            // the old one.
            EXPECT_FALSE(v.pPin->ThreadExists()) << i;
            // The stopped pin plays again from the start.
            pSink->ClearEvents();
            EXPECT_TRUE(SUCCEEDED(g.Run())) << i;
            // Stopping during the first start may have cut it off at any point, so waiting for a
            // real sample shows that no half-finished state stops the pin from playing again.
            EXPECT_TRUE(pSink->WaitForSamples(1, 10000)) << i;
            const auto samples = SamplesOf(pSink->Events());
            EXPECT_FALSE(samples.empty()) << i;
            if (!samples.empty()) {
                // The second run begins at the first frame, wherever the stop before it
                // interrupted the stream.
                EXPECT_EQ(samples.front().llMediaStart, 0) << i;
            }
            EXPECT_TRUE(SUCCEEDED(g.Stop())) << i;
        }
        CoUninitialize();
        done.set_value();
    });
    // One limit for all 40 rounds together. As above, a worker that hangs cannot be joined, so the
    // process is ended.
    if (finished.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "a stop right after the start hung";
        std::abort();
    }
    worker.join();
}

}  // namespace
