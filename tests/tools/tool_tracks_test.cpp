// The tool and the tracks beyond the first two: info lists the movie's tags, chapters and, as
// fields of each track, whether an application can choose it (text and JSON, ffprobe's names
// for chapters and tags); play --audio-track N (or i:ID) plays the Nth sound track (or the
// track of that id), as ffmpeg decodes that stream; --subtitles writes the Subtitle pin's cues
// as SubRip.
#include <string>

#include "tool_test_support.h"

namespace {

using tooltest::Ffmpeg;
using tooltest::ReadFile;
using tooltest::Result;
using tooltest::ToolTest;

class ToolTracks : public ToolTest {
protected:
    // 2 s: video, English and French PCM sound (44.1 kHz mono, 48 kHz stereo), subtitles from a
    // SubRip file, two chapters, a title, an artist and a timecode.
    std::string TracksMovie()
    {
        const std::string srt = Path("in.srt");
        tooltest::CommandOutput("printf '1\\n00:00:00,500 --> 00:00:01,000\\nHello\\n\\n2\\n00:00:01,200 --> "
                                "00:00:01,800\\nWorld\\n' > " + srt + " && echo ok");
        const std::string meta = Path("meta.txt");
        tooltest::CommandOutput("printf ';FFMETADATA1\\ntitle=Two Voices\\nartist=Nobody\\n[CHAPTER]\\nTIMEBASE=1/1000\\n"
                                "START=0\\nEND=800\\ntitle=First\\n[CHAPTER]\\nTIMEBASE=1/1000\\nSTART=800\\nEND=2000\\n"
                                "title=Second\\n' > " + meta + " && echo ok");
        const std::string movie = Path("tracks.mov");
        EXPECT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10:duration=2 -f lavfi -i sine=f=440:d=2 "
                           "-f lavfi -i sine=f=880:d=2:sample_rate=48000 -i " + srt + " -i " + meta +
                           " -map 0 -map 1 -map 2 -map 3 -map_metadata 4 -map_chapters 4 "
                           "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fra -c:v mpeg4 "
                           "-c:a pcm_s16le -ac:a:1 2 -c:s mov_text -timecode 01:02:03:04 " + movie));
        return movie;
    }
};

TEST_F(ToolTracks, InfoListsTagsChaptersAndSelectableTracks)
{
    TracksMovie();
    Register();
    const Result text = Tool("info tracks.mov");
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* line : {"  title: Two Voices\n", "  artist: Nobody\n", "  timecode: 01:02:03:04\n",
                             "tracks.mov: 2 chapters\n", "chapter 1: 0.000000 to 0.800000 s, \"First\"\n",
                             "chapter 2: 0.800000 to 2.000000 s, \"Second\"\n",
                             "  language: fra\n  time_base: 1/48000\n  duration_ts: 96000\n  duration: 2.000000\n"
                             "  selectable: true\n  select_index: 2\n  playing: false\n  audio_track: 2\ntrack 4\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
    EXPECT_EQ(text.out.find("\nselectable "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("pin \"Subtitle\""), std::string::npos) << text.out;

    // The JSON's chapters and tags are ffprobe's.
    const Result json = Tool("info tracks.mov --json > ours.json && ffprobe -v error -show_chapters "
                             "-show_format -of json tracks.mov > theirs.json && python3 -c \""
                             "import json; o=json.load(open('ours.json')); t=json.load(open('theirs.json'));"
                             "print([(c['start_time'], c['end_time'], c['tags']['title']) for c in o['chapters']] =="
                             " [(c['start_time'], c['end_time'], c['tags']['title']) for c in t['chapters']]);"
                             "print(o['format']['tags']['title'] == t['format']['tags']['title'],"
                             " o['format']['tags']['artist'] == t['format']['tags']['artist']);"
                             "print([(t['id'], t['pin'], t['selectable'], t.get('select_index'), t.get('playing'),"
                             " t.get('audio_track')) for t in o['tracks']])\"");
    ASSERT_EQ(json.status, 0) << json.err;
    // Per track {id, pin, selectable, stream index, playing, --audio-track number}: the
    // chapter track (5) and the timecode (6) are not streams.
    EXPECT_EQ(json.out, "True\nTrue True\n[(1, 'Video', True, 0, True, None), (2, 'Audio', True, 1, True, 1), "
                        "(3, None, True, 2, False, 2), (4, 'Subtitle', True, 3, True, None), "
                        "(5, None, False, None, None, None), (6, None, False, None, None, None)]\n");
}

TEST_F(ToolTracks, PlayTheSecondSoundTrackAndTheSubtitles)
{
    TracksMovie();
    Register();
    // Rows: {--audio-track, ffmpeg's stream of that track}: the Nth sound track, or i:ID the
    // track of that id (decimal or hex).
    struct Row {
        const char* track;
        int nStream;
    } rows[] = {{"1", 1}, {"2", 2}, {"i:3", 2}, {"i:0x2", 1}};
    for (const Row& row : rows) {
        const std::string n = std::to_string(&row - rows);
        const Result result = Tool(std::string("play tracks.mov --audio-track ") + row.track + " --audio a" + n + ".wav --raw");
        ASSERT_EQ(result.status, 0) << result.err;
        ASSERT_TRUE(Ffmpeg("-i " + Path("tracks.mov") + " -map 0:" + std::to_string(row.nStream) +
                           " -f s16le " + Path("ref" + n + ".pcm")));
        EXPECT_TRUE(ReadFile(Path("a" + n + ".wav")) == ReadFile(Path("ref" + n + ".pcm"))) << row.track;
    }
    const Result missing = Tool("play tracks.mov --audio-track 3 --audio a3.wav");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("has no sound track 3 for --audio-track (it has 2)"), std::string::npos) << missing.err;
    // Rows: {--audio-track, the message of a track that is no sound stream}.
    const struct {
        const char* track;
        const char* message;
    } missingIds[] = {{"i:1", "has no sound track of id 1 that the filter offers"},
                      {"i:9", "has no sound track of id 9 that the filter offers"}};
    for (const auto& row : missingIds) {
        const Result result = Tool(std::string("play tracks.mov --audio a.wav --audio-track ") + row.track);
        EXPECT_EQ(result.status, 1) << row.track;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    }
    for (const char* bad : {"0", "i:", "i:0", "x2", "1.5", "-1", "i:2x", "99999999999"})
        EXPECT_EQ(Tool(std::string("play tracks.mov --audio-track ") + bad).status, 2) << bad;

    const Result subtitles = Tool("play tracks.mov --subtitles out.srt");
    ASSERT_EQ(subtitles.status, 0) << subtitles.err;
    const std::vector<uint8_t> srt = ReadFile(Path("out.srt"));
    EXPECT_EQ(std::string(srt.begin(), srt.end()),
              "1\n00:00:00,500 --> 00:00:01,000\nHello\n\n2\n00:00:01,200 --> 00:00:01,800\nWorld\n\n");
    // From 1.1 s the second cue is what shows, from there.
    ASSERT_EQ(Tool("play tracks.mov --start 1.1 --subtitles late.srt").status, 0);
    const std::vector<uint8_t> late = ReadFile(Path("late.srt"));
    EXPECT_EQ(std::string(late.begin(), late.end()), "1\n00:00:00,100 --> 00:00:00,700\nWorld\n\n");
    // A movie without subtitles says so.
    SampleMovie();
    const Result none = Tool("play sample.mov --subtitles none.srt");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("has no subtitles for --subtitles"), std::string::npos) << none.err;
}

}  // namespace
