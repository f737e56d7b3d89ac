// qtsource on how pictures are shown: info names the rotation of a
// turned track, the picture aspect of 'pasp', the colour and the rule used for an untagged
// movie and "cut: plays X of Y s"; Y4M headers, PNG frames and the contact sheet keep the
// pixels' shape.
#include "tests/tools/tool_test_support.h"

#include <fstream>

namespace {

using tooltest::Result;
using tooltest::ToolTest;

class ToolPictureInfo : public ToolTest {};

TEST_F(ToolPictureInfo, RotationAspectColourAndCutAreNamed)
{
    // 64x48 pixels of 4:3, turned a quarter turn clockwise by patching the track matrix.
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=10 -t 1 -c:v mjpeg -vf setsar=4/3 "
                                 "-movflags +faststart '" + Path("made.mov") + "'"));
    std::vector<uint8_t> bytes = tooltest::ReadFile(Path("made.mov"));
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("tkhd");
    ASSERT_NE(at, std::string::npos);
    const int32_t matrix[4] = {0, 0x10000, -0x10000, 0}; // a, b, c, d: 90 degrees clockwise
    const size_t where[4] = {0, 4, 12, 16};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            bytes[at + 44 + where[i] + size_t(k)] = uint8_t(uint32_t(matrix[i]) >> (24 - 8 * k));
    {
        std::ofstream whole(Path("turned.mov"), std::ios::binary);
        whole.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::ofstream cut(Path("cut.mov"), std::ios::binary);
        cut.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() * 3 / 5));
    }
    Register();

    const Result turned = Tool("info turned.mov");
    ASSERT_EQ(turned.status, 0) << turned.err;
    EXPECT_NE(turned.out.find("YUY2 48x64"), std::string::npos) << turned.out;
    EXPECT_NE(turned.out.find("rotation: 90 degrees clockwise\n"), std::string::npos) << turned.out;
    // 64 pixels of 4 by 48 of 3, on end: 144:256.
    EXPECT_NE(turned.out.find("picture aspect: 144:256 on 48x64 pixels"), std::string::npos) << turned.out;
    EXPECT_NE(turned.out.find("colour: matrix BT.601, full range"), std::string::npos) << turned.out;
    EXPECT_NE(turned.out.find("(untagged: as the stream signals, else BT.709 from 720 lines up, BT.601 below)"),
              std::string::npos)
        << turned.out;
    EXPECT_EQ(turned.out.find("cut:"), std::string::npos) << turned.out;

    const Result cut = Tool("info cut.mov --json");
    ASSERT_EQ(cut.status, 0) << cut.err;
    const size_t pos = cut.out.find("\"cut\": \"plays 0.");
    ASSERT_NE(pos, std::string::npos) << cut.out;
    EXPECT_NE(cut.out.find(" of 1.000 s\"", pos), std::string::npos) << cut.out;
}

TEST_F(ToolPictureInfo, ColourOfAnUntaggedMovieIsWhatItsStreamSignals)
{
    // No 'colr' atom; the H.264 stream's VUI says BT.709 on a picture the size rule calls BT.601.
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=10 -frames:v 2 -c:v libx264 "
                                 "-pix_fmt yuv420p -x264-params colorprim=bt709:transfer=bt709:colormatrix=bt709 '" +
                                 Path("vui709.mov") + "'"));
    const std::vector<uint8_t> bytes = tooltest::ReadFile(Path("vui709.mov"));
    ASSERT_EQ(std::string(bytes.begin(), bytes.end()).find("colr"), std::string::npos);
    Register();
    const Result info = Tool("info vui709.mov");
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("colour: matrix BT.709, video range, primaries BT.709, transfer BT.709 (untagged: "),
              std::string::npos)
        << info.out;
}

TEST_F(ToolPictureInfo, TinyAndOddPicturesAreOfferedAtTheirSize)
{
    // RGB at the picture's own size, YUY2 one pixel wider where the width is odd; the frames
    // the tool writes are that size.
    const struct {
        const char* name;
        int width, height;
        const char* yuy2;
        const char* rgb32;
    } cases[] = {
        {"1x1", 1, 1, "YUY2 2x1 16 bit", "RGB32 1x1 32 bit"},
        {"33x17", 33, 17, "YUY2 34x17 16 bit", "RGB32 33x17 32 bit"},
        {"2x3", 2, 3, "YUY2 2x3 16 bit", "RGB32 2x3 32 bit"},
    };
    Register();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string raw = Path(std::string(c.name) + ".rgb");
        {
            std::ofstream out(raw, std::ios::binary);
            for (int i = 0; i < c.width * c.height * 3; ++i)
                out.put(char(i * 37));
        }
        const std::string movie = std::string(c.name) + ".mov";
        ASSERT_TRUE(tooltest::Ffmpeg("-f rawvideo -pix_fmt rgb24 -s " + std::to_string(c.width) + "x" +
                                     std::to_string(c.height) + " -r 10 -i '" + raw +
                                     "' -c:v rawvideo -pix_fmt rgb24 '" + Path(movie) + "'"));
        const Result info = Tool("info " + movie);
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(c.yuy2), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(c.rgb32), std::string::npos) << info.out;
        for (const char* format : {"yuy2", "rgb32"}) {
            const std::string out = Path(std::string(c.name) + "." + format);
            const Result play = Tool("play " + movie + " --raw --format " + format + " --video '" + out + "'");
            ASSERT_EQ(play.status, 0) << play.err;
            // One frame of rows padded to 32-bit words, YUY2's of the even width.
            const int width = std::string(format) == "yuy2" ? (c.width + 1) / 2 * 2 : c.width;
            const int bytesPerPixel = std::string(format) == "yuy2" ? 2 : 4;
            const size_t frame = size_t((width * bytesPerPixel + 3) / 4 * 4) * size_t(c.height);
            EXPECT_EQ(tooltest::ReadFile(out).size(), frame) << format;
        }
    }
}

