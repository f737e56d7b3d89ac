// Sound extraction: block length and size, hand-out in pieces, the last partial block, odd
// frame counts, repositioning, the end of the track and the failures.
#include "reader_test_support.h"

#include "quicktime/QTMLTesting.h"

#include <cstring>
#include <set>
#include <vector>

using namespace readertest;

namespace {

constexpr uint32_t k44100 = 44100u << 16;

std::unique_ptr<CQuickTimeMovieReader> OpenSound(uint32_t cFrames, int16_t channels = 2,
                                                 const char* name = "sound.mov")
{
    // At the sample rate the track's duration in movie time is exactly its frames; a coarser
    // movie clock would round the track up to whole movie ticks.
    qtfixture::Movie m;
    m.movieTimeScale = 44100;
    m.tracks.push_back(TwosTrack(k44100, channels, cFrames));
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(m, name, &hr);
    EXPECT_EQ(hr, S_OK);
    return reader;
}

// Checks that cFrames frames at pbFrames are the fixture's frames from dwFirst on, as
// little-endian 16-bit PCM.
::testing::AssertionResult HoldsFrames(const BYTE* pbFrames, DWORD dwFirst, DWORD cFrames,
                                       int channels)
{
    for (DWORD f = 0; f < cFrames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const BYTE* p = pbFrames + (size_t(f) * channels + c) * 2;
            const int16_t v = int16_t(uint16_t(p[0] | (p[1] << 8)));
            if (v != SoundValue(dwFirst + f, c))
                return ::testing::AssertionFailure()
                       << "frame " << dwFirst + f << " channel " << c << ": " << v << " not "
                       << SoundValue(dwFirst + f, c);
        }
    }
    return ::testing::AssertionSuccess();
}

struct Read {
    HRESULT hr;
    DWORD cFrames;
    BYTE* pbFrames;
    DWORD dwEcho;
};

Read ReadAt(CQuickTimeMovieReader& reader, DWORD dwStart, DWORD cWanted)
{
    Read r{E_UNEXPECTED, cWanted, nullptr, 0xFFFFFFFF};
    r.hr = reader.ReadAudio(dwStart, &r.dwEcho, &r.cFrames, &r.pbFrames);
    return r;
}

TEST(ReaderAudio, BlocksOf2048FramesForAOneFrameProbe)
{
    auto reader = OpenSound(44100);
    // Prepared when the movie was opened, so that sound that cannot be converted is left out
    // before any pin exists.
    ASSERT_NE(reader->m_SoundExporter, nullptr);
    EXPECT_EQ(reader->m_lFramesPerBlock, 2048);
    EXPECT_EQ(reader->GetAudioBlockSize(), 8192);
    // Prepared once: the same answer again.
    ComponentInstance exporter = reader->m_SoundExporter;
    EXPECT_EQ(reader->GetAudioBlockSize(), 8192);
    EXPECT_EQ(reader->m_SoundExporter, exporter);
}

TEST(ReaderAudio, HandsOutABlockInPieces)
{
    auto reader = OpenSound(44100);
    const struct {
        DWORD dwStart;
        DWORD cWanted;
        DWORD cGiven;
    } reads[] = {
        {0, 1000, 1000},
        {1000, 1000, 1000},
        {2000, 1000, 48},      // what is left of the first block
        {2048, 1000, 1000},    // a new block from the frame asked for
        {3048, 4096, 1048},    // never more than what is left
        {4096, 4096, 2048},    // a fresh block holds 2048 frames
        {6144, 0, 0},          // nothing wanted: a block is converted, nothing handed out
        {6144, 10, 10},
    };
    for (const auto& r : reads) {
        const Read got = ReadAt(*reader, r.dwStart, r.cWanted);
        ASSERT_EQ(got.hr, S_OK) << r.dwStart;
        EXPECT_EQ(got.cFrames, r.cGiven) << r.dwStart;
        EXPECT_EQ(got.dwEcho, r.dwStart);
        EXPECT_TRUE(HoldsFrames(got.pbFrames, r.dwStart, got.cFrames, 2)) << r.dwStart;
    }
}

