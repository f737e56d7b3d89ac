// qtsource thumbs: a contact sheet of the expected size that ffmpeg can read, with frames
// from across the movie.
#include "tests/tools/tool_test_support.h"

namespace {

using tooltest::Result;
using tooltest::ToolTest;

class ToolThumbs : public ToolTest {};

// Width and height from a PNG's IHDR chunk; 0, 0 when it is not a PNG.
std::pair<uint32_t, uint32_t> PngSize(const std::vector<uint8_t>& png)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (png.size() < 24 || !std::equal(kSignature, kSignature + 8, png.begin()) ||
        std::string(png.begin() + 12, png.begin() + 16) != "IHDR")
        return {0, 0};
    auto be32 = [&](size_t at) {
        return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 |
               uint32_t(png[at + 3]);
    };
    return {be32(16), be32(20)};
}

TEST_F(ToolThumbs, SheetHasTheSizeOfItsGrid)
{
    // Thumbnails of a 320x240 movie are 160x120, four to a row, 4 pixels apart and around,
    // under a header line of 7 pixels (14 on a sheet 320 or more wide) and a gap.
    const struct {
        int cCount;
        uint32_t cx, cy;
    } cases[] = {
        {1, 4 + 160 + 4, 11 + 4 + 120 + 4},
        {4, 4 * 160 + 5 * 4, 18 + 120 + 2 * 4},
        {6, 4 * 160 + 5 * 4, 18 + 2 * 120 + 3 * 4},
    };
    SampleMovie();
    Register();
    for (const auto& c : cases) {
        const std::string sheet = "sheet" + std::to_string(c.cCount) + ".png";
        const Result result = Tool("thumbs sample.mov -o " + sheet + " --count " +
                                   std::to_string(c.cCount));
        ASSERT_EQ(result.status, 0) << c.cCount << ": " << result.err;
        EXPECT_EQ(result.out, "") << "standard output carries data only";
        EXPECT_NE(result.err.find(sheet + ": " + std::to_string(c.cCount) + " frames"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(PngSize(tooltest::ReadFile(Path(sheet))), std::make_pair(c.cx, c.cy)) << c.cCount;
        // A PNG that another decoder reads, of that many pixels.
        ASSERT_TRUE(tooltest::Ffmpeg("-i '" + Path(sheet) + "' -f rawvideo -pix_fmt rgb24 '" +
                                     Path(sheet + ".raw") + "'"));
        EXPECT_EQ(tooltest::ReadFile(Path(sheet + ".raw")).size(), size_t(c.cx) * c.cy * 3);
    }
}

TEST_F(ToolThumbs, CellsShowDifferentFramesUnderTheHeader)
{
    SampleMovie();
    Register();
    const Result result = Tool("thumbs sample.mov -o sheet.png --count 2 --exact");
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(tooltest::Ffmpeg("-i '" + Path("sheet.png") + "' -f rawvideo -pix_fmt rgb24 '" +
                                 Path("sheet.raw") + "'"));
    const std::vector<uint8_t> sheet = tooltest::ReadFile(Path("sheet.raw"));
    const size_t cx = 2 * 160 + 3 * 4;
    constexpr size_t kHeader = 14 + 4;
    ASSERT_EQ(sheet.size(), cx * (kHeader + 120 + 8) * 3);
    // The top halves of the two cells (above the labels): frame 0 and frame 5 of a moving
    // test picture differ.
    std::vector<uint8_t> left, right;
    for (size_t y = kHeader + 4; y < kHeader + 4 + 60; ++y) {
        const uint8_t* row = sheet.data() + y * cx * 3;
        left.insert(left.end(), row + 4 * 3, row + (4 + 160) * 3);
        right.insert(right.end(), row + (8 + 160) * 3, row + (8 + 320) * 3);
    }
    EXPECT_FALSE(left == right);
    EXPECT_LT(tooltest::Psnr(left, right), 30.0);

    // The header: "sample.mov  0:01.00  320x240  h264" in white on a black box whose width is
    // that of the text, 4 font units a character and one more at scale 2, at the corner.
    const std::string header = "sample.mov  0:01.00  320x240  h264";
    const size_t cxBox = (header.size() * 4 + 1) * 2;
    ASSERT_LT(4 + cxBox, cx);
    const uint8_t* top = sheet.data() + 4 * cx * 3;  // the box's top margin row
    for (size_t x = 0; x < cx; ++x) {
        const bool bInBox = x >= 4 && x < 4 + cxBox;
        EXPECT_EQ(top[x * 3], bInBox ? 0 : 32) << "x " << x;
    }
    size_t cWhite = 0;
    for (size_t y = 4; y < 4 + 14; ++y)
        for (size_t x = 4; x < 4 + cxBox; ++x)
            cWhite += sheet[(y * cx + x) * 3] == 255 ? 1 : 0;
    EXPECT_GT(cWhite, header.size() * 4 * 4) << "the characters are drawn";
}

// By default each cell shows the key frame at or before its step; --exact the frame on screen
// at the step. A second of 10 fps with a key frame every 5: steps 0, 0.25, 0.5 and 0.75 s are
// key frames 0, 0, 5 and 5, or exactly frames 0, 2, 5 and 7.
TEST_F(ToolThumbs, KeyFramesByDefaultExactFramesOnRequest)
{
    Register();
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 10 -c:v libx264 "
                                 "-g 5 -sc_threshold 0 -pix_fmt yuv420p '" + Path("gop5.mov") + "'"));
    auto cells = [&](const std::string& options) {
        std::vector<std::vector<uint8_t>> tops;
        const Result result = Tool("thumbs gop5.mov -o sheet.png --count 4 " + options);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(tooltest::Ffmpeg("-y -i '" + Path("sheet.png") +
                                     "' -f rawvideo -pix_fmt rgb24 '" + Path("sheet.raw") + "'"));
        const std::vector<uint8_t> sheet = tooltest::ReadFile(Path("sheet.raw"));
        const size_t cx = 4 * 64 + 5 * 4, cyHeader = 7 + 4;
        EXPECT_EQ(sheet.size(), cx * (cyHeader + 48 + 2 * 4) * 3);
        for (size_t iCell = 0; iCell < 4 && sheet.size() == cx * (cyHeader + 48 + 8) * 3; ++iCell) {
            std::vector<uint8_t> top;
            for (size_t y = cyHeader + 4; y < cyHeader + 4 + 24; ++y) {
                const uint8_t* row = &sheet[(y * cx + 4 + iCell * (64 + 4)) * 3];
                top.insert(top.end(), row, row + 64 * 3);
            }
            tops.push_back(top);
        }
        return tops;
    };
    const auto keys = cells("");
    ASSERT_EQ(keys.size(), 4u);
    const auto exact = cells("--exact");
    ASSERT_EQ(exact.size(), 4u);
    EXPECT_TRUE(exact[0] == keys[0]) << "0 s is key frame 0";
    EXPECT_TRUE(exact[2] == keys[2]) << "0.5 s is key frame 5";
    EXPECT_FALSE(exact[1] == exact[0]) << "0.25 s shows frame 2";
    EXPECT_FALSE(exact[3] == exact[2]) << "0.75 s shows frame 7";
    EXPECT_FALSE(keys[0] == keys[2]);
    // The key frame at or before 0.25 s (and 0.75 s) is the cell before's: the cell shows the
    // frame at its step rather than the same picture twice.
    EXPECT_TRUE(keys[1] == exact[1]) << "0.25 s would repeat key frame 0";
    EXPECT_TRUE(keys[3] == exact[3]) << "0.75 s would repeat key frame 5";
}

