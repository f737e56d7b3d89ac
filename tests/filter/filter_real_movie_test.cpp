// The copy operations on real movies made by the ffmpeg command, against ffmpeg's own decode
// of the same file: every frame of an H.264 movie in all five output layouts, top-down and
// bottom-up, and a whole AAC sound track.
#include "filter_test_support.h"
#include "tests/reader/scratch_movies.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using filtertest::FilterHolder;

namespace {

constexpr LONG kWidth = 320;
constexpr LONG kHeight = 240;
constexpr int kFrames = 15;

const std::string& H264Movie()
{
    static const std::string path = [] {
        const std::string p = movietest::ScratchPath("h264.mov");
        EXPECT_TRUE(movietest::RunFfmpeg(
            "-f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 15 -c:v libx264 "
            "-pix_fmt yuv420p -preset veryfast " + p));
        return p;
    }();
    return path;
}

// Opens the movie into a reader of the filter's own, as Load does before it makes pins.
void GiveOpenedReader(FilterHolder& filter, const std::string& path)
{
    filter->m_pReader = new CQuickTimeMovieReader();
    ASSERT_EQ(filter->m_pReader->Open(path.c_str()), S_OK) << path;
}

struct Layout {
    const char* name;
    int nVideoType;
    const char* ffmpegPixelFormat;
    LONG cbPixel;
};

const Layout kLayouts[] = {
    {"RGB24", 1, "bgr24", 3},
    {"RGB565", 2, "rgb565le", 2},
    {"RGB555", 3, "rgb555le", 2},
    {"RGB32", 4, "bgra", 4},
    {"YUY2", 5, "yuyv422", 2},
};

// The colour values of a picture in one layout, 8 bits each, comparable across decoders:
// 16-bit pixels are unpacked into their channels, and the fourth byte of RGB32 (no meaning in
// the output type) is left out.
std::vector<uint8_t> Channels(const Layout& layout, const uint8_t* pb, size_t cb)
{
    std::vector<uint8_t> out;
    if (layout.nVideoType == 2 || layout.nVideoType == 3) {
        const bool b565 = layout.nVideoType == 2;
        for (size_t i = 0; i + 1 < cb; i += 2) {
            const unsigned v = unsigned(pb[i]) | unsigned(pb[i + 1]) << 8;
            const unsigned r = b565 ? (v >> 11) & 31 : (v >> 10) & 31;
            const unsigned g = b565 ? (v >> 5) & 63 : (v >> 5) & 31;
            const unsigned b = v & 31;
            out.push_back(uint8_t(r << 3 | r >> 2));
            out.push_back(uint8_t(b565 ? (g << 2 | g >> 4) : (g << 3 | g >> 2)));
            out.push_back(uint8_t(b << 3 | b >> 2));
        }
    } else if (layout.nVideoType == 4) {
        for (size_t i = 0; i + 3 < cb; i += 4)
            out.insert(out.end(), pb + i, pb + i + 3);
    } else {
        out.assign(pb, pb + cb);
    }
    return out;
}

// Every frame of the movie through CopyVideoFrame, each as kHeight rows of kWidth pixels
// top row first, whatever order the sample had; drawn straight into the sample or copied from
// the reader's world, as bDrawIntoSample says (the movie's width lets the reader draw into
// every layout's rows).
std::vector<std::vector<uint8_t>> CopyAllFrames(const Layout& layout, BOOL bFlip,
                                                BOOL bDrawIntoSample)
{
    FilterHolder filter;
    GiveOpenedReader(filter, H264Movie());
    if (filter->m_pReader == nullptr || filter->m_pReader->m_VideoTrack == nullptr)
        return {};
    const LONG lStride = (kWidth * layout.cbPixel + 3) & ~3;
    filter->m_lStride = lStride;
    filter->m_bFlip = bFlip;
    filter->m_bDrawIntoSample = bDrawIntoSample;
    filter->SelectVideoType(layout.nVideoType);

    std::vector<std::vector<uint8_t>> frames;
    REFERENCE_TIME rtNext = 0;
    for (;;) {
        std::vector<uint8_t> sample(size_t(lStride) * kHeight, 0);
        REFERENCE_TIME rtStart = 0;
        REFERENCE_TIME rtDuration = 0;
        const HRESULT hr = filter->CopyVideoFrame(rtNext, &rtStart, &rtDuration, sample.data(),
                                                  long(sample.size()));
        if (hr != S_OK) {
            EXPECT_EQ(hr, S_FALSE) << layout.name;
            break;
        }
        EXPECT_EQ(rtStart, rtNext) << layout.name;
        // The path taken: a world over the sample, or the reader's own world.
        EXPECT_EQ(filter->m_pReader->m_SampleWorld != nullptr, bool(bDrawIntoSample)) << layout.name;
        EXPECT_EQ(filter->m_pReader->m_GWorld != nullptr, !bDrawIntoSample) << layout.name;
        const bool bBottomUp = bFlip && layout.nVideoType != 5;
        std::vector<uint8_t> picture;
        for (LONG r = 0; r < kHeight; ++r) {
            const LONG row = bBottomUp ? kHeight - 1 - r : r;
            const uint8_t* pb = sample.data() + size_t(row) * size_t(lStride);
            picture.insert(picture.end(), pb, pb + kWidth * layout.cbPixel);
        }
        frames.push_back(std::move(picture));
        rtNext = rtStart + rtDuration;
        if (frames.size() > 100)
            break;
    }
    return frames;
}

// The lowest PSNR over the frames against ffmpeg's decode into the same layout.
TEST(FilterRealMovie, FiveLayoutsOfAnH264MovieMatchFfmpeg)
{
    // Both decoders are FFmpeg's and the RGB layouts come out identical. YUY2 differs in how
    // the 4:2:0 chroma is brought to 4:2:2, so it is held to a PSNR of 35 dB.
    constexpr double kMinimumYuy2Psnr = 35.0;
    for (const Layout& layout : kLayouts) {
        const std::string reference =
            movietest::ScratchPath(std::string("reference-") + layout.ffmpegPixelFormat + ".raw");
        ASSERT_TRUE(movietest::RunFfmpeg("-i " + H264Movie() + " -f rawvideo -pix_fmt " +
                                         layout.ffmpegPixelFormat + " " + reference));
        const std::vector<uint8_t> expected = movietest::ReadWholeFile(reference);
        const size_t cbFrame = size_t(kWidth) * kHeight * size_t(layout.cbPixel);
        ASSERT_EQ(expected.size(), cbFrame * kFrames) << layout.name;

        for (const auto& [bFlip, bDrawIntoSample] :
             {std::pair{FALSE, FALSE}, {TRUE, FALSE}, {FALSE, TRUE}, {TRUE, TRUE}}) {
            SCOPED_TRACE(bDrawIntoSample ? "drawn into the sample" : "copied from the world");
            const auto frames = CopyAllFrames(layout, bFlip, bDrawIntoSample);
            ASSERT_EQ(frames.size(), size_t(kFrames)) << layout.name;
            double worst = INFINITY;
            for (int i = 0; i < kFrames; ++i) {
                const double psnr =
                    movietest::Psnr(Channels(layout, frames[size_t(i)].data(), cbFrame),
                                    Channels(layout, expected.data() + size_t(i) * cbFrame, cbFrame));
                worst = std::min(worst, psnr);
            }
            if (layout.nVideoType == 5)
                EXPECT_GE(worst, kMinimumYuy2Psnr) << layout.name << (bFlip ? " flipped" : "");
            else
                EXPECT_EQ(worst, INFINITY) << layout.name << (bFlip ? " bottom-up" : " top-down");
            RecordProperty(std::string(layout.name) + (bFlip ? "-bottom-up" : "-top-down"),
                           std::to_string(worst));
        }
    }
}

// A frame compared with the next one: a layout that landed on the wrong frame would match
// its neighbour better than its own reference.
TEST(FilterRealMovie, EachFrameIsItsOwn)
{
    const Layout& layout = kLayouts[3];
    const std::string reference = movietest::ScratchPath("reference-order.raw");
    ASSERT_TRUE(movietest::RunFfmpeg("-i " + H264Movie() + " -f rawvideo -pix_fmt bgra " +
                                     reference));
    const std::vector<uint8_t> expected = movietest::ReadWholeFile(reference);
    const size_t cbFrame = size_t(kWidth) * kHeight * 4;
    const auto frames = CopyAllFrames(layout, TRUE, TRUE);
    ASSERT_EQ(frames.size(), size_t(kFrames));
    for (int i = 0; i + 1 < kFrames; ++i) {
        const auto own = Channels(layout, expected.data() + size_t(i) * cbFrame, cbFrame);
        const auto next = Channels(layout, expected.data() + size_t(i + 1) * cbFrame, cbFrame);
        const auto got = Channels(layout, frames[size_t(i)].data(), cbFrame);
        EXPECT_GT(movietest::Psnr(got, own), movietest::Psnr(got, next)) << "frame " << i;
    }
}

TEST(FilterRealMovie, SelectVideoTypeKeepsTheWorldForTheSameFormat)
{
    // The world each path draws into: the reader's own, or the one over the sample.
    for (const auto& [bDrawIntoSample, pWorld] :
         {std::pair{FALSE, &IMovieReader::m_GWorld}, {TRUE, &IMovieReader::m_SampleWorld}}) {
        SCOPED_TRACE(bDrawIntoSample ? "drawn into the sample" : "copied from the world");
        FilterHolder filter;
        GiveOpenedReader(filter, H264Movie());
        filter->m_lStride = kWidth * 4;
        filter->m_bFlip = TRUE;
        filter->m_bDrawIntoSample = bDrawIntoSample;
        filter->SelectVideoType(4);
        std::vector<uint8_t> sample(size_t(kWidth) * 4 * kHeight);
        REFERENCE_TIME rtStart = 0;
        REFERENCE_TIME rtDuration = 0;
        ASSERT_EQ(filter->CopyVideoFrame(0, &rtStart, &rtDuration, sample.data(),
                                         long(sample.size())),
                  S_OK);
        GWorldPtr world = filter->m_pReader->*pWorld;
        ASSERT_NE(world, nullptr);
        // 4 again, and 0, 6 and 8, all render BGRA: the world stays.
        for (int nType : {4, 0, 6, 8}) {
            filter->SelectVideoType(nType);
            EXPECT_EQ(filter->m_pReader->*pWorld, world) << nType;
        }
        filter->SelectVideoType(5);
        EXPECT_EQ(filter->m_pReader->*pWorld, nullptr);
        EXPECT_EQ(filter->m_pReader->m_PixelFormat, OSType(kYUVSPixelFormat));
        filter->m_lStride = kWidth * 2;
        ASSERT_EQ(filter->CopyVideoFrame(0, &rtStart, &rtDuration, sample.data(),
                                         long(sample.size())),
                  S_OK);
        EXPECT_NE(filter->m_pReader->*pWorld, nullptr);
    }
}

// The whole sound track through CopyAudio is the track as QuickTime plays it: ffmpeg's
// in-order decode, cut to the span the edit list shows (ffmpeg drops the encoder's priming
// frames the same way). Same length; every sample within 1.
TEST(FilterRealMovie, AWholeAacTrackMatchesFfmpeg)
{
    const std::string movie = movietest::ScratchPath("aac.mov");
    ASSERT_TRUE(movietest::RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100 "
                                     "-f lavfi -i sine=frequency=660:sample_rate=44100 "
                                     "-filter_complex amerge=inputs=2 -t 3 -c:a aac " + movie));
    const std::string reference = movietest::ScratchPath("aac-reference.raw");
    ASSERT_TRUE(movietest::RunFfmpeg("-i " + movie + " -f s16le -acodec pcm_s16le " + reference));
    std::vector<uint8_t> expected = movietest::ReadWholeFile(reference);
    // ffmpeg drops the priming frames the edit list skips but decodes on past the edit's end;
    // the span is what ffprobe reports as the stream's duration, in sample frames.
    const std::string span = movietest::CommandOutput(
        "ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 " +
        movie);
    const size_t cEditFrames = size_t(std::stoul(span));
    ASSERT_GT(cEditFrames, 44100u * 2);
    ASSERT_LE(cEditFrames * 4, expected.size());
    expected.resize(cEditFrames * 4);

