// The deep and alpha layouts (P010, P210, v210, ARGB32) on real movies made by the ffmpeg
// command, against ffmpeg's own conversion of the same frames to p010le, p210le, its v210
// encoder and bgra: byte for byte, drawn into the sample and copied from the reader's world,
// both row orders where the layout has them, widths that are and are not whole blocks.
#include "filter_test_support.h"
#include "pins/VideoFormat.h"
#include "tests/reader/scratch_movies.h"

#include <cstring>
#include <string>
#include <vector>

using filtertest::FilterHolder;

namespace {

constexpr int kFrames = 3;

struct Source {
    const char* name;
    const char* encode;  // ffmpeg's output options for the movie
    const char* filter;  // what the picture is made of before encoding
    LONG lBits;          // bits per component the layer's decoder gives
    bool bHalfChromaRows;
    bool bAlpha;
};

// A moving picture with an alpha channel that varies across it, so that every layout's
// samples (and the alpha byte) carry more than one value.
constexpr char kPicture[] = "testsrc2=size=%dx%d:rate=10,format=yuva444p10le,geq="
                            "lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='64+X*3'";

const Source kSources[] = {
    {"H.264 10-bit 4:2:0", "-c:v libx264 -preset veryfast -pix_fmt yuv420p10le", nullptr, 10,
     true, false},
    {"H.264 10-bit 4:2:2", "-c:v libx264 -preset veryfast -pix_fmt yuv422p10le", nullptr, 10,
     false, false},
    {"HEVC Main10", "-c:v libx265 -preset veryfast -x265-params log-level=none "
                    "-pix_fmt yuv420p10le", nullptr, 10, true, false},
    {"ProRes 422 HQ", "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le", nullptr, 10, false,
     false},
    // libavcodec decodes ProRes 4444 to 12 bits.
    {"ProRes 4444 with alpha", "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le", kPicture, 12,
     false, true},
    {"v210", "-c:v v210", nullptr, 10, false, false},
    {"Animation 32-bit", "-c:v qtrle -pix_fmt argb", kPicture, 8, false, true},
    {"PNG with alpha", "-c:v png -pix_fmt rgba", kPicture, 8, false, true},
};

struct Layout {
    const char* name;
    int nVideoType;
    // ffmpeg's reference: a raw pixel format, or (v210) its encoder.
    const char* ffmpegOutput;
};

const Layout kP010 = {"P010", kVideoTypeP010, "-pix_fmt p010le -f rawvideo"};
const Layout kP210 = {"P210", kVideoTypeP210, "-pix_fmt p210le -f rawvideo"};
const Layout kV210 = {"v210", kVideoTypeV210, "-c:v v210 -f rawvideo"};
const Layout kARGB32 = {"ARGB32", kVideoTypeARGB32, "-pix_fmt bgra -f rawvideo"};

std::string MovieOf(const Source& source, LONG lWidth, LONG lHeight)
{
    const std::string path = movietest::ScratchPath(std::string(source.name) + "-" +
                                                    std::to_string(lWidth) + ".mov");
    char input[256];
    if (source.filter != nullptr)
        std::snprintf(input, sizeof(input), source.filter, int(lWidth), int(lHeight));
    else
        std::snprintf(input, sizeof(input), "testsrc2=size=%dx%d:rate=10", int(lWidth),
                      int(lHeight));
    const std::string quoted = "\"" + path + "\"";
    EXPECT_TRUE(movietest::RunFfmpeg("-f lavfi -i \"" + std::string(input) + "\" -frames:v " +
                                     std::to_string(kFrames) + " " + source.encode + " " + quoted))
        << source.name;
    return path;
}

std::vector<uint8_t> Reference(const std::string& movie, const Layout& layout)
{
    const std::string out = movie + "." + layout.name + ".raw";
    EXPECT_TRUE(movietest::RunFfmpeg("-i \"" + movie + "\" " + layout.ffmpegOutput + " \"" + out +
                                     "\""));
    return movietest::ReadWholeFile(out);
}

// Opens the movie into a reader of the filter's own, as Load does, with the dither set.
bool GiveOpenedReader(FilterHolder& filter, const std::string& path, BOOL bDither)
{
    filter->m_pReader = new CQuickTimeMovieReader();
    filter->m_pReader->m_bDither = bDither;
    return filter->m_pReader->Open(path.c_str()) == S_OK;
}

// The frames of the movie in one layout through CopyVideoFrame, each as its rows top row
// first (packed rows of MinRowBytesOfVideoType, the planes one after the other), whatever order
// the sample had.
std::vector<std::vector<uint8_t>> CopyFrames(FilterHolder& filter, const Layout& layout,
                                             BOOL bFlip, BOOL bDrawIntoSample)
{
    const LONG lWidth = filter->m_pReader->m_lWidth;
    const LONG lHeight = filter->m_pReader->m_lHeight;
    const LONG cbRow = LONG(MinRowBytesOfVideoType(layout.nVideoType, lWidth));
    // A stride wider than the row, so that rows cannot run into each other unnoticed.
    const LONG lStride = cbRow + 64;
    const LONG cRows = LONG(SampleRowsOfVideoType(layout.nVideoType, lHeight));
    filter->m_lStride = lStride;
    filter->m_bFlip = bFlip;
    filter->m_bDrawIntoSample = bDrawIntoSample;
    filter->SelectVideoType(layout.nVideoType);

    std::vector<std::vector<uint8_t>> frames;
    REFERENCE_TIME rtNext = 0;
    while (frames.size() <= size_t(kFrames)) {
        std::vector<uint8_t> sample(size_t(lStride) * size_t(cRows), 0xA5);
        REFERENCE_TIME rtStart = 0;
        REFERENCE_TIME rtDuration = 0;
        const HRESULT hr = filter->CopyVideoFrame(rtNext, &rtStart, &rtDuration, sample.data(),
                                                  long(sample.size()));
        if (hr != S_OK) {
            EXPECT_EQ(hr, S_FALSE) << layout.name;
            break;
        }
        const bool bBottomUp = bFlip && !IsTopDownVideoType(layout.nVideoType);
        std::vector<uint8_t> picture;
        for (LONG r = 0; r < cRows; ++r) {
            const LONG row = bBottomUp ? cRows - 1 - r : r;
            const uint8_t* pb = sample.data() + size_t(row) * size_t(lStride);
            picture.insert(picture.end(), pb, pb + cbRow);
        }
        frames.push_back(std::move(picture));
        rtNext = rtStart + rtDuration;
    }
    return frames;
}

// The first byte where two frames differ, as text; "" when they are equal.
std::string FirstDifference(const std::vector<uint8_t>& got, const uint8_t* pbExpected,
                            size_t cbExpected)
{
    if (got.size() != cbExpected)
        return "size " + std::to_string(got.size()) + " against " + std::to_string(cbExpected);
    for (size_t i = 0; i < cbExpected; ++i)
        if (got[i] != pbExpected[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + " against " +
                   std::to_string(pbExpected[i]);
    return "";
}

void ExpectLayoutMatchesFfmpeg(const std::string& movie, const Layout& layout)
{
    SCOPED_TRACE(layout.name);
    const std::vector<uint8_t> expected = Reference(movie, layout);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(expected.size() % kFrames, 0u);
    const size_t cbFrame = expected.size() / kFrames;
    // A positive height (the flip) makes ARGB32 bottom-up; the Y'CbCr layouts stay top-down.
    for (const BOOL bDrawIntoSample : {FALSE, TRUE}) {
        for (const BOOL bFlip : {FALSE, TRUE}) {
            SCOPED_TRACE(std::string(bDrawIntoSample ? "drawn into the sample" : "copied") +
                         (bFlip ? ", positive height" : ", negative height"));
            FilterHolder filter;
            // The dither is off: what is compared is libswscale's own conversion.
            ASSERT_TRUE(GiveOpenedReader(filter, movie, FALSE));
            const auto frames = CopyFrames(filter, layout, bFlip, bDrawIntoSample);
            ASSERT_EQ(frames.size(), size_t(kFrames));
            for (size_t i = 0; i < frames.size(); ++i)
                EXPECT_EQ(FirstDifference(frames[i], expected.data() + i * cbFrame, cbFrame), "")
                    << "frame " << i;
        }
    }
}

std::vector<Layout> LayoutsOf(const Source& source)
{
    std::vector<Layout> layouts;
    if (source.lBits > 8) {
        layouts.push_back(source.bHalfChromaRows ? kP010 : kP210);
        layouts.push_back(kV210);
    }
    if (source.bAlpha)
        layouts.push_back(kARGB32);
    return layouts;
}

// 208 pixels: whole blocks for drawing into the sample, a v210 row ending in 4 pixels of a
// 6-pixel group; 200: no whole blocks (always copied), a v210 row ending in 2 pixels.
constexpr LONG kWidths[] = {208, 200};
constexpr LONG kHeight = 120;

}  // namespace

TEST(FilterDeepMovie, TheReaderDescribesEachSourcesSamples)
{
    for (const Source& source : kSources) {
        SCOPED_TRACE(source.name);
        FilterHolder filter;
        ASSERT_TRUE(GiveOpenedReader(filter, MovieOf(source, 208, kHeight), TRUE));
        EXPECT_EQ(filter->m_pReader->m_lSourceBits, source.lBits);
        EXPECT_EQ(bool(filter->m_pReader->m_bSourceAlpha), source.bAlpha);
        if (source.lBits > 8) {
            EXPECT_EQ(bool(filter->m_pReader->m_bSourceHalfChromaRows), source.bHalfChromaRows);
        }
    }
}

TEST(FilterDeepMovie, EachLayoutOfEachSourceIsFfmpegsConversionByteForByte)
{
    for (const Source& source : kSources) {
        for (const LONG lWidth : kWidths) {
            SCOPED_TRACE(std::string(source.name) + ", " + std::to_string(lWidth) + " wide");
            const std::string movie = MovieOf(source, lWidth, kHeight);
            for (const Layout& layout : LayoutsOf(source))
                ExpectLayoutMatchesFfmpeg(movie, layout);
        }
    }
}
