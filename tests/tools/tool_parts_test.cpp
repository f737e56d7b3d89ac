// The tool's parts on their own: argument parsing, media type facts, pixel layouts into RGB,
// the PNG, WAV and Y4M writers (read back by the ffmpeg command where it can), MD5 and the
// framemd5 lines, and the time labels.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <unistd.h>

#include <gtest/gtest.h>

#include "baseclasses/streams.h"
#include "tests/tools/tool_test_support.h"
#include "tools/CommandLine.h"
#include "tools/FrameMd5.h"
#include "tools/ImageScale.h"
#include "tools/MediaTypeText.h"
#include "tools/OutputName.h"
#include "tools/PixelRows.h"
#include "tools/PngWriter.h"
#include "tools/TimeLabel.h"
#include "tools/ToolError.h"
#include "tools/Progress.h"
#include "tools/WavWriter.h"
#include "tools/Y4mWriter.h"

namespace {

// A folder of this test process's own, removed when it ends.
std::string Scratch(const std::string& name)
{
    // The constructor and destructor tie the directory to the life of one object, so creating and
    // removing it need no fixture and no call from the tests.
    struct Folder {
        Folder()
        {
            const char* tmp = std::getenv("TMPDIR");
            // The process id keeps two runs at the same time out of each other's files. Without
            // TMPDIR the folder goes under /tmp.
            path = std::string(tmp != nullptr ? tmp : "/tmp") + "/qtsource-tool-parts-" +
                   std::to_string(::getpid());
            std::filesystem::create_directories(path);
        }
        ~Folder()
        {
            // The error_code overload reports failure without throwing. A destructor is noexcept
            // by default, so an exception leaving it would end the process.
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        std::string path;
    };
    // Built on the first call and shared by the later ones. As a static it is destroyed at normal
    // process exit, after the tests have run, so a path handed out earlier stays usable between
    // tests.
    static const Folder folder;
    // Joins text and creates nothing. A name with a subfolder that does not exist therefore gives
    // a path that cannot be opened, which the writer tests use for their failure cases.
    return folder.path + "/" + name;
}

TEST(ToolParts, CommandLineParses)
{
    // Each rule pairs a long name with whether it takes a value. The short forms are not listed
    // here: -o has to reach "output" and -h "help".
    const std::vector<OptionRule> rules = {{"format", true}, {"json", false}, {"output", true}};
    const CommandLine line("play", {"a.mov", "--format", "rgb24", "--json", "-o", "x.png"}, rules);
    EXPECT_EQ(line.Positional(), std::vector<std::string>{"a.mov"});
    EXPECT_EQ(line.Value("format").value_or(""), "rgb24");
    EXPECT_TRUE(line.Has("json"));
    EXPECT_EQ(line.Value("output").value_or(""), "x.png");
    EXPECT_FALSE(line.Has("start"));
    // A value may also be joined on: after = for a long option, directly after the letter for a
    // short one. A lone "-" is accepted as a value although it starts with a dash.
    EXPECT_EQ(CommandLine("play", {"--format=yuy2"}, rules).Value("format").value_or(""), "yuy2");
    EXPECT_EQ(CommandLine("play", {"-osheet.png"}, rules).Value("output").value_or(""),
              "sheet.png");
    EXPECT_EQ(CommandLine("play", {"-o", "-"}, rules).Value("output").value_or(""), "-");
    // Options before the -- still count, so json is set. What follows goes to Positional unchanged
    // and in order, even "--format", which is a known option that would otherwise need a value.
    const CommandLine ended("play", {"--json", "--", "--format", "-x.mov", "-"}, rules);
    EXPECT_TRUE(ended.Has("json"));
    EXPECT_FALSE(ended.Has("format")) << "after --, options are names";
    EXPECT_EQ(ended.Positional(), (std::vector<std::string>{"--format", "-x.mov", "-"}));
    const std::vector<OptionRule> withHelp = {{"help", false}};
    EXPECT_TRUE(CommandLine("play", {"-h"}, withHelp).Has("help"));

    // Each row breaks one rule of parsing. The constructor itself has to throw, because no
    // accessor is called on the object afterwards.
    const struct {
        const char* what;
        std::vector<std::string> args;
    } refused[] = {
        {"unknown long option", {"--colour"}},
        {"unknown short option", {"-x"}},
        {"missing value", {"--format"}},
        {"value on a flag", {"--json=yes"}},
        {"repeated option", {"--json", "--json"}},
    };
    for (const auto& c : refused) {
        try {
            CommandLine("play", c.args, rules);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const ToolError& error) {
            // The error carries the exit status for wrong usage and, as its subject, the command
            // name given as the first argument.
            EXPECT_EQ(error.Status(), kExitUsage) << c.what;
            EXPECT_EQ(error.Subject(), "play") << c.what;
        }
    }
}

TEST(ToolParts, CommandLineNumbers)
{
    const std::vector<OptionRule> rules = {{"start", true}};
    // Number takes the option name, a fallback, then the lowest and highest accepted value. An
    // absent option yields the fallback. 7.5 and 2.25 are exact in binary, so comparing with == is
    // sound.
    EXPECT_EQ(CommandLine("play", {}, rules).Number("start", 7.5, 0, 10), 7.5);
    EXPECT_EQ(CommandLine("play", {"--start", "2.25"}, rules).Number("start", 0, 0, 10), 2.25);
    // Covers no digits, trailing text, non-finite values and both sides of the range 0 to 10.
    // "nan" needs its own check in a parser: it compares false with both bounds, so a test for
    // below or above lets it through. The throw may come from the constructor or from Number,
    // since both are inside the expectation.
    for (const char* bad : {"", "two", "1x", "nan", "inf", "-1", "11"}) {
        EXPECT_THROW(CommandLine("play", {"--start", bad}, rules).Number("start", 0, 0, 10),
                     ToolError)
            << "'" << bad << "'";
    }
}

TEST(ToolParts, SubtypeNamesAndFormatWords)
{
    const GUID known[] = {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB565, MEDIASUBTYPE_RGB555,
                          MEDIASUBTYPE_RGB32, MEDIASUBTYPE_YUY2,   MEDIASUBTYPE_YV12,
                          MEDIASUBTYPE_UYVY,  MEDIASUBTYPE_PCM};
    std::set<std::string> names;
    for (const GUID& subtype : known)
        names.insert(SubtypeName(subtype));
    // A set drops duplicates, so two subtypes sharing a name would leave it smaller than the
    // array.
    EXPECT_EQ(names.size(), std::size(known)) << "every name is its subtype's own";
    // A GUID without a name is printed in full. Its first field is the characters "vids" read as a
    // little-endian number: 's' 73, 'd' 64, 'i' 69, 'v' 76.
    EXPECT_EQ(SubtypeName(MEDIATYPE_Video), "{73646976-0000-0010-8000-00AA00389B71}");

    std::set<std::string> subtypes;
    for (const char* word : {"yuy2", "rgb32", "rgb24", "rgb565", "rgb555"}) {
        // Starting from GUID_NULL means a lookup that returned true without storing a subtype
        // would fail the name comparison below.
        GUID subtype = GUID_NULL;
        ASSERT_TRUE(SubtypeForFormat(word, &subtype)) << word;
        std::string upper = word;
        for (char& ch : upper)
            ch = char(std::toupper(ch));
        // Ties the two functions together: the name of the subtype found for a word is that word
        // in capitals.
        EXPECT_EQ(SubtypeName(subtype), upper);
        subtypes.insert(SubtypeName(subtype));
        GUID fromUpper = GUID_NULL;
        EXPECT_TRUE(SubtypeForFormat(upper, &fromUpper) && fromUpper == subtype)
            << upper << ": the words are case-insensitive";
    }
    EXPECT_EQ(subtypes.size(), 5u);
    GUID subtype = GUID_NULL;
    // yv12 and pcm belong to subtypes that have names but cannot be asked for as a format. "rgb"
    // shows that the start of a word is not enough to match.
    for (const char* word : {"yv12", "pcm", "rgb", ""})
        EXPECT_FALSE(SubtypeForFormat(word, &subtype)) << word;
}

// Builds a video media type with a VIDEOINFOHEADER block. A negative lHeight marks RGB rows as
// stored top-down, and a cbImage of 0 leaves the stride to be worked out from width and bit depth.
CMediaType VideoType(const GUID& subtype, LONG lWidth, LONG lHeight, WORD wBits, DWORD dwCompression,
                     DWORD cbImage)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER* pvih =
        reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    // Zeroes the fields that are not set below, such as the rectangles and bit rate, so the result
    // does not depend on what the allocated memory held.
    std::memset(pvih, 0, sizeof(*pvih));
    // In units of 100 ns: 400000 is 40 ms, or 25 frames a second.
    pvih->AvgTimePerFrame = 400000;
    pvih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    pvih->bmiHeader.biWidth = lWidth;
    pvih->bmiHeader.biHeight = lHeight;
    pvih->bmiHeader.biBitCount = wBits;
    pvih->bmiHeader.biCompression = dwCompression;
    pvih->bmiHeader.biSizeImage = cbImage;
    return mt;
}

TEST(ToolParts, VideoFactsFromTheFormat)
{
    const DWORD kYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
    // Expected strides: three RGB24 pixels are 9 bytes, rounded up to 12; five 16-bit pixels are
    // 10, also 12; four YUY2 pixels are 8. In the RGB32 row the width gives 16, but an image size
    // of 64 over 2 rows gives 32, and the image size wins. lHeight is the row count without its
    // sign; the sign shows up in bBottomUp.
    const struct {
        const char* what;
        CMediaType mt;
        LONG lHeight, lStride;
        bool bBottomUp;
    } cases[] = {
        {"RGB24 bottom-up, rows padded to DWORDs", VideoType(MEDIASUBTYPE_RGB24, 3, 2, 24, BI_RGB, 0), 2, 12, true},
        {"RGB24 top-down", VideoType(MEDIASUBTYPE_RGB24, 3, -2, 24, BI_RGB, 0), 2, 12, false},
        {"RGB565 bit fields", VideoType(MEDIASUBTYPE_RGB565, 5, 4, 16, BI_BITFIELDS, 0), 4, 12, true},
        {"stride from the image size", VideoType(MEDIASUBTYPE_RGB32, 4, 2, 32, BI_RGB, 64), 2, 32, true},
        {"YUY2 is top-down whatever the sign", VideoType(MEDIASUBTYPE_YUY2, 4, 2, 16, kYuy2, 0), 2, 8, false},
    };
    for (const auto& c : cases) {
        VideoFacts facts;
        ASSERT_TRUE(GetVideoFacts(c.mt, &facts)) << c.what;
        EXPECT_EQ(facts.lHeight, c.lHeight) << c.what;
        EXPECT_EQ(facts.lStride, c.lStride) << c.what;
        EXPECT_EQ(facts.bBottomUp, c.bBottomUp) << c.what;
        EXPECT_EQ(facts.rtAvgTimePerFrame, 400000) << c.what;
    }
    // Has a sound format type but no format block. The video reader must refuse the type, and the
    // wave reader must return null instead of trusting the format type alone.
    CMediaType sound;
    sound.SetFormatType(&FORMAT_WaveFormatEx);
    VideoFacts facts;
    EXPECT_FALSE(GetVideoFacts(sound, &facts));
    EXPECT_EQ(GetWaveFormat(sound), nullptr) << "no format block";
}

TEST(ToolParts, LayoutsBecomeUprightRgb)
{
    // Two rows of two pixels: red, green / blue, white, stored bottom row first.
    const uint8_t rgb32[] = {255, 0, 0, 9, 255, 255, 255, 9, 0, 0, 255, 9, 0, 255, 0, 9};
    // Blue comes first in each pixel. A row is 6 bytes of pixels and 2 of padding, which must not
    // leak into the next row.
    const uint8_t rgb24[] = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
    // Little-endian words: 0x001f blue, 0xffff white, then 0xf800 red, 0x07e0 green. Full 5-bit
    // and 6-bit channels have to widen to 255, where a plain shift of 31 would give 248.
    const uint8_t rgb565[] = {0x1f, 0x00, 0xff, 0xff, 0x00, 0xf8, 0xe0, 0x07};
    // Green has five bits here, so the words are 0x001f, 0x7fff, 0x7c00 and 0x03e0. Read as 565
    // the red and green would come out wrong.
    const uint8_t rgb555[] = {0x1f, 0x00, 0xff, 0x7f, 0x00, 0x7c, 0xe0, 0x03};
    const std::vector<uint8_t> upright = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    const struct {
        const char* what;
        const GUID& subtype;
        const uint8_t* pb;
        size_t cb;
        LONG lStride;
        size_t cbNeeded;  // the last row needs no padding
    } cases[] = {
        {"RGB32", MEDIASUBTYPE_RGB32, rgb32, sizeof(rgb32), 8, 16},
        {"RGB24 with padded rows", MEDIASUBTYPE_RGB24, rgb24, sizeof(rgb24), 8, 14},
        {"RGB565", MEDIASUBTYPE_RGB565, rgb565, sizeof(rgb565), 4, 8},
        {"RGB555", MEDIASUBTYPE_RGB555, rgb555, sizeof(rgb555), 4, 8},
    };
    // Each layout is converted from the full buffer, then from the smallest acceptable one, then
    // from one byte less, which must be refused. For RGB24 the smallest is one stride of 8 plus 6
    // pixel bytes, 14 in total.
    for (const auto& c : cases) {
        VideoFacts facts;
        facts.lWidth = 2;
        facts.lHeight = 2;
        facts.bBottomUp = true;
        facts.lStride = c.lStride;
        RgbImage image;
        ASSERT_TRUE(ToRgbImage(c.subtype, facts, c.pb, c.cb, &image)) << c.what;
        EXPECT_EQ(image.rgb, upright) << c.what;
        EXPECT_TRUE(ToRgbImage(c.subtype, facts, c.pb, c.cbNeeded, &image)) << c.what;
        EXPECT_FALSE(ToRgbImage(c.subtype, facts, c.pb, c.cbNeeded - 1, &image)) << c.what << " short";
    }
    VideoFacts facts;
    facts.lWidth = facts.lHeight = 2;
    facts.lStride = 4;
    RgbImage image;
    // The buffer holds the 4 x 2 bytes these facts ask for, so it is the subtype that is refused
    // and not the length.
    EXPECT_FALSE(ToRgbImage(MEDIASUBTYPE_YUY2, facts, rgb565, sizeof(rgb565), &image));
}

TEST(ToolParts, PngReadsBackThroughFfmpeg)
{
    // Rows of 3, 9 and 51 bytes: none is a multiple of four, so row padding written by mistake
    // would show. The first pair is spelled out because a braced {3, 2} alone cannot give the list
    // its element type.
    for (const auto& [cx, cy] : {std::pair<LONG, LONG>{1, 1}, {3, 2}, {17, 5}}) {
        RgbImage image;
        image.lWidth = cx;
        image.lHeight = cy;
        // Varies the bytes between channels and pixels so that swapped channels or shifted rows
        // change the result. The first pixel is 0, 37, 74 and the second starts at 3 * 37 + 11 =
        // 122.
        for (LONG i = 0; i < cx * cy * 3; ++i)
            image.rgb.push_back(uint8_t(i * 37 + (i / 3) * 11));
        const std::string png = Scratch("image-" + std::to_string(cx) + ".png");
        ASSERT_TRUE(WritePng(png, image));
        const std::string raw = png + ".raw";
        // Raw rgb24 output has no header or row padding, so the decoded file can be compared
        // directly with the image's own bytes.
        ASSERT_TRUE(tooltest::Ffmpeg("-i '" + png + "' -f rawvideo -pix_fmt rgb24 '" + raw + "'"));
        EXPECT_EQ(tooltest::ReadFile(raw), image.rgb) << cx << "x" << cy;
    }
    // The image is a valid single pixel, so the failure can only come from the folder that does
    // not exist.
    EXPECT_FALSE(WritePng(Scratch("no-such-folder/x.png"), RgbImage{1, 1, {1, 2, 3}}));
}

// Reads a little-endian number byte by byte, whatever the host's order. The caller must make sure
// four bytes exist at the offset, as nothing is checked here. Widening before the shift matters: a
// byte promoted to int and shifted by 24 could overflow it.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint64_t Le64(const std::vector<uint8_t>& b, size_t at)
{
    // The low half comes first in the file. The high half is widened before the shift, since
    // shifting a 32-bit value by 32 is undefined.
    return uint64_t(Le32(b, at)) | uint64_t(Le32(b, at + 4)) << 32;
}

// The header: RIFF, WAVE, a JUNK chunk of 28 bytes kept for ds64, fmt, data. Three bytes of
// sound and a pad byte; a file whose RIFF size passes the limit (2^32 - 1, lowered here to
// stay small) is RF64, its 64-bit sizes in ds64, and reads back the same with ffmpeg.
TEST(ToolParts, WavSizesPaddingAndRf64)
{
    // Mono with 8 bits makes one byte a whole sample frame, so three frames give the odd data
    // length that needs a pad byte.
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 1;
    wfx.nSamplesPerSec = 8000;
    wfx.wBitsPerSample = 8;
    wfx.nBlockAlign = 1;
    wfx.nAvgBytesPerSec = 8000;
    const uint8_t data[] = {1, 2, 3};
    for (const bool bRf64 : {false, true}) {
        SCOPED_TRACE(bRf64 ? "RF64" : "WAVE");
        const std::string path = Scratch(bRf64 ? "odd-rf64.wav" : "odd.wav");
        {
            // The argument is the largest RIFF size still written as plain RIFF. The size counts
            // what follows the first 8 bytes, 84 - 8 = 76, so a limit of 75 is passed by just one.
            WavWriter wav(bRf64 ? 75 : 0xffffffffu);  // the RIFF size here is 76
            ASSERT_TRUE(wav.Open(path, wfx));
            // The data arrives as two bytes and then one. The pad must follow from the total at
            // the end; padding after each odd append would put a zero inside the sound when more
            // data followed.
            ASSERT_TRUE(wav.Append(data, 2));
            ASSERT_TRUE(wav.Append(data + 2, 1));
            ASSERT_TRUE(wav.Close());
        }
        const std::vector<uint8_t> file = tooltest::ReadFile(path);
        // The first 80 bytes are 12 for RIFF, size and WAVE, 36 for the JUNK or ds64 chunk, 24 for
        // fmt and 8 for the data chunk's tag and size. The checks below read at fixed offsets, so
        // a wrong length has to stop the test here.
        ASSERT_EQ(file.size(), 80u + 4u);  // three bytes and a pad byte
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), bRf64 ? "RF64" : "RIFF");
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "WAVE");
        EXPECT_EQ(std::string(file.begin() + 72, file.begin() + 76), "data");
        if (bRf64) {
            // In RF64 the 32-bit RIFF and data sizes hold 0xffffffff to say that the real values
            // are in ds64.
            EXPECT_EQ(Le32(file, 4), 0xffffffffu);
            EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "ds64");
            // Three 64-bit numbers and a 32-bit one make 28 bytes, the same as the JUNK chunk.
            // ds64 can therefore take its place without moving the sound data.
            EXPECT_EQ(Le32(file, 16), 28u);
            EXPECT_EQ(Le64(file, 20), 76u);  // RIFF size, counting the pad
            EXPECT_EQ(Le64(file, 28), 3u);   // data size, not counting it
            EXPECT_EQ(Le64(file, 36), 3u);   // sample frames
            EXPECT_EQ(Le32(file, 76), 0xffffffffu);
        } else {
            EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "JUNK");
            EXPECT_EQ(Le32(file, 4), 76u);
            EXPECT_EQ(Le32(file, 76), 3u);
        }
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 80, file.end()), (std::vector<uint8_t>{1, 2, 3, 0}));
        const std::string raw = path + ".raw";
        // Eight-bit WAV samples are unsigned, so u8 output passes them through unchanged. Getting
        // three bytes back shows that a reader does not take the pad for sound.
        ASSERT_TRUE(tooltest::Ffmpeg("-i '" + path + "' -f u8 '" + raw + "'"));
        EXPECT_EQ(tooltest::ReadFile(raw), (std::vector<uint8_t>{1, 2, 3}));
    }
    WavWriter unwritable;
    EXPECT_FALSE(unwritable.Open(Scratch("no-such-folder/a.wav"), wfx));
}