// The whole track, read in order in pieces that are no divisor of the block, comes out frame
// for frame, ends with its last odd stretch, and then reports the end.
TEST(ReaderAudio, AWholeTrackInOrder)
{
    for (uint32_t cTrackFrames : {44100u, 2048u + 1000u, 2048u + 999u, 1u, 2047u, 4096u}) {
        auto reader = OpenSound(cTrackFrames);
        DWORD dwNext = 0;
        int cReads = 0;
        for (;;) {
            const Read got = ReadAt(*reader, dwNext, 777);
            if (got.hr != S_OK) {
                EXPECT_EQ(got.hr, S_FALSE) << cTrackFrames;
                EXPECT_EQ(got.cFrames, 0u);
                EXPECT_EQ(got.dwEcho, dwNext);
                break;
            }
            ASSERT_GT(got.cFrames, 0u) << cTrackFrames << " at " << dwNext;
            ASSERT_TRUE(HoldsFrames(got.pbFrames, dwNext, got.cFrames, 2)) << cTrackFrames;
            dwNext += got.cFrames;
            ASSERT_LT(++cReads, 1000);
        }
        EXPECT_EQ(dwNext, cTrackFrames);
    }
}

// The spans the reader asks the exporter to convert, in order, and the lengths the exporter
// refuses with an error. Test thread only.
std::vector<Size> g_exportSpans;
std::set<Size> g_refusedSpans;

Boolean WatchExports(SInt32 failurePoint, Size amount)
{
    if (failurePoint != kQTFailureExport)
        return FALSE;
    g_exportSpans.push_back(amount);
    return g_refusedSpans.count(amount) != 0;
}

// Watches (and refuses) the exporter's spans for its lifetime.
struct ExportWatch {
    explicit ExportWatch(std::set<Size> refused = {})
    {
        g_exportSpans.clear();
        g_refusedSpans = std::move(refused);
        QTSetFailureHookForTesting(WatchExports);
    }
    ~ExportWatch()
    {
        QTSetFailureHookForTesting(nullptr);
        g_refusedSpans.clear();
    }
    ExportWatch(const ExportWatch&) = delete;
    ExportWatch& operator=(const ExportWatch&) = delete;
};

// The last stretch of a track: the first whole-block request yields it (1000 is no multiple
// of 2048) and it is taken at once, in one conversion: the shorter requests would only
// convert the same stretch again.
TEST(ReaderAudio, TheLastPartialBlock)
{
    for (DWORD cLast : {1000u, 999u, 1u, 2047u}) {
        auto reader = OpenSound(2048 + cLast);
        ASSERT_EQ(reader->GetAudioBlockSize(), 8192);
        ExportWatch watch;
        Read got = ReadAt(*reader, 0, 4096);
        ASSERT_EQ(got.hr, S_OK);
        EXPECT_EQ(got.cFrames, 2048u);
        got = ReadAt(*reader, 2048, 4096);
        ASSERT_EQ(got.hr, S_OK) << cLast;
        EXPECT_EQ(got.cFrames, cLast);
        EXPECT_TRUE(HoldsFrames(got.pbFrames, 2048, got.cFrames, 2));
        EXPECT_EQ(g_exportSpans, (std::vector<Size>{2048, 2048})) << cLast;
        got = ReadAt(*reader, 2048 + cLast, 4096);
        EXPECT_EQ(got.hr, S_FALSE);
        EXPECT_EQ(got.cFrames, 0u);
    }
}

