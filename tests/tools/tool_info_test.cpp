// qtsource info, as text and as JSON, and the --help of every command.
#include "tests/tools/tool_test_support.h"

#include <cstdlib>

namespace {

using tooltest::Result;
using tooltest::ToolTest;

class ToolInfo : public ToolTest {};

// The value of "key": <number> in a JSON text, from position at on; -1 when absent.
long long JsonNumber(const std::string& json, const std::string& key, size_t at)
{
    const size_t pos = json.find("\"" + key + "\": ", at);
    if (pos == std::string::npos)
        return -1;
    return std::atoll(json.c_str() + pos + key.size() + 4);
}

// The sound track's length as ffmpeg reports it, in 100 ns units.
long long AudioDuration(const std::string& movie)
{
    const std::string ticks = tooltest::CommandOutput(
        "ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 '" +
        movie + "'");
    return std::atoll(ticks.c_str()) * 10000000LL / 44100;
}

TEST_F(ToolInfo, TextListsEachPinWithItsTypesAndDurations)
{
    const std::string movie = SampleMovie();
    Register();
    const Result result = Tool("info sample.mov");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string& text = result.out;
    const size_t video = text.find("pin \"Video\" (id 1)");
    const size_t audio = text.find("pin \"Audio\" (id 2)");
    ASSERT_NE(video, std::string::npos) << text;
    ASSERT_NE(audio, std::string::npos) << text;
    EXPECT_LT(video, audio);
    const std::string videoPart = text.substr(video, audio - video);
    for (const char* type : {"YUY2 320x240", "RGB32 320x240", "RGB24 320x240", "RGB565 320x240",
                             "RGB555 320x240"})
        EXPECT_NE(videoPart.find(type), std::string::npos) << type << "\n" << text;
    EXPECT_NE(videoPart.find("duration 10000000 (1.000 s), stop 10000000"), std::string::npos)
        << text;
    EXPECT_NE(videoPart.find("seek-absolute"), std::string::npos) << text;
    EXPECT_NE(text.find("PCM 44100 Hz 2 ch 16 bit", audio), std::string::npos) << text;
}

TEST_F(ToolInfo, JsonGivesNameIdDurationStopAndMediaTypes)
{
    const std::string movie = SampleMovie();
    Register();
    const Result result = Tool("info sample.mov --json");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string& json = result.out;
    const size_t video = json.find("\"name\": \"Video\"");
    const size_t audio = json.find("\"name\": \"Audio\"");
    ASSERT_NE(video, std::string::npos) << json;
    ASSERT_NE(audio, std::string::npos) << json;
    EXPECT_NE(json.find("\"id\": \"1\"", video), std::string::npos);
    EXPECT_NE(json.find("\"id\": \"2\"", audio), std::string::npos);
    EXPECT_EQ(JsonNumber(json, "duration", video), 10000000);
    EXPECT_EQ(JsonNumber(json, "stop", video), 10000000);
    const long long llAudio = JsonNumber(json, "duration", audio);
    EXPECT_LE(std::llabs(llAudio - AudioDuration(movie)), 10000000LL / 44100 + 1);
    EXPECT_EQ(JsonNumber(json, "stop", audio), llAudio);

    // Every video type with its frame size, the audio type with its sound format.
    const std::string videoPart = json.substr(video, audio - video);
    for (const char* subtype : {"YUY2", "RGB32", "RGB24", "RGB565", "RGB555"}) {
        EXPECT_NE(videoPart.find(std::string("{\"subtype\": \"") + subtype +
                                 "\", \"width\": 320, \"height\": 240"),
                  std::string::npos)
            << subtype << "\n" << videoPart;
    }
    EXPECT_NE(json.find("{\"subtype\": \"PCM\", \"sample_rate\": 44100, \"channels\": 2, "
                        "\"bits_per_sample\": 16",
                        audio),
              std::string::npos)
        << json;
    // Balanced, and nothing after the closing brace but the newline.
    EXPECT_EQ(std::count(json.begin(), json.end(), '{'), std::count(json.begin(), json.end(), '}'));
    EXPECT_EQ(json.substr(json.size() - 2), "}\n");
}

TEST_F(ToolInfo, SoundOnlyMovieHasOnePinAudio)
{
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=22050 -ac 1 -t 0.5 "
                                 "-c:a aac '" + Path("sound-only.mov") + "'"));
    Register();
    const Result result = Tool("info sound-only.mov");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("sound-only.mov: 1 pin\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("pin \"Audio\" (id 1)"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("PCM 22050 Hz 1 ch 16 bit"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Video"), std::string::npos) << result.out;

    const Result played = Tool("play sound-only.mov --audio sound.wav");
    ASSERT_EQ(played.status, 0) << played.err;
    // "sound-only.mov: <n> sample frames, ...": no count of video frames before the sound's.
    const std::string prefix = "sound-only.mov: ";
    ASSERT_EQ(played.err.rfind(prefix, 0), 0u) << played.err;
    const size_t digits = played.err.find_first_not_of("0123456789", prefix.size());
    EXPECT_GT(digits, prefix.size()) << played.err;
    EXPECT_EQ(played.err.compare(digits, 15, " sample frames,"), 0) << played.err;
}

TEST_F(ToolInfo, EveryCommandAnswersHelp)
{
    for (const char* command : {"register", "unregister", "info", "play", "thumbs"}) {
        const Result result = Tool(std::string(command) + " --help");
        EXPECT_EQ(result.status, 0) << command;
        EXPECT_EQ(result.out.rfind(std::string("usage: qtsource ") + command, 0), 0u)
            << command << ": " << result.out;
        EXPECT_EQ(result.err, "") << command;
    }
    const Result result = Tool("--help");
    EXPECT_EQ(result.status, 0);
    for (const char* command : {"register", "unregister", "info", "play", "thumbs"})
        EXPECT_NE(result.out.find(std::string("  ") + command + " "), std::string::npos) << command;
}

}  // namespace
