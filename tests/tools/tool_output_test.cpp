// What play and thumbs write, and only that: data alone on standard output ("-"), the output
// kind taken from the name or refused before playing, the cut at --stop / --duration /
// --frames, the WAV aligned to --start, the refusal of a rate the sound cannot follow, the
// exact Y4M frame rate, and Ctrl-C finishing every file.
#include "tests/tools/tool_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

using tooltest::Result;
using tooltest::ToolTest;

class ToolOutput : public ToolTest {};

constexpr size_t kYuy2Frame = size_t(ToolTest::kWidth) * ToolTest::kHeight * 2;
constexpr size_t kStereo16 = 4;  // bytes of one sample frame of the sample movie's sound

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The data chunk of a WAV the tool wrote, checked against its sizes.
std::vector<uint8_t> WavData(const std::vector<uint8_t>& wav)
{
    const size_t data = tooltest::WavChunkBody(wav, "data");
    EXPECT_NE(data, 0u) << "no data chunk";
    if (data == 0)
        return {};
    EXPECT_EQ(Le32(wav, 4), wav.size() - 8) << "RIFF size";
    EXPECT_EQ(Le32(wav, data - 4), wav.size() - data) << "data size";
    return std::vector<uint8_t>(wav.begin() + long(data), wav.end());
}

TEST_F(ToolOutput, StandardOutputCarriesDataOnly)
{
    SampleMovie();
    Register();
    ASSERT_EQ(Tool("play sample.mov --format yuy2 --video v.raw --audio a.raw").status, 0);
    const std::vector<uint8_t> video = tooltest::ReadFile(Path("v.raw"));
    const std::vector<uint8_t> sound = tooltest::ReadFile(Path("a.raw"));
    ASSERT_EQ(video.size(), kYuy2Frame * kFrames);
    ASSERT_GT(sound.size(), 40000 * kStereo16);
    ASSERT_EQ(Tool("thumbs sample.mov --count 2 -o sheet.png").status, 0);
    const std::vector<uint8_t> sheet = tooltest::ReadFile(Path("sheet.png"));
    ASSERT_FALSE(sheet.empty());

    const struct {
        const char* arguments;
        const std::vector<uint8_t>& expected;
    } cases[] = {
        {"play sample.mov --format yuy2 --video -", video},
        {"play sample.mov --format yuy2 --video - --audio a.wav", video},
        {"play sample.mov --audio -", sound},
        {"thumbs sample.mov --count 2 -o -", sheet},
    };
    for (const auto& c : cases) {
        const Result result = Tool(c.arguments);
        ASSERT_EQ(result.status, 0) << c.arguments << ": " << result.err;
        EXPECT_TRUE(Bytes(result.out) == c.expected)
            << c.arguments << ": " << result.out.size() << " bytes, not " << c.expected.size();
        EXPECT_FALSE(result.err.empty()) << c.arguments << ": the summary goes to standard error";
        EXPECT_FALSE(std::filesystem::exists(Path("-"))) << c.arguments << ": no file named -";
    }

    // Through a pipe into the ffmpeg command, as the README shows it.
    const Result piped = Shell("\"$QTSOURCE\" play sample.mov --format yuy2 --video - | "
                               "ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt yuyv422 "
                               "-s 320x240 -r 10 -i - -f rawvideo piped.raw");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(tooltest::ReadFile(Path("piped.raw")) == video);

    const Result two = Tool("play sample.mov --format yuy2 --video - --audio -");
    EXPECT_EQ(two.status, 2) << two.err;
    EXPECT_EQ(two.out, "");
}