// The data reaches the file in blocks of kWriteBlockBytes, not a few kilobytes at a time:
// nothing is on disk until a block is full, then whole blocks, and all of it after Close.
TEST(ToolParts, WavReachesTheFileInLargeBlocks)
{
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = 44100;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = 4;
    wfx.nAvgBytesPerSec = 44100 * 4;
    const std::string path = Scratch("blocks.wav");
    const std::vector<uint8_t> block(4096, 0x5a);  // about what the audio pin delivers at once
    const size_t cbHeader = 80;
    WavWriter wav;
    ASSERT_TRUE(wav.Open(path, wfx));
    size_t cbData = 0;
    // Appends for as long as header and data together fit in one block. The header counts because
    // it is held back too: the file is expected to be empty after this loop.
    while (cbHeader + cbData + block.size() <= WavWriter::kWriteBlockBytes) {
        ASSERT_TRUE(wav.Append(block.data(), block.size()));
        cbData += block.size();
    }
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << "written before a block was full";
    // The first of these appends passes the end of the block, so a write has to happen.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(wav.Append(block.data(), block.size()));
        cbData += block.size();
    }
    const uintmax_t cbOnDisk = std::filesystem::file_size(path);
    EXPECT_GT(cbOnDisk, 0u);
    // A remainder here would mean that a partly filled block was written. What is left over stays
    // in memory until Close.
    EXPECT_EQ(cbOnDisk % WavWriter::kWriteBlockBytes, 0u) << cbOnDisk << " bytes on disk";
    ASSERT_TRUE(wav.Close());
    const std::vector<uint8_t> file = tooltest::ReadFile(path);
    ASSERT_EQ(file.size(), cbHeader + cbData);
    // The data size cannot be known when the header is first buffered, so this shows that Close
    // brings it up to date even though that block is already on disk.
    EXPECT_EQ(Le32(file, 76), cbData);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + cbHeader, file.begin() + cbHeader + block.size()), block);
    EXPECT_EQ(std::vector<uint8_t>(file.end() - block.size(), file.end()), block);
}

