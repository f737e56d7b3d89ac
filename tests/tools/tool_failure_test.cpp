// How the tool fails: exit status 1 with one line "qtsource: FILE: reason" for a file it
// cannot play or write, 2 for a usage error; and registration as regsvr32 does it.
#include "tests/tools/tool_test_support.h"

#include "fixture_writer.h"

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace {

using tooltest::Result;
using tooltest::ToolTest;

class ToolFailure : public ToolTest {};

// One line on standard error, nothing on standard output.
void ExpectOneLine(const Result& result, int status, const std::string& start,
                   const std::string& reason, const std::string& what)
{
    EXPECT_EQ(result.status, status) << what << ": " << result.err;
    EXPECT_EQ(result.out, "") << what;
    ASSERT_FALSE(result.err.empty()) << what;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << what << ": " << result.err;
    EXPECT_EQ(result.err.back(), '\n') << what;
    EXPECT_EQ(result.err.rfind(start, 0), 0u) << what << ": " << result.err;
    EXPECT_NE(result.err.find(reason), std::string::npos) << what << ": " << result.err;
}

TEST_F(ToolFailure, FilesThatCannotBePlayed)
{
    SampleMovie();
    Register();
    std::ofstream(Path("notes.mov")) << "these are notes, not a movie\n";
    // A movie whose only track is text: nothing for either pin.
    std::ofstream(Path("words.srt")) << "1\n00:00:00,000 --> 00:00:01,000\nhello\n\n";
    ASSERT_TRUE(tooltest::Ffmpeg("-i '" + Path("words.srt") + "' -c:s mov_text '" +
                                 Path("text-only.mov") + "'"));
    std::filesystem::create_directories(Path("folder.mov"));
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=22050 -t 0.5 -c:a aac '" +
                                 Path("sound-only.mov") + "'"));
    ASSERT_EQ(::mkfifo(Path("pipe.mov").c_str(), 0600), 0);
    // Frames of 20000 x 16 in the description, a few bytes in each sample.
    qtfixture::Movie huge;
    huge.tracks.push_back(qtfixture::VideoTrack(16, 16, 24, 600, 20, 2));
    huge.tracks[0].video.width = 20000;
    huge.tracks[0].sizes.assign(2, 16);
    ASSERT_TRUE(qtfixture::WriteFile(Path("huge.mov"), qtfixture::WriteMovie(huge)));
    std::filesystem::copy_file(Path("sample.mov"), Path("sample\xff.mov"));

    const struct {
        const char* what;
        std::string arguments;
        std::string start;
        const char* reason;
    } cases[] = {
        {"missing file", "info missing.mov", "qtsource: missing.mov: ", "no such file"},
        {"missing file, play", "play missing.mov", "qtsource: missing.mov: ", "no such file"},
        {"a folder", "info folder.mov", "qtsource: folder.mov: ", "folder"},
        {"a FIFO, which must not block", "info pipe.mov", "qtsource: pipe.mov: ", "not a regular file"},
        {"a name that is not UTF-8", "info 'sample\xff.mov'", "qtsource: sample\xff.mov: ", "cannot be converted"},
        {"video frames too large", "info huge.mov", "qtsource: huge.mov: ", "larger than 16384 pixels on a side"},
        // The filter's own reason, read through its error object.
        {"not a movie", "info notes.mov", "qtsource: notes.mov: ", "not a QuickTime movie"},
        {"not a movie, thumbs", "thumbs notes.mov -o s.png", "qtsource: notes.mov: ",
         "not a QuickTime movie"},
        {"no usable track", "info text-only.mov", "qtsource: text-only.mov: ",
         "no enabled video or sound track"},
        {"frames of a movie without video", "play sound-only.mov --video f%d.png",
         "qtsource: sound-only.mov: ", "no video"},
        {"thumbnails of a movie without video", "thumbs sound-only.mov -o s.png",
         "qtsource: sound-only.mov: ", "no video"},
        {"sound of a movie without sound", "play text-only.mov --audio a.wav",
         "qtsource: text-only.mov: ", "no enabled video or sound track"},
        {"unwritable sound", "play sample.mov --audio no-such-folder/a.wav",
         "qtsource: no-such-folder/a.wav: ", "cannot be written"},
        {"unwritable frames", "play sample.mov --video no-such-folder/f%d.png",
         "qtsource: no-such-folder/f1.png: ", "cannot be written"},
        {"unwritable log", "play sample.mov --framemd5 no-such-folder/log",
         "qtsource: no-such-folder/log: ", "cannot be written"},
        {"unwritable sheet", "thumbs sample.mov --count 1 -o no-such-folder/s.png",
         "qtsource: no-such-folder/s.png: ", "cannot be written"},
    };
    for (const auto& c : cases) {
        const Result result = Tool(c.arguments);
        ExpectOneLine(result, 1, c.start, c.reason, c.what);
        // The filter's reason names the file too; the line names it once.
        const std::string named = c.start.substr(std::string("qtsource: ").size());
        EXPECT_EQ(result.err.find(named + named), std::string::npos) << c.what << ": " << result.err;
    }
}

