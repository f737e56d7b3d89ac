// The HDR metadata of a video track: 'mdcv' and 'clli' in the image description first, the
// stream's SEI for what they lack, only for PQ and HLG transfers; and a real HEVC Main10 movie
// with the SEI, against what ffprobe reads from the same file.
#include "reader/CQuickTimeMovieReader.h"
#include "reader/VideoMastering.h"
#include "tests/reader/scratch_movies.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The transfer code sits in the top five bits, 27 to 31, of the colour flags, as in
// DXVA2_ExtendedFormat. The DWORD cast matters: 16 << 27 is 0x80000000, which a signed 32-bit int
// cannot hold.
constexpr DWORD kPQ = DWORD(15) << 27;
constexpr DWORD kHLG = DWORD(16) << 27;
constexpr DWORD kBt709Transfer = DWORD(4) << 27;

// Appends the low cb bytes of v, highest first: 50 in four bytes gives 00 00 00 32. Bits above cb
// bytes are dropped without notice, so a two-byte value must be at most 65535, and cb must not
// exceed 4, the width of a UINT.
void PutBigEndian(std::vector<BYTE>& out, UINT v, int cb)
{
    for (int i = cb - 1; i >= 0; --i)
        out.push_back(BYTE(v >> (8 * i)));
}

// An image description header of zeros with the given extension atoms behind it.
std::vector<BYTE> Description(bool bMastering, bool bLightLevel)
{
    std::vector<BYTE> d(sizeof(ImageDescription), 0);
    if (bMastering) {
        // An atom's size counts its own eight bytes of size and type: 8 + 24 = 32, the 24 being
        // eight 16-bit coordinates and two 32-bit luminances.
        PutBigEndian(d, 8 + 24, 4);
        PutBigEndian(d, 0x6D646376, 4);  // 'mdcv'
        // Green, blue, red, white; then 1000 and 0.005 cd/m2.
        for (UINT v : {8500u, 39850u, 6550u, 2300u, 35400u, 14600u, 15635u, 16450u})
            PutBigEndian(d, v, 2);
        // Luminances are stored in steps of 0.0001 cd/m2, so 10000000 is 1000 and 50 is 0.005; the
        // coordinates above are in steps of 0.00002, so 35400 is 0.708.
        PutBigEndian(d, 10000000, 4);
        PutBigEndian(d, 50, 4);
    }
    if (bLightLevel) {
        PutBigEndian(d, 8 + 4, 4);
        PutBigEndian(d, 0x636C6C69, 4);  // 'clli'
        PutBigEndian(d, 1000, 2);
        PutBigEndian(d, 400, 2);
    }
    return d;
}

// Already in final units and in the order red, green, blue. The values differ from those
// Description writes (red x 0.68 against 0.708, peak 4000 against 1000, light level 2000 against
// 1000), so a result shows which source it came from.
QTSourceStreamPixels StreamWithSei()
{
    QTSourceStreamPixels s{};
    s.hasMasteringDisplay = true;
    s.primariesX[0] = 0.68;
    s.primariesY[0] = 0.32;
    s.primariesX[1] = 0.265;
    s.primariesY[1] = 0.69;
    s.primariesX[2] = 0.15;
    s.primariesY[2] = 0.06;
    s.whiteX = 0.3127;
    s.whiteY = 0.329;
    s.maxLuminance = 4000;
    s.minLuminance = 0.0001;
    s.hasLightLevel = true;
    s.maxContentLightLevel = 2000;
    s.maxFrameAverageLightLevel = 500;
    return s;
}

