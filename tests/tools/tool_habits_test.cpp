// The habits of a command line in the manner of ffmpeg's and gst's: --version from the
// project's one version, help in every form, "--" and the short option forms, --format in any
// case and its list, the list of formats this build decodes.
#include "tests/tools/tool_test_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace {

using tooltest::Result;
using tooltest::ToolTest;

class ToolHabits : public ToolTest {};

const char* const kCommands[] = {"register", "unregister", "info", "play", "thumbs", "formats"};

TEST_F(ToolHabits, VersionComesFromTheProject)
{
    std::ifstream top(QTSOURCE_SOURCE_DIR "/CMakeLists.txt");
    const std::string text((std::istreambuf_iterator<char>(top)), {});
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(project\(qtsource VERSION ([0-9.]+))")));
    const std::string version = match[1];
    const Result result = Tool("--version");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "qtsource " + version + "\n");
    EXPECT_NE(Tool("--help").out.find("version " + version), std::string::npos);
}

TEST_F(ToolHabits, HelpInEveryForm)
{
    for (const char* command : kCommands) {
        const Result asked = Tool(std::string("help ") + command);
        ASSERT_EQ(asked.status, 0) << command << ": " << asked.err;
        EXPECT_EQ(asked.out.rfind(std::string("usage: qtsource ") + command, 0), 0u) << asked.out;
        for (const char* option : {" --help", " -h"}) {
            const Result result = Tool(std::string(command) + option);
            EXPECT_EQ(result.status, 0) << command << option;
            EXPECT_EQ(result.out, asked.out) << command << option;
        }
    }
    const Result general = Tool("help");
    EXPECT_EQ(general.status, 0);
    EXPECT_EQ(general.out, Tool("--help").out);
    for (const char* command : kCommands)
        EXPECT_NE(general.out.find(std::string("  ") + command + " "), std::string::npos) << command;
    EXPECT_EQ(Tool("help frobnicate").status, 2);
}

TEST_F(ToolHabits, OptionForms)
{
    SampleMovie();
    Register();
    std::filesystem::copy_file(Path("sample.mov"), Path("-dash.mov"));
    const struct {
        const char* arguments;
        const char* made;  // a file the command writes, or null
    } cases[] = {
        {"info -- -dash.mov", nullptr},
        {"thumbs sample.mov --count 1 -osheet1.png", "sheet1.png"},
        {"thumbs sample.mov --count=1 --output=sheet2.png", "sheet2.png"},
        {"thumbs --count 1 -o sheet3.png -- -dash.mov", "sheet3.png"},
        {"play sample.mov --format YUY2 --video upper.y4m", "upper.y4m"},
        {"play sample.mov --format=Rgb24 --video mixed.raw", "mixed.raw"},
    };
    for (const auto& c : cases) {
        const Result result = Tool(c.arguments);
        EXPECT_EQ(result.status, 0) << c.arguments << ": " << result.err;
        if (c.made != nullptr) {
            EXPECT_TRUE(std::filesystem::exists(Path(c.made))) << c.arguments;
        }
    }
    EXPECT_EQ(tooltest::ReadFile(Path("mixed.raw")).size(), size_t(kWidth) * kHeight * 3 * kFrames);
}

TEST_F(ToolHabits, FormatHelpListsTheLayouts)
{
    for (const char* word : {"help", "HELP"}) {
        const Result result = Tool(std::string("play --format ") + word);
        ASSERT_EQ(result.status, 0) << result.err;
        for (const char* layout : {"yuy2", "rgb32", "rgb24", "rgb565", "rgb555"})
            EXPECT_NE(result.out.find(std::string("  ") + layout + " "), std::string::npos)
                << layout << "\n" << result.out;
    }
    const Result unknown = Tool("play x.mov --format rgb48");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("yuy2, rgb32, rgb24, rgb565, rgb555"), std::string::npos)
        << unknown.err;
}