    FilterHolder filter;
    GiveOpenedReader(filter, movie);
    ASSERT_NE(filter->m_pReader->m_AudioTrack, nullptr);
    ASSERT_EQ(filter->m_pReader->m_wfx.nBlockAlign, 4);
    ASSERT_GT(filter->m_pReader->GetAudioBlockSize(), 0);

    std::vector<uint8_t> sound;
    DWORD dwNext = 0;
    for (;;) {
        // Pieces that are no divisor of the block, as a downstream buffer would ask.
        std::vector<uint8_t> buffer(2205 * 4);
        LONG lFrames = 2205;
        const HRESULT hr = filter->CopyAudio(dwNext, &lFrames, buffer.data());
        if (hr != S_OK) {
            EXPECT_EQ(hr, S_FALSE);
            break;
        }
        ASSERT_GT(lFrames, 0);
        ASSERT_LE(lFrames, 2205);
        sound.insert(sound.end(), buffer.begin(), buffer.begin() + size_t(lFrames) * 4);
        dwNext += DWORD(lFrames);
        ASSERT_LT(sound.size(), expected.size() + 1000000);
    }
    ASSERT_EQ(sound.size(), expected.size());
    EXPECT_EQ(LONG(dwNext), filter->m_pReader->m_AudioDuration);
    size_t cOff = 0;
    int worst = 0;
    for (size_t i = 0; i + 1 < sound.size(); i += 2) {
        const int a = int16_t(uint16_t(sound[i] | sound[i + 1] << 8));
        const int b = int16_t(uint16_t(expected[i] | expected[i + 1] << 8));
        const int d = a > b ? a - b : b - a;
        worst = std::max(worst, d);
        cOff += d > 1 ? 1 : 0;
    }
    EXPECT_EQ(cOff, 0u) << "largest difference " << worst;
}

}  // namespace
