// qtsource play into every format, checked against the ffmpeg command's decode of the same
// movie: raw samples in each layout, PNG frames, Y4M, WAV, the framemd5 log, and a seek.
#include "tests/tools/tool_test_support.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern "C" {
#include <libavutil/md5.h>
}

namespace {

using tooltest::Result;
using tooltest::ToolTest;

// Runs the tool's play command on a small generated movie and holds the files, log and messages it
// writes against ffmpeg's decode of that movie. The tests make the movie, call Register, run the
// tool, and check its exit status before they read what it wrote. Raw frames pass through FlipRows
// and WithoutFourthBytes so that both sides have the same layout, while the framemd5 log goes
// through Events and Fields and is then indexed by field position. Times in the log count 100 ns,
// so a frame of the 10 fps movie lasts 1000000.
class ToolPlay : public ToolTest {};

// Multiplied by a layout's bytes per pixel this gives a frame's size: 320 x 240 is 76800 pixels,
// so an RGB24 frame is 230400 bytes.
constexpr size_t kPixels = size_t(ToolTest::kWidth) * ToolTest::kHeight;

// RGB rows stored bottom row first, turned top row first (or back). 320 pixels make rows of
// a whole number of DWORDs in every layout, so no row carries padding.
std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& frames, size_t cbRow, size_t cRows)
{
    // The result keeps the input's length. Bytes after the last whole frame stay zero instead of
    // being dropped, so a wrong length still shows in a comparison.
    std::vector<uint8_t> out(frames.size());
    const size_t cbFrame = cbRow * cRows;
    // Stops at the last whole frame, which keeps both memcpy ranges inside their vectors. cbRow
    // and cRows must not be zero, or f would never advance.
    for (size_t f = 0; f + cbFrame <= frames.size(); f += cbFrame) {
        // With 240 rows, output row 0 comes from input row 239 and output row 239 from input row
        // 0, so a second call restores the first order.
        for (size_t y = 0; y < cRows; ++y)
            std::memcpy(&out[f + y * cbRow], &frames[f + (cRows - 1 - y) * cbRow], cbRow);
    }
    return out;
}

// RGB32's fourth byte has no meaning in the output type: left out of comparisons.
std::vector<uint8_t> WithoutFourthBytes(const std::vector<uint8_t>& bgra)
{
    std::vector<uint8_t> out;
    // Testing i + 3 makes sure the whole pixel is there before it is copied. Eight bytes B G R x B
    // G R x become the six bytes B G R B G R.
    for (size_t i = 0; i + 3 < bgra.size(); i += 4)
        out.insert(out.end(), bgra.begin() + long(i), bgra.begin() + long(i) + 3);
    return out;
}

// Gives the digest as 32 lower-case hex digits, the form in which the log's field is compared as
// text.
std::string Md5(const uint8_t* pb, size_t cb)
{
    uint8_t digest[16];
    av_md5_sum(digest, pb, cb);
    char text[33];
    // Each call writes two digits and a terminator, and the next call overwrites that terminator.
    // The last one lands in text[32], which is why the buffer has 33 bytes.
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

// Splits at a comma followed by a space; a comma alone stays inside its field. An empty line gives
// one empty field, so the result is never empty.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t begin = 0;
    for (;;) {
        const size_t comma = line.find(", ", begin);
        // On the last field comma is npos and the count becomes huge, which substr cuts down to
        // the end of the line.
        fields.push_back(line.substr(begin, comma - begin));
        if (comma == std::string::npos)
            return fields;
        // Steps over the two characters of the separator. For "a, b" the comma is at 1 and the
        // next field begins at 3.
        begin = comma + 2;
    }
}

// The lines of one pin and kind ("Video", "sample"), split into fields.
std::vector<std::vector<std::string>> Events(const std::string& log, const std::string& pin,
                                             const std::string& kind)
{
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : tooltest::Lines(log)) {
        const auto fields = Fields(line);
        // The size is tested first because a line without a separator has just one field. Lines
        // starting with '#' drop out here, since their first field cannot equal a pin's name.
        if (fields.size() >= 2 && fields[0] == pin && fields[1] == kind)
            out.push_back(fields);
    }
    return out;
}

