// Movies made by the ffmpeg command at test time, read by the layer and compared with
// ffprobe's view of the same file: tracks, sample descriptions, time scales and the start of
// every video sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "movie_test_support.h"
#include "quicktime/Movies.h"
#include "quicktime/QTSourceDiagnostics.h"
#include "quicktime/mov/movie_model.h"

namespace {

using qtfixture::FourCC;

struct MovieCase {
    const char* name;
    const char* file;
    const char* ffmpegArgs; // between the inputs and the output
    bool hasVideo;
    bool hasSound;
    uint32_t videoCodec;
    uint32_t soundCodec;
    int16_t soundVersion; // -1: any
    // The channel count the sample description stores when it is not the stream's: MPEG-4
    // files keep the fixed value 2 there and the real layout in 'esds'.
    int16_t storedChannels = 0;
};

struct ProbedStream {
    std::string type;
    int width = 0, height = 0;
    int sampleRate = 0, channels = 0;
    int timeBaseDen = 0;
    int64_t durationTs = -1; // the stream's duration in its time base
    std::vector<int64_t> pts;
    size_t packets = 0;
};

std::vector<std::string> Split(const std::string& line, char sep)
{
    std::vector<std::string> out;
    std::stringstream s(line);
    std::string item;
    while (std::getline(s, item, sep))
        out.push_back(item);
    return out;
}

bool Probe(const qttest::ScratchDir& dir, const std::string& path, const char* selector, ProbedStream* out)
{
    const std::string info = dir.Path("info.txt"), packets = dir.Path("packets.txt");
    if (!qttest::Run("ffprobe -v error -select_streams " + std::string(selector) +
                     " -show_entries stream=codec_type,width,height,sample_rate,channels,time_base,duration_ts -of "
                     "default=nw=1 '" + path + "' > '" + info + "'"))
        return false;
    std::stringstream s(qttest::ReadWholeFile(info));
    std::string line;
    while (std::getline(s, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_type") out->type = value;
        if (key == "width") out->width = std::atoi(value.c_str());
        if (key == "height") out->height = std::atoi(value.c_str());
        if (key == "sample_rate") out->sampleRate = std::atoi(value.c_str());
        if (key == "channels") out->channels = std::atoi(value.c_str());
        if (key == "duration_ts" && value != "N/A") out->durationTs = std::atoll(value.c_str());
        if (key == "time_base") out->timeBaseDen = std::atoi(value.substr(value.find('/') + 1).c_str());
    }
    if (!qttest::Run("ffprobe -v error -select_streams " + std::string(selector) +
                     " -show_entries packet=pts -of csv=p=0 '" + path + "' > '" + packets + "'"))
        return false;
    std::stringstream p(qttest::ReadWholeFile(packets));
    while (std::getline(p, line)) {
        if (line.empty())
            continue;
        ++out->packets;
        out->pts.push_back(std::atoll(Split(line, ',')[0].c_str()));
    }
    std::sort(out->pts.begin(), out->pts.end());
    return !out->type.empty();
}

void PrintTo(const MovieCase& c, std::ostream* os)
{
    *os << c.name;
}

class FfmpegMovies : public ::testing::TestWithParam<MovieCase> {
protected:
    void SetUp() override
    {
        if (!session.ok())
            GTEST_SKIP() << "QuickTime start-up is switched off";
        if (!qttest::Run("ffmpeg -version > /dev/null 2>&1") || !qttest::Run("ffprobe -version > /dev/null 2>&1"))
            GTEST_SKIP() << "the ffmpeg command is not installed";
    }
    qttest::QuickTimeSession session;
    qttest::ScratchDir dir;
};

TEST_P(FfmpegMovies, AgreesWithFfprobe)
{
    const MovieCase& c = GetParam();
    const std::string path = dir.Path(c.file);
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=66x50:rate=25 -f lavfi -i "
                                "sine=frequency=440:sample_rate=44100 -t 1.6 " +
                                std::string(c.ffmpegArgs) + " '" + path + "'";
    ASSERT_TRUE(qttest::Run(command)) << command;
    qttest::OpenedMovie opened;
    ASSERT_EQ(opened.Open(path), noErr) << QTSourceGetLastErrorText();
    Movie movie = opened.movie;
    const TimeScale movieScale = GetMovieTimeScale(movie);

    Track video = GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType | movieTrackEnabledOnly);
    Track sound = GetMovieIndTrackType(movie, 1, AudioMediaCharacteristic, movieTrackCharacteristic | movieTrackEnabledOnly);
    EXPECT_EQ(video != nullptr, c.hasVideo);
    EXPECT_EQ(sound != nullptr, c.hasSound);

    if (video) {
        ProbedStream probed;
        ASSERT_TRUE(Probe(dir, path, "v:0", &probed));
        Media media = GetTrackMedia(video);
        Handle h = NewHandle(0);
        GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(h));
        ASSERT_GE(GetHandleSize(h), Size(sizeof(ImageDescription)));
        ImageDescription d;
        std::memcpy(&d, *h, sizeof d);
        DisposeHandle(h);
        EXPECT_EQ(d.cType, c.videoCodec);
        EXPECT_EQ(d.width, probed.width);
        EXPECT_EQ(d.height, probed.height);
        EXPECT_EQ(GetMediaTimeScale(media), probed.timeBaseDen);
        EXPECT_EQ(size_t(GetMediaSampleCount(media)), probed.packets);
        // In the media's own scale every sample start is one of ffprobe's presentation times.
        SetMovieTimeScale(movie, GetMediaTimeScale(media));
        const auto walk = qttest::WalkInterestingTimes(movie, VideoMediaType);
        std::vector<int64_t> starts;
        for (const auto& iv : walk)
            starts.push_back(iv.start);
        std::vector<int64_t> expected;
        for (int64_t pts : probed.pts)
            if (pts >= 0 && pts < GetTrackDuration(video))
                expected.push_back(pts);
        EXPECT_EQ(starts, expected);
        for (size_t i = 0; i + 1 < walk.size(); ++i)
            EXPECT_EQ(walk[i].start + walk[i].duration, walk[i + 1].start);
    }
    if (sound) {
        ProbedStream probed;
        ASSERT_TRUE(Probe(dir, path, "a:0", &probed));
        Media media = GetTrackMedia(sound);
        Handle h = NewHandle(0);
        GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(h));
        ASSERT_GE(GetHandleSize(h), Size(sizeof(SoundDescription)));
        SoundDescription d;
        std::memcpy(&d, *h, sizeof d);
        DisposeHandle(h);
        EXPECT_EQ(d.dataFormat, c.soundCodec);
        if (c.soundVersion >= 0) {
            EXPECT_EQ(d.version, c.soundVersion);
        }
        EXPECT_EQ(d.numChannels, c.storedChannels ? c.storedChannels : probed.channels);
        EXPECT_EQ(int(d.sampleRate >> 16), probed.sampleRate);
        EXPECT_EQ(GetMediaTimeScale(media), probed.sampleRate);
        // At the sample rate the track lasts what ffprobe says, which is about the 1.6 s asked
        // for. The track's length is an edit stored in movie ticks, so it may round up to the
        // next movie tick past the media.
        SetMovieTimeScale(movie, probed.sampleRate);
        ASSERT_GT(probed.durationTs, 0);
        EXPECT_GE(GetTrackDuration(sound), probed.durationTs);
        EXPECT_LE(GetTrackDuration(sound), probed.durationTs + (probed.sampleRate + movieScale - 1) / movieScale);
        EXPECT_NEAR(GetTrackDuration(sound), 1.6 * probed.sampleRate, 0.1 * probed.sampleRate);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, FfmpegMovies,
    ::testing::Values(
        MovieCase{"h264_bframes_aac", "h264.mov", "-c:v libx264 -bf 2 -g 10 -pix_fmt yuv420p -c:a aac -b:a 64k", true, true,
                  FourCC("avc1"), FourCC("mp4a"), -1},
        MovieCase{"mjpeg_twos", "mjpeg.mov", "-c:v mjpeg -c:a pcm_s16be", true, true, FourCC("jpeg"), FourCC("twos"), -1},
        MovieCase{"uyvy_sowt", "2vuy.mov", "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -c:a pcm_s16le", true, true,
                  FourCC("2vuy"), FourCC("sowt"), -1},
        MovieCase{"ima4_sound_only", "ima4.mov", "-map 1:a -c:a adpcm_ima_qt", false, true, 0, FourCC("ima4"), 1},
        MovieCase{"mp4_h264_aac", "h264.mp4", "-c:v libx264 -bf 3 -pix_fmt yuv420p -c:a aac -b:a 64k", true, true,
                  FourCC("avc1"), FourCC("mp4a"), -1, 2},
        MovieCase{"fragmented_mp4", "frag.mp4",
                  "-c:v libx264 -bf 2 -g 10 -pix_fmt yuv420p -c:a aac -b:a 64k -movflags frag_keyframe+empty_moov+default_base_moof",
                  true, true, FourCC("avc1"), FourCC("mp4a"), -1, 2},
        MovieCase{"fragmented_mov", "frag.mov", "-c:v mjpeg -c:a pcm_s16be -movflags frag_keyframe -frag_duration 300000",
                  true, true, FourCC("jpeg"), FourCC("twos"), -1}),
    [](const ::testing::TestParamInfo<MovieCase>& info) { return std::string(info.param.name); });

