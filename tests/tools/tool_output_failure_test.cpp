// Outputs that fail are the tool's failures, and no file lies or is lost: an output that is
// the movie is refused before anything is opened; a reader that closes its pipe, or stops
// reading before Ctrl-C, ends the run with every file finished; a file that hits its size
// limit is cut back to what it holds whole (or removed) and the message says which; an output
// that cannot be opened leaves none of the others behind. Every output kind goes to a pipe.
#include "tests/tools/tool_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using tooltest::Result;
using tooltest::ToolTest;

class ToolOutputFailure : public ToolTest {};

constexpr size_t kYuy2Frame = size_t(ToolTest::kWidth) * ToolTest::kHeight * 2;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A WAV whose sizes are those of the file: the RIFF size its length less 8, the data size
// what follows the data chunk's header, in whole sample frames. Its data.
std::vector<uint8_t> WholeWavData(const std::vector<uint8_t>& wav, size_t cbFrame,
                                  const std::string& what)
{
    const size_t data = tooltest::WavChunkBody(wav, "data");
    EXPECT_NE(data, 0u) << what << ": no data chunk";
    if (data == 0)
        return {};
    EXPECT_EQ(Le32(wav, 4), wav.size() - 8) << what << ": RIFF size";
    EXPECT_EQ(Le32(wav, data - 4), wav.size() - data) << what << ": data size";
    EXPECT_EQ((wav.size() - data) % cbFrame, 0u) << what << ": whole sample frames";
    return std::vector<uint8_t>(wav.begin() + long(data), wav.end());
}

// A Y4M stream that ends at a frame's end: the header line, then whole "FRAME\n" + planes.
size_t WholeY4mFrames(const std::vector<uint8_t>& y4m, size_t cbPlanes, const std::string& what)
{
    const auto eol = std::find(y4m.begin(), y4m.end(), uint8_t('\n'));
    EXPECT_NE(eol, y4m.end()) << what << ": no header";
    if (eol == y4m.end())
        return 0;
    const size_t cbHeader = size_t(eol - y4m.begin()) + 1;
    EXPECT_EQ(Text(std::vector<uint8_t>(y4m.begin(), y4m.begin() + 9)), "YUV4MPEG2") << what;
    const size_t cbFrame = 6 + cbPlanes;
    EXPECT_EQ((y4m.size() - cbHeader) % cbFrame, 0u) << what << ": ends inside a frame";
    const size_t cFrames = (y4m.size() - cbHeader) / cbFrame;
    for (size_t i = 0; i < cFrames; ++i) {
        EXPECT_EQ(Text(std::vector<uint8_t>(y4m.begin() + long(cbHeader + i * cbFrame),
                                            y4m.begin() + long(cbHeader + i * cbFrame + 6))),
                  "FRAME\n")
            << what << ": frame " << i;
    }
    return cFrames;
}

// An output that names the movie, by whatever name, is refused with status 2 before anything
// is opened for writing: the movie keeps every byte and no other output is created.
TEST_F(ToolOutputFailure, OutputThatIsTheMovieIsRefused)
{
    const std::string movie = SampleMovie();
    Register();
    const std::vector<uint8_t> original = tooltest::ReadFile(movie);
    ASSERT_EQ(::link(movie.c_str(), Path("hard.mov").c_str()), 0);
    ASSERT_EQ(::symlink("sample.mov", Path("soft.raw").c_str()), 0);
    // The movie under a name a PNG sequence makes, and under a sheet's name.
    std::filesystem::copy_file(movie, Path("f0003.png"));
    std::filesystem::copy_file(movie, Path("sheet.png"));
    const struct {
        const char* arguments;
        const char* movie;  // the file that must stay whole
    } cases[] = {
        {"play sample.mov --framemd5 sample.mov --audio a.wav", "sample.mov"},
        {"play sample.mov --video sample.mov --raw --audio a.wav", "sample.mov"},
        {"play sample.mov --video ./sample.mov --video-format raw", "sample.mov"},
        {"play sample.mov --audio sample.mov --audio-format wav --framemd5 log.txt", "sample.mov"},
        {"play sample.mov --audio hard.mov --raw", "sample.mov"},
        {"play hard.mov --video soft.raw", "sample.mov"},
        {"play f0003.png --video f%04d.png --audio a.wav", "f0003.png"},
        {"play f0003.png --video ./f%04d.png --framemd5 log.txt", "f0003.png"},
        {"thumbs sheet.png -o sheet.png", "sheet.png"},
        {"thumbs sheet.png -o ./sheet.png", "sheet.png"},
    };
    for (const auto& c : cases) {
        const Result result = Tool(c.arguments);
        EXPECT_EQ(result.status, 2) << c.arguments << ": " << result.err;
        EXPECT_NE(result.err.find("it would be overwritten"), std::string::npos)
            << c.arguments << ": " << result.err;
        EXPECT_EQ(tooltest::ReadFile(Path(c.movie)), original) << c.arguments;
        for (const char* other : {"a.wav", "log.txt", "f0001.png", "f1.png"})
            EXPECT_FALSE(Exists(Path(other))) << c.arguments << ": " << other << " was created";
    }
    // A PNG sequence whose frames do not reach the movie's name plays.
    const Result played = Tool("play f0003.png --video g%04d.png --frames 2");
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_TRUE(Exists(Path("g0002.png")));
}

