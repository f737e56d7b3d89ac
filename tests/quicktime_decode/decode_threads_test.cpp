// Frames and sound taken from one movie on two threads at once as the movie reader does: the
// calls that set or read the movie's time scale and current time under the caller's lock, the
// drawing (MoviesTask) outside it, so one thread decodes a picture while the other exports
// sound; the world is disposed of on a third thread at the end. Meant for the ThreadSanitizer
// build as much as for the others.
#include "decode_support.h"

#include "quicktime/Components.h"
#include "quicktime/QDOffscreen.h"
#include "quicktime/QuickTimeComponents.h"
#include "quicktime/Sound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>

using namespace qtdecode_test;

namespace {

uint64_t HashWorld(GWorldPtr world, int width, int height)
{
    PixMapHandle pixMap = GetGWorldPixMap(world);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap));
    const long rowBytes = QTGetPixMapHandleRowBytes(pixMap);
    uint64_t hash = 14695981039346656037ull;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 4; ++x)
            hash = (hash ^ base[y * rowBytes + x]) * 1099511628211ull;
    return hash;
}

TEST(DecodeThreadsTest, VideoDrawsWhileSoundExportsEachOnItsOwnDecoder)
{
    ScratchDir dir("threads");
    const std::string path = dir.Path("av.mov");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=30:duration=2 -f lavfi -i sine=f=440:r=44100:d=2 "
                       "-c:v libx264 -preset veryfast -bf 2 -c:a aac -ac 2 " + path));
    OpenedMovie opened(path);
    ASSERT_TRUE(opened.ok());
    Movie movie = opened.movie();
    Track sound = opened.FirstTrack(SoundMediaType);
    ASSERT_NE(sound, nullptr);
    const TimeScale movieScale = GetMovieTimeScale(movie);
    const std::vector<TimeValue> times = VideoFrameTimes(movie);
    ASSERT_FALSE(times.empty());

    std::mutex movieLock; // what the reader's critical section is to the movie
    Rect box;
    GetMovieBox(movie, &box);
    GWorldPtr world = nullptr;
    ASSERT_EQ(QTNewGWorld(&world, k32BGRAPixelFormat, &box, nullptr, nullptr, 4096), noErr);
    SetMovieGWorld(movie, world, GetGWorldDevice(world));

    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    // Every frame once, alone, for reference; the threaded pass then draws them again from
    // the start.
    std::vector<uint64_t> alone;
    for (TimeValue t : times) {
        SetMovieTimeValue(movie, t);
        MoviesTask(movie, 0);
        alone.push_back(HashWorld(world, width, height));
    }

    int frameErrors = 0, spanErrors = 0, spans = 0;
    std::vector<uint64_t> together;
    std::thread video([&] {
        for (TimeValue t : times) {
            {
                std::lock_guard<std::mutex> hold(movieLock);
                SetMovieTimeScale(movie, movieScale);
                SetMovieTimeValue(movie, t);
                UpdateMovie(movie);
            }
            MoviesTask(movie, 0);
            frameErrors += GetMoviesError() != noErr;
            together.push_back(HashWorld(world, width, height));
        }
    });
    std::thread audio([&] {
        ComponentInstance exporter = OpenDefaultComponent(MovieExportType, 0x736E6420);
        Handle h = NewHandle(0);
        for (TimeValue start = 0;; start += 2048) {
            std::lock_guard<std::mutex> hold(movieLock);
            SetMovieTimeScale(movie, 44100);
            const OSErr err = PutMovieIntoTypedHandle(movie, sound, 0x736E6420, h, start, 2048, 0, exporter);
            if (err == endOfDataReached)
                break;
            ++spans;
            spanErrors += err != noErr;
        }
        DisposeHandle(h);
        CloseComponent(exporter);
    });
    video.join();
    audio.join();
    EXPECT_EQ(frameErrors, 0);
    EXPECT_EQ(spanErrors, 0);
    EXPECT_EQ(spans, (88200 + 2047) / 2048);
    EXPECT_EQ(together, alone);

    std::thread disposer([&] { DisposeGWorld(world); });
    disposer.join();
    CGrafPtr port = reinterpret_cast<CGrafPtr>(1);
    GetMovieGWorld(movie, &port, nullptr);
    EXPECT_EQ(port, nullptr);
    SetMovieTimeValue(movie, times.back());
    MoviesTask(movie, 0); // bound to nothing now: draws nowhere
    EXPECT_EQ(GetMoviesError(), noErr);
}

} // namespace
