// Rendering frames: which frame a time gives, its exact start and duration, pixel formats and
// the off-screen world, row lengths, and the failures.
#include "reader_test_support.h"

#include <functional>

#include "quicktime/QTMLTesting.h"

#include "reader/MovieClock.h"

#include <limits>

using namespace readertest;

namespace {

// Three 16 x 16 grey frames at movie times 0, 20 and 40 of a 600 clock.
qtfixture::Movie ThreeFrames()
{
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    m.tracks.push_back(GreyVideoTrack(16, 16, 600, 20, 3));
    return m;
}

std::unique_ptr<CQuickTimeMovieReader> OpenThreeFrames(OSType pixelFormat)
{
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(ThreeFrames(), "three-frames.mov", &hr);
    EXPECT_EQ(hr, S_OK);
    reader->SetPixelFormat(pixelFormat);
    return reader;
}

TEST(ReaderVideo, FindsTheFrameAtOrAfterTheWantedTime)
{
    auto reader = OpenThreeFrames(k32BGRAPixelFormat);
    // The exact stamps of movie times 0, 20, 40 and 60 at 600: rounded up.
    const REFERENCE_TIME rt20 = 333334;
    const REFERENCE_TIME rt40 = 666667;
    const REFERENCE_TIME rt60 = 1000000;
    const struct {
        const char* situation;
        REFERENCE_TIME rtWanted;
        HRESULT hr;
        REFERENCE_TIME rtStart;
        REFERENCE_TIME rtDuration;
        uint32_t frame;
    } cases[] = {
        {"the first frame at 0", 0, S_OK, 0, rt20, 0},
        {"exactly the second frame's stamp", rt20, S_OK, rt20, rt40 - rt20, 1},
        {"inside the first frame gives the next", 100000, S_OK, rt20, rt40 - rt20, 1},
        {"one unit before the second frame's stamp", rt20 - 1, S_OK, rt20, rt40 - rt20, 1},
        {"the last frame", rt40, S_OK, rt40, rt60 - rt40, 2},
        {"a negative time gives the first frame", -5000000, S_OK, 0, rt20, 0},
        {"the smallest time gives the first frame", std::numeric_limits<LONGLONG>::min(), S_OK,
         0, rt20, 0},
        {"the last frame's stamp plus one unit is still its tick", rt40 + 1, S_OK, rt40,
         rt60 - rt40, 2},
        {"movie time 41, inside the last frame", ReferenceTimeFromTicks(41, 600), S_FALSE, 0, 0, 0},
        {"the end of the movie", rt60, S_FALSE, 0, 0, 0},
        {"far past the end", std::numeric_limits<LONGLONG>::max(), S_FALSE, 0, 0, 0},
    };
    for (const auto& c : cases) {
        REFERENCE_TIME rtStart = -7;
        REFERENCE_TIME rtDuration = -7;
        BYTE* pbTopRow = nullptr;
        LONG lRowBytes = -7;
        EXPECT_EQ(reader->ReadVideoFrame(c.rtWanted, &rtStart, &rtDuration, &pbTopRow, &lRowBytes),
                  c.hr)
            << c.situation;
        if (c.hr != S_OK) {
            // Nothing is written without a frame.
            EXPECT_EQ(rtStart, -7) << c.situation;
            EXPECT_EQ(rtDuration, -7) << c.situation;
            EXPECT_EQ(pbTopRow, nullptr) << c.situation;
            EXPECT_EQ(lRowBytes, -7) << c.situation;
            continue;
        }
        EXPECT_EQ(rtStart, c.rtStart) << c.situation;
        EXPECT_EQ(rtDuration, c.rtDuration) << c.situation;
        ASSERT_NE(pbTopRow, nullptr) << c.situation;
        ASSERT_GE(lRowBytes, 16 * 4) << c.situation;
        // Blue, green and red of the first and the last pixel of the frame.
        const BYTE* pbLast = pbTopRow + 15 * lRowBytes + 15 * 4;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(pbTopRow[i], GreyOfFrame(c.frame), 1) << c.situation;
            EXPECT_NEAR(pbLast[i], GreyOfFrame(c.frame), 1) << c.situation;
        }
    }
}