TEST_F(ToolFailure, UnregisteredModule)
{
    SampleMovie();
    const struct {
        const char* what;
        bool bRegisterFirst;
    } cases[] = {{"never registered", false}, {"registered, then unregistered", true}};
    for (const auto& c : cases) {
        if (c.bRegisterFirst) {
            Register();
            ASSERT_EQ(Tool("unregister").status, 0);
        }
        ExpectOneLine(Tool("info sample.mov"), 1, "qtsource: sample.mov: ",
                      "not registered in " + m_registry, c.what);
        ExpectOneLine(Tool("play sample.mov"), 1, "qtsource: sample.mov: ", "not registered",
                      c.what);
    }
}

TEST_F(ToolFailure, RegistrationAsRegsvr32DoesIt)
{
    SampleMovie();
    const Result first = Tool("register");
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("qtsource.ax: DllRegisterServer succeeded"), std::string::npos)
        << first.out;
    EXPECT_EQ(Tool("info sample.mov").status, 0);
    EXPECT_EQ(Tool("register").status, 0) << "again, over the earlier registration";
    EXPECT_EQ(Tool("unregister").status, 0);
    EXPECT_EQ(Tool("unregister").status, 0) << "twice";

    // The module named explicitly, by a path relative to the working folder.
    const std::string module =
        (std::filesystem::path(QTSOURCE_TOOL_PATH).parent_path() / "qtsource.ax").string();
    std::filesystem::copy_file(module, Path("copy.ax"));
    EXPECT_EQ(Tool("register copy.ax").status, 0);
    EXPECT_EQ(Tool("info sample.mov").status, 0) << "served from the copy";

    ExpectOneLine(Tool("register missing.ax"), 1, "qtsource: ", "missing.ax: no such module",
                  "missing module");
    std::ofstream(Path("junk.ax")) << "not a module";
    ExpectOneLine(Tool("register junk.ax"), 1, "qtsource: ", "cannot be loaded", "not a module");
}