// A second output that cannot be opened: nothing is written, what the tool created is removed
// and a file that was there keeps what it held.
TEST_F(ToolOutputFailure, AnOutputThatCannotBeOpenedLeavesNoOther)
{
    SampleMovie();
    Register();
    const struct {
        const char* arguments;
        const char* created;  // an output that must not be left behind
        const char* failing;
    } cases[] = {
        {"play sample.mov --format yuy2 --video v.y4m --audio no-such-folder/a.wav", "v.y4m",
         "no-such-folder/a.wav"},
        {"play sample.mov --audio a.wav --framemd5 no-such-folder/log.txt", "a.wav",
         "no-such-folder/log.txt"},
        {"play sample.mov --video v.raw --audio a.raw --framemd5 no-such-folder/log.txt", "a.raw",
         "no-such-folder/log.txt"},
    };
    for (const auto& c : cases) {
        const Result result = Tool(c.arguments);
        EXPECT_EQ(result.status, 1) << c.arguments;
        EXPECT_EQ(result.err.rfind(std::string("qtsource: ") + c.failing + ": cannot be written", 0), 0u)
            << c.arguments << ": " << result.err;
        EXPECT_FALSE(Exists(Path(c.created))) << c.arguments;
        EXPECT_FALSE(Exists(Path("v.raw"))) << c.arguments;
    }
    std::ofstream(Path("v.y4m")) << "kept";
    const Result again = Tool("play sample.mov --format yuy2 --video v.y4m --audio no-such-folder/a.wav");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(Text(tooltest::ReadFile(Path("v.y4m"))), "kept");
}