TEST_F(ToolOutput, OutputKindFollowsTheName)
{
    SampleMovie();
    Register();
    const struct {
        const char* arguments;
        int status;
        const char* made;    // a file the command writes, or null
        const char* reason;  // for a refusal, words on standard error
    } cases[] = {
        {"--video f%04d.png", 0, "f0010.png", nullptr},
        {"--video g%d.png", 0, "g10.png", nullptr},
        {"--video 100%%-%03d.png", 0, "100%-007.png", nullptr},
        {"--format yuy2 --video v.yuv", 0, "v.yuv", nullptr},
        {"--video v.rgb", 0, "v.rgb", nullptr},
        {"--audio a.pcm", 0, "a.pcm", nullptr},
        {"--audio a.WAV", 0, "a.WAV", nullptr},
        {"--raw --audio sound.mp3", 0, "sound.mp3", nullptr},
        {"--video frame.png", 2, nullptr, "use %d for one file per frame"},
        {"--audio out.mp3", 2, nullptr, ".wav"},
        {"--video out.mp4", 2, nullptr, ".y4m"},
        {"--video f%d.jpg", 2, nullptr, "PNG"},
    };
    for (const auto& c : cases) {
        const Result result = Tool("play sample.mov " + std::string(c.arguments));
        EXPECT_EQ(result.status, c.status) << c.arguments << ": " << result.err;
        if (c.made != nullptr) {
            EXPECT_TRUE(std::filesystem::exists(Path(c.made))) << c.arguments << ": " << c.made;
        }
        if (c.reason != nullptr) {
            EXPECT_NE(result.err.find(c.reason), std::string::npos) << c.arguments << ": "
                                                                     << result.err;
            EXPECT_EQ(result.err.find("frames,"), std::string::npos)
                << c.arguments << ": refused before playing";
        }
    }
    // A Y4M of the PNG pattern's frames would be a lie: the PNGs hold what the pin delivered.
    const std::vector<uint8_t> png = tooltest::ReadFile(Path("f0001.png"));
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");

    const Result sheet = Tool("thumbs sample.mov --count 1 -o x.jpg");
    EXPECT_EQ(sheet.status, 2) << sheet.err;
    EXPECT_NE(sheet.err.find(".png"), std::string::npos) << sheet.err;
    EXPECT_FALSE(std::filesystem::exists(Path("x.jpg")));
}

TEST_F(ToolOutput, StopDurationAndFramesCutWhatIsWritten)
{
    SampleMovie();
    Register();
    ASSERT_EQ(Tool("play sample.mov --format yuy2 --video all.raw --audio all.wav").status, 0);
    const std::vector<uint8_t> video = tooltest::ReadFile(Path("all.raw"));
    const std::vector<uint8_t> sound = WavData(tooltest::ReadFile(Path("all.wav")));
    ASSERT_EQ(video.size(), kYuy2Frame * kFrames);
    ASSERT_GT(sound.size(), 40000 * kStereo16);

    const struct {
        const char* options;
        size_t cFirstFrame, cFrames;         // the frames written
        size_t cFirstSound, cSoundFrames;    // the sample frames written (no silence here)
    } cases[] = {
        {"--stop 0.5", 0, 5, 0, 22050},
        {"--duration 0.25", 0, 3, 0, 11025},
        {"--stop 0.55", 0, 6, 0, 24255},
        {"--frames 3", 0, 3, 0, sound.size() / kStereo16},
        {"--frames 4 --stop 0.2", 0, 2, 0, 8820},
    };
    for (const auto& c : cases) {
        const Result result = Tool("play sample.mov --format yuy2 --video cut.raw --audio cut.wav " +
                                   std::string(c.options));
        ASSERT_EQ(result.status, 0) << c.options << ": " << result.err;
        const std::vector<uint8_t> frames = tooltest::ReadFile(Path("cut.raw"));
        const std::vector<uint8_t> expectedFrames(
            video.begin() + long(c.cFirstFrame * kYuy2Frame),
            video.begin() + long((c.cFirstFrame + c.cFrames) * kYuy2Frame));
        EXPECT_EQ(frames.size(), expectedFrames.size()) << c.options;
        EXPECT_TRUE(frames == expectedFrames) << c.options;
        const std::vector<uint8_t> cut = WavData(tooltest::ReadFile(Path("cut.wav")));
        ASSERT_EQ(cut.size(), c.cSoundFrames * kStereo16) << c.options;
        EXPECT_TRUE(std::equal(cut.begin(), cut.end(), sound.begin() + long(c.cFirstSound * kStereo16)))
            << c.options;
        EXPECT_NE(result.err.find(" " + std::to_string(c.cFrames) + " frames, " +
                                  std::to_string(c.cSoundFrames) + " sample frames"),
                  std::string::npos)
            << c.options << ": " << result.err;
    }
}