TEST(ToolParts, Y4mSeparatesThePlanes)
{
    // Four YUY2 pixels take 8 bytes, so the rows here have no padding. The pixel aspect is left at
    // its default, which the header below shows as A1:1.
    VideoFacts facts;
    facts.lWidth = 4;
    facts.lHeight = 2;
    facts.lStride = 8;
    // 333667 units of 100 ns is about 29.97 frames a second. The header states the rate as
    // 10000000 units per second over this duration.
    facts.rtAvgTimePerFrame = 333667;
    const std::string path = Scratch("two.y4m");
    {
        Y4mWriter y4m;
        ASSERT_TRUE(y4m.Open(path, facts));
        // Y0 U Y1 V words; the bytes say which plane they belong to.
        const uint8_t frame[] = {10, 50, 11, 70, 12, 51, 13, 71, 20, 60, 21, 80, 22, 61, 23, 81};
        ASSERT_TRUE(y4m.AppendYuy2(frame, sizeof(frame)));
        // One byte less than 8 x 2 is refused. The comparison of the whole file below also shows
        // that the refused frame left neither a FRAME line nor part of its pixels behind.
        EXPECT_FALSE(y4m.AppendYuy2(frame, sizeof(frame) - 1)) << "short frame";
        ASSERT_TRUE(y4m.Close());
    }
    const std::vector<uint8_t> file = tooltest::ReadFile(path);
    const std::string expectedHeader = "YUV4MPEG2 W4 H2 F10000000:333667 Ip A1:1 C422\nFRAME\n";
    // Stops the test before the iterators below step past the end of a file that is too short.
    ASSERT_GE(file.size(), expectedHeader.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + long(expectedHeader.size())), expectedHeader);
    // Eight Y bytes over both rows come first, then the four U bytes, then the four V bytes.
    // Chroma is halved across but not down, so each row keeps its own pair.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + long(expectedHeader.size()), file.end()),
              (std::vector<uint8_t>{10, 11, 12, 13, 20, 21, 22, 23, 50, 51, 60, 61, 70, 71, 80, 81}));
}