// Every kind goes to a pipe when named: a Y4M stream and a WAVE stream are what the same
// outputs written to files hold, but for a WAVE stream's sizes, which are the streaming
// sizes; to a regular file through standard output they are exact again. ffmpeg reads both
// streams from the pipe.
TEST_F(ToolOutputFailure, EveryKindGoesToAPipe)
{
    SampleMovie();
    Register();
    ASSERT_EQ(Tool("play sample.mov --format yuy2 --video v.y4m --audio a.wav").status, 0);
    const std::vector<uint8_t> y4m = tooltest::ReadFile(Path("v.y4m"));
    const std::vector<uint8_t> wav = tooltest::ReadFile(Path("a.wav"));
    ASSERT_GT(y4m.size(), kYuy2Frame);
    ASSERT_GT(wav.size(), 80u);

    Result piped = Shell("\"$QTSOURCE\" play sample.mov --format yuy2 --video - --video-format y4m | cat >p.y4m");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(tooltest::ReadFile(Path("p.y4m")), y4m);
    piped = Shell("\"$QTSOURCE\" play sample.mov --format yuy2 --video - --video-format y4m | "
                  "ffmpeg -v error -f yuv4mpegpipe -i - -f rawvideo -pix_fmt yuv422p - | wc -c");
    EXPECT_EQ(piped.out, std::to_string(size_t(kFrames) * kWidth * kHeight * 2) + "\n") << piped.err;

    piped = Shell("\"$QTSOURCE\" play sample.mov --audio - --audio-format wav | cat >p.wav");
    ASSERT_EQ(piped.status, 0) << piped.err;
    const std::vector<uint8_t> stream = tooltest::ReadFile(Path("p.wav"));
    ASSERT_EQ(stream.size(), wav.size());
    const size_t data = tooltest::WavChunkBody(stream, "data");
    ASSERT_NE(data, 0u);
    EXPECT_EQ(Le32(stream, 4), 0xffffffffu) << "RIFF size of a stream";
    EXPECT_EQ(Le32(stream, data - 4), 0xffffffffu) << "data size of a stream";
    EXPECT_TRUE(std::equal(stream.begin() + long(data), stream.end(), wav.begin() + long(data)));
    ASSERT_TRUE(tooltest::Ffmpeg("-i '" + Path("a.wav") + "' -f s16le '" + Path("a.pcm") + "'"));
    piped = Shell("\"$QTSOURCE\" play sample.mov --audio - --audio-format wav | "
                  "ffmpeg -v error -f wav -i - -f s16le - | cmp - a.pcm && echo same");
    EXPECT_EQ(piped.out, "same\n") << piped.err;

    // Standard output that is a regular file can seek: the sizes are written in, after what
    // the file held before.
    piped = Shell("{ printf 'x'; \"$QTSOURCE\" play sample.mov --audio - --audio-format wav; } >s.wav");
    ASSERT_EQ(piped.status, 0) << piped.err;
    const std::vector<uint8_t> seekable = tooltest::ReadFile(Path("s.wav"));
    ASSERT_EQ(seekable.size(), wav.size() + 1);
    EXPECT_EQ(std::vector<uint8_t>(seekable.begin() + 1, seekable.end()), wav);

    const Result png = Tool("play sample.mov --video - --video-format png");
    EXPECT_EQ(png.status, 2);
    EXPECT_NE(png.err.find("cannot go to standard output"), std::string::npos) << png.err;
    const Result both = Tool("play sample.mov --video - --raw --video-format y4m");
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("not both"), std::string::npos) << both.err;
}

// A movie long enough that its reader is still reading when the tool is stopped.
void MakeLongMovie(const std::string& path)
{
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25:duration=20 -f lavfi "
                                 "-i sine=frequency=440:sample_rate=44100:duration=300 -ac 2 "
                                 "-c:v mjpeg -c:a adpcm_ima_qt '" + path + "'"));
}

// A reader that closes standard output: the run stops as an interruption does, the WAV is
// finished with its sizes, one line says why, and the status is 141 (128 + SIGPIPE), as for a
// writer the signal ends.
TEST_F(ToolOutputFailure, AReaderThatClosesThePipeEndsTheRun)
{
    Register();
    MakeLongMovie(Path("long.mov"));
    const struct {
        const char* what;
        const char* outputs;
    } cases[] = {
        {"raw video", "--format yuy2 --video - --audio a.wav"},
        {"y4m", "--format yuy2 --video - --video-format y4m --audio a.wav"},
        {"framemd5", "--framemd5 - --audio a.wav"},
    };
    for (const auto& c : cases) {
        const Result result = Shell("rm -f a.wav; { \"$QTSOURCE\" play long.mov " + std::string(c.outputs) +
                                    " 2>err.txt; echo $? >status.txt; } | head -c 1000 >/dev/null");
        ASSERT_EQ(result.status, 0) << c.what;
        EXPECT_EQ(Text(tooltest::ReadFile(Path("status.txt"))), "141\n") << c.what;
        const std::string err = Text(tooltest::ReadFile(Path("err.txt")));
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
        EXPECT_NE(err.find("standard output was closed by its reader"), std::string::npos)
            << c.what << ": " << err;
        const std::vector<uint8_t> data = WholeWavData(tooltest::ReadFile(Path("a.wav")), 4, c.what);
        EXPECT_LT(data.size(), size_t(300) * 44100 * 4) << c.what << ": stopped early";
    }
}