// One run per output format, each writing its own raw file. RGB layouts must match ffmpeg byte for
// byte once the rows are turned; YUY2 only has to come close.
TEST_F(ToolPlay, RawSamplesOfEachLayoutMatchFfmpeg)
{
    // ffmpegFormat names the order of the bytes in memory, so rgb32 is paired with bgra and rgb24
    // with bgr24. cbPixel gives both the expected file size and the row length for FlipRows.
    const struct {
        const char* format;
        const char* ffmpegFormat;
        size_t cbPixel;
        bool bBottomUp;
        bool bExact;  // false: YUY2, against the exact conversion of the 4:2:0 source to 4:2:2
    } cases[] = {
        {"rgb32", "bgra", 4, true, true},       {"rgb24", "bgr24", 3, true, true},
        {"rgb565", "rgb565le", 2, true, true},  {"rgb555", "rgb555le", 2, true, true},
        {"yuy2", "yuyv422", 2, false, false},
    };
    // The chroma rows are interpolated with libswscale's bicubic taps in fixed point.
    constexpr double kMinimumYuy2Psnr = 60.0;
    const std::string movie = SampleMovie();
    Register();
    for (const auto& c : cases) {
        const std::string out = std::string(c.format) + ".raw";
        const Result result = Tool("play sample.mov --format " + std::string(c.format) +
                                   " --video " + out);
        ASSERT_EQ(result.status, 0) << c.format << ": " << result.err;
        EXPECT_EQ(result.out, "") << c.format << ": standard output carries data only";
        // rfind with position 0 can match only at the very start, so this is a prefix test that
        // does not search the rest of the text.
        EXPECT_EQ(result.err.rfind("sample.mov: 10 frames, ", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
            << c.format << ": only the summary when not on a terminal";

        std::vector<uint8_t> got = tooltest::ReadFile(Path(out));
        std::vector<uint8_t> expected = c.bExact ? tooltest::FfmpegFrames(movie, c.ffmpegFormat)
                                                 : tooltest::FfmpegExactFrames(movie, c.ffmpegFormat);
        // The reference is measured first, so a decode that gave nothing cannot pass by being
        // equal to an empty output file.
        ASSERT_EQ(expected.size(), kPixels * c.cbPixel * kFrames) << c.format;
        ASSERT_EQ(got.size(), expected.size()) << c.format;
        // This has to come before the fourth bytes are removed: the row length passed here is 320
        // x 4 = 1280 bytes, and stripped rows would have only 960.
        if (c.bBottomUp)
            got = FlipRows(got, kWidth * c.cbPixel, kHeight);
        if (c.cbPixel == 4) {
            got = WithoutFourthBytes(got);
            expected = WithoutFourthBytes(expected);
        }
        // By the usual definition with a peak of 255, 60 dB is a mean squared error of about
        // 0.065, so only rare differences of one step get through.
        if (c.bExact)
            EXPECT_TRUE(got == expected) << c.format << ": PSNR " << tooltest::Psnr(got, expected);
        else
            EXPECT_GE(tooltest::Psnr(got, expected), kMinimumYuy2Psnr) << c.format;
    }
}

// 5 and 6 bits widened to 8 by repeating their top bits.
uint8_t Widen(unsigned value, int cBits)
{
    // Repeating the top bits maps the full range onto 0 to 255: 31 gives 248 | 7 = 255, 16 gives
    // 128 | 4 = 132, and 63 in six bits gives 252 | 3 = 255. A cBits other than 5 is taken as 6,
    // and value must already fit in its bits.
    return uint8_t(cBits == 5 ? (value << 3 | value >> 2) : (value << 2 | value >> 4));
}

// The PNG files are read back as rgb24 and compared without FlipRows, so a picture left bottom row
// first would fail here.
TEST_F(ToolPlay, PngFramesAreUprightRgbOfEachLayout)
{
    const std::string movie = SampleMovie();
    Register();
    const std::vector<uint8_t> rgb = tooltest::FfmpegFrames(movie, "rgb24");
    const std::vector<uint8_t> words = tooltest::FfmpegFrames(movie, "rgb565le");
    ASSERT_EQ(rgb.size(), kPixels * 3 * kFrames);
    ASSERT_EQ(words.size(), kPixels * 2 * kFrames);
    // RGB565 has lost the low bits of each colour, so its PNGs cannot equal the 24-bit decode. The
    // expected picture is built from ffmpeg's own 565 words instead.
    std::vector<uint8_t> widened565;
    for (size_t i = 0; i + 1 < words.size(); i += 2) {
        // The low byte comes first. Bytes 00 F8 make 0xF800, whose top five bits are 31 and whose
        // others are zero, so the pixel widens to 255, 0, 0.
        const unsigned v = unsigned(words[i]) | unsigned(words[i + 1]) << 8;
        widened565.push_back(Widen(v >> 11, 5));
        widened565.push_back(Widen((v >> 5) & 63, 6));
        widened565.push_back(Widen(v & 31, 5));
    }
    // The expected pictures are held by reference, so the three vectors are not copied; they are
    // declared above and outlive the table.
    const struct {
        const char* format;
        const std::vector<uint8_t>& expected;
    } cases[] = {{"rgb32", rgb}, {"rgb24", rgb}, {"rgb565", widened565}};
    for (const auto& c : cases) {
        const std::string folder = Path(c.format);
        // A folder for each format keeps the count of files and the read-back below to that
        // format's own frames.
        std::filesystem::create_directories(folder);
        const Result result =
            Tool("play sample.mov --format " + std::string(c.format) + " --video " + c.format +
                 "/frame%d.png");
        ASSERT_EQ(result.status, 0) << c.format << ": " << result.err;
        size_t cFiles = 0;
        // Only .png entries are counted, and this runs before back.raw is written into the same
        // folder.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            cFiles += entry.path().extension() == ".png" ? 1 : 0;
        EXPECT_EQ(cFiles, size_t(kFrames)) << c.format;
        EXPECT_TRUE(std::filesystem::exists(folder + "/frame1.png")) << "numbered from 1";
        // ffmpeg reads the numbered PNGs back in order.
        ASSERT_TRUE(tooltest::Ffmpeg("-i '" + folder + "/frame%d.png' -f rawvideo -pix_fmt rgb24 '" +
                                     folder + "/back.raw'"));
        const std::vector<uint8_t> back = tooltest::ReadFile(folder + "/back.raw");
        EXPECT_TRUE(back == c.expected) << c.format << ": PSNR " << tooltest::Psnr(back, c.expected);
    }
}

// Reads the Y4M file in two ways: its header as text, and its pictures through ffmpeg, which takes
// the stream's framing off.
TEST_F(ToolPlay, Y4mIsYuy2AsPlanar422)
{
    const std::string movie = SampleMovie();
    Register();
    const Result result = Tool("play sample.mov --format yuy2 --video video.y4m");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<uint8_t> y4m = tooltest::ReadFile(Path("video.y4m"));
    // The header is the text before the first newline. Without one, find returns the end and the
    // whole file is taken, which the check of the start then judges.
    const std::string header(y4m.begin(), std::find(y4m.begin(), y4m.end(), uint8_t('\n')));
    // The space at the end closes the frame rate, so F10:1 cannot match a longer number such as
    // F10:10.
    EXPECT_EQ(header.rfind("YUV4MPEG2 W320 H240 F10:1 ", 0), 0u) << header;
    EXPECT_NE(header.find(" C422"), std::string::npos) << header;
    ASSERT_TRUE(tooltest::Ffmpeg("-i '" + Path("video.y4m") + "' -f rawvideo -pix_fmt yuv422p '" +
                                 Path("back.raw") + "'"));
    const std::vector<uint8_t> back = tooltest::ReadFile(Path("back.raw"));
    // Against the exact conversion of the 4:2:0 source, as the YUY2 samples are.
    const std::vector<uint8_t> expected = tooltest::FfmpegExactFrames(movie, "yuv422p");
    // Planar 4:2:2 has a full-size luma plane and two chroma planes of half the width, which comes
    // to two bytes per pixel, as many as YUY2.
    ASSERT_EQ(expected.size(), kPixels * 2 * kFrames);
    EXPECT_GE(tooltest::Psnr(back, expected), 60.0);
}

// Compares the sound file sample by sample with ffmpeg's decode, after cutting that decode to the
// track's length, and checks that the sizes in the WAVE headers agree with the file.
TEST_F(ToolPlay, WavHoldsTheSoundTrackAsFfmpegDecodesIt)
{
    const std::string movie = SampleMovie();
    Register();
    const Result result = Tool("play sample.mov --audio sound.wav");
    ASSERT_EQ(result.status, 0) << result.err;

    // ffmpeg decodes on past the edit list's end; the track is the span ffprobe reports.
    ASSERT_TRUE(tooltest::Ffmpeg("-i '" + movie + "' -f s16le -acodec pcm_s16le '" +
                                 Path("reference.raw") + "'"));
    std::vector<uint8_t> expected = tooltest::ReadFile(Path("reference.raw"));
    // duration_ts counts units of the stream's time base and is used here as a number of sample
    // frames. If ffprobe prints nothing, atoll gives 0 and the next check stops the test.
    const size_t cFrames = size_t(std::atoll(
        tooltest::CommandOutput("ffprobe -v error -select_streams a:0 -show_entries "
                                "stream=duration_ts -of csv=p=0 '" + movie + "'")
            .c_str()));
    ASSERT_GT(cFrames, 40000u);
    // Without this check a short reference would be lengthened with zeros by resize, and the
    // samples would be compared with silence that ffmpeg never decoded.
    ASSERT_LE(cFrames * 4, expected.size());
    // A sample frame is four bytes: two channels of 16 bits.
    expected.resize(cFrames * 4);

    const std::vector<uint8_t> wav = tooltest::ReadFile(Path("sound.wav"));
    // A RIFF header, a 16-byte fmt chunk and a data chunk's header take 12 + 24 + 8 = 44 bytes, so
    // the fixed offsets read below are inside the file.
    ASSERT_GE(wav.size(), 44u);
    // Does no bounds check of its own. Each byte is widened to uint32_t before its shift, so a top
    // byte of 128 or more does not run into the sign bit of an int.
    auto le32 = [&](size_t at) {
        return uint32_t(wav[at]) | uint32_t(wav[at + 1]) << 8 | uint32_t(wav[at + 2]) << 16 |
               uint32_t(wav[at + 3]) << 24;
    };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 12), "WAVE");
    // fmt and data are found by their names.
    const size_t fmt = tooltest::WavChunkBody(wav, "fmt "), data = tooltest::WavChunkBody(wav, "data");
    // Zero stands for a chunk that was not found; a real body cannot start there because the RIFF
    // header comes first.
    ASSERT_NE(fmt, 0u);
    ASSERT_NE(data, 0u);
    EXPECT_EQ(le32(fmt + 4), 44100u);             // sample rate
    EXPECT_EQ(wav[fmt + 2], 2);                   // channels
    // A chunk's size field is the four bytes just before its body. Equality with the rest of the
    // file also means that nothing follows the data.
    EXPECT_EQ(le32(data - 4), wav.size() - data); // data size
    // The RIFF size leaves out its own eight-byte name and size field.
    EXPECT_EQ(le32(4), wav.size() - 8);           // RIFF size
    ASSERT_EQ(wav.size() - data, expected.size());
    int worst = 0;
    for (size_t i = data; i + 1 < wav.size(); i += 2) {
        // The two bytes make a number from 0 to 65535, and the cast gives it its sign: FF FF is
        // 65535 and becomes -1.
        const int got = int16_t(wav[i] | wav[i + 1] << 8);
        const int want = int16_t(expected[i - data] | expected[i - data + 1] << 8);
        worst = std::max(worst, std::abs(got - want));
    }
    // One step of 16-bit rounding is accepted between the two decoders, on the worst sample and
    // not on the average.
    EXPECT_LE(worst, 1);
    EXPECT_NE(result.err.find(std::to_string(cFrames) + " sample frames"), std::string::npos)
        << result.err;
}