// Sound that goes to no file does not keep the run going once the frames asked for are
// written: a long movie's first frame does not wait for its whole sound to be decoded. The
// summary counts the sample frames the pin delivered before the graph stopped.
TEST_F(ToolOutput, FramesOfALongMovieDoNotWaitForItsSound)
{
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc=size=32x24:rate=10 -f lavfi -i sine=sample_rate=44100 "
                                 "-t 10 -c:v mjpeg -c:a aac -b:a 32k '" + Path("ten.mov") + "'"));
    ASSERT_TRUE(tooltest::Ffmpeg("-stream_loop 59 -i '" + Path("ten.mov") + "' -c copy '" + Path("long.mov") + "'"));
    Register();
    constexpr size_t kLongSoundFrames = 600 * 44100;
    const struct {
        const char* options;
        bool bSoundToTheEnd;
    } cases[] = {
        {"--frames 1 --video one.raw", false},
        {"--frames 1 --video one.raw --framemd5 log.txt", true},  // the log takes every pin
        {"--frames 1 --video one.raw --audio all.wav", true},
    };
    for (const auto& c : cases) {
        const Result result = Tool("play long.mov " + std::string(c.options));
        ASSERT_EQ(result.status, 0) << c.options << ": " << result.err;
        EXPECT_EQ(tooltest::ReadFile(Path("one.raw")).size(), size_t(32 * 24 * 4)) << c.options;
        const size_t at = result.err.find(": 1 frames, ");
        ASSERT_NE(at, std::string::npos) << result.err;
        const size_t cSoundFrames = size_t(std::atoll(result.err.c_str() + at + 12));
        if (c.bSoundToTheEnd) {
            EXPECT_GE(cSoundFrames, kLongSoundFrames - 44100) << c.options << ": " << result.err;
        } else {
            EXPECT_LT(cSoundFrames, kLongSoundFrames / 2) << c.options << ": " << result.err;
        }
    }
}

// On PCM sound, whose decode after a seek is the same samples as from the start.
TEST_F(ToolOutput, WavStartsAtTheStartWithSilenceBeforeTheFirstBlock)
{
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10 -f lavfi "
                                 "-i sine=frequency=440:sample_rate=44100 -ac 2 -t 1 "
                                 "-c:v mjpeg -c:a pcm_s16le '" + Path("pcm.mov") + "'"));
    Register();
    ASSERT_EQ(Tool("play pcm.mov --audio all.wav").status, 0);
    const std::vector<uint8_t> sound = WavData(tooltest::ReadFile(Path("all.wav")));
    const size_t cTotal = sound.size() / kStereo16;
    ASSERT_GT(cTotal, 40000u);

    const Result result = Tool("play pcm.mov --start 0.5 --audio late.wav --framemd5 log.txt");
    ASSERT_EQ(result.status, 0) << result.err;
    // Where the pin's first sound lies: its media start, in sample frames.
    const std::vector<uint8_t> logBytes = tooltest::ReadFile(Path("log.txt"));
    const std::string log(logBytes.begin(), logBytes.end());
    const size_t at = log.find("\nAudio, sample, ");
    ASSERT_NE(at, std::string::npos) << log;
    size_t field = at;
    for (int i = 0; i < 4; ++i)
        field = log.find(", ", field) + 2;
    const size_t cFirst = size_t(std::atoll(log.c_str() + field));
    constexpr size_t kStartFrame = 22050;  // 0.5 s at 44.1 kHz
    ASSERT_GT(cFirst, kStartFrame) << "the pin starts on a later block boundary";

    const std::vector<uint8_t> late = WavData(tooltest::ReadFile(Path("late.wav")));
    ASSERT_EQ(late.size(), (cTotal - kStartFrame) * kStereo16) << "from --start to the end";
    const size_t cbSilence = (cFirst - kStartFrame) * kStereo16;
    EXPECT_TRUE(std::all_of(late.begin(), late.begin() + long(cbSilence),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(late.begin() + long(cbSilence), late.end(),
                           sound.begin() + long(cFirst * kStereo16)));
    EXPECT_NE(result.err.find(std::to_string(cFirst - kStartFrame) + " sample frames after --start"),
              std::string::npos)
        << result.err;
}