// An exporter that cannot convert a whole block: four whole-block tries, then the shorter
// requests L, 2L/3, L/2 and 2L/5 in turn; the first that converts is handed out, and after the
// last the sound that is there is an error.
TEST(ReaderAudio, ShorterRequestsWhenWholeBlocksFail)
{
    const struct {
        const char* situation;
        std::set<Size> refused;
        HRESULT expected;
        DWORD cFrames;
        std::vector<Size> spans;
    } cases[] = {
        {"2048 refused", {2048}, S_OK, 1365, {2048, 2048, 2048, 2048, 2048, 1365}},
        {"2048 and 1365 refused", {2048, 1365}, S_OK, 1024,
         {2048, 2048, 2048, 2048, 2048, 1365, 1024}},
        {"all but 819 refused", {2048, 1365, 1024}, S_OK, 819,
         {2048, 2048, 2048, 2048, 2048, 1365, 1024, 819}},
        {"every length refused", {2048, 1365, 1024, 819}, E_FAIL, 0,
         {2048, 2048, 2048, 2048, 2048, 1365, 1024, 819}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        auto reader = OpenSound(44100);
        ASSERT_EQ(reader->GetAudioBlockSize(), 8192);
        ExportWatch watch(c.refused);
        const Read got = ReadAt(*reader, 4096, 4096);
        EXPECT_EQ(got.hr, c.expected);
        EXPECT_EQ(got.cFrames, c.cFrames);
        if (got.hr == S_OK) {
            EXPECT_TRUE(HoldsFrames(got.pbFrames, 4096, got.cFrames, 2));
        }
        EXPECT_EQ(g_exportSpans, c.spans);
    }
}

TEST(ReaderAudio, PastTheEnd)
{
    auto reader = OpenSound(4410);
    for (DWORD dwStart : {4410u, 4411u, 1000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        const Read got = ReadAt(*reader, dwStart, 100);
        EXPECT_EQ(got.hr, S_FALSE) << dwStart;
        EXPECT_EQ(got.cFrames, 0u) << dwStart;
        EXPECT_EQ(got.dwEcho, dwStart);
    }
    // The track is still there afterwards.
    const Read got = ReadAt(*reader, 10, 100);
    ASSERT_EQ(got.hr, S_OK);
    EXPECT_TRUE(HoldsFrames(got.pbFrames, 10, got.cFrames, 2));
}

// Asked for another frame than the one its leftover begins at (after a seek, or when the
// caller's buffers are no whole blocks), the reader converts from the frame asked for.
TEST(ReaderAudio, AnotherStartFrameDropsTheLeftover)
{
    auto reader = OpenSound(44100);
    const struct {
        DWORD dwStart;
        DWORD cWanted;
    } reads[] = {
        {0, 1000}, {5000, 1000}, {500, 300}, {800, 300}, {40000, 10}, {0, 2048}, {2048, 1},
    };
    for (const auto& r : reads) {
        const Read got = ReadAt(*reader, r.dwStart, r.cWanted);
        ASSERT_EQ(got.hr, S_OK) << r.dwStart;
        EXPECT_EQ(got.cFrames, r.cWanted) << r.dwStart;
        EXPECT_TRUE(HoldsFrames(got.pbFrames, r.dwStart, got.cFrames, 2)) << r.dwStart;
    }
}

// Frames of many channels: the staging buffer holds two blocks of whole frames. From 17
// channels of 16 bits on, one block of frames is larger than two blocks of the sample size
// alone (the 2 x 16 bytes per frame a buffer sized without the channels would give), so the
// copy into a buffer sized that way runs past its end.
TEST(ReaderAudio, ManyChannels)
{
    for (int16_t channels : {12, 24}) {
        SCOPED_TRACE(channels);
        auto reader = OpenSound(9000, channels, "many-channels.mov");
        ASSERT_EQ(reader->m_wfx.nBlockAlign, 2 * channels);
        EXPECT_EQ(reader->GetAudioBlockSize(), 2 * channels * 2048);
        DWORD dwNext = 0;
        for (;;) {
            const Read got = ReadAt(*reader, dwNext, 3000);
            if (got.hr != S_OK) {
                EXPECT_EQ(got.hr, S_FALSE);
                break;
            }
            ASSERT_TRUE(HoldsFrames(got.pbFrames, dwNext, got.cFrames, channels));
            dwNext += got.cFrames;
        }
        EXPECT_EQ(dwNext, 9000u);
    }
}

// Sound inside the track that cannot be converted is an error, never the end of the track.
// So is a conversion whose bytes are not its frames' (here: the reader expects 6-byte frames
// of a 4-byte track): the data is not what the format says, and ending quietly would pass a
// cut stream off as a whole one. Once the cause is gone the same frames read.
TEST(ReaderAudio, ConversionFailuresInsideTheTrackAreErrors)
{
    enum class Cause { ExporterFails, WrongLength };
    const struct {
        const char* situation;
        Cause cause;
    } cases[] = {
        {"the exporter fails on every span", Cause::ExporterFails},
        {"the converted length is not the frames'", Cause::WrongLength},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        auto reader = OpenSound(44100);
        ASSERT_EQ(reader->GetAudioBlockSize(), 8192);
        ASSERT_EQ(ReadAt(*reader, 0, 2048).hr, S_OK);

        Read got{};
        if (c.cause == Cause::ExporterFails) {
            ExportWatch watch({2048, 1365, 1024, 819});
            got = ReadAt(*reader, 20000, 100);
        } else {
            const WORD nBlockAlign = reader->m_wfx.nBlockAlign;
            reader->m_wfx.nBlockAlign = WORD(nBlockAlign + 2);
            got = ReadAt(*reader, 20000, 100);
            reader->m_wfx.nBlockAlign = nBlockAlign;
        }
        EXPECT_EQ(got.hr, E_FAIL);
        EXPECT_EQ(got.cFrames, 0u);
        EXPECT_EQ(got.dwEcho, 20000u);

        got = ReadAt(*reader, 20000, 100);
        ASSERT_EQ(got.hr, S_OK);
        EXPECT_EQ(got.cFrames, 100u);
        EXPECT_TRUE(HoldsFrames(got.pbFrames, 20000, got.cFrames, 2));
    }
}

TEST(ReaderAudio, NoSoundTrack)
{
    qtfixture::Movie m;
    m.tracks.push_back(GreyVideoTrack(16, 16, 600, 20, 2));
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(m, "silent.mov", &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(reader->GetAudioBlockSize(), 0);
    DWORD dwEcho = 7;
    DWORD cFrames = 100;
    BYTE* pbFrames = reinterpret_cast<BYTE*>(0x1);
    EXPECT_EQ(reader->ReadAudio(0, &dwEcho, &cFrames, &pbFrames), E_FAIL);
    EXPECT_EQ(dwEcho, 7u);
    EXPECT_EQ(cFrames, 100u);
    EXPECT_EQ(pbFrames, reinterpret_cast<BYTE*>(0x1));
    EXPECT_EQ(reader->m_SoundExporter, nullptr);
}

TEST(ReaderAudio, RequiredPointers)
{
    auto reader = OpenSound(4410);
    DWORD dwEcho = 0;
    DWORD cFrames = 10;
    BYTE* pbFrames = nullptr;
    EXPECT_EQ(reader->ReadAudio(0, nullptr, &cFrames, &pbFrames), E_POINTER);
    EXPECT_EQ(reader->ReadAudio(0, &dwEcho, nullptr, &pbFrames), E_POINTER);
    EXPECT_EQ(reader->ReadAudio(0, &dwEcho, &cFrames, nullptr), E_POINTER);
    EXPECT_EQ(reader->ReadAudio(0, &dwEcho, &cFrames, &pbFrames), S_OK);
}

// A preparation that opened the exporter but found no block length leaves nothing to read
// with: every ReadAudio is an error, not the end of the track.
TEST(ReaderAudio, NoBlockLengthIsAnError)
{
    auto reader = OpenSound(4410);
    ASSERT_EQ(reader->GetAudioBlockSize(), 8192);
    reader->m_lFramesPerBlock = 0;
    const Read got = ReadAt(*reader, 0, 100);
    EXPECT_EQ(got.hr, E_FAIL);
    EXPECT_EQ(reader->GetAudioBlockSize(), 0);
}

}  // namespace
