// The tool and the tracks beyond the first two: info lists the movie's tags, chapters and the
// tracks an application can choose (text and JSON, ffprobe's names for chapters and tags);
// play --audio-track N plays the Nth sound track, as ffmpeg decodes that stream; --subtitles
// writes the Subtitle pin's cues as SubRip.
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
                             "chapter 2: 0.800000 to 2.000000 s, \"Second\"\n", "tracks.mov: 4 selectable tracks\n",
                             "selectable 1: sound \"English (PCM mono)\" (--audio-track 1), playing\n",
                             "selectable 2: sound \"French (PCM stereo)\" (--audio-track 2), not playing\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
    EXPECT_NE(text.out.find("pin \"Subtitle\""), std::string::npos) << text.out;

    // The JSON's chapters and tags are ffprobe's.
    const Result json = Tool("info tracks.mov --json > ours.json && ffprobe -v error -show_chapters "
                             "-show_format -of json tracks.mov > theirs.json && python3 -c \""
                             "import json; o=json.load(open('ours.json')); t=json.load(open('theirs.json'));"
                             "print([(c['start_time'], c['end_time'], c['tags']['title']) for c in o['chapters']] =="
                             " [(c['start_time'], c['end_time'], c['tags']['title']) for c in t['chapters']]);"
                             "print(o['format']['tags']['title'] == t['format']['tags']['title'],"
                             " o['format']['tags']['artist'] == t['format']['tags']['artist']);"
                             "print([s['group'] for s in o['selectable_tracks']])\"");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, "True\nTrue True\n['video', 'sound', 'sound', 'text']\n");
}

TEST_F(ToolTracks, PlayTheSecondSoundTrackAndTheSubtitles)
{
    TracksMovie();
    Register();
    // Rows: {--audio-track, ffmpeg's stream of that track}.
    struct Row {
        int nTrack;
        int nStream;
    } rows[] = {{1, 1}, {2, 2}};
    for (const Row& row : rows) {
        const std::string n = std::to_string(row.nTrack);
        const Result result = Tool("play tracks.mov --audio-track " + n + " --audio a" + n + ".wav --raw");
        ASSERT_EQ(result.status, 0) << result.err;
        ASSERT_TRUE(Ffmpeg("-i " + Path("tracks.mov") + " -map 0:" + std::to_string(row.nStream) +
                           " -f s16le " + Path("ref" + n + ".pcm")));
        EXPECT_TRUE(ReadFile(Path("a" + n + ".wav")) == ReadFile(Path("ref" + n + ".pcm"))) << row.nTrack;
    }
    const Result missing = Tool("play tracks.mov --audio-track 3 --audio a3.wav");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("has no sound track 3 for --audio-track (it has 2)"), std::string::npos) << missing.err;
    EXPECT_EQ(Tool("play tracks.mov --audio-track 0").status, 2);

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
