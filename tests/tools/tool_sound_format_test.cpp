// Many channels and deep samples through the tool: info names the layout and the real depth,
// and the WAVE file is WAVE_FORMAT_EXTENSIBLE with the pin's speaker mask, which ffprobe reads
// back as the layout, holding the samples ffmpeg decodes from the movie.
#include "tool_test_support.h"

#include <gtest/gtest.h>

namespace {

using tooltest::Result;

// Has ffmpeg make short movies with unusual sound, then asks the tool what it sees with info and
// has play write a WAVE file. Register is called once per test, before the loop over a table of
// cases; each case makes its movie, checks info's text and lets ffprobe judge the file. The first
// test also looks at the fmt chunk and compares samples, while the second checks channels, rate
// and layout only.
class ToolSoundFormat : public tooltest::ToolTest {};

// One movie and the texts expected for it. The texts are searched for as substrings, so their
// spacing and order must be those the programs print.
struct SoundCase {
    const char* movie;
    const char* ffmpegArgs;
    const char* infoText;      // the audio type's line in info
    const char* jsonText;      // in info --json
    const char* probeLayout;   // ffprobe's channel_layout of the WAVE file
    const char* probeBits;     // its bits_per_sample
    const char* rawFormat;     // both decodes compared in this format
};

// A channel mask has one bit per speaker: 5.1 sets the six lowest, which is 63, and stereo the two
// lowest, which is 3. The deep case has a block_align of 6, two channels of three bytes, and turns
// big-endian samples into little-endian ones.
const SoundCase kCases[] = {
    {"surround.mov",
     "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*550*t)|0.5*sin(2*PI*660*t)|"
     "0.5*sin(2*PI*110*t)|0.5*sin(2*PI*770*t)|0.5*sin(2*PI*880*t):c=5.1:s=48000:d=0.5\" "
     "-c:a pcm_s16le",
     "PCM 48000 Hz 6 ch 16 bit 5.1",
     "\"valid_bits_per_sample\": 16, \"channel_mask\": 63, \"channel_layout\": \"5.1\"",
     "5.1", "16", "s16le"},
    {"deep.mov", "-f lavfi -i anoisesrc=d=0.5:c=pink:r=48000:a=0.5 -ac 2 -c:a pcm_s24be",
     "PCM 48000 Hz 2 ch 24 bit stereo",
     "\"bits_per_sample\": 24, \"block_align\": 6, \"valid_bits_per_sample\": 24, "
     "\"channel_mask\": 3, \"channel_layout\": \"stereo\"",
     "stereo", "24", "s24le"},
};

TEST_F(ToolSoundFormat, InfoAndWavKeepTheLayoutAndTheDepth)
{
    Register();
    for (const SoundCase& c : kCases) {
        SCOPED_TRACE(c.movie);
        ASSERT_TRUE(tooltest::Ffmpeg(std::string(c.ffmpegArgs) + " '" + Path(c.movie) + "'"));

        const Result info = Tool(std::string("info ") + c.movie);
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(c.infoText), std::string::npos) << info.out;
        const Result json = Tool(std::string("info ") + c.movie + " --json");
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_NE(json.out.find(c.jsonText), std::string::npos) << json.out;

        const std::string wav = Path(std::string(c.movie) + ".wav");
        const Result play = Tool(std::string("play ") + c.movie + " --audio '" + wav + "'");
        ASSERT_EQ(play.status, 0) << play.err;
        const std::vector<uint8_t> bytes = tooltest::ReadFile(wav);
        // Built from iterators, so zero bytes do not end the text and the chunk's name can be
        // searched for in the whole file.
        const std::string text(bytes.begin(), bytes.end());
        const size_t fmt = text.find("fmt ");
        ASSERT_NE(fmt, std::string::npos);
        // Name and size take eight bytes and the body 40, so the bytes read below exist.
        ASSERT_GE(bytes.size(), fmt + 8 + 40);
        // Only the lowest byte of the size field is compared; 40 fits in it.
        EXPECT_EQ(bytes[fmt + 4], 40) << "the extensible fmt chunk is 40 bytes";
        // The format tag is the first 16-bit field of the body, low byte first: FE FF reads as
        // 0xFFFE.
        EXPECT_EQ(bytes[fmt + 8] | bytes[fmt + 9] << 8, 0xFFFE) << "WAVE_FORMAT_EXTENSIBLE";
        const std::string probe = tooltest::CommandOutput(
            "ffprobe -v error -show_entries stream=channel_layout,bits_per_sample -of "
            "default=noprint_wrappers=1 '" + wav + "'");
        // The newline closes the value, so a layout of 5.1 does not match 5.1(side).
        EXPECT_NE(probe.find(std::string("channel_layout=") + c.probeLayout + "\n"),
                  std::string::npos) << probe;
        EXPECT_NE(probe.find(std::string("bits_per_sample=") + c.probeBits + "\n"),
                  std::string::npos) << probe;

        const std::string fromWav = Path("from-wav.raw"), fromMovie = Path("from-movie.raw");
        ASSERT_TRUE(tooltest::Ffmpeg("-i '" + wav + "' -f " + c.rawFormat + " '" + fromWav + "'"));
        ASSERT_TRUE(tooltest::Ffmpeg("-i '" + Path(c.movie) + "' -f " + c.rawFormat + " '" +
                                     fromMovie + "'"));
        const std::vector<uint8_t> ours = tooltest::ReadFile(fromWav);
        const std::vector<uint8_t> reference = tooltest::ReadFile(fromMovie);
        // Keeps two empty decodes from passing as equal. Half a second is 288000 bytes in the
        // surround case and 144000 in the deep one.
        ASSERT_GT(ours.size(), 40000u);
        // Both movies hold PCM, so nothing is lost in decoding and the bytes must be equal without
        // tolerance.
        EXPECT_EQ(ours, reference);
    }
}

