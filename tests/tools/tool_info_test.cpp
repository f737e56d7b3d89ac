// qtsource info, as text and as JSON, and the --help of every command.
#include "tests/tools/tool_test_support.h"

#include "fixture_writer.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

using tooltest::Result;
using tooltest::ToolTest;

class ToolInfo : public ToolTest {
protected:
    // How often the file at path is opened while the tool runs with arguments: inotify's open
    // events, read once the tool has exited. inotify folds an event into an identical one
    // just before it, so closes and reads are watched too, to keep opens apart that a close
    // or a read separates. -1 when the file cannot be watched.
    long OpensOfFileDuring(const std::string& path, const std::string& arguments)
    {
        const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0)
            return -1;
        long cOpens = -1;
        if (inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_CLOSE | IN_ACCESS) >= 0) {
            const Result result = Tool(arguments);
            EXPECT_EQ(result.status, 0) << arguments << "\n" << result.err;
            cOpens = 0;
            alignas(inotify_event) char buffer[4096];
            for (ssize_t cb; (cb = read(fd, buffer, sizeof(buffer))) > 0;) {
                for (ssize_t at = 0; at < cb;) {
                    const auto* pEvent = reinterpret_cast<const inotify_event*>(buffer + at);
                    cOpens += (pEvent->mask & IN_OPEN) != 0 ? 1 : 0;
                    at += ssize_t(sizeof(inotify_event) + pEvent->len);
                }
            }
        }
        close(fd);
        return cOpens;
    }
};

// The value of "key": <number> in a JSON text, from position at on; -1 when absent.
long long JsonNumber(const std::string& json, const std::string& key, size_t at)
{
    // The pattern holds both quotes, the colon and one space, so "duration" does not match
    // "duration_ts". The first hit at or after at wins, so callers pass the position of the pin
    // they mean.
    const size_t pos = json.find("\"" + key + "\": ", at);
    if (pos == std::string::npos)
        return -1;
    // The 4 counts the two quotes, the colon and the space: for "stop" the number starts 8
    // characters after pos. atoll ends at the comma or newline after the digits; a quoted value
    // would read as 0.
    return std::atoll(json.c_str() + pos + key.size() + 4);
}

// The sound track's length as ffmpeg reports it, in 100 ns units.
long long AudioDuration(const std::string& movie)
{
    // csv=p=0 leaves out the section name, so the output is the bare tick count that atoll can
    // read.
    const std::string ticks = tooltest::CommandOutput(
        "ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 '" +
        movie + "'");
    // Holds only for a track whose time base is 1/44100, as the sample movie's sound is taken to
    // be. Multiplying before dividing keeps the fraction: 44100 ticks give exactly 10000000, and
    // 22050 give 5000000.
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
    // The two pin headings serve as landmarks: their positions fix the order of the pins and later
    // cut the text into one part for each.
    const size_t video = text.find("pin \"Video\" (id 1)");
    const size_t audio = text.find("pin \"Audio\" (id 2)");
    ASSERT_NE(video, std::string::npos) << text;
    ASSERT_NE(audio, std::string::npos) << text;
    EXPECT_LT(video, audio);
    // The slice stops where the audio pin begins, so a type found in it was listed under the video
    // pin.
    const std::string videoPart = text.substr(video, audio - video);
    for (const char* type : {"YUY2 320x240", "RGB32 320x240", "RGB24 320x240", "RGB565 320x240",
                             "RGB555 320x240"})
        EXPECT_NE(videoPart.find(type), std::string::npos) << type << "\n" << text;
    // Times are in 100 ns units, so 10000000 is the one second shown in brackets. Stop equals the
    // duration because nothing has shortened the range.
    EXPECT_NE(videoPart.find("duration 10000000 (1.000 s), stop 10000000"), std::string::npos)
        << text;
    EXPECT_NE(videoPart.find("seek-absolute"), std::string::npos) << text;
    // Searching from the audio heading on keeps a match in the video part from counting.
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
    // The ids are JSON strings, not numbers, so they are matched as text; JsonNumber would read 0
    // from the opening quote.
    EXPECT_NE(json.find("\"id\": \"1\"", video), std::string::npos);
    EXPECT_NE(json.find("\"id\": \"2\"", audio), std::string::npos);
    EXPECT_EQ(JsonNumber(json, "duration", video), 10000000);
    EXPECT_EQ(JsonNumber(json, "stop", video), 10000000);
    const long long llAudio = JsonNumber(json, "duration", audio);
    // The two lengths may differ by about one sample: 10000000 / 44100 truncates to 226, and the 1
    // makes the limit 227 units. This leaves room for rounding between ticks and 100 ns units.
    EXPECT_LE(std::llabs(llAudio - AudioDuration(movie)), 10000000LL / 44100 + 1);
    EXPECT_EQ(JsonNumber(json, "stop", audio), llAudio);

    // Every video type with its frame size, the audio type with its sound format.
    const std::string videoPart = json.substr(video, audio - video);
    // The types are matched as raw text, so the order of the keys and the spacing are part of what
    // is checked.
    for (const char* subtype : {"YUY2", "RGB32", "RGB24", "RGB565", "RGB555"}) {
        EXPECT_NE(videoPart.find(std::string("{\"subtype\": \"") + subtype +
                                 "\", \"width\": 320, \"height\": 240"),
                  std::string::npos)
            << subtype << "\n" << videoPart;
    }
    // The pattern has no closing brace, so further fields may follow bits_per_sample without
    // breaking the test.
    EXPECT_NE(json.find("{\"subtype\": \"PCM\", \"sample_rate\": 44100, \"channels\": 2, "
                        "\"bits_per_sample\": 16",
                        audio),
              std::string::npos)
        << json;
    // Balanced, and nothing after the closing brace but the newline.
    EXPECT_EQ(std::count(json.begin(), json.end(), '{'), std::count(json.begin(), json.end(), '}'));
    // Taking 2 from the size cannot wrap here: the assertions above have already found both pin
    // names in the text.
    EXPECT_EQ(json.substr(json.size() - 2), "}\n");
}