// Ties the log to the files of the same run: the times, sizes and digests in its lines must
// describe the bytes in video.raw and sound.raw.
TEST_F(ToolPlay, FrameMd5LinesDescribeWhatThePinsDelivered)
{
    SampleMovie();
    Register();
    const Result result =
        Tool("play sample.mov --format rgb24 --video video.raw --audio sound.raw --framemd5 log.txt");
    ASSERT_EQ(result.status, 0) << result.err;
    // The length is passed because the file's bytes have no terminator. Both temporaries last
    // until the end of the declaration, so the pointer is still valid while the string copies from
    // it.
    const std::string log(reinterpret_cast<const char*>(tooltest::ReadFile(Path("log.txt")).data()),
                          tooltest::ReadFile(Path("log.txt")).size());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], '#');

    const auto segments = Events(log, "Video", "segment");
    ASSERT_EQ(segments.size(), 1u) << log;
    // The fields after the kind are start, stop and rate: from 0 to 10000000, which is one second,
    // at rate 1.
    EXPECT_EQ(segments[0], (std::vector<std::string>{"Video", "segment", "0", "10000000", "1"}));

    const std::vector<uint8_t> frames = tooltest::ReadFile(Path("video.raw"));
    const size_t cbFrame = kPixels * 3;
    const auto samples = Events(log, "Video", "sample");
    ASSERT_EQ(samples.size(), size_t(kFrames)) << log;
    ASSERT_EQ(frames.size(), cbFrame * kFrames);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto& f = samples[i];
        // Checked before the fields are indexed, since a shorter line would be read past its end.
        ASSERT_EQ(f.size(), 10u) << i;
        EXPECT_EQ(f[9], "frame " + std::to_string(i)) << i;  // the movie's frame number
        // Frame 3, for example, runs from 3000000 to 4000000.
        const std::string start = std::to_string(i * 1000000), stop = std::to_string((i + 1) * 1000000);
        EXPECT_EQ(f[2], start) << i;
        EXPECT_EQ(f[3], stop) << i;
        EXPECT_EQ(f[4], start) << i;  // the video pin's media times are 100 ns too
        EXPECT_EQ(f[5], stop) << i;
        // Compares two truth values, so the test fails both when the first sample lacks the flag
        // and when a later one carries it.
        EXPECT_EQ(f[6].find('D') != std::string::npos, i == 0) << i << ": discontinuity first";
        EXPECT_EQ(f[7], std::to_string(cbFrame)) << i;
        // The digest covers the frame's bytes as they lie in the raw file, bottom row first, so
        // they are not turned here.
        EXPECT_EQ(f[8], Md5(frames.data() + i * cbFrame, cbFrame)) << i;
    }
    EXPECT_EQ(Events(log, "Video", "eos").size(), 1u);

    // The audio pin's media times count sample frames, one sample after the other.
    const auto sound = Events(log, "Audio", "sample");
    ASSERT_FALSE(sound.empty());
    // llNext is the media time at which the next sample must start. It begins at 0, so the first
    // sample must start there too.
    long long llNext = 0, cbTotal = 0;
    for (const auto& f : sound) {
        ASSERT_EQ(f.size(), 9u);
        EXPECT_EQ(std::atoll(f[4].c_str()), llNext);
        // The span in sample frames times four bytes must be the sample's size: 1024 sample frames
        // would be 4096 bytes.
        EXPECT_EQ((std::atoll(f[5].c_str()) - llNext) * 4, std::atoll(f[7].c_str()));
        llNext = std::atoll(f[5].c_str());
        cbTotal += std::atoll(f[7].c_str());
    }
    EXPECT_EQ(size_t(cbTotal), tooltest::ReadFile(Path("sound.raw")).size());
    EXPECT_EQ(Events(log, "Audio", "eos").size(), 1u);

    // "-" writes the same lines to standard output, the summary going to standard error.
    const Result toStdout = Tool("play sample.mov --format rgb24 --framemd5 -");
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    // Compares complete field lists, digests included, so this second run must deliver the same
    // frames at the same times as the first.
    EXPECT_EQ(Events(toStdout.out, "Video", "sample"), samples);
    EXPECT_NE(toStdout.err.find("10 frames"), std::string::npos) << toStdout.err;
}