// Asking for start + duration each time walks the frames one by one and ends exactly at the
// movie's end, also at clocks whose ticks are no whole number of 100 ns.
TEST(ReaderVideo, StartPlusDurationIsTheNextFrame)
{
    const struct {
        int32_t scale;
        uint32_t frameDuration;
        uint32_t count;
    } cases[] = {{600, 20, 30}, {30000, 1001, 30}, {90000, 3003, 12}, {22254, 742, 9}, {7, 1, 14}};
    for (const auto& c : cases) {
        qtfixture::Movie m;
        m.movieTimeScale = c.scale;
        m.tracks.push_back(GreyVideoTrack(8, 8, c.scale, c.frameDuration, c.count));
        HRESULT hr = E_FAIL;
        auto reader = OpenFixture(m, "chain.mov", &hr);
        ASSERT_EQ(hr, S_OK) << c.scale;
        reader->SetPixelFormat(k32BGRAPixelFormat);
        REFERENCE_TIME rtNext = 0;
        uint32_t cFrames = 0;
        for (;;) {
            REFERENCE_TIME rtStart = 0;
            REFERENCE_TIME rtDuration = 0;
            BYTE* pbTopRow = nullptr;
            hr = reader->ReadVideoFrame(rtNext, &rtStart, &rtDuration, &pbTopRow, nullptr);
            if (hr != S_OK)
                break;
            ASSERT_EQ(rtStart, rtNext) << c.scale << " frame " << cFrames;
            ASSERT_GT(rtDuration, 0);
            EXPECT_NEAR(pbTopRow[0], GreyOfFrame(cFrames), 1) << c.scale << " frame " << cFrames;
            rtNext = rtStart + rtDuration;
            ++cFrames;
        }
        EXPECT_EQ(hr, S_FALSE);
        EXPECT_EQ(cFrames, c.count) << c.scale;
        EXPECT_EQ(rtNext, ReferenceTimeFromTicks(LONGLONG(c.count) * c.frameDuration, c.scale));
    }
}

// The grey level of row r of a RowsVideoTrack frame.
uint8_t GreyOfRow(LONG lRow)
{
    return uint8_t(20 + 12 * lRow);
}

// A 'raw ' 24-bit 16 x 16 track of one frame whose row r is a flat GreyOfRow(r), so that a
// row read at the wrong length or place shows.
qtfixture::Movie RowsMovie()
{
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    qtfixture::Track t = qtfixture::VideoTrack(16, 16, 24, 600, 20, 1);
    t.content = [](uint32_t, uint32_t size) {
        std::string bytes(size, '\0');
        const uint32_t cbRow = size / 16;
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = char(GreyOfRow(LONG(i / cbRow)));
        return bytes;
    };
    m.tracks.push_back(t);
    return m;
}

bool Near(int value, int expected, int tolerance)
{
    return value >= expected - tolerance && value <= expected + tolerance;
}

// Whether the pixel at pb is the grey g in the layout (BGR components at full or 5/6-bit
// precision; YUY2 luma in video range with neutral chroma).
bool IsGreyPixel(OSType pixelFormat, const BYTE* pb, int g)
{
    switch (pixelFormat) {
    case k24BGRPixelFormat:
    case k32BGRAPixelFormat:
        return Near(pb[0], g, 1) && Near(pb[1], g, 1) && Near(pb[2], g, 1);
    case k16LE565PixelFormat: {
        const int v = pb[0] | (pb[1] << 8);
        return Near((v >> 11) & 31, g >> 3, 1) && Near((v >> 5) & 63, g >> 2, 1) &&
               Near(v & 31, g >> 3, 1);
    }
    case k16LE555PixelFormat: {
        const int v = pb[0] | (pb[1] << 8);
        return (v & 0x8000) == 0 && Near((v >> 10) & 31, g >> 3, 1) &&
               Near((v >> 5) & 31, g >> 3, 1) && Near(v & 31, g >> 3, 1);
    }
    case kYUVSPixelFormat:
        // Y0 U Y1 V: the luma of this pixel, the chroma it shares with its neighbour.
        return Near(pb[0], 16 + g * 219 / 255, 2) && Near(pb[1], 128, 2);
    default:
        return false;
    }
}