TEST(ToolParts, Md5OfKnownMessages)
{
    // RFC 1321's test suite.
    const struct {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Md5Hex(reinterpret_cast<const uint8_t*>(c.message), std::strlen(c.message)), c.digest);
}

TEST(ToolParts, FrameMd5Lines)
{
    using Kind = runtime::SinkEvent::Kind;
    // Sets the kind and leaves the rest at its defaults, which the log must show as having no
    // times, no flags and a length of 0.
    auto event = [](Kind kind) {
        runtime::SinkEvent e;
        e.kind = kind;
        return e;
    };
    runtime::SinkEvent segment = event(Kind::NewSegment);
    segment.rtSegmentStart = 5000000;
    segment.rtSegmentStop = 10000000;
    segment.dSegmentRate = 0.5;
    runtime::SinkEvent synced = event(Kind::Sample);
    // hrTime and hrMediaTime say separately whether the stream times and the media times hold
    // values. Only with both at S_OK are the four time columns filled.
    synced.sample.hrTime = S_OK;
    synced.sample.rtStart = 0;
    synced.sample.rtStop = 400000;
    synced.sample.hrMediaTime = S_OK;
    synced.sample.llMediaStart = 5000000;
    synced.sample.llMediaStop = 5400000;
    synced.sample.bSyncPoint = TRUE;
    synced.sample.bDiscontinuity = TRUE;
    synced.sample.lActual = 12;
    runtime::SinkEvent bare = event(Kind::Sample);  // no times, no flags
    runtime::SinkEvent startOnly = event(Kind::Sample);
    // This is a success code meaning that the start is valid and the stop is not. Testing for
    // success alone would print a stop time that was never set; the line must read "7, -".
    startOnly.sample.hrTime = VFW_S_NO_STOP_TIME;
    startOnly.sample.rtStart = 7;
    startOnly.sample.bDiscontinuity = TRUE;

    const std::string path = Scratch("log.framemd5");
    {
        FrameMd5Log log;
        ASSERT_TRUE(log.Open(path));
        // The log adds the leading # itself.
        log.Header("pin Video: RGB32");
        for (const runtime::SinkEvent& e :
             {segment, synced, bare, startOnly, event(Kind::BeginFlush), event(Kind::EndFlush),
              event(Kind::EndOfStream)})
            log.Event("Video", e, nullptr);
        ASSERT_TRUE(log.Close());
    }
    const std::vector<uint8_t> bytes = tooltest::ReadFile(path);
    // Sample columns are start, stop, media start, media stop, flags, length and digest. S marks a
    // sync point and D a discontinuity. The digest is a dash because no data was passed with the
    // events.
    EXPECT_EQ(tooltest::Lines(std::string(bytes.begin(), bytes.end())),
              (std::vector<std::string>{
                  "#pin Video: RGB32",
                  "Video, segment, 5000000, 10000000, 0.5",
                  "Video, sample, 0, 400000, 5000000, 5400000, SD, 12, -",
                  "Video, sample, -, -, -, -, -, 0, -",
                  "Video, sample, 7, -, -, -, D, 0, -",
                  "Video, flush-begin",
                  "Video, flush-end",
                  "Video, eos",
              }));
}