TEST_F(ToolPictureInfo, WideGamutAndHdrColourIsNamed)
{
    // Tagged through the encoder's context, so the muxer writes a 'colr' atom of these codes.
    const struct {
        const char* name;
        const char* tags;
        const char* colour;
        const char* hdr; // null: no hdr line
    } cases[] = {
        {"pq", "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc",
         "colour: matrix BT.2020 non-constant luminance, video range, primaries BT.2020, "
         "transfer PQ (SMPTE ST 2084)\n",
         "hdr: PQ (SMPTE ST 2084): the RGB types carry the coded signal, with no tone mapping\n"},
        {"hlg", "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc",
         "colour: matrix BT.2020 non-constant luminance, video range, primaries BT.2020, "
         "transfer HLG (ARIB STD-B67)\n",
         "hdr: HLG (ARIB STD-B67): the RGB types carry the coded signal, with no tone mapping\n"},
        {"wide-sdr", "-color_primaries bt2020 -color_trc bt2020-10 -colorspace bt2020nc",
         "colour: matrix BT.2020 non-constant luminance, video range, primaries BT.2020, transfer BT.2020\n",
         "hdr: none; wide gamut BT.2020: the RGB types carry it as coded, with no gamut mapping\n"},
        {"bt709", "-color_primaries bt709 -color_trc bt709 -colorspace bt709",
         "colour: matrix BT.709, video range, primaries BT.709, transfer BT.709\n", nullptr},
    };
    Register();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string movie = Path(std::string(c.name) + ".mov");
        ASSERT_TRUE(tooltest::Ffmpeg(std::string("-f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 2 -c:v libx264 ") +
                                     "-preset ultrafast -pix_fmt yuv420p " + c.tags + " '" + movie + "'"));
        const std::vector<uint8_t> bytes = tooltest::ReadFile(movie);
        ASSERT_NE(std::string(bytes.begin(), bytes.end()).find("colr"), std::string::npos);
        const Result info = Tool("info '" + movie + "'");
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(c.colour), std::string::npos) << info.out;
        if (c.hdr)
            EXPECT_NE(info.out.find(c.hdr), std::string::npos) << info.out;
        else
            EXPECT_EQ(info.out.find("hdr:"), std::string::npos) << info.out;
    }
}

} // namespace

namespace {

uint32_t BigEndian32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Where a PNG chunk's data starts; npos when the file has no such chunk.
size_t PngChunk(const std::vector<uint8_t>& png, const char (&type)[5])
{
    const std::string text(png.begin(), png.end());
    const size_t at = text.find(type);
    return at == std::string::npos ? at : at + 4;
}

TEST_F(ToolPictureInfo, PixelAspectReachesY4mPngAndTheContactSheet)
{
    // 64x48 pixels of 4:3: a 16:9 picture.
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=10 -t 0.3 -c:v mjpeg -vf setsar=4/3 '" +
                                 Path("wide.mov") + "'"));
    Register();
    ASSERT_EQ(Tool("play wide.mov --video wide.y4m --format yuy2").status, 0);
    const std::vector<uint8_t> y4m = tooltest::ReadFile(Path("wide.y4m"));
    const std::string header(y4m.begin(), y4m.begin() + long(std::min<size_t>(y4m.size(), 64)));
    EXPECT_NE(header.find(" A4:3 "), std::string::npos) << header;

    ASSERT_EQ(Tool("play wide.mov --video frame%02d.png --format rgb32").status, 0);
    const std::vector<uint8_t> png = tooltest::ReadFile(Path("frame01.png"));
    const size_t phys = PngChunk(png, "pHYs");
    ASSERT_NE(phys, std::string::npos);
    // Pixels per unit: 3 across and 4 down, so each pixel is 4 wide to 3 high; unit 0.
    EXPECT_EQ(BigEndian32(png, phys), 3u);
    EXPECT_EQ(BigEndian32(png, phys + 4), 4u);
    EXPECT_EQ(png[phys + 8], 0);

    ASSERT_EQ(Tool("thumbs wide.mov -o sheet.png --count 1").status, 0);
    const std::vector<uint8_t> sheet = tooltest::ReadFile(Path("sheet.png"));
    const size_t ihdr = PngChunk(sheet, "IHDR");
    ASSERT_NE(ihdr, std::string::npos);
    // One 64x36 thumbnail (16:9) with 4 pixels around it, under the 7-pixel header line and
    // its 4-pixel gap.
    EXPECT_EQ(BigEndian32(sheet, ihdr), 72u);
    EXPECT_EQ(BigEndian32(sheet, ihdr + 4), 11u + 44u);
    EXPECT_EQ(PngChunk(sheet, "pHYs"), std::string::npos) << "the sheet's own pixels are square";
}

} // namespace

namespace {

TEST_F(ToolPictureInfo, FramesOfAWidthNoMultipleOfSixteenPlayInEveryLayout)
{
    // libswscale writes 120-pixel rows in blocks of 16: the world takes the bytes past its end.
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc2=size=120x160:rate=10 -t 0.5 -c:v libx264 -pix_fmt yuv420p "
                                 "-preset veryfast '" + Path("narrow.mov") + "'"));
    Register();
    for (const char* format : {"rgb32", "rgb24", "rgb565", "rgb555", "yuy2"}) {
        const Result played = Tool(std::string("play narrow.mov --raw --format ") + format + " --video narrow.raw");
        EXPECT_EQ(played.status, 0) << format << ": " << played.err;
        EXPECT_EQ(tooltest::ReadFile(Path("narrow.raw")).size() % 160, 0u) << format;
    }
}

} // namespace