// Each layout's rows are as long as its pixels need, and every row holds that row of the
// frame, pixel for pixel.
TEST(ReaderVideo, PixelFormatsAndRowLengths)
{
    const struct {
        OSType pixelFormat;
        LONG cbPixel;
    } cases[] = {
        {k24BGRPixelFormat, 3},
        {k16LE565PixelFormat, 2},
        {k16LE555PixelFormat, 2},
        {k32BGRAPixelFormat, 4},
        {kYUVSPixelFormat, 2},
    };
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(RowsMovie(), "rows.mov", &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(reader->m_lHeight, 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pixelFormat);
        reader->SetPixelFormat(c.pixelFormat);
        EXPECT_EQ(reader->m_PixelFormat, c.pixelFormat);
        BYTE* pbTopRow = nullptr;
        LONG lRowBytes = 0;
        ASSERT_EQ(reader->ReadVideoFrame(0, nullptr, nullptr, &pbTopRow, &lRowBytes), S_OK);
        EXPECT_GE(lRowBytes, 16 * c.cbPixel);
        ASSERT_NE(pbTopRow, nullptr);
        int cWrong = 0;
        for (LONG lRow = 0; lRow < reader->m_lHeight; ++lRow) {
            const BYTE* pbRow = pbTopRow + lRow * lRowBytes;
            for (LONG lColumn = 0; lColumn < 16; ++lColumn) {
                const BYTE* pb = pbRow + lColumn * c.cbPixel;
                if (!IsGreyPixel(c.pixelFormat, pb, GreyOfRow(lRow)) && cWrong++ == 0)
                    ADD_FAILURE() << "row " << lRow << " column " << lColumn << ": "
                                  << int(pb[0]) << " " << int(pb[1]) << " not grey "
                                  << int(GreyOfRow(lRow));
            }
        }
        EXPECT_EQ(cWrong, 0);
    }
}

TEST(ReaderVideo, ANewPixelFormatRebuildsTheWorldAndTheSameKeepsIt)
{
    auto reader = OpenThreeFrames(k32BGRAPixelFormat);
    LONG lRowBytes = 0;
    ASSERT_EQ(reader->ReadVideoFrame(0, nullptr, nullptr, nullptr, &lRowBytes), S_OK);
    GWorldPtr world = reader->m_GWorld;
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(lRowBytes, 64);

    reader->SetPixelFormat(k32BGRAPixelFormat);
    EXPECT_EQ(reader->m_GWorld, world);
    ASSERT_EQ(reader->ReadVideoFrame(0, nullptr, nullptr, nullptr, &lRowBytes), S_OK);
    EXPECT_EQ(reader->m_GWorld, world);

    reader->SetPixelFormat(kYUVSPixelFormat);
    EXPECT_EQ(reader->m_GWorld, nullptr);
    EXPECT_EQ(reader->m_PixelFormat, kYUVSPixelFormat);
    BYTE* pbTopRow = nullptr;
    ASSERT_EQ(reader->ReadVideoFrame(0, nullptr, nullptr, &pbTopRow, &lRowBytes), S_OK);
    EXPECT_NE(reader->m_GWorld, nullptr);
    EXPECT_EQ(lRowBytes, 32);
    // Grey in YUY2: no colour, so U and V sit at 128.
    EXPECT_NEAR(pbTopRow[1], 128, 2);
    EXPECT_NEAR(pbTopRow[3], 128, 2);
}

// Rows of 8192 BGRA pixels and more do not fit QuickTime's 16-bit row field; they are read in
// full.
TEST(ReaderVideo, WideRowsAreNotCut)
{
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    m.tracks.push_back(GreyVideoTrack(8192, 2, 600, 20, 1));
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(m, "wide.mov", &hr);
    ASSERT_EQ(hr, S_OK);
    reader->SetPixelFormat(k32BGRAPixelFormat);
    BYTE* pbTopRow = nullptr;
    LONG lRowBytes = 0;
    ASSERT_EQ(reader->ReadVideoFrame(0, nullptr, nullptr, &pbTopRow, &lRowBytes), S_OK);
    EXPECT_GE(lRowBytes, 8192 * 4);
    EXPECT_NEAR(pbTopRow[lRowBytes + 8191 * 4], GreyOfFrame(0), 1);
}

Boolean FailBindingTheWorld(SInt32 failurePoint, Size /*byteCount*/)
{
    return failurePoint == kQTFailureSetMovieGWorld;
}

// A world the movie cannot be bound to is an error, and it is not kept: the next frame makes
// and binds a new one.
TEST(ReaderVideo, AWorldTheMovieCannotDrawIntoIsAnError)
{
    auto reader = OpenThreeFrames(k32BGRAPixelFormat);
    BYTE* pbTopRow = nullptr;
    LONG lRowBytes = 0;
    QTSetFailureHookForTesting(FailBindingTheWorld);
    const HRESULT hr = reader->ReadVideoFrame(0, nullptr, nullptr, &pbTopRow, &lRowBytes);
    QTSetFailureHookForTesting(nullptr);
    EXPECT_TRUE(FAILED(hr)) << hr;
    EXPECT_EQ(reader->m_GWorld, nullptr);
    EXPECT_EQ(pbTopRow, nullptr);

    ASSERT_EQ(reader->ReadVideoFrame(0, nullptr, nullptr, &pbTopRow, &lRowBytes), S_OK);
    EXPECT_NE(reader->m_GWorld, nullptr);
    ASSERT_NE(pbTopRow, nullptr);
    EXPECT_NEAR(pbTopRow[0], GreyOfFrame(0), 1);
}