// With a start on a frame boundary, 0.5 s, the segment begins at 5000000 and just frames 5 to 9
// are delivered, with stream time counted from zero again.
TEST_F(ToolPlay, StartSeeksThePinsBeforeTheRun)
{
    const std::string movie = SampleMovie();
    Register();
    const Result result =
        Tool("play sample.mov --format rgb24 --start 0.5 --video video.raw --framemd5 log.txt");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<uint8_t> logBytes = tooltest::ReadFile(Path("log.txt"));
    const std::string log(logBytes.begin(), logBytes.end());

    const auto segments = Events(log, "Video", "segment");
    ASSERT_EQ(segments.size(), 1u) << log;
    EXPECT_EQ(segments[0], (std::vector<std::string>{"Video", "segment", "5000000", "10000000", "1"}));
    const auto samples = Events(log, "Video", "sample");
    ASSERT_EQ(samples.size(), 5u) << log;
    EXPECT_EQ(samples[0][2], "0");        // stream time: from the segment's start
    EXPECT_EQ(samples[0][4], "5000000");  // media time: where in the movie

    const size_t cbFrame = kPixels * 3;
    std::vector<uint8_t> got = FlipRows(tooltest::ReadFile(Path("video.raw")), kWidth * 3, kHeight);
    std::vector<uint8_t> expected = tooltest::FfmpegFrames(movie, "bgr24");
    ASSERT_EQ(expected.size(), cbFrame * kFrames);
    // Drops frames 0 to 4 from the reference. The size check above makes sure that there is that
    // much to erase.
    expected.erase(expected.begin(), expected.begin() + long(cbFrame * 5));
    EXPECT_TRUE(got == expected) << "frames 5 to 9";
}