// A movie of a single key frame: every cell of the default sheet shows another frame.
TEST_F(ToolThumbs, CellsOfAMovieWithOneKeyFrameDiffer)
{
    Register();
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 20 -c:v libx264 "
                                 "-g 100 -sc_threshold 0 -pix_fmt yuv420p '" + Path("gop100.mov") + "'"));
    const Result result = Tool("thumbs gop100.mov -o sheet.png --count 4");
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(tooltest::Ffmpeg("-y -i '" + Path("sheet.png") + "' -f rawvideo -pix_fmt rgb24 '" +
                                 Path("sheet.raw") + "'"));
    const std::vector<uint8_t> sheet = tooltest::ReadFile(Path("sheet.raw"));
    const size_t cx = 4 * 64 + 5 * 4, cyHeader = 7 + 4;
    ASSERT_EQ(sheet.size(), cx * (cyHeader + 48 + 2 * 4) * 3);
    std::vector<std::vector<uint8_t>> tops;
    for (size_t iCell = 0; iCell < 4; ++iCell) {
        std::vector<uint8_t> top;
        for (size_t y = cyHeader + 4; y < cyHeader + 4 + 24; ++y) {
            const uint8_t* row = &sheet[(y * cx + 4 + iCell * (64 + 4)) * 3];
            top.insert(top.end(), row, row + 64 * 3);
        }
        tops.push_back(top);
    }
    for (size_t a = 0; a < tops.size(); ++a)
        for (size_t b = a + 1; b < tops.size(); ++b)
            EXPECT_FALSE(tops[a] == tops[b]) << "cells " << a << " and " << b << " show one frame";
}

