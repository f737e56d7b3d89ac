// Readers on several threads at once: many readers opening, reading and releasing movies in
// parallel, and one reader shared by a video and a sound thread as the two pins share it.
// The sanitizer builds run these for races and leaks.
#include "reader_test_support.h"

#include "quicktime/QTMLTesting.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using namespace readertest;

namespace {

uint64_t Mix(uint64_t hash, const BYTE* pb, size_t cb)
{
    for (size_t i = 0; i < cb; ++i)
        hash = (hash ^ pb[i]) * 1099511628211ull;
    return hash;
}

// Every frame's visible bytes, in order, hashed.
uint64_t HashVideo(CQuickTimeMovieReader& reader)
{
    uint64_t hash = 14695981039346656037ull;
    REFERENCE_TIME rtNext = 0;
    for (;;) {
        REFERENCE_TIME rtStart = 0;
        REFERENCE_TIME rtDuration = 0;
        BYTE* pbTopRow = nullptr;
        LONG lRowBytes = 0;
        if (reader.ReadVideoFrame(rtNext, &rtStart, &rtDuration, &pbTopRow, &lRowBytes) != S_OK)
            break;
        for (LONG r = 0; r < reader.m_lHeight; ++r)
            hash = Mix(hash, pbTopRow + size_t(r) * size_t(lRowBytes), size_t(reader.m_lWidth) * 4);
        hash = Mix(hash, reinterpret_cast<const BYTE*>(&rtStart), sizeof(rtStart));
        rtNext = rtStart + rtDuration;
    }
    return hash;
}

// The whole sound track in pieces of 1000 frames, hashed.
uint64_t HashSound(CQuickTimeMovieReader& reader)
{
    uint64_t hash = 14695981039346656037ull;
    DWORD dwNext = 0;
    for (;;) {
        DWORD dwEcho = 0;
        DWORD cFrames = 1000;
        BYTE* pbFrames = nullptr;
        if (reader.ReadAudio(dwNext, &dwEcho, &cFrames, &pbFrames) != S_OK)
            break;
        hash = Mix(hash, pbFrames, size_t(cFrames) * reader.m_wfx.nBlockAlign);
        dwNext += cFrames;
    }
    return hash;
}

std::string SharedMovie()
{
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    m.tracks.push_back(TwosTrack(44100u << 16, 2, 22050));
    m.tracks.push_back(GreyVideoTrack(32, 16, 600, 20, 15));
    return WriteFixture(m, "threads.mov");
}

struct Hashes {
    uint64_t video = 0;
    uint64_t sound = 0;
};

Hashes ReadWholeMovie(const std::string& path)
{
    CQuickTimeMovieReader reader;
    Hashes h;
    if (reader.Open(path.c_str()) != S_OK || reader.GetAudioBlockSize() == 0)
        return h;
    reader.SetPixelFormat(k32BGRAPixelFormat);
    h.video = HashVideo(reader);
    h.sound = HashSound(reader);
    return h;
}

TEST(ReaderThreads, ManyReadersAtOnce)
{
    const std::string path = SharedMovie();
    const Hashes expected = ReadWholeMovie(path);
    ASSERT_NE(expected.video, 0u);
    ASSERT_NE(expected.sound, 0u);

    constexpr int kThreads = 6;
    constexpr int kReadersPerThread = 3;
    std::atomic<int> cMismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kReadersPerThread; ++i) {
                const Hashes got = ReadWholeMovie(path);
                if (got.video != expected.video || got.sound != expected.sound)
                    ++cMismatches;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(cMismatches.load(), 0);
}

// The two pins' threads use one reader: frames and sound come out as when read alone.
TEST(ReaderThreads, OneReaderForAVideoAndASoundThread)
{
    const std::string path = SharedMovie();
    const Hashes expected = ReadWholeMovie(path);
    for (int round = 0; round < 4; ++round) {
        CQuickTimeMovieReader reader;
        ASSERT_EQ(reader.Open(path.c_str()), S_OK);
        ASSERT_GT(reader.GetAudioBlockSize(), 0);
        reader.SetPixelFormat(k32BGRAPixelFormat);
        Hashes got;
        std::thread video([&] { got.video = HashVideo(reader); });
        std::thread sound([&] { got.sound = HashSound(reader); });
        video.join();
        sound.join();
        EXPECT_EQ(got.video, expected.video) << round;
        EXPECT_EQ(got.sound, expected.sound) << round;
    }
}

// While the video side draws a frame, the sound side can take the reader lock and export: the
// lock covers the movie's shared state, not the decoding. The check runs inside MoviesTask, on
// the video thread, through the layer's draw hook; the sound work runs on a second thread.
struct DrawWhileExporting {
    CQuickTimeMovieReader* pReader = nullptr;
    int cDraws = 0;
    BOOL bLockFree = FALSE;
    HRESULT hrAudio = E_UNEXPECTED;
    DWORD cFrames = 0;

    static void OnDraw(void* context)
    {
        auto* self = static_cast<DrawWhileExporting*>(context);
        if (self->cDraws++ != 0)
            return;
        std::thread sound([self] {
            self->bLockFree = TryEnterCriticalSection(&self->pReader->m_csReader);
            if (!self->bLockFree)
                return; // the video thread holds it through the draw: exporting would wait
            LeaveCriticalSection(&self->pReader->m_csReader);
            DWORD dwEcho = 0;
            BYTE* pbFrames = nullptr;
            self->cFrames = 1000;
            self->hrAudio = self->pReader->ReadAudio(0, &dwEcho, &self->cFrames, &pbFrames);
        });
        sound.join();
    }
};

TEST(ReaderThreads, SoundIsExportedWhileAFrameIsDrawn)
{
    const std::string path = SharedMovie();
    CQuickTimeMovieReader reader;
    ASSERT_EQ(reader.Open(path.c_str()), S_OK);
    ASSERT_GT(reader.GetAudioBlockSize(), 0);
    reader.SetPixelFormat(k32BGRAPixelFormat);

    DrawWhileExporting probe;
    probe.pReader = &reader;
    QTMLSetDrawHookForTesting(&DrawWhileExporting::OnDraw, &probe);
    REFERENCE_TIME rtStart = -1;
    const HRESULT hrVideo = reader.ReadVideoFrame(0, &rtStart, nullptr, nullptr, nullptr);
    QTMLSetDrawHookForTesting(nullptr, nullptr);

    EXPECT_EQ(hrVideo, S_OK);
    EXPECT_EQ(rtStart, 0);
    EXPECT_EQ(probe.cDraws, 1);
    EXPECT_TRUE(probe.bLockFree);
    EXPECT_EQ(probe.hrAudio, S_OK);
    EXPECT_EQ(probe.cFrames, 1000u);
}

}  // namespace
