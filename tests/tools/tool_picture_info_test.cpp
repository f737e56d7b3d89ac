// qtsource info on how pictures are shown and how much of a cut file plays: the rotation of a
// turned track, the picture aspect of 'pasp', the colour and the rule used for an untagged
// movie, and "cut: plays X of Y s".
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
    EXPECT_NE(turned.out.find("(untagged: BT.709 from 720 lines up, BT.601 below)"), std::string::npos)
        << turned.out;
    EXPECT_EQ(turned.out.find("cut:"), std::string::npos) << turned.out;

    const Result cut = Tool("info cut.mov --json");
    ASSERT_EQ(cut.status, 0) << cut.err;
    const size_t pos = cut.out.find("\"cut\": \"plays 0.");
    ASSERT_NE(pos, std::string::npos) << cut.out;
    EXPECT_NE(cut.out.find(" of 1.000 s\"", pos), std::string::npos) << cut.out;
}

} // namespace