TEST_F(ToolInfo, SoundOnlyMovieHasOnePinAudio)
{
    // One channel at 22050 Hz differs from the sample movie's stereo at 44100 Hz, so the format
    // line below must come from this file.
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=22050 -ac 1 -t 0.5 "
                                 "-c:a aac '" + Path("sound-only.mov") + "'"));
    Register();
    const Result result = Tool("info sound-only.mov");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("sound-only.mov: 1 pin\n"), std::string::npos) << result.out;
    // Ids follow the pins that exist: Audio is 2 beside a video pin but 1 when it stands alone.
    EXPECT_NE(result.out.find("pin \"Audio\" (id 1)"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("PCM 22050 Hz 1 ch 16 bit"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Video"), std::string::npos) << result.out;

    // Playing the same file checks the summary, which goes to standard error, for a movie that has
    // no video frames to count.
    const Result played = Tool("play sound-only.mov --audio sound.wav");
    ASSERT_EQ(played.status, 0) << played.err;
    // "sound-only.mov: <n> sample frames, ...": no count of video frames before the sound's.
    const std::string prefix = "sound-only.mov: ";
    // rfind with position 0 tries only the start of the text, so nothing, not even a warning, may
    // come before the summary.
    ASSERT_EQ(played.err.rfind(prefix, 0), 0u) << played.err;
    // This finds the end of the count. An index beyond the prefix proves at least one digit, and
    // the 15 characters from there must be exactly " sample frames,". A summary that began "10
    // frames, " would fail.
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
        // Help that was asked for is normal output, so standard error stays empty.
        EXPECT_EQ(result.err, "") << command;
    }
    const Result result = Tool("--help");
    EXPECT_EQ(result.status, 0);
    // The two spaces before and the one after make each name a whole word: "  register " is not
    // found inside "  unregister ".
    for (const char* command : {"register", "unregister", "info", "play", "thumbs"})
        EXPECT_NE(result.out.find(std::string("  ") + command + " "), std::string::npos) << command;
}

using Fields = std::map<std::string, std::string>;

// ffprobe's streams, one map each: "index=0|codec_name=h264|...|tag:language=fra".
std::vector<Fields> FfprobeStreams(const std::string& movie)
{
    std::vector<Fields> streams;
    // The compact writer puts each stream on one line, and p=0 drops the leading section name, so
    // the first part is already a name=value pair.
    const std::string text = tooltest::CommandOutput(
        "ffprobe -v error -show_streams -of compact=p=0 '" + movie + "'");
    for (const std::string& line : tooltest::Lines(text)) {
        Fields fields;
        std::stringstream parts(line);
        std::string part;
        while (std::getline(parts, part, '|')) {
            // Only the first '=' divides name from value, so a value may hold more of them. A part
            // without one is dropped.
            const size_t eq = part.find('=');
            if (eq != std::string::npos)
                fields[part.substr(0, eq)] = part.substr(eq + 1);
        }
        streams.push_back(fields);
    }
    return streams;
}

// The tool's tracks from info's text: a "track N" line, then "  name: value" lines.
std::vector<Fields> ToolTracks(const std::string& text)
{
    std::vector<Fields> tracks;
    // True while the lines belong to the latest track. Indented lines outside a track block are
    // skipped, and tracks.back() is reached only once a track exists.
    bool bInTrack = false;
    for (const std::string& line : tooltest::Lines(text)) {
        if (line.rfind("track ", 0) == 0) {
            tracks.emplace_back();
            bInTrack = true;
        } else if (bInTrack && line.rfind("  ", 0) == 0) {
            // For "  codec_name: h264" the colon is at 12, so the name is the 10 characters from 2
            // and the value starts at 14. Taking the first ": " leaves times such as 03:04:05
            // whole.
            const size_t colon = line.find(": ");
            tracks.back()[line.substr(2, colon - 2)] = line.substr(colon + 2);
        } else {
            // A line that is neither a heading nor indented closes the block. This lets one call
            // read the output for several files without mixing their fields.
            bInTrack = false;
        }
    }
    return tracks;
}

// Every track of each movie, enabled or not, with the fields ffprobe reports for its stream.
TEST_F(ToolInfo, TracksAgreeWithFfprobe)
{
    SampleMovie();
    Register();
    std::ofstream(Path("words.srt")) << "1\n00:00:00,000 --> 00:00:01,000\nhello\n\n";
    const struct {
        const char* name;
        std::string ffmpegArguments;
    } movies[] = {
        {"sample.mov", ""},
        {"ntsc-pcm.mov", "-f lavfi -i testsrc=size=64x48:rate=30000/1001 -f lavfi -i sine "
                         "-t 1 -c:v mjpeg -c:a pcm_s16le -metadata creation_time=2020-01-02T03:04:05Z"},
        {"mpeg4-mp3.mov", "-f lavfi -i testsrc=size=96x64:rate=25 -f lavfi -i sine=sample_rate=48000 "
                          "-ac 2 -t 1 -c:v mpeg4 -c:a libmp3lame"},
        {"tracks.mov", "-f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i testsrc=size=32x24:rate=5 "
                       "-f lavfi -i sine -f lavfi -i sine=frequency=880 -i '" + Path("words.srt") + "' -t 1 "
                       "-map 0 -map 1 -map 2 -map 3 -map 4 -c:v mjpeg -c:a pcm_s16le -c:s mov_text "
                       "-metadata:s:a:1 language=fra"},
    };
    const char* const kCompared[] = {"codec_name", "codec_tag_string", "width", "height",
                                     "r_frame_rate", "nb_frames", "sample_rate", "channels",
                                     "time_base", "duration_ts", "duration", "bit_rate"};
    for (const auto& m : movies) {
        if (!m.ffmpegArguments.empty()) {
            ASSERT_TRUE(tooltest::Ffmpeg(m.ffmpegArguments + " '" + Path(m.name) + "'")) << m.name;
        }
        const Result result = Tool(std::string("info ") + m.name);
        ASSERT_EQ(result.status, 0) << m.name << ": " << result.err;
        const std::vector<Fields> tracks = ToolTracks(result.out);
        const std::vector<Fields> streams = FfprobeStreams(Path(m.name));
        ASSERT_EQ(tracks.size(), streams.size()) << m.name << "\n" << result.out;
        for (size_t i = 0; i < tracks.size(); ++i) {
            const Fields& ours = tracks[i];
            const Fields& theirs = streams.at(i);
            const std::string what = std::string(m.name) + " track " + std::to_string(i);
            EXPECT_EQ(ours.at("index"), theirs.at("index")) << what;
            const std::string type = theirs.at("codec_type");
            if (type != "video" && type != "audio") {
                // The one subtitle track of these movies plays on the Subtitle pin.
                EXPECT_EQ(ours.at("pin"), type == "subtitle" ? "Subtitle" : "none") << what;
                if (type != "subtitle") {
                    EXPECT_NE(ours.at("reason").find("video, sound and subtitles only"), std::string::npos) << what;
                }
                continue;
            }
            EXPECT_EQ(ours.at("codec_type"), type) << what;
            for (const char* name : kCompared) {
                if (theirs.count(name) == 0 || theirs.at(name) == "N/A" ||
                    (type == "audio" && std::string(name) == "r_frame_rate"))
                    continue;
                ASSERT_EQ(ours.count(name), 1u) << what << ": no " << name << "\n" << result.out;
                EXPECT_EQ(ours.at(name), theirs.at(name)) << what << ": " << name;
            }
            if (ours.count("profile") != 0) {
                EXPECT_EQ(ours.at("profile"), theirs.at("profile")) << what;
            }
            const std::string language =
                theirs.count("tag:language") != 0 ? theirs.at("tag:language") : "und";
            EXPECT_EQ(ours.at("language"), language) << what;
            EXPECT_EQ(ours.count("creation_time"), theirs.count("tag:creation_time")) << what;
            if (theirs.count("tag:creation_time") != 0) {
                EXPECT_EQ(ours.at("creation_time"), theirs.at("tag:creation_time")) << what;
            }
        }
    }
    // The movie's own creation time, as ffprobe gives the format's.
    const std::string made = tooltest::CommandOutput(
        "ffprobe -v error -show_entries format_tags=creation_time -of csv=p=0 '" +
        Path("ntsc-pcm.mov") + "'");
    ASSERT_EQ(made, "2020-01-02T03:04:05.000000Z\n");
    EXPECT_NE(Tool("info ntsc-pcm.mov").out.find("\n  creation_time: 2020-01-02T03:04:05.000000Z\ntrack 1\n"),
              std::string::npos);
    // The sample's H.264 and AAC have their profiles.
    const std::vector<Fields> sample = ToolTracks(Tool("info sample.mov").out);
    ASSERT_EQ(sample.size(), 2u);
    EXPECT_EQ(sample[0].count("profile"), 1u);
    EXPECT_EQ(sample[1].count("profile"), 1u);
    // Each track says which pin plays it, or why none does.
    const std::vector<Fields> tracks = ToolTracks(Tool("info tracks.mov").out);
    ASSERT_EQ(tracks.size(), 5u);
    const struct {
        const char* pin;
        const char* enabled;
        const char* reason;
    } expected[] = {
        {"Video", "true", nullptr},
        {"none", "false", "disabled in the movie"},
        {"Audio", "true", nullptr},
        {"none", "false", "disabled in the movie"},
        {"Subtitle", "true", nullptr},
    };
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(tracks[i].at("pin"), expected[i].pin) << i;
        EXPECT_EQ(tracks[i].at("enabled"), expected[i].enabled) << i;
        if (expected[i].reason != nullptr) {
            EXPECT_NE(tracks[i].at("reason").find(expected[i].reason), std::string::npos) << i;
        } else {
            EXPECT_EQ(tracks[i].count("reason"), 0u) << i;
        }
    }
}