// A world QuickTime cannot make is an error, not the end of the track.
TEST(ReaderVideo, AWorldThatCannotBeMadeIsAnError)
{
    for (OSType pixelFormat : {OSType(0), OSType(k32ABGRPixelFormat), OSType(0x12345678)}) {
        auto reader = OpenThreeFrames(pixelFormat);
        REFERENCE_TIME rtStart = -7;
        BYTE* pbTopRow = nullptr;
        for (int i = 0; i < 2; ++i) {
            const HRESULT hr = reader->ReadVideoFrame(0, &rtStart, nullptr, &pbTopRow, nullptr);
            EXPECT_TRUE(FAILED(hr)) << std::hex << pixelFormat << ": " << hr;
        }
        EXPECT_EQ(rtStart, -7);
        EXPECT_EQ(pbTopRow, nullptr);
        EXPECT_EQ(reader->m_GWorld, nullptr);
        // A format it can make works again.
        reader->SetPixelFormat(k32BGRAPixelFormat);
        EXPECT_EQ(reader->ReadVideoFrame(0, nullptr, nullptr, nullptr, nullptr), S_OK);
    }
}

// A frame QuickTime cannot draw is an error, not a blank or stale picture: data the decoder
// refuses after a first picture it decodes (a track whose first picture does not decode is no
// video at all: the reader leaves it out when it opens the movie). A track that decodes draws
// its frames.
TEST(ReaderVideo, AFrameThatCannotBeDrawnIsAnError)
{
    // Frame 0 a real picture, the frames after it noise.
    auto noiseAfterTheFirst = [](qtfixture::Track t) {
        const std::function<std::string(uint32_t, uint32_t)> first = t.content;
        t.content = [first](uint32_t index, uint32_t size) {
            if (index == 0)
                return first(index, size);
            std::string noise(size, '\0');
            for (uint32_t i = 0; i < size; ++i)
                noise[i] = char((index * 131u + i * 7919u) >> 3);
            return noise;
        };
        return t;
    };
    const struct {
        const char* situation;
        qtfixture::Track track;
        bool bSecondDrawn;
    } cases[] = {
        {"uncompressed", GreyVideoTrack(16, 16, 600, 20, 3), true},
        {"JPEG that is noise after its first picture",
         noiseAfterTheFirst(StillVideoTrack(qtfixture::FourCC("jpeg"), 16, 16, 600, 20, 3)), false},
        {"PNG that is noise after its first picture",
         noiseAfterTheFirst(StillVideoTrack(qtfixture::FourCC("png "), 16, 16, 600, 20, 3)), false},
    };
    for (const auto& c : cases) {
        qtfixture::Movie m;
        m.tracks.push_back(c.track);
        HRESULT hr = E_FAIL;
        auto reader = OpenFixture(m, "undrawable.mov", &hr);
        ASSERT_EQ(hr, S_OK) << c.situation;
        reader->SetPixelFormat(k32BGRAPixelFormat);
        for (REFERENCE_TIME rt : {REFERENCE_TIME(0), ReferenceTimeFromTicks(20, 600)}) {
            REFERENCE_TIME rtStart = -7;
            BYTE* pbTopRow = nullptr;
            hr = reader->ReadVideoFrame(rt, &rtStart, nullptr, &pbTopRow, nullptr);
            if (rt == 0 || c.bSecondDrawn) {
                EXPECT_EQ(hr, S_OK) << c.situation;
                EXPECT_EQ(rtStart, rt) << c.situation;
            } else {
                EXPECT_TRUE(FAILED(hr)) << c.situation << ": " << std::hex << hr;
                EXPECT_EQ(rtStart, -7) << c.situation;
                EXPECT_EQ(pbTopRow, nullptr) << c.situation;
            }
        }
    }
}

TEST(ReaderVideo, NoVideoTrackGivesNoFrame)
{
    qtfixture::Movie m;
    m.tracks.push_back(TwosTrack(44100u << 16, 2, 4410));
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(m, "no-video.mov", &hr);
    ASSERT_EQ(hr, S_OK);
    reader->SetPixelFormat(k32BGRAPixelFormat);
    EXPECT_EQ(reader->ReadVideoFrame(0, nullptr, nullptr, nullptr, nullptr), S_FALSE);
}