// The sample tables of long movies keep at most 12 bytes a sample, whatever the track: B-frame
// video (sizes, chunk offsets, composition offsets and display order), sound packets in chunks
// of one or two, constant-size PCM, and the per-run tables of a fragmented movie.
class FfmpegTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!session.ok())
            GTEST_SKIP() << "QuickTime start-up is switched off";
        if (!qttest::Run("ffmpeg -version > /dev/null 2>&1"))
            GTEST_SKIP() << "the ffmpeg command is not installed";
    }
    qttest::QuickTimeSession session;
    qttest::ScratchDir dir;
};

TEST_F(FfmpegTables, AtMostTwelveBytesASample)
{
    struct TableCase {
        const char* name;
        const char* file;
        const char* args; // after the video and sound inputs
        size_t tracks;
    };
    const TableCase cases[] = {
        {"B-frame H.264 and AAC", "bframes.mov", "-c:v libx264 -preset ultrafast -bf 2 -g 30 -pix_fmt yuv420p -c:a aac -b:a 16k", 2},
        {"constant-size PCM", "pcm.mov", "-map 1:a -c:a pcm_s16le", 1},
        {"fragmented H.264 and AAC", "frag.mp4",
         "-c:v libx264 -preset ultrafast -bf 2 -g 30 -pix_fmt yuv420p -c:a aac -b:a 16k "
         "-movflags frag_keyframe+empty_moov+default_base_moof",
         2},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.file);
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=30 -f lavfi -i "
                                    "sine=sample_rate=44100 -t 60 " + std::string(c.args) + " '" + path + "'";
        ASSERT_TRUE(qttest::Run(command)) << command;
        qttest::OpenedMovie opened;
        ASSERT_EQ(opened.Open(path), noErr) << QTSourceGetLastErrorText();
        ASSERT_EQ(opened.movie->tracks.size(), c.tracks);
        for (const auto& track : opened.movie->tracks) {
            const mov::SampleTable& table = track->media.samples;
            ASSERT_GT(table.SampleCount(), 1500u) << "track " << track->trackId;
            const double perSample = double(table.FootprintBytes()) / table.SampleCount();
            EXPECT_LE(perSample, 12.0) << "track " << track->trackId << " of " << table.SampleCount() << " samples";
        }
    }
}

} // namespace