// A video track whose pictures the QuickTime layer's decoder does not make is left out, and
// the tool says why: the track plays on no pin, with the decoder's reason; the next video
// track plays all its frames. A movie with nothing else is refused with that reason. Sound
// the filter cannot convert is named the same way.
TEST_F(ToolInfo, VideoWhosePicturesDoNotDecodeSaysWhy)
{
    Register();
    // 16 x 16 JPEG frames that are noise, then 'raw ' grey frames, then 'twos' sound.
    qtfixture::Track noise = qtfixture::VideoTrack(16, 16, 24, 600, 20, 3, qtfixture::FourCC("jpeg"));
    noise.content = [](uint32_t index, uint32_t size) {
        std::string bytes(size, '\0');
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = char((index * 131u + i * 7919u) >> 3);
        return bytes;
    };
    qtfixture::Movie both;
    both.tracks = {noise, qtfixture::VideoTrack(16, 16, 24, 600, 20, 3),
                   qtfixture::SoundTrack(8000u << 16, 1, 16, 800)};
    ASSERT_TRUE(qtfixture::WriteFile(Path("noise-first.mov"), qtfixture::WriteMovie(both)));
    qtfixture::Movie alone;
    alone.tracks = {noise};
    ASSERT_TRUE(qtfixture::WriteFile(Path("noise-alone.mov"), qtfixture::WriteMovie(alone)));

    const Result info = Tool("info noise-first.mov");
    ASSERT_EQ(info.status, 0) << info.err;
    const std::vector<Fields> tracks = ToolTracks(info.out);
    ASSERT_EQ(tracks.size(), 3u) << info.out;
    EXPECT_EQ(tracks[0].at("pin"), "none");
    EXPECT_NE(tracks[0].at("reason").find("its pictures do not decode (the mjpeg decoder makes no picture"),
              std::string::npos)
        << tracks[0].at("reason");
    EXPECT_EQ(tracks[1].at("pin"), "Video");
    EXPECT_EQ(tracks[2].at("pin"), "Audio");
    const Result play = Tool("play noise-first.mov --format yuy2 --video v.y4m");
    EXPECT_EQ(play.status, 0) << play.err;
    EXPECT_NE(play.err.find("3 frames"), std::string::npos) << play.err;

    // Sound whose media data the file was cut before cannot be converted: no Audio pin, and
    // info says so.
    qtfixture::Movie cut;
    cut.movieFirst = true;
    cut.tracks = {qtfixture::VideoTrack(16, 16, 24, 600, 20, 3), qtfixture::SoundTrack(8000u << 16, 1, 16, 800)};
    std::string bytes = qtfixture::WriteMovie(cut);
    bytes.resize(bytes.size() - 1600);
    ASSERT_TRUE(qtfixture::WriteFile(Path("cut-sound.mov"), bytes));
    const Result cutInfo = Tool("info cut-sound.mov");
    ASSERT_EQ(cutInfo.status, 0) << cutInfo.err;
    const std::vector<Fields> cutTracks = ToolTracks(cutInfo.out);
    ASSERT_EQ(cutTracks.size(), 2u) << cutInfo.out;
    EXPECT_EQ(cutTracks[0].at("pin"), "Video");
    EXPECT_EQ(cutTracks[1].at("pin"), "none");
    EXPECT_NE(cutTracks[1].at("reason").find("its sound cannot be converted"), std::string::npos)
        << cutTracks[1].at("reason");

    for (const char* command : {"info noise-alone.mov", "play noise-alone.mov --format yuy2 --video v.y4m"}) {
        const Result refused = Tool(command);
        EXPECT_EQ(refused.status, 1) << command;
        EXPECT_NE(refused.err.find("track 1: its pictures do not decode"), std::string::npos)
            << command << ": " << refused.err;
    }
}