TEST(ReaderMastering, AtomsFirstThenTheStreamOnlyForPqAndHlg)
{
    const QTSourceStreamPixels sei = StreamWithSei();
    // The last three columns are compared only where bMastering or bLight is TRUE; the zeros
    // elsewhere are fillers. The row with 'mdcv' alone expects 1000 from the atom beside 2000 from
    // the stream: the two kinds of metadata are filled independently.
    const struct {
        const char* what;
        bool bMdcv, bClli;
        DWORD dwFlags;
        const QTSourceStreamPixels* pStream;
        BOOL bMastering, bLight;
        double redX, maxLuminance;
        UINT maxCll;
    } cases[] = {
        {"atoms, PQ", true, true, kPQ, &sei, TRUE, TRUE, 0.708, 1000, 1000},
        {"atoms, HLG", true, true, kHLG, nullptr, TRUE, TRUE, 0.708, 1000, 1000},
        {"atoms, BT.709 transfer", true, true, kBt709Transfer, &sei, FALSE, FALSE, 0, 0, 0},
        {"no colour at all", true, true, 0, &sei, FALSE, FALSE, 0, 0, 0},
        {"SEI alone, PQ", false, false, kPQ, &sei, TRUE, TRUE, 0.68, 4000, 2000},
        {"mdcv and the SEI's light level", true, false, kPQ, &sei, TRUE, TRUE, 0.708, 1000, 2000},
        {"nothing, PQ", false, false, kPQ, nullptr, FALSE, FALSE, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> d = Description(c.bMdcv, c.bClli);
        // 0x80 is set in every row, so the flags are nonzero even where the transfer bits are
        // zero, and those bits must decide the outcome.
        const VideoMastering m = DescribeMastering(d.data(), d.size(), c.dwFlags | 0x80, c.pStream);
        EXPECT_EQ(m.bMasteringDisplay, c.bMastering);
        EXPECT_EQ(m.bLightLevel, c.bLight);
        if (c.bMastering) {
            EXPECT_DOUBLE_EQ(m.primariesX[0], c.redX);
            EXPECT_DOUBLE_EQ(m.maxLuminance, c.maxLuminance);
        }
        // These numbers are the atom's; the row that takes its mastering data from the stream
        // would fail them, with a red y of 0.32 instead of 14600 * 0.00002 = 0.292.
        if (c.bMastering && c.bMdcv) {
            // Stored green, blue, red: given red, green, blue.
            EXPECT_DOUBLE_EQ(m.primariesY[0], 14600 * 0.00002);
            EXPECT_DOUBLE_EQ(m.primariesX[1], 8500 * 0.00002);
            EXPECT_DOUBLE_EQ(m.primariesY[2], 2300 * 0.00002);
            EXPECT_DOUBLE_EQ(m.whiteY, 16450 * 0.00002);
            EXPECT_DOUBLE_EQ(m.minLuminance, 0.005);
        }
        if (c.bLight) {
            EXPECT_EQ(m.maxContentLightLevel, c.maxCll);
        }
    }
    // An atom too short for its fields is not read.
    std::vector<BYTE> shortAtom(sizeof(ImageDescription), 0);
    // The stated size, 28, agrees with the 20 bytes that follow, four short of the 24 needed, so
    // the minimum luminance would lie past the end of the buffer. With no stream given, nothing
    // else can supply the mastering data.
    PutBigEndian(shortAtom, 8 + 20, 4);
    PutBigEndian(shortAtom, 0x6D646376, 4);
    shortAtom.resize(shortAtom.size() + 20, 1);
    EXPECT_FALSE(DescribeMastering(shortAtom.data(), shortAtom.size(), kPQ | 0x80, nullptr).bMasteringDisplay);
}

// ffprobe's value of a frame side data field ("34000/50000"), as a number.
double ProbedValue(const std::string& probe, const std::string& key)
{
    const size_t at = probe.find(key + "=");
    // No expected value is negative, so a missing key fails the caller's comparison.
    if (at == std::string::npos)
        return -1;
    // For "red_x=34000/50000" the value starts after the key and its equals sign and runs to the
    // line's end. If no newline follows, the length is huge and substr stops at the end of the
    // text.
    const std::string value = probe.substr(at + key.size() + 1, probe.find('\n', at) - at - key.size() - 1);
    const size_t slash = value.find('/');
    if (slash == std::string::npos)
        return std::atof(value.c_str());
    // Divides as doubles: 34000/50000 gives 0.68.
    return std::atof(value.substr(0, slash).c_str()) / std::atof(value.substr(slash + 1).c_str());
}

TEST(ReaderMastering, AnHevcMain10MoviesSeiAgreesWithFfprobe)
{
    const std::string movie = movietest::ScratchPath("hdr10.mov");
    // The master-display option lists green, blue, red, in the same integer steps as the atom:
    // R(34000,16000) is 0.68, 0.32, and L(10000000,1) is 1000 and 0.0001 cd/m2.
    ASSERT_TRUE(movietest::RunFfmpeg(
        "-f lavfi -i testsrc2=size=256x144:rate=10 -frames:v 3 -pix_fmt yuv420p10le -c:v libx265 "
        "-x265-params \"log-level=none:hdr10=1:repeat-headers=1:colorprim=bt2020:"
        "transfer=smpte2084:colormatrix=bt2020nc:master-display=G(13250,34500)B(7500,3000)"
        "R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400\" -tag:v hvc1 " + movie));
    const std::string probe = movietest::CommandOutput(
        "ffprobe -v error -read_intervals %+#1 -show_frames -show_entries frame=side_data_list " + movie);
    // Stops here if ffprobe printed no mastering data, before each lookup below would yield -1.
    ASSERT_NE(probe.find("red_x"), std::string::npos);

    CQuickTimeMovieReader reader;
    ASSERT_EQ(reader.Open(movie.c_str()), S_OK);
    const VideoMastering& m = reader.m_Mastering;
    ASSERT_TRUE(m.bMasteringDisplay);
    // Rows follow the reader's index order, red, green, blue, not the order of the encoder's
    // option.
    const char* keys[3][2] = {{"red_x", "red_y"}, {"green_x", "green_y"}, {"blue_x", "blue_y"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(m.primariesX[i], ProbedValue(probe, keys[i][0])) << i;
        EXPECT_DOUBLE_EQ(m.primariesY[i], ProbedValue(probe, keys[i][1])) << i;
    }
    EXPECT_DOUBLE_EQ(m.whiteX, ProbedValue(probe, "white_point_x"));
    EXPECT_DOUBLE_EQ(m.whiteY, ProbedValue(probe, "white_point_y"));
    EXPECT_DOUBLE_EQ(m.maxLuminance, 1000.0);
    EXPECT_DOUBLE_EQ(m.minLuminance, 0.0001);
    ASSERT_TRUE(m.bLightLevel);
    EXPECT_EQ(m.maxContentLightLevel, 1000u);
    EXPECT_EQ(m.maxFrameAverageLightLevel, 400u);

    // The same picture without the transfer named: no metadata.
    const std::string sdr = movietest::ScratchPath("sdr10.mov");
    // Neither colour options nor mastering or light level values are passed to the encoder this
    // time, so both flags must stay clear.
    ASSERT_TRUE(movietest::RunFfmpeg("-f lavfi -i testsrc2=size=256x144:rate=10 -frames:v 3 "
                                     "-pix_fmt yuv420p10le -c:v libx265 -x265-params log-level=none "
                                     "-tag:v hvc1 " + sdr));
    CQuickTimeMovieReader plain;
    ASSERT_EQ(plain.Open(sdr.c_str()), S_OK);
    EXPECT_FALSE(plain.m_Mastering.bMasteringDisplay);
    EXPECT_FALSE(plain.m_Mastering.bLightLevel);
}

}  // namespace