// A start inside a frame: the frame on screen there is written first, stamped before the
// segment's start, and the frame count of the summary holds it.
TEST_F(ToolPlay, StartInsideAFrameWritesTheFrameShownThereFirst)
{
    const std::string movie = SampleMovie();
    Register();
    const Result result =
        Tool("play sample.mov --format rgb24 --start 0.55 --video video.raw --framemd5 log.txt");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("5 frames"), std::string::npos) << result.err;
    const std::vector<uint8_t> logBytes = tooltest::ReadFile(Path("log.txt"));
    const std::string log(logBytes.begin(), logBytes.end());
    const auto samples = Events(log, "Video", "sample");
    ASSERT_EQ(samples.size(), 5u) << log;
    EXPECT_EQ(samples[0][2], "-500000");  // stream time: 50 ms before the segment's start
    EXPECT_EQ(samples[0][4], "5000000");  // media time: the frame's own

    const size_t cbFrame = kPixels * 3;
    std::vector<uint8_t> got = FlipRows(tooltest::ReadFile(Path("video.raw")), kWidth * 3, kHeight);
    std::vector<uint8_t> expected = tooltest::FfmpegFrames(movie, "bgr24");
    ASSERT_EQ(expected.size(), cbFrame * kFrames);
    expected.erase(expected.begin(), expected.begin() + long(cbFrame * 5));
    EXPECT_TRUE(got == expected) << "frames 5 to 9";
}

