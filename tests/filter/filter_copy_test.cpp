// The filter's copy operations against a reader whose answers the test decides: rows, row
// lengths, strides, flips, destination sizes, sound counts and the reader's own results.
#include "filter_test_support.h"

#include <cstring>
#include <vector>

using filtertest::FilterHolder;

namespace {

constexpr BYTE kUntouched = 0xEE;

// A reader that hands out a picture and sound the test made. The picture's byte at (row,
// column) is row * 16 + column, so every row shows where it came from.
class CScriptedReader : public CQuickTimeMovieReader {
public:
    HRESULT ReadVideoFrame(REFERENCE_TIME rtWanted, REFERENCE_TIME* prtStart,
                           REFERENCE_TIME* prtDuration, BYTE** ppbTopRow,
                           LONG* plRowBytes) override
    {
        m_rtLastWanted = rtWanted;
        if (m_hrVideo != S_OK)
            return m_hrVideo;
        *prtStart = m_rtFrameStart;
        *prtDuration = m_rtFrameDuration;
        *ppbTopRow = m_picture.data();
        *plRowBytes = m_lPictureRowBytes;
        return S_OK;
    }

    HRESULT ReadAudio(DWORD dwStartFrame, DWORD* pdwStartFrame, DWORD* pcFrames,
                      BYTE** ppbFrames) override
    {
        m_dwLastStartFrame = dwStartFrame;
        *pdwStartFrame = dwStartFrame;
        if (m_hrAudio != S_OK) {
            *pcFrames = 0;
            return m_hrAudio;
        }
        if (*pcFrames > m_cSoundFrames)
            *pcFrames = m_cSoundFrames;
        *ppbFrames = m_sound.data();
        return S_OK;
    }

    void MakePicture(LONG cRows, LONG lRowBytes)
    {
        m_lHeight = cRows;
        m_lPictureRowBytes = lRowBytes;
        m_picture.assign(size_t(cRows > 0 ? cRows : 0) * size_t(lRowBytes), 0);
        for (LONG r = 0; r < cRows; ++r)
            for (LONG c = 0; c < lRowBytes; ++c)
                m_picture[size_t(r * lRowBytes + c)] = BYTE(r * 16 + c);
    }

    void MakeSound(DWORD cFrames, WORD nBlockAlign)
    {
        m_wfx.nBlockAlign = nBlockAlign;
        m_cSoundFrames = cFrames;
        m_sound.resize(size_t(cFrames) * nBlockAlign);
        for (size_t i = 0; i < m_sound.size(); ++i)
            m_sound[i] = BYTE(i * 7 + 3);
    }