TEST(ToolParts, TimeLabels)
{
    // Times are in units of 100 ns. 12345678 is 1.2345678 s, shown to hundredths as 1.23, and
    // 615000000 is 61.5 s. Minutes run on past 59 instead of turning into hours, and a negative
    // time is shown as zero.
    const struct {
        REFERENCE_TIME rt;
        const char* text;
    } cases[] = {
        {0, "0:00.00"},          {12345678, "0:01.23"},      {615000000, "1:01.50"},
        {36000000000, "60:00.00"}, {-5, "0:00.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTimeLabel(c.rt), c.text) << c.rt;

    // Each glyph is its own picture, a small letter its capital's, and a character without
    // one leaves only the box.
    const auto picture = [](char ch) {
        // The image is exactly one label in size and starts grey, so a pixel the drawing missed
        // would keep 128. Measuring with "0" serves for the other characters because the labels
        // have one width per character.
        RgbImage image{LabelWidth("0", 1), LabelHeight(1), {}};
        image.rgb.assign(size_t(image.lWidth * image.lHeight * 3), 128);
        DrawLabel(image, 0, 0, std::string(1, ch), 1);
        return std::string(image.rgb.begin(), image.rgb.end());
    };
    const std::string glyphs = "0123456789:.ABCDEFGHIJKLMNOPQRSTUVWXYZ-_/(),%";
    std::set<std::string> pictures;
    for (const char ch : glyphs)
        pictures.insert(picture(ch));
    // Two characters drawn alike would merge in the set and make it smaller than the list.
    EXPECT_EQ(pictures.size(), glyphs.size());
    for (const char ch : std::string("hmqx"))
        EXPECT_EQ(picture(ch), picture(char(ch - 'a' + 'A'))) << ch;
    RgbImage blank{LabelWidth("#", 1), LabelHeight(1), {}};
    blank.rgb.assign(size_t(blank.lWidth * blank.lHeight * 3), 128);
    DrawLabel(blank, 0, 0, "#", 1);
    // The box is black and covers the whole label, so no grey is left.
    EXPECT_EQ(blank.rgb, std::vector<uint8_t>(blank.rgb.size(), 0));
    // Clipped at the image's edges.
    RgbImage small{2, 2, std::vector<uint8_t>(12, 128)};
    // At scale 2 the text starts three pixels left of a 2x2 image and runs past its right edge, so
    // both sides have to be cut.
    DrawLabel(small, -3, 1, "10:00", 2);
    EXPECT_EQ(small.rgb.size(), 12u);
}

// The kind comes from --video-format / --audio-format for any name (standard output too),
// else from the name; a PNG sequence cannot be standard output.
TEST(ToolParts, OutputNamesSayTheKind)
{
    // Png stands for a refusal in both columns, as a single picture is no valid output for either
    // option. Extensions match in any case. "%%" is a literal percent sign, so "100%%.png" has no
    // place for a frame number and is refused like "frame.png". Asking for "png" does not lift
    // that need: "frames" is refused too.
    const struct {
        const char* name;
        const char* format;  // "" none given; "raw" also stands for --raw
        OutputKind video;  // Png: refused as a --video name
        OutputKind audio;  // Png: refused as an --audio name
    } cases[] = {
        {"v.y4m", "", OutputKind::Y4m, OutputKind::Png},
        {"V.Y4M", "", OutputKind::Y4m, OutputKind::Png},
        {"f%d.png", "", OutputKind::PngFrames, OutputKind::Png},
        {"f%04d.png", "", OutputKind::PngFrames, OutputKind::Png},
        {"frame.png", "", OutputKind::Png, OutputKind::Png},
        {"100%%.png", "", OutputKind::Png, OutputKind::Png},
        {"a.wav", "", OutputKind::Png, OutputKind::Wav},
        {"x.raw", "", OutputKind::Raw, OutputKind::Raw},
        {"x.yuv", "", OutputKind::Raw, OutputKind::Raw},
        {"x.pcm", "", OutputKind::Raw, OutputKind::Raw},
        {"-", "", OutputKind::Raw, OutputKind::Raw},
        {"out.mp3", "", OutputKind::Png, OutputKind::Png},
        {"out.mp3", "raw", OutputKind::Raw, OutputKind::Raw},
        // A named kind wins over the name, standard output included.
        {"-", "y4m", OutputKind::Y4m, OutputKind::Png},
        {"-", "wav", OutputKind::Png, OutputKind::Wav},
        {"-", "raw", OutputKind::Raw, OutputKind::Raw},
        {"fifo", "y4m", OutputKind::Y4m, OutputKind::Png},
        {"fifo", "wav", OutputKind::Png, OutputKind::Wav},
        {"x.raw", "y4m", OutputKind::Y4m, OutputKind::Png},
        {"v.y4m", "raw", OutputKind::Raw, OutputKind::Raw},
        {"a.wav", "raw", OutputKind::Raw, OutputKind::Raw},
        {"f%d.png", "png", OutputKind::PngFrames, OutputKind::Png},
        {"frames", "png", OutputKind::Png, OutputKind::Png},
        {"f%d.png", "raw", OutputKind::Raw, OutputKind::Raw},
        // A PNG sequence to a pipe is refused, named or by kind; unknown kinds are refused.
        {"-", "png", OutputKind::Png, OutputKind::Png},
        {"v.y4m", "mp4", OutputKind::Png, OutputKind::Png},
    };
    for (const auto& c : cases) {
        // Takes either classifier and turns a ToolError into Png, so refusals and accepted kinds
        // can be compared with the same table. The status is checked on the way.
        const auto kindOrRefusal = [&](auto classify) {
            try {
                return classify("play", c.name, c.format);
            } catch (const ToolError& error) {
                EXPECT_EQ(error.Status(), kExitUsage) << c.name << " " << c.format;
                return OutputKind::Png;
            }
        };
        EXPECT_EQ(kindOrRefusal(VideoOutputKind), c.video) << c.name << " " << c.format;
        EXPECT_EQ(kindOrRefusal(AudioOutputKind), c.audio) << c.name << " " << c.format;
    }
}

TEST(ToolParts, FrameFileNames)
{
    // Only the first %d, with an optional width, is replaced, and "%%" before it becomes "%".
    // Other sequences stay as text: given to printf, "%s%n%d" would read arguments that were never
    // passed. A width is a minimum, so 12345 under %04d keeps its five digits.
    const struct {
        const char* pattern;
        unsigned long long n;
        const char* name;
    } cases[] = {
        {"f%d.png", 7, "f7.png"},         {"f%04d.png", 7, "f0007.png"},
        {"f%04d.png", 12345, "f12345.png"}, {"f%3d.png", 7, "f  7.png"},
        {"100%%-%d.png", 2, "100%-2.png"}, {"%d-%d.png", 3, "3-%d.png"},
        {"%s%n%d.png", 1, "%s%n1.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameFileName(c.pattern, c.n), c.name) << c.pattern;
}

TEST(ToolParts, ExactFrameRates)
{
    // The rate is samples * time scale / duration in lowest terms: 3 * 30000 / 3003 is 90000/3003,
    // and dividing by 3 gives 30000/1001. A duration or sample count of zero has no rate and gives
    // 0/0, not a division by zero.
    const struct {
        long long llDuration;
        long lSamples;
        long lTimeScale;
        long long llNum, llDen;
    } cases[] = {
        {3003, 3, 30000, 30000, 1001}, {1001 * 24, 24, 24000, 24000, 1001},
        {600, 30, 600, 30, 1},         {10, 10, 10, 10, 1},
        {90000, 25, 90000, 25, 1},     {0, 3, 30000, 0, 0},
        {3003, 0, 30000, 0, 0},
    };
    for (const auto& c : cases) {
        const Y4mFrameRate rate = ExactFrameRate(c.llDuration, c.lSamples, c.lTimeScale);
        EXPECT_EQ(rate.llNum, c.llNum) << c.llDuration << "/" << c.lSamples;
        EXPECT_EQ(rate.llDen, c.llDen) << c.llDuration << "/" << c.lSamples;
    }
}

// Area averaging against point sampling: a one-pixel checkerboard shrunk by two is uniform
// grey, not one of its colours; a plain image keeps its colour; fractional steps weigh edges.
TEST(ToolParts, ThumbnailsAverageTheAreaTheyCover)
{
    RgbImage board;
    board.lWidth = 8;
    board.lHeight = 4;
    for (LONG y = 0; y < board.lHeight; ++y) {
        for (LONG x = 0; x < board.lWidth; ++x) {
            const uint8_t v = ((x + y) & 1) ? 255 : 0;
            board.rgb.insert(board.rgb.end(), {v, v, v});
        }
    }
    // Each output pixel covers two black and two white ones: 510 / 4 = 127.5, which rounds up to
    // 128.
    const RgbImage half = ScaleByAreaAverage(board, 4, 2);
    ASSERT_EQ(half.rgb.size(), 4u * 2 * 3);
    for (const uint8_t v : half.rgb)
        EXPECT_EQ(v, 128);

    RgbImage stripes;  // columns 0, 90, 180 shrunk to two: (0 + 45) and (45 + 180) over 1.5
    stripes.lWidth = 3;
    stripes.lHeight = 1;
    stripes.rgb = {0, 0, 0, 90, 90, 90, 180, 180, 180};
    // Each of the two output pixels covers 1.5 columns, so the middle column is shared half and
    // half. Index 0 is the first pixel's red byte and index 3 the second's.
    const RgbImage two = ScaleByAreaAverage(stripes, 2, 1);
    ASSERT_EQ(two.rgb.size(), 6u);
    EXPECT_EQ(two.rgb[0], 30);   // (0 * 1 + 90 * 0.5) / 1.5
    EXPECT_EQ(two.rgb[3], 150);  // (90 * 0.5 + 180 * 1) / 1.5

    RgbImage plain;
    plain.lWidth = 7;
    plain.lHeight = 5;
    for (int i = 0; i < 35; ++i)
        plain.rgb.insert(plain.rgb.end(), {10, 200, 77});
    // Steps of 7/3 across and 5/2 down split pixels at the edges. The weights must still add up to
    // the covered area, or a plain colour would come out darker or lighter.
    const RgbImage small = ScaleByAreaAverage(plain, 3, 2);
    for (size_t i = 0; i < small.rgb.size(); i += 3)
        EXPECT_EQ(std::vector<uint8_t>(small.rgb.begin() + long(i), small.rgb.begin() + long(i) + 3),
                  (std::vector<uint8_t>{10, 200, 77}));
}

}  // namespace

// The progress line's words: position of duration, then speed and the time left at that speed
// once the run has moved.
TEST(ToolParts, ProgressTextSaysWhereHowFastAndHowLong)
{
    // Speed is position over wall time, and the time left is the rest divided by it: 12 s in 4 s
    // is 3.0x, and 48 / 3 = 16 s. With no position or no wall time yet there is no usable speed,
    // so that part is left out. A position past the end, 61 of 60, gives 0 s left and not a
    // negative number.
    const struct {
        double dDone, dTotal, dWall;
        const char* text;
    } cases[] = {
        {0, 60, 0, "0:00.00 of 1:00.00"},
        {0, 60, 2, "0:00.00 of 1:00.00"},
        {12, 60, 0, "0:12.00 of 1:00.00"},
        {12, 60, 4, "0:12.00 of 1:00.00, 3.0x, 16 s left"},
        {30, 60, 60, "0:30.00 of 1:00.00, 0.5x, 60 s left"},
        {3600, 7200.5, 100, "60:00.00 of 120:00.50, 36.0x, 100 s left"},
        {61, 60, 10, "1:01.00 of 1:00.00, 6.1x, 0 s left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunProgressText(c.dDone, c.dTotal, c.dWall), c.text) << c.dDone << " " << c.dWall;
}