// --start-frame N starts at the movie's frame N; --key at the key frame at or before the start
// (the sample movie has one key frame, its first), the sound's file starting there too.
TEST_F(ToolPlay, StartFrameAndKeyFrameStarts)
{
    const std::string movie = SampleMovie();
    Register();
    // firstMedia is the first sample's media time as the log prints it, and iFirstFrame the movie
    // frame it belongs to. Both --key cases go back to frame 0 although their starts lie in frames
    // 5 and 7.
    const struct {
        const char* options;
        size_t cFrames;
        const char* firstMedia;
        size_t iFirstFrame;
    } cases[] = {
        {"--start-frame 5", 5, "5000000", 5},
        {"--start-frame 0", 10, "0", 0},
        {"--start 0.55 --key", 10, "0", 0},
        {"--start-frame 7 --key", 10, "0", 0},
    };
    const size_t cbFrame = kPixels * 3;
    const std::vector<uint8_t> reference = tooltest::FfmpegFrames(movie, "bgr24");
    ASSERT_EQ(reference.size(), cbFrame * kFrames);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const Result result = Tool(std::string("play sample.mov --format rgb24 ") + c.options +
                                   " --video video.raw --audio sound.wav --framemd5 log.txt");
        // The cases write to the same file names, so a failed run has to stop the test here, or
        // the files of the case before would be checked in its place.
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<uint8_t> logBytes = tooltest::ReadFile(Path("log.txt"));
        const std::string log(logBytes.begin(), logBytes.end());
        const auto samples = Events(log, "Video", "sample");
        ASSERT_EQ(samples.size(), c.cFrames) << log;
        EXPECT_EQ(samples[0][4], c.firstMedia);
        for (size_t i = 0; i < samples.size(); ++i) {
            ASSERT_EQ(samples[i].size(), 10u);
            EXPECT_EQ(samples[i][9], "frame " + std::to_string(c.iFirstFrame + i));
        }
        std::vector<uint8_t> got =
            FlipRows(tooltest::ReadFile(Path("video.raw")), kWidth * 3, kHeight);
        // The rest of the movie from the first frame on, so a missing frame at the end fails as
        // well as a wrong start.
        EXPECT_TRUE(got == std::vector<uint8_t>(reference.begin() + long(cbFrame * c.iFirstFrame),
                                                reference.end()));
        // The sound's file covers the same span as the frames: from their start to the end.
        const std::vector<uint8_t> wav = tooltest::ReadFile(Path("sound.wav"));
        const size_t iData = tooltest::WavChunkBody(wav, "data");
        ASSERT_GT(iData, 0u);
        // One second of 16-bit stereo at 44100 Hz is 176400 bytes.
        const double dSeconds = double(wav.size() - iData) / (44100 * 4);
        // A start at frame 5 leaves (10 - 5) / 10 = 0.5 s of sound. The 0.01 s of tolerance is 441
        // sample frames.
        EXPECT_NEAR(dSeconds, double(kFrames - c.iFirstFrame) / kRate, 0.01);
    }
    // Options that must be turned down with exit status 2 and a message that says why.
    const struct {
        const char* options;
        const char* message;
    } refusals[] = {
        {"--start 0.5 --start-frame 5", "give --start or --start-frame, not both"},
        {"--start-frame 1.5", "--start-frame must be a whole number"},
    };
    for (const auto& r : refusals) {
        const Result result = Tool(std::string("play sample.mov ") + r.options);
        EXPECT_EQ(result.status, 2) << r.options;
        EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
    }
}

