// Frames and sound taken from one movie on two threads at once as the movie reader does: the
// calls that set or read the movie's time scale and current time under the caller's lock, the
// drawing (MoviesTask) outside it, so one thread decodes a picture while the other exports
// sound; the world is disposed of on a third thread at the end. Meant for the ThreadSanitizer
// build as much as for the others.
#include "decode_support.h"

#include "quicktime/Components.h"
#include "quicktime/QDOffscreen.h"
#include "quicktime/QTSourceDecoding.h"
#include "quicktime/QuickTimeComponents.h"
#include "quicktime/Sound.h"
#include "quicktime/codec/Decoder.h"
#include "quicktime/render/VideoRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // Frame threads whatever the cores and the picture, so that they run beside the export.
    ASSERT_EQ(QTSourceSetMovieDecodeThreads(movie, 3), noErr);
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

// The automatic count gives frame threads only to pictures whose decoding outweighs handing
// them over: a pixel and a hundred for each byte of an average sample, from 150,000 up; the
// conversion after it is cut into bands for pictures of 150,000 pixels and more. A count the
// movie asks for is kept whatever the picture.
TEST(DecodeThreadsTest, TheAutomaticCountsWeighAPicturesWork)
{
    const int cores = qt::codec::AutomaticCores();
    const int threaded = cores > 1 ? std::min(cores + 1, qt::codec::kAutomaticDecodeThreads) : 1;
    const struct {
        int setting;
        int64_t pixels, averageSampleBytes;
        int decode, convert;
    } cases[] = {
        {0, 32 * 24, 60, 1, 1},
        {0, 176 * 144, 740, 1, 1},
        {0, 149999, 0, 1, 1},
        {0, 150000, 0, threaded, cores},
        {0, 640 * 480, 900, threaded, cores},
        {0, 64 * 48, 2500, threaded, 1},
        {0, 0, 1500, threaded, 1},
        {3, 32 * 24, 60, 3, 3},
        {1, 3840 * 2160, 500000, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "setting " << c.setting << ", " << c.pixels << " pixels, "
                                          << c.averageSampleBytes << " bytes a sample");
        const qt::codec::PictureWork work{c.pixels, c.averageSampleBytes};
        EXPECT_EQ(qt::codec::VideoDecodeThreads(c.setting, work), c.decode);
        EXPECT_EQ(qt::codec::ConversionThreads(c.setting, work), c.convert);
    }

    // The renderer weighs the track it decodes: a tiny plain movie, a small detailed one whose
    // samples outweigh its pictures, and a large plain one.
    ScratchDir dir("thread-count");
    const struct {
        const char* name;
        const char* ffmpegArgs;
        int decode, convert;
    } movies[] = {
        {"tiny.mov", "-f lavfi -i testsrc=size=32x24:rate=30:duration=1 -c:v libx264 -preset ultrafast", 1, 1},
        {"detailed.mov",
         "-f lavfi -i testsrc2=size=64x48:rate=30:duration=1,noise=alls=60:allf=t -c:v libx264 -crf 0",
         threaded, 1},
        {"large.mov", "-f lavfi -i testsrc=size=640x480:rate=30:duration=0.1 -c:v libx264 -preset ultrafast",
         threaded, cores},
    };
    for (const auto& m : movies) {
        SCOPED_TRACE(m.name);
        ASSERT_TRUE(Ffmpeg(std::string(m.ffmpegArgs) + " " + dir.Path(m.name)));
        OpenedMovie opened(dir.Path(m.name));
        ASSERT_TRUE(opened.ok());
        Movie movie = opened.movie();
        Rect box;
        GetMovieBox(movie, &box);
        GWorldPtr world = nullptr;
        ASSERT_EQ(QTNewGWorld(&world, k32BGRAPixelFormat, &box, nullptr, nullptr, 4096), noErr);
        SetMovieGWorld(movie, world, GetGWorldDevice(world));
        MoviesTask(movie, 0);
        ASSERT_EQ(GetMoviesError(), noErr);
        const auto* renderer = static_cast<const qt::render::VideoRenderer*>(movie->renderState);
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(renderer->DecoderThreads(), m.decode);
        EXPECT_EQ(renderer->ConverterThreads(), m.convert);
        SetMovieGWorld(movie, nullptr, nullptr);
        DisposeGWorld(world);
    }
}

} // namespace