TEST_F(ToolSoundFormat, InfoAndWavTakeTheCodecsChannelsAndRate)
{
    // MP4 entries that say 2 channels (or 0 Hz past 65535): the track's fields, the pin's type
    // and the WAVE file all follow the codec's own configuration, as ffprobe reads it.
    const struct {
        const char* movie;
        const char* ffmpegArgs;
        // Rate and channels are matched as two neighbouring lines, so both values must belong to
        // the same track's listing.
        const char* trackFields;
        // Ends with a newline so that 5.1 and 5.1(side), which the AAC and AC-3 cases tell apart,
        // cannot be taken for each other.
        const char* pinType;
        const char* probe; // ffprobe of the WAVE file
    } cases[] = {
        {"aac51.mp4",
         "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*550*t)|0.5*sin(2*PI*660*t)|"
         "0.5*sin(2*PI*110*t)|0.5*sin(2*PI*770*t)|0.5*sin(2*PI*880*t):c=5.1:s=48000:d=0.5\" -c:a aac",
         "sample_rate: 48000\n  channels: 6\n", "PCM 48000 Hz 6 ch 16 bit 5.1\n",
         "sample_rate=48000\nchannels=6\nchannel_layout=5.1\n"},
        {"ac3.mp4", "-f lavfi -i sine=f=440:r=48000:d=0.5 -ac 6 -c:a ac3",
         "sample_rate: 48000\n  channels: 6\n", "PCM 48000 Hz 6 ch 16 bit 5.1(side)\n",
         "sample_rate=48000\nchannels=6\nchannel_layout=5.1(side)\n"},
        {"flac96.mp4", "-f lavfi -i anoisesrc=d=0.5:c=pink:r=96000:a=0.5 -ac 2 -sample_fmt s32 -c:a flac -strict -2",
         "sample_rate: 96000\n  channels: 2\n", "PCM 96000 Hz 2 ch 24 bit stereo\n",
         "sample_rate=96000\nchannels=2\nchannel_layout=stereo\n"},
        {"pcm192.mov", "-f lavfi -i anoisesrc=d=0.5:c=pink:r=192000:a=0.5 -ac 2 -c:a pcm_s24le",
         "sample_rate: 192000\n  channels: 2\n", "PCM 192000 Hz 2 ch 24 bit stereo\n",
         "sample_rate=192000\nchannels=2\nchannel_layout=stereo\n"},
    };
    Register();
    for (const auto& c : cases) {
        // Adds the movie's name to a failure's message, since the checks below are shared by the
        // cases.
        SCOPED_TRACE(c.movie);
        ASSERT_TRUE(tooltest::Ffmpeg(std::string(c.ffmpegArgs) + " '" + Path(c.movie) + "'"));
        const Result info = Tool(std::string("info ") + c.movie);
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(c.trackFields), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(c.pinType), std::string::npos) << info.out;
        const std::string wav = Path(std::string(c.movie) + ".wav");
        const Result play = Tool(std::string("play ") + c.movie + " --audio '" + wav + "'");
        ASSERT_EQ(play.status, 0) << play.err;
        const std::string probe = tooltest::CommandOutput(
            "ffprobe -v error -show_entries stream=sample_rate,channels,channel_layout -of "
            "default=noprint_wrappers=1 '" + wav + "'");
        // The three values are matched as one run of lines in the order ffprobe prints them, so
        // they must come from one stream.
        EXPECT_NE(probe.find(c.probe), std::string::npos) << probe;
    }
}

}  // namespace
