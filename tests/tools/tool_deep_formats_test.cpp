// The tool's deep and alpha layouts: --format p010, p210, v210 and argb32 as raw samples against
// ffmpeg's own conversion, Y4M of P010 and P210 as 10-bit 4:2:0 and 4:2:2, PNG of ARGB32 as
// RGBA and of the 10-bit layouts as 16-bit RGB, and the refusals.
#include "tool_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tooltest::Result;

class ToolDeepFormats : public tooltest::ToolTest {
protected:
    // A 3-frame movie of 208 x 120 made with the given encoder options, in the scratch folder.
    std::string Movie(const std::string& name, const std::string& encode,
                      const std::string& source = "testsrc2=size=208x120:rate=10")
    {
        EXPECT_TRUE(tooltest::Ffmpeg("-f lavfi -i \"" + source + "\" -frames:v 3 " + encode + " " +
                                     Path(name)))
            << name;
        return Path(name);
    }
    // ffmpeg's own output of the movie with the given options, read back.
    std::vector<uint8_t> FfmpegOutput(const std::string& movie, const std::string& options)
    {
        const std::string out = Path("reference.out");
        EXPECT_TRUE(tooltest::Ffmpeg("-i " + movie + " " + options + " " + out));
        return tooltest::ReadFile(out);
    }
};

// The frames of a YUV4MPEG2 stream, without its stream header (the two writers' headers
// differ in what they add), each frame header and all.
std::vector<uint8_t> Y4mFrames(const std::vector<uint8_t>& y4m)
{
    const char kFrame[] = "FRAME";
    const auto it = std::search(y4m.begin(), y4m.end(), kFrame, kFrame + 5);
    return std::vector<uint8_t>(it, y4m.end());
}

// PSNR in dB of two equally long runs of 16-bit little-endian samples.
double Psnr16(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.size() < 2)
        return -1;
    double sum = 0;
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        const double d = double(a[i] | a[i + 1] << 8) - double(b[i] | b[i + 1] << 8);
        sum += d * d;
    }
    return sum == 0 ? INFINITY : 10 * std::log10(65535.0 * 65535.0 / (sum / double(a.size() / 2)));
}

std::string Y4mHeader(const std::vector<uint8_t>& y4m)
{
    const auto it = std::find(y4m.begin(), y4m.end(), uint8_t('\n'));
    return std::string(y4m.begin(), it);
}

TEST_F(ToolDeepFormats, RawSamplesOfEachLayoutAreFfmpegsConversion)
{
    Register();
    const std::string h264 = Movie("h264-10.mov", "-c:v libx264 -preset veryfast -pix_fmt yuv420p10le");
    const std::string prores = Movie("prores.mov", "-c:v prores_ks -profile:v 3");
    const std::string animation = Movie("animation.mov", "-c:v qtrle -pix_fmt argb",
                                        "testsrc2=size=208x120:rate=10,format=argb,geq="
                                        "r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X'");
    const struct {
        const std::string* movie;
        const char* format;
        const char* ffmpegOptions;
        bool bBottomUp;
    } cases[] = {
        {&h264, "p010", "-pix_fmt p010le -f rawvideo", false},
        {&h264, "v210", "-c:v v210 -f rawvideo", false},
        {&prores, "p210", "-pix_fmt p210le -f rawvideo", false},
        {&prores, "v210", "-c:v v210 -f rawvideo", false},
        {&animation, "argb32", "-pix_fmt bgra -f rawvideo", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " of " + *c.movie);
        const Result result = Tool("play " + *c.movie + " --format " + c.format + " --video out.raw");
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<uint8_t> got = tooltest::ReadFile(Path("out.raw"));
        const std::vector<uint8_t> expected = FfmpegOutput(*c.movie, c.ffmpegOptions);
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(got.size(), expected.size());
        if (c.bBottomUp) {
            // Bottom row first, frame by frame.
            const size_t cbRow = 208 * 4, cbFrame = cbRow * 120;
            std::vector<uint8_t> upright(got.size());
            for (size_t f = 0; f < got.size() / cbFrame; ++f)
                for (size_t r = 0; r < 120; ++r)
                    std::memcpy(&upright[f * cbFrame + r * cbRow], &got[f * cbFrame + (119 - r) * cbRow], cbRow);
            got = upright;
        }
        EXPECT_TRUE(got == expected) << "PSNR " << tooltest::Psnr(got, expected);
    }
}