// Stop and rate reach the pins and come back in their segments; the tool writes the frames
// delivered that start before the stop.
TEST_F(ToolPlay, StopAndRateAreAnnouncedInTheSegments)
{
    // stop and rate are kept as text because they are compared with the log's fields as printed:
    // 0.8 s is "8000000" and half speed is "0.5".
    const struct {
        const char* options;
        const char* stop;
        const char* rate;
    } cases[] = {
        {"--stop 0.5", "5000000", "1"},
        {"--rate 2", "10000000", "2"},
        {"--stop 0.8 --rate 0.5", "8000000", "0.5"},
    };
    SampleMovie();
    Register();
    for (const auto& c : cases) {
        const Result result = Tool("play sample.mov --framemd5 log.txt " + std::string(c.options));
        ASSERT_EQ(result.status, 0) << c.options << ": " << result.err;
        const std::vector<uint8_t> logBytes = tooltest::ReadFile(Path("log.txt"));
        const std::string log(logBytes.begin(), logBytes.end());
        for (const char* pin : {"Video", "Audio"}) {
            const auto segments = Events(log, pin, "segment");
            ASSERT_EQ(segments.size(), 1u) << c.options << " " << pin << "\n" << log;
            EXPECT_EQ(segments[0], (std::vector<std::string>{pin, "segment", "0", c.stop, c.rate}))
                << c.options;
        }
        // A pin may deliver a sample that starts at or after the stop. Such a sample is in the log
        // but not in the summary's count, so only media times before the stop are counted.
        size_t cFrames = 0;
        for (const auto& f : Events(log, "Video", "sample"))
            cFrames += std::atoll(f[4].c_str()) < std::atoll(c.stop) ? 1 : 0;
        // The colon and space before the number keep a count of 5 from matching inside "15
        // frames".
        EXPECT_NE(result.err.find(": " + std::to_string(cFrames) + " frames, "), std::string::npos)
            << c.options << ": " << result.err;
    }
}