// A movie of one frame, and one shorter than the steps of the sheet: every cell shows the
// frame on screen at its time (the only frame, or the last), none is left empty.
TEST_F(ToolThumbs, OneFrameAndShortMoviesFillEveryCell)
{
    const struct {
        const char* name;
        const char* ffmpeg;
    } movies[] = {
        {"one-frame.mov", "-frames:v 1"},
        {"short.mov", "-t 0.2"},
    };
    Register();
    for (const auto& movie : movies) {
        SCOPED_TRACE(movie.name);
        ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=25 " +
                                     std::string(movie.ffmpeg) + " -c:v libx264 -pix_fmt yuv420p '" +
                                     Path(movie.name) + "'"));
        const Result result = Tool(std::string("thumbs ") + movie.name + " -o sheet.png --count 8");
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.err.find("sheet.png: 8 frames"), std::string::npos) << result.err;
        ASSERT_TRUE(tooltest::Ffmpeg("-y -i '" + Path("sheet.png") +
                                     "' -f rawvideo -pix_fmt rgb24 '" + Path("sheet.raw") + "'"));
        const std::vector<uint8_t> sheet = tooltest::ReadFile(Path("sheet.raw"));
        // Cells of 64 x 48 four to a row, 4 pixels apart, under a header of 7 + 4 rows.
        const size_t cx = 4 * 64 + 5 * 4;
        const size_t cyHeader = 7 + 4;
        ASSERT_EQ(sheet.size(), cx * (cyHeader + 2 * 48 + 3 * 4) * 3);
        for (size_t iCell = 0; iCell < 8; ++iCell) {
            // The top half of the cell, above its label: a picture, not the background.
            const size_t x0 = 4 + (iCell % 4) * (64 + 4), y0 = cyHeader + 4 + (iCell / 4) * (48 + 4);
            size_t cBackground = 0;
            for (size_t y = y0; y < y0 + 24; ++y)
                for (size_t x = x0; x < x0 + 64; ++x) {
                    const uint8_t* px = &sheet[(y * cx + x) * 3];
                    cBackground += px[0] == 32 && px[1] == 32 && px[2] == 32 ? 1 : 0;
                }
            EXPECT_LT(cBackground, 64u * 24 / 2) << "cell " << iCell << " is empty";
        }
    }
}

}  // namespace