// Several files in one call: a block each, or a JSON array of one object each, with the same
// names as the text; a file that cannot be read is reported in its turn and the rest go on.
TEST_F(ToolInfo, SeveralFilesAndJsonNames)
{
    SampleMovie();
    Register();
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i sine=sample_rate=22050 -t 0.5 -c:a aac '" +
                                 Path("tone.mov") + "'"));
    const Result text = Tool("info sample.mov tone.mov");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.find("sample.mov: QuickTime movie, 2 tracks\n"), 0u) << text.out;
    // The leading newline ties the name to the start of a line, where the second file's block
    // begins.
    const size_t second = text.out.find("\ntone.mov: QuickTime movie, 1 track\n");
    ASSERT_NE(second, std::string::npos) << text.out;
    EXPECT_NE(text.out.find("sample.mov: 2 pins\n"), std::string::npos);
    EXPECT_GT(text.out.find("tone.mov: 1 pin\n"), second);

    const Result json = Tool("info sample.mov tone.mov --json");
    ASSERT_EQ(json.status, 0) << json.err;
    // Several files give an array; a single file gives a bare object, whose text ends in "}" and a
    // newline.
    EXPECT_EQ(json.out.rfind("[\n{\n  \"file\": \"sample.mov\"", 0), 0u) << json.out;
    EXPECT_NE(json.out.find("},\n{\n  \"file\": \"tone.mov\""), std::string::npos) << json.out;
    EXPECT_EQ(json.out.substr(json.out.size() - 3), "\n]\n");
    // Every name the text gives a track, the JSON gives it too, with the same value.
    const std::vector<Fields> tracks = ToolTracks(text.out);
    // Two tracks from sample.mov and one from tone.mov, gathered from both blocks of the one
    // output.
    ASSERT_EQ(tracks.size(), 3u);
    for (const auto& [name, value] : tracks[0]) {
        // The text does not show whether a value is a string or a number, so either JSON form is
        // accepted.
        const bool bQuoted = json.out.find("\"" + name + "\": \"" + value + "\"") != std::string::npos;
        // A bare number must be followed by a comma or a newline; otherwise a width of 320 would
        // also match 3200.
        const bool bBare = json.out.find("\"" + name + "\": " + value + ",") != std::string::npos ||
                           json.out.find("\"" + name + "\": " + value + "\n") != std::string::npos;
        EXPECT_TRUE(bQuoted || bBare) << name << ": " << value;
    }
    // These fix the parts the loop leaves open: the names of the containers, and that nb_frames is
    // a bare number while r_frame_rate is a string.
    for (const char* name : {"\"format\": {", "\"tracks\": [", "\"pins\": [", "\"codec_name\": \"h264\"",
                             "\"pin\": \"Video\"", "\"nb_frames\": 10", "\"r_frame_rate\": \"10/1\""})
        EXPECT_NE(json.out.find(name), std::string::npos) << name;

    // The missing file stands in the middle, so finding tone.mov in the output proves that the run
    // went on after the failure. The status is still 1, and standard error holds that one message
    // and nothing else.
    const Result partly = Tool("info sample.mov missing.mov tone.mov");
    EXPECT_EQ(partly.status, 1);
    EXPECT_NE(partly.out.find("tone.mov: QuickTime movie"), std::string::npos) << partly.out;
    EXPECT_EQ(partly.err, "qtsource: missing.mov: no such file\n");
}

}  // namespace