    HRESULT m_hrVideo = S_OK;
    HRESULT m_hrAudio = S_OK;
    REFERENCE_TIME m_rtFrameStart = 0;
    REFERENCE_TIME m_rtFrameDuration = 0;
    REFERENCE_TIME m_rtLastWanted = -1;
    DWORD m_dwLastStartFrame = 0xFFFFFFFF;
    LONG m_lPictureRowBytes = 0;
    std::vector<BYTE> m_picture;
    DWORD m_cSoundFrames = 0;
    std::vector<BYTE> m_sound;
};

CScriptedReader* GiveReader(FilterHolder& filter)
{
    CScriptedReader* pReader = new CScriptedReader();
    filter->m_pReader = pReader;
    // The scripted reader hands out a picture of its own to copy; it has no movie to draw
    // into a sample, so these cases take the copy path.
    filter->m_bDrawIntoSample = FALSE;
    return pReader;
}

struct RowCase {
    const char* situation;
    int nVideoType;
    BOOL bFlip;
    LONG lStride;
    LONG lRowBytes;
    // The source row found in each destination row, first destination row first.
    std::vector<int> sourceRows;
    // Bytes of each destination row that come from the picture; the rest stays untouched.
    LONG cbCopied;
};

TEST(FilterCopyVideo, PlacesRowsByFlipTypeAndStride)
{
    const RowCase cases[] = {
        {"RGB32 bottom-up", 4, TRUE, 16, 16, {2, 1, 0}, 16},
        {"RGB32 top-down", 4, FALSE, 16, 16, {0, 1, 2}, 16},
        {"YUY2 is top-down even when flipped", 5, TRUE, 16, 16, {0, 1, 2}, 16},
        {"YUY2 top-down", 5, FALSE, 16, 16, {0, 1, 2}, 16},
        {"RGB24 bottom-up", 1, TRUE, 12, 12, {2, 1, 0}, 12},
        {"rows longer than the stride are cut", 4, TRUE, 12, 16, {2, 1, 0}, 12},
        {"rows shorter than the stride leave the rest", 4, FALSE, 20, 16, {0, 1, 2}, 16},
        {"shorter rows bottom-up", 2, TRUE, 20, 10, {2, 1, 0}, 10},
        {"shorter YUY2 rows", 5, TRUE, 20, 8, {0, 1, 2}, 8},
    };
    for (const RowCase& c : cases) {
        FilterHolder filter;
        CScriptedReader* pReader = GiveReader(filter);
        pReader->MakePicture(3, c.lRowBytes);
        pReader->m_rtFrameStart = 333667;
        pReader->m_rtFrameDuration = 333666;
        filter->m_lStride = c.lStride;
        filter->m_bFlip = c.bFlip;
        filter->m_VideoType = c.nVideoType;

        std::vector<BYTE> dest(size_t(3 * c.lStride), kUntouched);
        REFERENCE_TIME rtStart = 0;
        REFERENCE_TIME rtDuration = 0;
        ASSERT_EQ(filter->CopyVideoFrame(400000, &rtStart, &rtDuration, dest.data(),
                                         long(dest.size())),
                  S_OK)
            << c.situation;
        EXPECT_EQ(pReader->m_rtLastWanted, 400000) << c.situation;
        EXPECT_EQ(rtStart, 333667) << c.situation;
        EXPECT_EQ(rtDuration, 333666) << c.situation;
        for (size_t d = 0; d < c.sourceRows.size(); ++d) {
            for (LONG b = 0; b < c.lStride; ++b) {
                const BYTE expected =
                    b < c.cbCopied ? BYTE(c.sourceRows[d] * 16 + b) : kUntouched;
                ASSERT_EQ(dest[d * size_t(c.lStride) + size_t(b)], expected)
                    << c.situation << ": row " << d << " byte " << b;
            }
        }
    }
}

TEST(FilterCopyVideo, RefusesADestinationThatCannotHoldTheRows)
{
    const struct {
        const char* situation;
        BOOL bFlip;
        LONG lStride;
        LONG lRowBytes;
        long lDestSize;
        HRESULT hr;
    } cases[] = {
        {"exactly three strides", TRUE, 16, 16, 48, S_OK},
        {"one byte short", TRUE, 16, 16, 47, VFW_E_BUFFER_OVERFLOW},
        {"one byte short, top-down", FALSE, 16, 16, 47, VFW_E_BUFFER_OVERFLOW},
        {"two rows only", FALSE, 16, 16, 32, VFW_E_BUFFER_OVERFLOW},
        {"nothing", TRUE, 16, 16, 0, VFW_E_BUFFER_OVERFLOW},
        {"a negative size", TRUE, 16, 16, -1, VFW_E_BUFFER_OVERFLOW},
        // Short rows touch only the front of the last row.
        {"short rows, up to the last copied byte", TRUE, 20, 16, 56, S_OK},
        {"short rows, one byte less", TRUE, 20, 16, 55, VFW_E_BUFFER_OVERFLOW},
    };
    for (const auto& c : cases) {
        FilterHolder filter;
        CScriptedReader* pReader = GiveReader(filter);
        pReader->MakePicture(3, c.lRowBytes);
        filter->m_lStride = c.lStride;
        filter->m_bFlip = c.bFlip;
        filter->m_VideoType = 4;
        std::vector<BYTE> dest(64, kUntouched);
        REFERENCE_TIME rtStart = 0;
        REFERENCE_TIME rtDuration = 0;
        EXPECT_EQ(filter->CopyVideoFrame(0, &rtStart, &rtDuration, dest.data(), c.lDestSize), c.hr)
            << c.situation;
        if (c.hr != S_OK) {
            EXPECT_EQ(dest, std::vector<BYTE>(64, kUntouched)) << c.situation << ": written";
        }
    }
}

TEST(FilterCopyVideo, PassesTheReadersOtherAnswersOnWithNothingCopied)
{
    for (HRESULT hrReader : {S_FALSE, E_FAIL, E_OUTOFMEMORY}) {
        FilterHolder filter;
        CScriptedReader* pReader = GiveReader(filter);
        pReader->MakePicture(2, 8);
        pReader->m_hrVideo = hrReader;
        filter->m_lStride = 8;
        filter->m_bFlip = TRUE;
        filter->m_VideoType = 4;
        std::vector<BYTE> dest(16, kUntouched);
        REFERENCE_TIME rtStart = -5;
        REFERENCE_TIME rtDuration = -5;
        EXPECT_EQ(filter->CopyVideoFrame(0, &rtStart, &rtDuration, dest.data(), 16), hrReader);
        EXPECT_EQ(dest, std::vector<BYTE>(16, kUntouched));
        EXPECT_EQ(rtStart, -5);
        EXPECT_EQ(rtDuration, -5);
    }
}

TEST(FilterCopyVideo, NoRowsCopyNothing)
{
    for (LONG cRows : {0, -2}) {
        FilterHolder filter;
        CScriptedReader* pReader = GiveReader(filter);
        pReader->MakePicture(cRows, 8);
        filter->m_lStride = 8;
        filter->m_bFlip = TRUE;
        filter->m_VideoType = 4;
        std::vector<BYTE> dest(16, kUntouched);
        REFERENCE_TIME rtStart = 0;
        REFERENCE_TIME rtDuration = 0;
        EXPECT_EQ(filter->CopyVideoFrame(0, &rtStart, &rtDuration, dest.data(), 0), S_OK);
        EXPECT_EQ(dest, std::vector<BYTE>(16, kUntouched));
    }
}

TEST(FilterCopyAudio, CopiesWhatTheReaderHandsOut)
{
    const struct {
        const char* situation;
        LONG lCapacity;
        LONG lCopied;
    } cases[] = {
        {"less than the block", 1000, 1000},
        {"the whole block", 2048, 2048},
        {"more than the block", 4096, 2048},
        {"nothing asked", 0, 0},
    };
    for (const auto& c : cases) {
        FilterHolder filter;
        CScriptedReader* pReader = GiveReader(filter);
        pReader->MakeSound(2048, 4);
        std::vector<BYTE> dest(4096 * 4 + 4, kUntouched);
        LONG lFrames = c.lCapacity;
        ASSERT_EQ(filter->CopyAudio(12345, &lFrames, dest.data()), S_OK) << c.situation;
        EXPECT_EQ(pReader->m_dwLastStartFrame, 12345u) << c.situation;
        EXPECT_EQ(lFrames, c.lCopied) << c.situation;
        const size_t cb = size_t(c.lCopied) * 4;
        EXPECT_EQ(std::memcmp(dest.data(), pReader->m_sound.data(), cb), 0) << c.situation;
        EXPECT_EQ(dest[cb], kUntouched) << c.situation << ": past the frames copied";
    }
}

TEST(FilterCopyAudio, PassesTheReadersOtherAnswersOnWithTheCountKept)
{
    for (HRESULT hrReader : {S_FALSE, E_FAIL, E_OUTOFMEMORY}) {
        FilterHolder filter;
        CScriptedReader* pReader = GiveReader(filter);
        pReader->MakeSound(2048, 4);
        pReader->m_hrAudio = hrReader;
        std::vector<BYTE> dest(64, kUntouched);
        LONG lFrames = 16;
        EXPECT_EQ(filter->CopyAudio(0, &lFrames, dest.data()), hrReader);
        EXPECT_EQ(lFrames, 16);
        EXPECT_EQ(dest, std::vector<BYTE>(64, kUntouched));
    }
}

TEST(FilterSelectVideoType, MapsTypeNumbersToPixelFormats)
{
    const struct {
        int nVideoType;
        OSType pixelFormat;
    } cases[] = {
        {1, 0x32344247},  // '24BG'
        {2, 0x4C353635},  // 'L565'
        {3, 0x4C353535},  // 'L555'
        {4, 0x42475241},  // 'BGRA'
        {5, 0x79757673},  // 'yuvs'
        {0, 0x42475241},
        {6, 0x42475241},
        {8, 0x42475241},
        {-7, 0x42475241},
    };
    FilterHolder filter;
    CScriptedReader* pReader = GiveReader(filter);
    for (const auto& c : cases) {
        filter->SelectVideoType(c.nVideoType);
        EXPECT_EQ(filter->m_VideoType, c.nVideoType);
        EXPECT_EQ(pReader->m_PixelFormat, c.pixelFormat) << c.nVideoType;
    }
}

}  // namespace