// Every line names a code and a decoder this build's libavcodec has; the everyday formats
// are there, each under its kind.
TEST_F(ToolHabits, FormatsListsWhatTheBuildDecodes)
{
    const Result result = Tool("formats");
    ASSERT_EQ(result.status, 0) << result.err;
    // ffmpeg's codec list: " D.V.L. name  description", D when it decodes.
    const std::string codecs = tooltest::CommandOutput("ffmpeg -hide_banner -codecs");
    ASSERT_FALSE(codecs.empty());
    const size_t sound = result.out.find("\nsound:\n");
    ASSERT_EQ(result.out.rfind("video:\n", 0), 0u) << result.out;
    ASSERT_NE(sound, std::string::npos) << result.out;
    const struct {
        const char* line;
        bool bVideo;
    } expected[] = {
        {"  'avc1'       h264 ", true}, {"  'jpeg'       mjpeg ", true},
        {"  'apcn'       prores ", true}, {"  'rle '       qtrle ", true},
        {"  'mp4a'       aac ", false}, {"  'ima4'       adpcm_ima_qt ", false},
        {"  'twos'       pcm_s16be ", false},
    };
    for (const auto& e : expected) {
        const size_t at = result.out.find(e.line);
        ASSERT_NE(at, std::string::npos) << e.line << "\n" << result.out;
        EXPECT_EQ(at < sound, e.bVideo) << e.line;
    }
    const std::regex row(R"(^  '([^']+)' +([a-z0-9_]+) +.+$)");
    size_t cRows = 0;
    for (const std::string& line : tooltest::Lines(result.out)) {
        if (line == "video:" || line == "sound:")
            continue;
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, row)) << line;
        EXPECT_TRUE(std::regex_search(codecs, std::regex("\n D..... " + std::string(match[2]) + " ")))
            << match[2] << " is not decoded by this FFmpeg";
        ++cRows;
    }
    EXPECT_GT(cRows, 30u);
}

// The main job writes what the movie has: a sound-only movie gives a WAV and no frames, a
// video-only one frames, a Y4M and a sheet and no WAV. Run with the tool already built.
TEST_F(ToolHabits, MainJobPlaysWhatTheMovieHas)
{
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=22050 -t 1.5 -c:a aac '" +
                                 Path("sound-only.mov") + "'"));
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10 -t 1.5 -c:v mjpeg '" +
                                 Path("video-only.mov") + "'"));
    const struct {
        const char* movie;
        bool bVideo, bSound;
    } cases[] = {{"sound-only.mov", false, true}, {"video-only.mov", true, false}};
    for (const auto& c : cases) {
        const std::string out = Path(std::string("job of ") + c.movie);  // a space in it
        const Result result = Shell("QTSOURCE_TOOL=\"$QTSOURCE\" QTSOURCE_MAIN_JOB_OUT='" + out +
                                    "' sh '" QTSOURCE_SOURCE_DIR "/scripts/main-job.sh' " + c.movie);
        ASSERT_EQ(result.status, 0) << c.movie << ": " << result.err << result.out;
        EXPECT_EQ(std::filesystem::exists(out + "/sound.wav"), c.bSound) << c.movie;
        EXPECT_EQ(std::filesystem::exists(out + "/frames/frame1.png"), c.bVideo) << c.movie;
        EXPECT_EQ(std::filesystem::exists(out + "/video.y4m"), c.bVideo) << c.movie;
        EXPECT_EQ(std::filesystem::exists(out + "/thumbs.png"), c.bVideo) << c.movie;
        EXPECT_TRUE(std::filesystem::exists(out + "/play.framemd5")) << c.movie;
    }
}

// QTSOURCE_JOBS reaches every build and test run of the two scripts. A cmake and a ctest of the
// test's own, first on PATH, write down what they are asked and do nothing more.
TEST_F(ToolHabits, ScriptsBuildWithTheJobsAsked)
{
    const std::string bin = Path("fake-bin");
    const std::string log = Path("calls.txt");
    std::filesystem::create_directories(bin);
    for (const char* name : {"cmake", "ctest"}) {
        const std::string stub = bin + "/" + name;
        std::ofstream(stub) << "#!/bin/sh\necho \"" << name << " $*\" >>'" << log << "'\n";
        std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    }
    const struct {
        const char* script;
        const char* expected;  // the calls that carry the jobs
    } cases[] = {
        {"main-job.sh no-such.mov", "cmake --build --preset release -j 3\n"},
        {"test.sh debug", "cmake --build --preset debug -j 3\nctest --preset debug -j 3\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(log);
        Shell("PATH='" + bin + "':\"$PATH\" QTSOURCE_JOBS=3 QTSOURCE_MAIN_JOB_OUT='" +
              Path("job") + "' sh " QTSOURCE_SOURCE_DIR "/scripts/" + c.script);
        const std::vector<uint8_t> calls = tooltest::ReadFile(log);
        std::string withJobs;
        std::string text(calls.begin(), calls.end());
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = text.substr(at, end + 1 - at);
            if (line.find(" -j") != std::string::npos)
                withJobs += line;
        }
        EXPECT_EQ(withJobs, c.expected) << c.script << ": " << text;
    }
}

}  // namespace