namespace {

// The offset of the default sample duration of the first track fragment header, or 0: the
// field after tfhd's version, flags and track id when the flags say it is there (0x08), after
// the base data offset (0x01) and the description index (0x02) when those are. (The writer's
// first run gives no durations of its own, so its samples take this one.)
size_t FirstDefaultDurationField(const std::vector<uint8_t>& bytes)
{
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("tfhd");
    if (at == std::string::npos || at + 12 > bytes.size())
        return 0;
    const uint32_t flags = (uint32_t(bytes[at + 5]) << 16) | (uint32_t(bytes[at + 6]) << 8) | bytes[at + 7];
    if (!(flags & 0x08))
        return 0;
    return at + 12 + ((flags & 0x01) ? 8 : 0) + ((flags & 0x02) ? 4 : 0);
}

}  // namespace

// A fragmented AAC movie whose first fragment claims 2^31 ticks for each of its samples: info
// names the damaged durations, and play writes the sound the packets hold, at once, rather
// than hours of silence.
TEST_F(ToolInfo, DamagedSoundDurationsAreNamedAndPlayAsDecoded)
{
    ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i sine=f=440:r=44100:d=0.5 -c:a aac -movflags "
                                 "frag_keyframe+empty_moov+default_base_moof -frag_duration 200000 '" +
                                 Path("frag.mp4") + "'"));
    std::vector<uint8_t> bytes = tooltest::ReadFile(Path("frag.mp4"));
    const size_t field = FirstDefaultDurationField(bytes);
    ASSERT_NE(field, 0u) << "the writer's first fragment states no default duration";
    bytes[field] = 0x80;
    bytes[field + 1] = bytes[field + 2] = bytes[field + 3] = 0;
    {
        std::ofstream out(Path("damaged.mp4"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Register();

    const Result info = Tool("info damaged.mp4");
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("damaged: damaged sample durations in track 1"), std::string::npos) << info.out;
    const Result whole = Tool("info frag.mp4");
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.out.find("damaged sample durations"), std::string::npos) << whole.out;

    // What the packets decode to, by ffmpeg, against what play writes.
    const std::string decoded = tooltest::CommandOutput(
        "ffmpeg -hide_banner -loglevel error -i '" + Path("frag.mp4") + "' -f s16le -ac 1 - | wc -c");
    const size_t cbDecoded = size_t(std::stoull(decoded));
    ASSERT_GT(cbDecoded, 0u);
    // Bounded: hours of silence would stop at 20 s here, and still fail.
    const Result play = Tool("play damaged.mp4 --audio damaged.wav --duration 20");
    ASSERT_EQ(play.status, 0) << play.err;
    const std::vector<uint8_t> wav = tooltest::ReadFile(Path("damaged.wav"));
    const size_t data = tooltest::WavChunkBody(wav, "data");
    const size_t fmt = tooltest::WavChunkBody(wav, "fmt ");
    ASSERT_NE(data, 0u);
    ASSERT_NE(fmt, 0u);
    const size_t cbFrame = size_t(wav[fmt + 12]) | size_t(wav[fmt + 13]) << 8;  // nBlockAlign
    ASSERT_GT(cbFrame, 0u);
    const size_t cFrames = (wav.size() - data) / cbFrame;
    const size_t cDecodedFrames = cbDecoded / 2;  // mono 16-bit
    // At most the real sound (the movie's edit may drop the encoder's priming), and most of it.
    EXPECT_LE(cFrames, cDecodedFrames + 2048);
    EXPECT_GE(cFrames, cDecodedFrames / 2);
}