TEST_F(ToolOutput, RateTheSoundCannotFollow)
{
    SampleMovie();
    Register();
    const struct {
        const char* options;
        int status;
        bool bWarned;  // "the audio pin plays only at rate 1" on standard error
    } cases[] = {
        {"--rate 2 --audio a.wav", 2, true},
        {"--rate 0.5 --audio a.wav", 2, true},
        {"--rate 1.0002 --audio a.wav", 2, true},
        {"--rate 0.9998 --audio a.wav", 2, true},
        {"--rate 1.0001 --audio a.wav", 0, false},  // the pin's band, its edges included
        {"--rate 0.9999 --audio a.wav", 0, false},
        {"--rate 1.00005 --audio a.wav", 0, false},
        {"--rate 2 --format yuy2 --video v.raw", 0, true},
        {"--rate 2 --format yuy2 --video v.raw --audio a.wav", 2, true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(Path("a.wav"));
        const Result result = Tool("play sample.mov " + std::string(c.options));
        EXPECT_EQ(result.status, c.status) << c.options << ": " << result.err;
        EXPECT_EQ(result.err.find("the audio pin plays only at rate 1") != std::string::npos,
                  c.bWarned)
            << c.options << ": " << result.err;
        if (c.status == 2) {
            EXPECT_FALSE(std::filesystem::exists(Path("a.wav"))) << c.options << ": before playing";
        } else if (std::string(c.options).find("a.wav") != std::string::npos) {
            EXPECT_GT(tooltest::ReadFile(Path("a.wav")).size(), 40000 * kStereo16) << c.options;
        }
    }
    EXPECT_EQ(tooltest::ReadFile(Path("v.raw")).size(), kYuy2Frame * kFrames)
        << "the video plays on at rate 2";
}

TEST_F(ToolOutput, Y4mCarriesTheExactFrameRate)
{
    Register();
    const struct {
        const char* rate;  // as ffmpeg is given it
        const char* header;
    } cases[] = {
        {"30000/1001", " F30000:1001 "},
        {"24000/1001", " F24000:1001 "},
        {"25", " F25:1 "},
        {"60000/1001", " F60000:1001 "},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=" + std::string(c.rate) +
                                     " -frames:v 3 -c:v mjpeg -pix_fmt yuvj420p '" +
                                     Path("rate.mov") + "'"));
        const Result result = Tool("play rate.mov --format yuy2 --video rate.y4m");
        ASSERT_EQ(result.status, 0) << c.rate << ": " << result.err;
        const std::vector<uint8_t> y4m = tooltest::ReadFile(Path("rate.y4m"));
        const std::string header(y4m.begin(), std::find(y4m.begin(), y4m.end(), uint8_t('\n')));
        EXPECT_NE(header.find(c.header), std::string::npos) << c.rate << ": " << header;
    }
}

// Ctrl-C while the graph runs: the tool stops it, finishes its files and exits with 130. The
// video goes into a FIFO whose reader sends the signal after the first frames and then drains
// the rest, so the signal lands while both pins deliver.
TEST_F(ToolOutput, InterruptFinishesEveryFile)
{
    Register();
    // The video goes into a FIFO whose reader takes a few frames, sends the signal and then
    // drains the rest, counting it: the video thread cannot run ahead of the reader, so the
    // signal always lands while the video is being written, whatever the machine's load. The
    // sound runs on its own thread, as fast as it converts (ten minutes of IMA4 take seconds),
    // so it is usually still being written too; either way its file must be finished.
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25:duration=40 -f lavfi "
                                 "-i sine=frequency=440:sample_rate=44100:duration=600 -ac 2 "
                                 "-c:v mjpeg -c:a adpcm_ima_qt '" + Path("long.mov") + "'"));
    const size_t cbFrame = 320 * 240 * 2;
    const size_t cbHead = 1500000;
    for (const char* signal : {"INT", "TERM"}) {
        // The reader runs beside the tool; should the tool never open the FIFO, opening it here
        // and closing it again releases the reader.
        const Result result = Shell(
            "rm -f v.raw rest.txt && mkfifo v.raw || exit 1; "
            "\"$QTSOURCE\" play long.mov --format yuy2 --video v.raw --audio a.wav 2>err.txt & "
            "pid=$!; "
            "{ head -c " + std::to_string(cbHead) + " >/dev/null; kill -" + std::string(signal) +
            " $pid; wc -c >rest.txt; } <v.raw & reader=$!; "
            "wait $pid; status=$?; exec 9<>v.raw; exec 9>&-; wait $reader; "
            "echo \"status $status\"");
        ASSERT_EQ(result.status, 0) << signal << ": " << result.err;
        EXPECT_EQ(result.out, "status 130\n") << signal;
        const std::vector<uint8_t> rest = tooltest::ReadFile(Path("rest.txt"));
        const size_t cbVideo = cbHead + std::stoul(std::string(rest.begin(), rest.end()));
        EXPECT_EQ(cbVideo % cbFrame, 0u) << signal << ": the last frame is whole";
        EXPECT_LT(cbVideo, 1000 * cbFrame) << signal << ": stopped early";
        const std::vector<uint8_t> wav = tooltest::ReadFile(Path("a.wav"));
        const std::vector<uint8_t> data = WavData(wav);
        EXPECT_GT(data.size(), 0u) << signal << ": the sizes are written";
        const std::vector<uint8_t> err = tooltest::ReadFile(Path("err.txt"));
        EXPECT_NE(std::string(err.begin(), err.end()).find("interrupted"), std::string::npos)
            << signal;
    }
}

}  // namespace
