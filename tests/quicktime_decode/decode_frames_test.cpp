// Frames drawn into worlds against the ffmpeg command's decode of the same movies: every frame
// in order, then frames after jumps, in each of the five world formats, with the video decoder
// on one thread and on as many as the cores allow: both must give ffmpeg's pictures.
#include "decode_support.h"

#include "quicktime/QDOffscreen.h"
#include "quicktime/QTSourceDecoding.h"
#include "quicktime/codec/Decoder.h"
#include "quicktime/render/VideoRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>

using namespace qtdecode_test;

namespace {

struct MovieFixture {
    const char* name;
    const char* ffmpegArgs; // input and codec options; the output file is appended
};

// Each fixture sits next to the command that makes it.
const MovieFixture kMovies[] = {
    {"h264_bframes_aac.mov",
     "-f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -f lavfi -i sine=f=440:r=44100:d=2 "
     "-c:v libx264 -preset veryfast -bf 2 -g 12 -pix_fmt yuv420p -c:a aac -ac 2"},
    {"mjpeg_twos.mov",
     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -f lavfi -i sine=f=300:r=22050:d=1 "
     "-c:v mjpeg -q:v 3 -pix_fmt yuvj422p -c:a pcm_s16be"},
    {"2vuy_sowt.mov",
     "-f lavfi -i testsrc2=size=320x240:rate=15:duration=1 -f lavfi -i sine=f=500:r=32000:d=1 "
     "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -c:a pcm_s16le"},
    {"h264.mp4",
     "-f lavfi -i testsrc2=size=256x144:rate=24:duration=2 -f lavfi -i sine=f=700:r=48000:d=2 "
     "-c:v libx264 -preset veryfast -bf 3 -g 20 -pix_fmt yuv420p -c:a aac -ac 2"},
    {"raw24_odd.mov",
     "-f lavfi -i testsrc2=size=321x241:rate=10:duration=1 -c:v rawvideo -pix_fmt rgb24 -tag:v \"raw \""},
    {"prores.mov",
     "-f lavfi -i testsrc2=size=320x240:rate=10:duration=1 -c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le"},
    {"animation.mov", "-f lavfi -i testsrc2=size=160x120:rate=10:duration=1 -c:v qtrle -pix_fmt rgb24"},
    {"cinepak.mov", "-f lavfi -i testsrc2=size=160x120:rate=10:duration=1 -c:v cinepak -g 4"},
    {"mpeg4.mov", "-f lavfi -i testsrc2=size=176x144:rate=15:duration=1 -c:v mpeg4 -bf 1 -g 6"},
    {"png.mov", "-f lavfi -i testsrc2=size=64x48:rate=5:duration=1 -c:v png"},
    {"hevc.mp4", "-f lavfi -i testsrc2=size=192x108:rate=24:duration=1 -c:v libx265 -x265-params log-level=error:bframes=2:keyint=12 -tag:v hvc1 -pix_fmt yuv420p"},
    {"yuvs.mov", "-f lavfi -i testsrc2=size=160x120:rate=10:duration=1 -c:v rawvideo -pix_fmt yuyv422 -tag:v yuvs"},
    {"v210.mov", "-f lavfi -i testsrc2=size=192x108:rate=10:duration=1 -c:v v210"},
    {"dv.mov", "-f lavfi -i testsrc2=size=720x480:rate=30000/1001:duration=0.5 -c:v dvvideo -pix_fmt yuv411p"},
    {"mpeg2.mov", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v mpeg2video -bf 2 -g 12"},
    {"raw16.mov",
     "-f lavfi -i testsrc2=size=160x120:rate=10:duration=1 -c:v rawvideo -pix_fmt rgb555be -tag:v \"raw \""},
};

struct WorldFormat {
    OSType code;
    const char* ffmpegPixFmt;
    int bytesPerPixel;
};

const WorldFormat kFormats[] = {
    {k32BGRAPixelFormat, "bgra", 4},
    {k24BGRPixelFormat, "bgr24", 3},
    {k16LE565PixelFormat, "rgb565le", 2},
    {k16LE555PixelFormat, "rgb555le", 2},
    {kYUVSPixelFormat, "yuyv422", 2},
};

// The smallest PSNR accepted between a world and ffmpeg's frame; infinity: byte for byte.
// Both sides run libswscale on the same decoded picture, so most conversions are identical.
// Into 4:2:2 from a 4:2:0 source the reference is the exact conversion (libswscale's bicubic
// with accurate rounding, full chroma and bit-exact arithmetic: -sws_flags
// bicubic+accurate_rnd+full_chroma_int+bitexact), and ours, which interpolates the chroma rows
// with the same taps in fixed point, must come within 60 dB of it (measured 70.0 to 75.8 dB
// on these movies; repeating each chroma row, as libswscale's fast path does, measures about
// 42 dB).
bool From420(const std::string& movie)
{
    return movie.rfind("h264", 0) == 0 || movie == "mpeg4.mov" || movie == "hevc.mp4" || movie == "mpeg2.mov";
}

double MinPsnr(const std::string& movie, OSType format)
{
    const bool from420 = From420(movie);
    if (format == kYUVSPixelFormat && from420)
        return 60.0;
    return INFINITY;
}

// 8-bit components of one row, so that 16-bit pixels compare channel by channel.
void Components(const uint8_t* row, int width, OSType format, std::vector<uint8_t>& out)
{
    out.clear();
    if (format == k16LE565PixelFormat || format == k16LE555PixelFormat) {
        for (int x = 0; x < width; ++x) {
            const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
            if (format == k16LE565PixelFormat) {
                out.push_back(uint8_t((v >> 11) << 3));
                out.push_back(uint8_t(((v >> 5) & 63) << 2));
            } else {
                out.push_back(uint8_t(((v >> 10) & 31) << 3));
                out.push_back(uint8_t(((v >> 5) & 31) << 3));
            }
            out.push_back(uint8_t((v & 31) << 3));
        }
        return;
    }
    const int bytes = format == k32BGRAPixelFormat ? 4 : format == k24BGRPixelFormat ? 3 : 2;
    out.assign(row, row + size_t(width) * bytes);
}

// The parameter is the movie's decode thread setting (QTSourceSetMovieDecodeThreads).
class FramesTest : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<ScratchDir>("frames");
        for (const MovieFixture& m : kMovies)
            s_made[m.name] = Ffmpeg(std::string(m.ffmpegArgs) + " " + s_dir->Path(m.name));
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    // ffmpeg's frames of a movie in a pixel format at the even box size, one per sample.
    static std::vector<uint8_t> Reference(const std::string& movie, const WorldFormat& f, int w, int h)
    {
        const std::string out = s_dir->Path(movie + "." + f.ffmpegPixFmt + ".raw");
        // A full-range source (JPEG) stays full range in 4:2:2 packed, as its type says.
        const bool keepsFullRange = movie.rfind("mjpeg", 0) == 0 && f.code == kYUVSPixelFormat;
        const bool exact = f.code == kYUVSPixelFormat && From420(movie);
        const std::string args = "-i " + s_dir->Path(movie) + " -map 0:v -fps_mode passthrough -vf scale=" +
                                 std::to_string(w) + ":" + std::to_string(h) +
                                 (keepsFullRange ? ":out_range=full" : "") +
                                 (exact ? ":flags=bicubic+accurate_rnd+full_chroma_int+bitexact" : "") +
                                 " -f rawvideo -pix_fmt " +
                                 f.ffmpegPixFmt + " " + out;
        if (!Ffmpeg(args))
            return {};
        return ReadWholeFile(out);
    }

    static std::unique_ptr<ScratchDir> s_dir;
    static std::map<std::string, bool> s_made;
};

std::unique_ptr<ScratchDir> FramesTest::s_dir;
std::map<std::string, bool> FramesTest::s_made;

// Compares the world with reference frame index; returns the PSNR.
double CompareWorld(GWorldPtr world, const WorldFormat& f, int width, int height,
                    const std::vector<uint8_t>& reference, size_t index)
{
    PixMapHandle pm = GetGWorldPixMap(world);
    EXPECT_TRUE(LockPixels(pm));
    const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
    const SInt32 rowBytes = QTGetPixMapHandleRowBytes(pm);
    const size_t frameBytes = size_t(width) * f.bytesPerPixel * height;
    const uint8_t* ref = reference.data() + index * frameBytes;
    std::vector<uint8_t> ours, theirs, allOurs, allTheirs;
    for (int y = 0; y < height; ++y) {
        Components(base + ptrdiff_t(y) * rowBytes, width, f.code, ours);
        Components(ref + size_t(y) * width * f.bytesPerPixel, width, f.code, theirs);
        if (f.code == k32BGRAPixelFormat) // alpha is not part of the picture
            for (size_t i = 3; i < ours.size(); i += 4)
                ours[i] = theirs[i];
        allOurs.insert(allOurs.end(), ours.begin(), ours.end());
        allTheirs.insert(allTheirs.end(), theirs.begin(), theirs.end());
    }
    return Psnr(allOurs.data(), allTheirs.data(), allOurs.size());
}

TEST_P(FramesTest, EveryFrameInOrderThenAfterJumpsMatchesFfmpeg)
{
    // A threaded decoder holds up to threads - 1 pictures more before it gives the first.
    const uint64_t heldByThreads = uint64_t(qt::codec::VideoDecodeThreads(GetParam(), {}) - 1);
    for (const MovieFixture& m : kMovies) {
        ASSERT_TRUE(s_made[m.name]) << "ffmpeg could not make " << m.name;
        OpenedMovie opened(s_dir->Path(m.name));
        ASSERT_TRUE(opened.ok()) << m.name;
        Movie movie = opened.movie();
        ASSERT_EQ(QTSourceSetMovieDecodeThreads(movie, GetParam()), noErr);
        // The deep sources (10 bits and more) are compared with the dither off, libswscale's
        // own conversion as the ffmpeg command makes it; every 8-bit source with it on, as
        // it plays by default, which leaves their pictures as they were.
        const std::string name(m.name);
        if (name == "prores.mov" || name == "v210.mov") {
            ASSERT_EQ(QTSourceSetMovieDither(movie, false), noErr);
        }
        Track track = opened.FirstTrack(VideoMediaType);
        ASSERT_NE(track, nullptr) << m.name;
        SampleDescriptionHandle desc = reinterpret_cast<SampleDescriptionHandle>(NewHandle(0));
        GetMediaSampleDescription(GetTrackMedia(track), 1, desc);
        const auto* image = reinterpret_cast<const ImageDescription*>(*desc);
        const int width = image->width / 2 * 2, height = image->height / 2 * 2;
        DisposeHandle(reinterpret_cast<Handle>(desc));
        const Rect box = {0, 0, short(height), short(width)};
        SetMovieBox(movie, &box);
        const std::vector<TimeValue> times = VideoFrameTimes(movie);
        ASSERT_FALSE(times.empty()) << m.name;

        for (const WorldFormat& f : kFormats) {
            SCOPED_TRACE(std::string(m.name) + " in " + f.ffmpegPixFmt);
            const std::vector<uint8_t> reference = Reference(m.name, f, width, height);
            const size_t frameBytes = size_t(width) * f.bytesPerPixel * height;
            ASSERT_EQ(reference.size(), frameBytes * times.size()) << "one reference frame per sample";

            GWorldPtr world = nullptr;
            ASSERT_EQ(QTNewGWorld(&world, f.code, &box, nullptr, nullptr, 4096), noErr);
            SetMovieGWorld(movie, world, GetGWorldDevice(world));
            ASSERT_EQ(GetMoviesError(), noErr);
            const double minPsnr = MinPsnr(m.name, f.code);

            auto* renderer = static_cast<qt::render::VideoRenderer*>(movie->renderState);
            ASSERT_NE(renderer, nullptr);
            const uint64_t packetsBefore = renderer->PacketsDecoded();
            for (size_t i = 0; i < times.size(); ++i) {
                SetMovieTimeValue(movie, times[i]);
                UpdateMovie(movie);
                MoviesTask(movie, 0);
                ASSERT_EQ(GetMoviesError(), noErr) << "frame " << i;
                const double psnr = CompareWorld(world, f, width, height, reference, i);
                ASSERT_GE(psnr, minPsnr) << "frame " << i << " in order";
            }
            if (std::string(m.name).rfind("h264", 0) == 0) {
                EXPECT_EQ(renderer->DecoderThreads(), GetParam());
            }
            // In order, each sample is decoded once (the first format also decodes from the start).
            EXPECT_LE(renderer->PacketsDecoded() - packetsBefore, times.size());

            std::mt19937 random(1234);
            for (int jump = 0; jump < 12; ++jump) {
                const size_t i = random() % times.size();
                const uint64_t before = renderer->PacketsDecoded();
                SetMovieTimeValue(movie, times[i]);
                UpdateMovie(movie);
                MoviesTask(movie, 0);
                const double psnr = CompareWorld(world, f, width, height, reference, i);
                ASSERT_GE(psnr, minPsnr) << "frame " << i << " after a jump";
                // Never from the start: at most a GOP (and the reorder delay) of packets, and
                // the pictures the decoder's threads hold.
                EXPECT_LE(renderer->PacketsDecoded() - before, 24u + heldByThreads) << "frame " << i;
            }
            DisposeGWorld(world);
            CGrafPtr port = reinterpret_cast<CGrafPtr>(1);
            GetMovieGWorld(movie, &port, nullptr);
            EXPECT_EQ(port, nullptr) << "a disposed world is forgotten by the movie bound to it";
        }
    }
}

// An intra-only decoder on one thread, drawn frame after frame, decodes every picture into
// the one buffer of its pool: the renderer gives the picture it drew back before it decodes
// the next, rather than holding it, which would make the pool alternate between two.
TEST(RendererPictures, InOrderOneDecoderBufferServesEveryPicture)
{
    const MovieFixture movies[] = {
        {"mjpeg.mov", "-f lavfi -i testsrc2=size=160x120:rate=10:duration=0.6 -c:v mjpeg -pix_fmt yuvj420p"},
        {"prores.mov", "-f lavfi -i testsrc2=size=160x120:rate=10:duration=0.6 -c:v prores_ks -profile:v 0"},
    };
    ScratchDir dir("pictures");
    for (const MovieFixture& m : movies) {
        SCOPED_TRACE(m.name);
        ASSERT_TRUE(Ffmpeg(std::string(m.ffmpegArgs) + " " + dir.Path(m.name)));
        OpenedMovie opened(dir.Path(m.name));
        ASSERT_TRUE(opened.ok());
        Movie movie = opened.movie();
        ASSERT_EQ(QTSourceSetMovieDecodeThreads(movie, 1), noErr);
        const Rect box = {0, 0, 120, 160};
        SetMovieBox(movie, &box);
        GWorldPtr world = nullptr;
        ASSERT_EQ(QTNewGWorld(&world, k32BGRAPixelFormat, &box, nullptr, nullptr, 4096), noErr);
        SetMovieGWorld(movie, world, GetGWorldDevice(world));
        const std::vector<TimeValue> times = VideoFrameTimes(movie);
        ASSERT_EQ(times.size(), 6u);
        std::vector<const uint8_t*> buffers;
        for (TimeValue t : times) {
            SetMovieTimeValue(movie, t);
            UpdateMovie(movie);
            MoviesTask(movie, 0);
            ASSERT_EQ(GetMoviesError(), noErr);
            const auto* renderer = static_cast<const qt::render::VideoRenderer*>(movie->renderState);
            ASSERT_NE(renderer, nullptr);
            ASSERT_NE(renderer->CurrentPicture(), nullptr);
            buffers.push_back(renderer->CurrentPicture()->data[0]);
        }
        for (size_t i = 1; i < buffers.size(); ++i)
            EXPECT_EQ(buffers[i], buffers[0]) << "frame " << i;
        SetMovieGWorld(movie, nullptr, nullptr);
        DisposeGWorld(world);
    }
}

// 1: the drawing thread alone; 4: four frame threads, whatever the cores (the automatic count
// gives pictures as small as these one thread).
INSTANTIATE_TEST_SUITE_P(DecodeThreads, FramesTest, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("OneThread")
                                                    : std::string("FourThreads");
                         });

} // namespace