TEST_F(ToolFailure, UsageErrors)
{
    SampleMovie();
    const struct {
        const char* what;
        const char* arguments;
        const char* start;
        const char* reason;
    } cases[] = {
        {"unknown command", "frobnicate", "qtsource: ", "unknown command"},
        {"no file", "info", "qtsource info: ", "missing FILE"},
        {"two files", "play a.mov b.mov", "qtsource play: ", "too many arguments"},
        {"unknown option", "info sample.mov --colour", "qtsource info: ", "unknown option"},
        {"unknown format", "play sample.mov --format rgb48", "qtsource play: ", "unknown format"},
        {"no value", "play sample.mov --start", "qtsource play: ", "needs a value"},
        {"not a number", "play sample.mov --start soon", "qtsource play: ", "not a number"},
        {"stop before start", "play sample.mov --start 2 --stop 1", "qtsource play: ",
         "before --start"},
        {"Y4M of RGB", "play sample.mov --video v.y4m", "qtsource play: ", "yuy2"},
        {"PNG of YUY2", "play sample.mov --format yuy2 --video f%d.png", "qtsource play: ",
         "RGB format"},
        {"sheet without output", "thumbs sample.mov", "qtsource thumbs: ", "missing -o"},
        {"no thumbnails", "thumbs sample.mov -o s.png --count 0", "qtsource thumbs: ",
         "out of range (from 1 to 100)"},
        {"too many thumbnails", "thumbs sample.mov -o s.png --count 101", "qtsource thumbs: ",
         "out of range (from 1 to 100)"},
        {"part of a thumbnail", "thumbs sample.mov -o s.png --count 2.5", "qtsource thumbs: ",
         "whole number from 1 to 100"},
    };
    for (const auto& c : cases)
        ExpectOneLine(Tool(c.arguments), 2, c.start, c.reason, c.what);
    const Result bare = Tool("");
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.err.rfind("usage: qtsource", 0), 0u) << bare.err;
}

// Registration names the registry it wrote, and every failure of it names the file and says
// why in words; a class registered with a module that is gone names that module.
TEST_F(ToolFailure, RegistryFilesAndModulesNamed)
{
    const Result first = Tool("register");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("(registry " + m_registry + ")"), std::string::npos) << first.out;

    std::ofstream(Path("plain")) << "a file, not a folder";
    const struct {
        std::string registry;
        const char* reason;
    } cases[] = {
        {Path("plain") + "/registry", "not a directory"},
        {"/proc/qtsource-no-such-process/registry", "no such file or directory"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"register", "unregister"}) {
            const Result result =
                Shell("QTSOURCE_REGISTRY='" + c.registry + "' \"$QTSOURCE\" " + command);
            ExpectOneLine(result, 1, "qtsource: ",
                          "cannot write " + c.registry + ": " + c.reason, c.registry);
        }
    }

    SampleMovie();
    const std::string module =
        (std::filesystem::path(QTSOURCE_TOOL_PATH).parent_path() / "qtsource.ax").string();
    std::filesystem::copy_file(module, Path("moved.ax"));
    ASSERT_EQ(Tool("register moved.ax").status, 0);
    std::filesystem::remove(Path("moved.ax"));
    ExpectOneLine(Tool("info sample.mov"), 1, "qtsource: sample.mov: ",
                  "the registered module " + Path("moved.ax") + " is missing", "module gone");
}

// A file that is not a movie is named for what its first bytes say it is.
TEST_F(ToolFailure, OtherKindsOfFileAreNamed)
{
    Register();
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc=size=32x32:rate=5 -t 0.4 -c:v mjpeg '" +
                                 Path("clip.avi") + "'"));
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc=size=32x32:rate=5 -t 0.4 -c:v mjpeg '" +
                                 Path("clip.mkv") + "'"));
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc=size=32x32 -frames:v 1 '" +
                                 Path("still.png") + "'"));
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i sine=sample_rate=8000 -t 0.2 '" + Path("tone.wav") +
                                 "'"));
    std::ofstream(Path("notes.mov")) << "these are notes, not a movie\n";
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"clip.avi", "the file is an AVI movie (RIFF AVI), not a QuickTime movie"},
        {"tone.wav", "the file is a WAV sound file (RIFF WAVE), not a QuickTime movie"},
        {"clip.mkv", "the file is a Matroska or WebM file, not a QuickTime movie"},
        {"still.png", "the file is a PNG image, not a QuickTime movie"},
        {"notes.mov", "the file is text, not a QuickTime movie"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"info", "play"})
            ExpectOneLine(Tool(std::string(command) + " " + c.file), 1,
                          std::string("qtsource: ") + c.file + ": ", c.reason, c.file);
    }
}

}  // namespace