// The sound side switches the movie to the sample rate; every frame is still found in the
// movie's own clock, and each side leaves the scale it needs.
TEST(ReaderVideo, FramesStayRightBetweenSoundConversions)
{
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    m.tracks.push_back(TwosTrack(44100u << 16, 2, 44100));
    m.tracks.push_back(GreyVideoTrack(16, 16, 600, 20, 30));
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(m, "interleaved.mov", &hr);
    ASSERT_EQ(hr, S_OK);
    reader->SetPixelFormat(k32BGRAPixelFormat);
    ASSERT_GT(reader->GetAudioBlockSize(), 0);
    REFERENCE_TIME rtNext = 0;
    DWORD dwFrame = 0;
    for (uint32_t i = 0; i < 30; ++i) {
        DWORD dwEcho = 0;
        DWORD cFrames = 1470;
        BYTE* pbFrames = nullptr;
        ASSERT_EQ(reader->ReadAudio(dwFrame, &dwEcho, &cFrames, &pbFrames), S_OK) << i;
        EXPECT_EQ(pbFrames[0] | (pbFrames[1] << 8), uint16_t(SoundValue(dwFrame, 0))) << i;
        dwFrame += cFrames;
        REFERENCE_TIME rtStart = 0;
        REFERENCE_TIME rtDuration = 0;
        BYTE* pbTopRow = nullptr;
        ASSERT_EQ(reader->ReadVideoFrame(rtNext, &rtStart, &rtDuration, &pbTopRow, nullptr), S_OK)
            << i;
        EXPECT_EQ(GetMovieTimeScale(reader->m_Movie), 600);
        EXPECT_EQ(rtStart, rtNext);
        EXPECT_EQ(rtStart, ReferenceTimeFromTicks(LONGLONG(i) * 20, 600));
        EXPECT_NEAR(pbTopRow[0], GreyOfFrame(i), 1) << i;
        rtNext = rtStart + rtDuration;
    }
    EXPECT_EQ(rtNext, MOVIE_CLOCK_UNITS);
}

}  // namespace

namespace {

// The frame on screen at a position and the key frame at or before it, from the tables alone:
// 30 frames of 20 ticks at 600 behind an empty edit of 0.5 s, key frames 0, 10 and 20.
TEST(ReaderVideo, FindsTheFrameShownAndTheKeyFrameBeforeAPosition)
{
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    qtfixture::Track t = GreyVideoTrack(16, 16, 600, 20, 30);
    t.writeEdits = true;
    t.edits = {{300, -1}, {600, 0}};
    t.writeSyncTable = true;
    t.syncSamples = {1, 11, 21};
    m.tracks.push_back(t);
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(m, "shown-and-key.mov", &hr);
    ASSERT_EQ(hr, S_OK);
    using Query = IMovieReader::VideoFrameQuery;
    // Movie time t at 600 as the reader stamps it: rounded up to 100 ns.
    auto at = [](LONGLONG t) { return ReferenceTimeFromTicks(t, 600); };
    const struct {
        const char* situation;
        REFERENCE_TIME rtPosition;
        Query query;
        HRESULT hr;
        REFERENCE_TIME rtStart, rtDuration;
    } cases[] = {
        {"in the empty edit nothing is shown", at(150), Query::ShownAt, S_FALSE, 0, 0},
        {"the first frame on its start", at(300), Query::ShownAt, S_OK, at(300), at(320) - at(300)},
        {"inside frame 7", at(300 + 7 * 20 + 5), Query::ShownAt, S_OK, at(440), at(460) - at(440)},
        {"inside the last frame", at(880 + 19), Query::ShownAt, S_OK, at(880), at(900) - at(880)},
        {"at the end nothing is shown", at(900), Query::ShownAt, S_FALSE, 0, 0},
        {"no key frame before the first", at(150), Query::KeyFrameAtOrBefore, S_FALSE, 0, 0},
        {"frame 15's key frame is frame 10", at(300 + 15 * 20 + 3), Query::KeyFrameAtOrBefore,
         S_OK, at(500), at(520) - at(500)},
        {"a key frame is its own", at(700), Query::KeyFrameAtOrBefore, S_OK, at(700),
         at(720) - at(700)},
        {"the last frames' key frame is frame 20", at(899), Query::KeyFrameAtOrBefore, S_OK,
         at(700), at(720) - at(700)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        REFERENCE_TIME rtStart = -1, rtDuration = -1;
        EXPECT_EQ(reader->FindVideoFrame(c.rtPosition, c.query, &rtStart, &rtDuration), c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(rtStart, c.rtStart);
            EXPECT_EQ(rtDuration, c.rtDuration);
        } else {
            EXPECT_EQ(rtStart, -1);
        }
    }
}

}  // namespace