namespace {

// The video track's key frames and its largest group of pictures, against ffprobe's key frames
// of the same movie (counted in decode order: from one key frame up to the next).
TEST_F(ToolInfo, KeyFramesAndTheLargestGopAgreeWithFfprobe)
{
    Register();
    const struct {
        const char* name;
        const char* options;
    } movies[] = {
        {"gop5.mov", "-frames:v 12 -c:v libx264 -g 5 -bf 2 -sc_threshold 0"},
        {"gop7.mov", "-frames:v 30 -c:v mpeg4 -g 7"},
        {"intra.mov", "-frames:v 6 -c:v mjpeg"},
    };
    for (const auto& m : movies) {
        SCOPED_TRACE(m.name);
        ASSERT_TRUE(tooltest::Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=25 " +
                                     std::string(m.options) + " '" + Path(m.name) + "'"));
        // ffprobe's packets in decode order: "K_" for a key frame.
        const std::string flags = tooltest::CommandOutput(
            "ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" +
            Path(m.name) + "'");
        long cKeys = 0, lRun = 0, lLargest = 0;
        for (const std::string& line : tooltest::Lines(flags)) {
            if (line.empty()) continue;
            if (line[0] == 'K') {
                ++cKeys;
                lRun = 0;
            }
            lLargest = std::max(lLargest, ++lRun);
        }
        ASSERT_GT(cKeys, 0);
        const tooltest::Result result = Tool(std::string("info ") + m.name);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find("  nb_key_frames: " + std::to_string(cKeys) + "\n"),
                  std::string::npos) << result.out;
        EXPECT_NE(result.out.find("  largest_gop: " + std::to_string(lLargest) + "\n"),
                  std::string::npos) << result.out;
    }
}

// The per-track facts come from the filter's movie: info, a Y4M output's exact frame rate and
// the contact sheet's codec open the file no more often than loading it into the filter for
// one frame of play does, and info not once more per file.
TEST_F(ToolInfo, ReadsTheMovieOnlyThroughTheFilter)
{
    const std::string movie = SampleMovie();
    Register();
    const long cLoad = OpensOfFileDuring(movie, "play sample.mov --frames 1 -q");
    ASSERT_GT(cLoad, 0);
    const struct {
        const char* arguments;
        long cLoads;
    } kRows[] = {
        {"info sample.mov", 1},
        {"info sample.mov --json", 1},
        {"info sample.mov sample.mov", 2},
        {"play sample.mov --frames 1 -q --format yuy2 --video frame.y4m", 1},
        {"thumbs sample.mov -o sheet.png --count 2 -q", 1},
    };
    for (const auto& row : kRows)
        EXPECT_EQ(OpensOfFileDuring(movie, row.arguments), row.cLoads * cLoad) << row.arguments;
}

}  // namespace