// Runs the same commands with and without a terminal. A carriage return followed by a bracket
// marks a drawn bar, and the summary must appear in either case.
TEST_F(ToolPlay, ProgressBarOnlyOnATerminal)
{
    SampleMovie();
    Register();
    const Result onTerminal = ToolOnTerminal("play sample.mov --format rgb24 --video f%d.png");
    // A status of -1 is taken to mean that no terminal could be made, so the test is skipped and
    // not failed.
    if (onTerminal.status == -1)
        GTEST_SKIP() << "no script command to make a terminal";
    ASSERT_EQ(onTerminal.status, 0) << onTerminal.out;
    EXPECT_NE(onTerminal.out.find("\r["), std::string::npos) << onTerminal.out;
    EXPECT_NE(onTerminal.out.find("%"), std::string::npos) << onTerminal.out;
    EXPECT_NE(onTerminal.out.find("10 frames"), std::string::npos) << onTerminal.out;
    EXPECT_NE(onTerminal.out.find(" of 0:01.00"), std::string::npos) << onTerminal.out;

    // -q: no line, on a terminal too; thumbs the same.
    const Result quiet = ToolOnTerminal("play sample.mov --format rgb24 --video q%d.png -q");
    ASSERT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("\r["), std::string::npos) << quiet.out;
    // Quiet mode takes away the bar but keeps the summary.
    EXPECT_NE(quiet.out.find("10 frames"), std::string::npos) << quiet.out;
    const Result sheet = ToolOnTerminal("thumbs sample.mov -o s.png --count 3");
    ASSERT_EQ(sheet.status, 0) << sheet.out;
    EXPECT_NE(sheet.out.find("3/3 frames"), std::string::npos) << sheet.out;
    const Result quietSheet = ToolOnTerminal("thumbs sample.mov -o s.png --count 3 --quiet");
    ASSERT_EQ(quietSheet.status, 0) << quietSheet.out;
    EXPECT_EQ(quietSheet.out.find("\r["), std::string::npos) << quietSheet.out;

    const Result piped = Tool("play sample.mov --format rgb24 --video f%d.png");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, "");
    // Stricter than the quiet checks: off a terminal no carriage return may appear at all, and the
    // output is the single summary line.
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    EXPECT_EQ(std::count(piped.err.begin(), piped.err.end(), '\n'), 1) << piped.err;
}

}  // namespace