TEST_F(ToolDeepFormats, Y4mOfTheTwoPlaneLayoutsIsTenBitPlanar)
{
    Register();
    const struct {
        const char* name;
        const char* encode;
        const char* format;
        const char* colour;        // the header's colour space
        const char* ffmpegFormat;  // ffmpeg's planar twin
    } cases[] = {
        {"h264-10.mov", "-c:v libx264 -preset veryfast -pix_fmt yuv420p10le", "p010", "C420p10",
         "yuv420p10le"},
        {"prores.mov", "-c:v prores_ks -profile:v 3", "p210", "C422p10", "yuv422p10le"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string movie = Movie(c.name, c.encode);
        const Result result = Tool("play " + movie + " --format " + c.format + " --video out.y4m");
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<uint8_t> got = tooltest::ReadFile(Path("out.y4m"));
        const std::vector<uint8_t> expected =
            FfmpegOutput(movie, std::string("-strict -1 -pix_fmt ") + c.ffmpegFormat + " -f yuv4mpegpipe");
        EXPECT_NE(Y4mHeader(got).find(std::string(" ") + c.colour), std::string::npos) << Y4mHeader(got);
        ASSERT_FALSE(Y4mFrames(expected).empty());
        EXPECT_TRUE(Y4mFrames(got) == Y4mFrames(expected));
    }
}

TEST_F(ToolDeepFormats, PngOfArgb32IsRgbaAndOfTenBitLayoutsSixteenBitRgb)
{
    Register();
    // Alpha that runs across the picture, and a smooth 4:2:2 picture whose chroma pairs
    // carry what its pixels show.
    const std::string animation = Movie("animation.mov", "-c:v qtrle -pix_fmt argb",
                                        "testsrc2=size=208x120:rate=10,format=argb,geq="
                                        "r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X'");
    ASSERT_EQ(Tool("play " + animation + " --format argb32 --video 'a%d.png'").status, 0);
    EXPECT_EQ(tooltest::CommandOutput("ffprobe -v error -show_entries stream=pix_fmt -of csv=p=0 " +
                                      Path("a1.png")),
              "rgba\n");
    const std::vector<uint8_t> rgba = FfmpegOutput(Path("a1.png"), "-pix_fmt rgba -f rawvideo");
    const std::vector<uint8_t> expected =
        FfmpegOutput(animation, "-frames:v 1 -pix_fmt rgba -f rawvideo");
    EXPECT_TRUE(rgba == expected) << "PSNR " << tooltest::Psnr(rgba, expected);

    const std::string prores = Movie("smooth.mov", "-c:v prores_ks -profile:v 3",
                                     "gradients=size=208x120:rate=10");
    for (const char* format : {"p210", "v210"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(Tool("play " + prores + " --format " + format + " --video 'd%d.png'").status, 0);
        EXPECT_EQ(tooltest::CommandOutput("ffprobe -v error -show_entries stream=pix_fmt -of csv=p=0 " +
                                          Path("d1.png")),
                  "rgb48be\n");
        // Against ffmpeg's own 16-bit RGB of the frame: the same picture within the
        // difference of converting its chroma pairs.
        const std::vector<uint8_t> got = FfmpegOutput(Path("d1.png"), "-pix_fmt rgb48le -f rawvideo");
        const std::vector<uint8_t> reference =
            FfmpegOutput(prores, "-frames:v 1 -pix_fmt rgb48le -f rawvideo");
        ASSERT_EQ(got.size(), reference.size());
        EXPECT_GE(Psnr16(got, reference), 40.0);
        // Deep indeed: the low bytes carry more than the 8-bit picture's repetition.
        bool bLowBytesOwn = false;
        for (size_t i = 0; i + 1 < got.size() && !bLowBytesOwn; i += 2)
            bLowBytesOwn = got[i] != got[i + 1];
        EXPECT_TRUE(bLowBytesOwn);
    }
}

TEST_F(ToolDeepFormats, Refusals)
{
    Register();
    const std::string h264 = Movie("h264-10.mov", "-c:v libx264 -preset veryfast -pix_fmt yuv420p10le");
    const std::string eightBit = Movie("h264-8.mov", "-c:v libx264 -preset veryfast -pix_fmt yuv420p");
    const struct {
        const char* what;
        std::string arguments;
        int status;
        const char* message;
    } cases[] = {
        {"Y4M of v210", "play " + h264 + " --format v210 --video o.y4m", 2, "Y4M output needs"},
        {"Y4M of ARGB32", "play " + h264 + " --format argb32 --video o.y4m", 2, "Y4M output needs"},
        {"P010 of an 8-bit movie", "play " + eightBit + " --format p010 --video o.raw", 1, ""},
        {"P210 of a 4:2:0 movie", "play " + h264 + " --format p210 --video o.raw", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result result = Tool(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    const Result help = Tool("play x --format help");
    for (const char* word : {"p010", "p210", "v210", "argb32"})
        EXPECT_NE(help.out.find(std::string("  ") + word + " "), std::string::npos) << word;
}

}  // namespace

namespace {

class ToolHdrInfo : public tooltest::ToolTest {};

TEST_F(ToolHdrInfo, InfoShowsTheMetadataThePinAttaches)
{
    Register();
    ASSERT_TRUE(tooltest::Ffmpeg(
        "-f lavfi -i testsrc2=size=256x144:rate=10 -frames:v 2 -pix_fmt yuv420p10le -c:v libx265 "
        "-x265-params \"log-level=none:hdr10=1:repeat-headers=1:colorprim=bt2020:"
        "transfer=smpte2084:colormatrix=bt2020nc:master-display=G(13250,34500)B(7500,3000)"
        "R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400\" -tag:v hvc1 " + Path("hdr.mov")));
    const Result hdr = Tool("info hdr.mov");
    ASSERT_EQ(hdr.status, 0) << hdr.err;
    EXPECT_NE(hdr.out.find("mastering display: R 0.6800,0.3200 G 0.2650,0.6900 B 0.1500,0.0600 "
                           "white 0.3127,0.3290, 0.0001 to 1000.0 cd/m2\n"),
              std::string::npos)
        << hdr.out;
    EXPECT_NE(hdr.out.find("content light level: MaxCLL 1000, MaxFALL 400 cd/m2\n"), std::string::npos)
        << hdr.out;
    // The new layouts by name among the pin's types.
    EXPECT_NE(hdr.out.find(": P010 256x144"), std::string::npos) << hdr.out;
    EXPECT_NE(hdr.out.find(": v210 256x144"), std::string::npos) << hdr.out;

    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc2=size=256x144:rate=10 -frames:v 2 "
                                 "-pix_fmt yuv420p10le -c:v libx265 -x265-params log-level=none "
                                 "-tag:v hvc1 " + Path("sdr.mov")));
    const Result sdr = Tool("info sdr.mov");
    ASSERT_EQ(sdr.status, 0) << sdr.err;
    EXPECT_EQ(sdr.out.find("mastering display"), std::string::npos) << sdr.out;
}

}  // namespace