// Ctrl-C while the reader of standard output has stopped reading: the run stops at once, the
// WAV is finished and the status is 130. The reader takes 1.5 MB (for at most 30 s), then holds
// the pipe open, unread, for at most 30 s more; it records whether the tool ended meanwhile.
TEST_F(ToolOutputFailure, InterruptWhileAWriteBlocksOnAStalledPipe)
{
    Register();
    MakeLongMovie(Path("long.mov"));
    const Result result = Shell(
        "rm -f fifo && mkfifo fifo || exit 1; "
        "\"$QTSOURCE\" play long.mov --format yuy2 --video - --audio a.wav >fifo 2>err.txt & pid=$!; "
        "{ timeout 30 head -c 1500000 >/dev/null; kill -INT $pid; i=0; "
        "  while kill -0 $pid 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done; "
        "  if kill -0 $pid 2>/dev/null; then echo held; kill -KILL $pid; else echo ended; fi; } <fifo; "
        "wait $pid; echo \"status $?\"");
    EXPECT_EQ(result.out, "ended\nstatus 130\n") << result.err;
    const std::vector<uint8_t> data = WholeWavData(tooltest::ReadFile(Path("a.wav")), 4, "stalled");
    EXPECT_GT(data.size(), 0u);
    const std::string err = Text(tooltest::ReadFile(Path("err.txt")));
    EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
}

// Files that reach their size limit (ulimit -f, a full disk for the tool): exit 1 and one
// line that says what is left; every file left is whole and says what it holds.
TEST_F(ToolOutputFailure, AFullDiskLeavesWholeFilesOrNone)
{
    Register();
    MakeLongMovie(Path("long.mov"));
    const size_t cbPlanes = kYuy2Frame;  // 4:2:2 planar is as large as YUY2
    const struct {
        const char* what;
        const char* outputs;
        const char* file;
        int cBlocks;  // the limit, in blocks of 512 bytes (dash's unit)
        const char* fate;
    } cases[] = {
        // 1200 blocks: a few frames, less than the 8 s asked for.
        {"wav", "--audio a.wav", "a.wav", 1200, "whole sample frames, which its header gives"},
        {"y4m", "--format yuy2 --video v.y4m", "v.y4m", 1200, "whole frames"},
        {"raw video", "--format yuy2 --video v.raw", "v.raw", 1200, "whole frames"},
        // 20 blocks: a few lines of the log; less than one PNG frame.
        {"framemd5", "--framemd5 log.txt --audio -", "log.txt", 20, "cut back to its last whole line"},
        {"png frames", "--video f%04d.png", "f%04d.png", 20,
         "that frame's file is removed; no frame was written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result result = Shell("rm -f f*.png; ulimit -f " + std::to_string(c.cBlocks) +
                                    " && \"$QTSOURCE\" play long.mov --duration 8 " +
                                    std::string(c.outputs) + " >/dev/null");
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.fate), std::string::npos) << result.err;
        if (std::string(c.what) == "wav") {
            const std::vector<uint8_t> data = WholeWavData(tooltest::ReadFile(Path(c.file)), 4, c.what);
            EXPECT_GT(data.size(), 0u);
            EXPECT_NE(result.err.find("kept with its " + std::to_string(data.size() / 4) + " whole"),
                      std::string::npos) << result.err;
        } else if (std::string(c.what) == "y4m") {
            const size_t cFrames = WholeY4mFrames(tooltest::ReadFile(Path(c.file)), cbPlanes, c.what);
            EXPECT_NE(result.err.find("kept with its " + std::to_string(cFrames) + " whole frames"),
                      std::string::npos) << result.err;
        } else if (std::string(c.what) == "raw video") {
            const std::vector<uint8_t> raw = tooltest::ReadFile(Path(c.file));
            EXPECT_EQ(raw.size() % kYuy2Frame, 0u);
            EXPECT_NE(result.err.find("kept with its " + std::to_string(raw.size() / kYuy2Frame) +
                                      " whole frames"), std::string::npos) << result.err;
        } else if (std::string(c.what) == "framemd5") {
            const std::string log = Text(tooltest::ReadFile(Path(c.file)));
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back(), '\n');
        } else {
            // The frame that did not fit is gone: no cut PNG is left.
            EXPECT_FALSE(Exists(Path("f0001.png")));
            EXPECT_NE(result.err.find("qtsource: f0001.png: "), std::string::npos) << result.err;
        }
    }
}

}  // namespace
