// Sound tracks exported span by span into 'snd ' handles, against the ffmpeg command's in-order
// decode of the whole track with edit lists ignored, cut to what the edit list selects.
#include "decode_support.h"

#include "quicktime/Components.h"
#include "quicktime/QuickTimeComponents.h"
#include "quicktime/Sound.h"
#include "quicktime/export/SoundExporter.h"
#include "quicktime/mov/movie_model.h"
#include "quicktime/mov/time_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>

using namespace qtdecode_test;

namespace {

struct SoundFixture {
    const char* name;
    const char* ffmpegArgs;
};

// Each fixture sits next to the command that makes it. The AAC ones are encoded without
// perceptual noise substitution: its noise comes from a generator the decoder runs from its
// start, so a decoder started after a jump fills those bands with other noise (a known limit
// of decoding from the packet holding the start, not something the comparison can tolerate).
const SoundFixture kSounds[] = {
    {"aac_bframes.mov", // AAC with its priming edit, beside H.264 with B-frames
     "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2 -f lavfi -i sine=f=440:r=44100:d=2 "
     "-c:v libx264 -preset veryfast -bf 2 -c:a aac -aac_pns 0 -ac 2"},
    {"twos.mov", "-f lavfi -i sine=f=300:r=22050:d=1.3 -c:a pcm_s16be"},
    {"sowt.mov", "-f lavfi -i sine=f=500:r=32000:d=1 -ac 2 -c:a pcm_s16le"},
    {"ima4.mov", "-f lavfi -i sine=f=440:r=44100:d=1.5 -ac 2 -c:a adpcm_ima_qt"},
    {"aac.mp4", "-f lavfi -i sine=f=700:r=48000:d=1.7 -ac 2 -c:a aac -aac_pns 0"},
    {"aac_delayed.mov", // an empty edit before the sound
     "-itsoffset 0.5 -f lavfi -i sine=f=600:r=44100:d=1 -c:a aac -aac_pns 0"},
    {"alac.mov", "-f lavfi -i sine=f=330:r=44100:d=1.2 -ac 2 -c:a alac"},
    {"mp3.mov", "-f lavfi -i sine=f=550:r=44100:d=1.2 -ac 2 -c:a libmp3lame -b:a 128k"},
    {"ulaw.mov", "-f lavfi -i sine=f=250:r=8000:d=1 -c:a pcm_mulaw"},
    {"in24.mov", "-f lavfi -i sine=f=250:r=48000:d=1 -ac 2 -c:a pcm_s24be"},
    {"fl32.mov", "-f lavfi -i sine=f=250:r=48000:d=1 -c:a pcm_f32be"},
    {"u8.mov", "-f lavfi -i sine=f=250:r=11025:d=1 -c:a pcm_u8"},
    {"flac.mp4", "-f lavfi -i sine=f=250:r=48000:d=1 -ac 2 -c:a flac -strict -2"},
    {"ac3.mov", "-f lavfi -i sine=f=250:r=48000:d=1 -ac 2 -c:a ac3"},
    {"alaw.mov", "-f lavfi -i sine=f=250:r=8000:d=1 -c:a pcm_alaw"},
    // Dolby TrueHD, whose MP4 entry stores its rate as a whole 32-bit number.
    {"truehd.mp4", "-f lavfi -i sine=f=250:r=48000:d=1 -ac 2 -c:a truehd -strict -2"},
    // Opus after a jump needs a decoder started well before the position: the writer's 'roll'
    // group asks for 80 ms (-4 packets of 20 ms, -32 of 2.5 ms), the layer decodes 400 ms
    // (Decoder.h). The "_no_roll" copy has that group renamed away (SetUpTestSuite), so the
    // codec's own rule must do.
    {"opus.mp4", "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*(200+300*t)*t)|0.4*sin(2*PI*330*t)*sin(2*PI*3*t):s=48000:d=1.5\" "
                 "-c:a libopus -b:a 96k"},
    {"opus_short_frames.mp4",
     "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*(200+300*t)*t)|0.4*sin(2*PI*330*t)*sin(2*PI*3*t):s=48000:d=1\" "
     "-c:a libopus -b:a 96k -frame_duration 2.5"},
    {"opus_short_frames_no_roll.mp4",
     "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*(200+300*t)*t)|0.4*sin(2*PI*330*t)*sin(2*PI*3*t):s=48000:d=1\" "
     "-c:a libopus -b:a 96k -frame_duration 2.5"},
};

// Renames a file's every 'sgpd' atom to 'free', which readers skip.
void DropSampleGroups(const std::string& path)
{
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "sgpd", 4) == 0)
            std::memcpy(&bytes[i], "free", 4);
    WriteWholeFile(path, bytes);
}

class SoundTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<ScratchDir>("sound");
        for (const SoundFixture& f : kSounds) {
            s_made[f.name] = Ffmpeg(std::string(f.ffmpegArgs) + " " + s_dir->Path(f.name));
            if (std::string(f.name).find("_no_roll") != std::string::npos)
                DropSampleGroups(s_dir->Path(f.name));
        }
    }
    static void TearDownTestSuite() { s_dir.reset(); }
    static std::unique_ptr<ScratchDir> s_dir;
    static std::map<std::string, bool> s_made;
};

std::unique_ptr<ScratchDir> SoundTest::s_dir;
std::map<std::string, bool> SoundTest::s_made;

struct Track16 {
    int channels = 0;
    UnsignedFixed rate = 0;
    int64_t frames = 0;              // the track's duration at its sample rate
    std::vector<int16_t> expected;   // what QuickTime plays, frames × channels
};

// The expected sound of a track, as interleaved 16-bit samples: the ffmpeg decode of every
// packet (edit lists ignored), placed by the edit list, silence in empty edits and past the media.
Track16 Expected(const std::string& path, Movie movie, Track track)
{
    Track16 t;
    SampleDescriptionHandle desc = reinterpret_cast<SampleDescriptionHandle>(NewHandle(0));
    GetMediaSampleDescription(GetTrackMedia(track), 1, desc);
    const auto* sound = reinterpret_cast<const SoundDescription*>(*desc);
    t.channels = sound->numChannels;
    t.rate = sound->sampleRate;
    DisposeHandle(reinterpret_cast<Handle>(desc));

    const std::string pcm = path + ".s16";
    if (!Ffmpeg("-ignore_editlist 1 -i " + path + " -map 0:a -f s16le " + pcm))
        return t;
    const std::vector<uint8_t> bytes = ReadWholeFile(pcm);
    std::vector<int16_t> decoded(bytes.size() / 2);
    std::memcpy(decoded.data(), bytes.data(), decoded.size() * 2);
    const int64_t decodedFrames = int64_t(decoded.size()) / t.channels;

    // libavcodec's Opus decoder drops the pre-skip its 'dOps' states even with the edit list
    // ignored, so its first frame is media time pre-skip, not 0.
    int64_t droppedByDecoder = 0;
    const std::vector<uint8_t>& entry = track->media.descriptions[0].bytes;
    for (size_t i = 0; i + 8 <= entry.size(); ++i)
        if (std::memcmp(&entry[i], "dOps", 4) == 0)
            droppedByDecoder = (int64_t(entry[i + 6]) << 8) | entry[i + 7];

    const int64_t rate = t.rate >> 16;
    const int64_t movieScale = movie->originalTimeScale;
    const int64_t mediaScale = track->media.timeScale;
    t.frames = mov::ScaleTimeFloor(track->edits.DurationMovie(), movieScale, rate);
    t.expected.assign(size_t(t.frames * t.channels), 0);
    for (const mov::EditSegment& s : track->edits.segments) {
        const int64_t from = mov::ScaleTimeFloor(s.startMovie, movieScale, rate);
        const int64_t to = std::min(t.frames, mov::ScaleTimeFloor(s.startMovie + s.durationMovie, movieScale, rate));
        if (s.mediaStartMedia < 0)
            continue;
        const int64_t media = mov::ScaleTimeFloor(s.mediaStartMedia, mediaScale, rate);
        for (int64_t f = from; f < to; ++f) {
            const int64_t m = media + (f - from) - droppedByDecoder;
            if (m >= 0 && m < decodedFrames)
                std::copy_n(&decoded[size_t(m * t.channels)], t.channels, &t.expected[size_t(f * t.channels)]);
        }
    }
    return t;
}

ComponentInstance OpenExporter(int channels, int bits, UnsignedFixed rate)
{
    ComponentInstance exporter = OpenDefaultComponent(MovieExportType, 0x736E6420);
    Handle target = NewHandleClear(36);
    auto* d = reinterpret_cast<SoundDescription*>(*target);
    d->descSize = 36;
    d->dataFormat = 0x4E4F4E45; // 'NONE'
    d->numChannels = SInt16(channels);
    d->sampleSize = SInt16(bits);
    d->sampleRate = rate;
    MovieExportSetSampleDescription(exporter, reinterpret_cast<SampleDescriptionHandle>(target), SoundMediaType);
    DisposeHandle(target);
    return exporter;
}

// Exports [start, start + frames) and appends the samples; the OSErr of the call.
OSErr ExportSpan(Movie movie, Track track, ComponentInstance exporter, Handle h, int64_t start,
                 int64_t frames, const Track16& t, std::vector<int16_t>& out)
{
    const OSErr err = PutMovieIntoTypedHandle(movie, track, 0x736E6420, h, TimeValue(start),
                                              TimeValue(frames), 0, exporter);
    if (err != noErr)
        return err;
    SoundComponentData info{};
    UInt32 got = 0, offset = 0;
    EXPECT_EQ(ParseSndHeader(reinterpret_cast<SndListHandle>(h), &info, &got, &offset), noErr);
    EXPECT_EQ(info.numChannels, t.channels);
    EXPECT_EQ(info.sampleSize, 16);
    EXPECT_EQ(info.sampleRate, t.rate);
    EXPECT_EQ(size_t(GetHandleSize(h)) - offset, size_t(got) * t.channels * 2);
    const auto* samples = reinterpret_cast<const int16_t*>(*h + offset);
    out.insert(out.end(), samples, samples + size_t(got) * t.channels);
    return noErr;
}

// Index of the first sample further than tolerance from the reference, or -1.
int64_t FirstMismatch(const int16_t* ours, const int16_t* reference, size_t count, int tolerance = 1)
{
    for (size_t i = 0; i < count; ++i)
        if (std::abs(int(ours[i]) - int(reference[i])) > tolerance)
            return int64_t(i);
    return -1;
}

// How far a span after a jump may be from the in-order decode; within the last bit for every
// decoder here except two:
// - libavcodec's IMA4 decoder keeps the finer predictor of the block before while a block's
//   header agrees with it within 127 (7 bits), so a decoder started at a block differs from
//   the in-order one by up to that much until the signal changes its step size;
// - AC-3 fills mantissas the encoder left out with dither from a generator the decoder runs
//   from its start (as AAC's noise substitution, which the AAC fixtures leave out), so a decoder
//   started after a jump dithers with other noise: measured up to 2.
int JumpTolerance(const std::string& name)
{
    if (name == "ima4.mov")
        return 127;
    if (name == "ac3.mov")
        return 3;
    return 1;
}

TEST_F(SoundTest, WholeTrackSpanBySpanIsTheTrackAsPlayed)
{
    for (const SoundFixture& f : kSounds) {
        ASSERT_TRUE(s_made[f.name]) << "ffmpeg could not make " << f.name;
        OpenedMovie opened(s_dir->Path(f.name));
        ASSERT_TRUE(opened.ok()) << f.name;
        Movie movie = opened.movie();
        Track track = opened.FirstTrack(SoundMediaType);
        ASSERT_NE(track, nullptr);
        const Track16 t = Expected(s_dir->Path(f.name), movie, track);
        ASSERT_GT(t.frames, 0) << f.name;
        SetMovieTimeScale(movie, TimeScale(t.rate >> 16)); // one movie time unit is one frame

        for (int64_t block : {2048, 1000, 4096, 777, 1}) {
            if (block == 1 && t.frames > 20000)
                continue;
            SCOPED_TRACE(std::string(f.name) + ", spans of " + std::to_string(block));
            ComponentInstance exporter = OpenExporter(t.channels, 16, t.rate);
            ASSERT_NE(exporter, nullptr);
            Handle h = NewHandle(0);
            std::vector<int16_t> out;
            int64_t start = 0;
            OSErr err = noErr;
            for (; (err = ExportSpan(movie, track, exporter, h, start, block, t, out)) == noErr; start += block)
                HLock(h); // the reader keeps the handle locked between spans
            EXPECT_EQ(err, endOfDataReached) << "the end is told apart from a failure";
            EXPECT_EQ(start, (t.frames + block - 1) / block * block);
            ASSERT_EQ(int64_t(out.size()), t.frames * t.channels) << "same length, last partial span included";
            EXPECT_EQ(FirstMismatch(out.data(), t.expected.data(), out.size()), -1);
            // In order, one seek (the first span) and nothing decoded twice.
            EXPECT_EQ(qt::sound::ExporterOf(exporter)->Seeks(), 1u);
            // Packets of a sample each are read many at a time: for these small tracks, in a
            // read or two for the whole track (a read a packet would be one for every one).
            const uint64_t cPackets = qt::sound::ExporterOf(exporter)->PacketsDecoded();
            if (cPackets >= 16) {
                EXPECT_LE(qt::sound::ExporterOf(exporter)->FileReads() * 8, cPackets)
                    << cPackets << " packets";
            }
            DisposeHandle(h);
            EXPECT_EQ(CloseComponent(exporter), noErr);
        }
    }
}

TEST_F(SoundTest, SpansAfterJumpsMatchTheTrackAsPlayed)
{
    for (const SoundFixture& f : kSounds) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(s_made[f.name]);
        OpenedMovie opened(s_dir->Path(f.name));
        ASSERT_TRUE(opened.ok());
        Movie movie = opened.movie();
        Track track = opened.FirstTrack(SoundMediaType);
        const Track16 t = Expected(s_dir->Path(f.name), movie, track);
        SetMovieTimeScale(movie, TimeScale(t.rate >> 16));
        ComponentInstance exporter = OpenExporter(t.channels, 16, t.rate);
        Handle h = NewHandle(0);
        std::mt19937 random(99);
        for (int jump = 0; jump < 25; ++jump) {
            const int64_t start = int64_t(random() % uint32_t(t.frames));
            const int64_t length = 1 + int64_t(random() % 5000);
            // Sometimes the span right after, which goes on decoding.
            for (int64_t s = start, k = 0; k < 2; s += length, ++k) {
                std::vector<int16_t> out;
                const OSErr err = ExportSpan(movie, track, exporter, h, s, length, t, out);
                if (s >= t.frames) {
                    EXPECT_EQ(err, endOfDataReached);
                    continue;
                }
                ASSERT_EQ(err, noErr) << "span at " << s;
                const int64_t expectedFrames = std::min(length, t.frames - s);
                ASSERT_EQ(int64_t(out.size()), expectedFrames * t.channels) << "span at " << s;
                EXPECT_EQ(FirstMismatch(out.data(), &t.expected[size_t(s * t.channels)], out.size(),
                                        JumpTolerance(f.name)), -1)
                    << "span at " << s << " of " << length;
            }
        }
        DisposeHandle(h);
        CloseComponent(exporter);
    }
}

TEST_F(SoundTest, RollGroupsStateThePreroll)
{
    const struct {
        const char* name;
        uint32_t rollPrerollSamples;
    } cases[] = {{"opus.mp4", 4}, {"opus_short_frames.mp4", 32}, {"opus_short_frames_no_roll.mp4", 0},
                 {"aac.mp4", 1}, {"twos.mov", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_made[c.name]);
        OpenedMovie opened(s_dir->Path(c.name));
        ASSERT_TRUE(opened.ok());
        Track track = opened.FirstTrack(SoundMediaType);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->media.rollPrerollSamples, c.rollPrerollSamples);
    }
}

TEST_F(SoundTest, OtherSampleSizesAndChannelCountsConvertTheSameSound)
{
    ASSERT_TRUE(s_made["sowt.mov"]);
    OpenedMovie opened(s_dir->Path("sowt.mov"));
    ASSERT_TRUE(opened.ok());
    Movie movie = opened.movie();
    Track track = opened.FirstTrack(SoundMediaType);
    const Track16 t = Expected(s_dir->Path("sowt.mov"), movie, track);
    SetMovieTimeScale(movie, TimeScale(t.rate >> 16));
    struct Case {
        int channels, bits;
    } cases[] = {{2, 8}, {2, 24}, {2, 32}, {1, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits");
        ComponentInstance exporter = OpenExporter(c.channels, c.bits, t.rate);
        Handle h = NewHandle(0);
        ASSERT_EQ(PutMovieIntoTypedHandle(movie, track, 0x736E6420, h, 1000, 2048, 0, exporter), noErr);
        SoundComponentData info{};
        UInt32 frames = 0, offset = 0;
        ASSERT_EQ(ParseSndHeader(reinterpret_cast<SndListHandle>(h), &info, &frames, &offset), noErr);
        ASSERT_EQ(frames, 2048u);
        EXPECT_EQ(info.sampleSize, c.bits);
        EXPECT_EQ(info.numChannels, c.channels);
        const int bytes = c.bits / 8;
        ASSERT_EQ(size_t(GetHandleSize(h)) - offset, size_t(frames) * c.channels * bytes);
        const auto* p = reinterpret_cast<const uint8_t*>(*h + offset);
        for (uint32_t i = 0; i < frames; ++i) {
            for (int ch = 0; ch < c.channels; ++ch) {
                const uint8_t* s = p + (size_t(i) * c.channels + ch) * bytes;
                // The top 8 bits as a signed value, from whichever width was produced.
                const int top = c.bits == 8 ? int(s[0]) - 128 : int(int8_t(s[bytes - 1]));
                const int16_t* ref = &t.expected[size_t((1000 + i) * t.channels)];
                const int want = c.channels == t.channels ? ref[ch] : (ref[0] + ref[1]) / 2;
                EXPECT_NEAR(top, want >> 8, 1) << "frame " << i;
                if (std::abs(top - (want >> 8)) > 1)
                    return;
            }
        }
        DisposeHandle(h);
        CloseComponent(exporter);
    }
}

// 24-bit output byte for byte: the 24-bit track itself (its frames packed in bulk) and a mono
// 16-bit one fed to both channels (packed sample by sample), against the ffmpeg command's
// 24-bit decode of the same track (each produced channel the track's own, a mono one in both).
TEST_F(SoundTest, TwentyFourBitsAreTheDecodedSamplesExactly)
{
    const char* names[] = {"in24.mov", "twos.mov"};
    constexpr int kProduced = 2;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(s_made[name]);
        const std::string path = s_dir->Path(name);
        OpenedMovie opened(path);
        ASSERT_TRUE(opened.ok());
        Movie movie = opened.movie();
        Track track = opened.FirstTrack(SoundMediaType);
        const Track16 t = Expected(path, movie, track);
        SetMovieTimeScale(movie, TimeScale(t.rate >> 16));
        const std::string pcm = path + ".s24";
        ASSERT_TRUE(Ffmpeg("-i " + path + " -map 0:a -f s24le " + pcm));
        const std::vector<uint8_t> decoded = ReadWholeFile(pcm);
        std::vector<uint8_t> reference;
        for (size_t f = 0; (f + 1) * size_t(t.channels) * 3 <= decoded.size(); ++f) {
            for (int c = 0; c < kProduced; ++c) {
                const size_t at = (f * size_t(t.channels) + size_t(t.channels == kProduced ? c : 0)) * 3;
                reference.insert(reference.end(), decoded.begin() + std::ptrdiff_t(at),
                                 decoded.begin() + std::ptrdiff_t(at + 3));
            }
        }
        const size_t cbFrame = size_t(kProduced) * 3;
        ComponentInstance exporter = OpenExporter(kProduced, 24, t.rate);
        Handle h = NewHandle(0);
        // Spans of odd lengths, so that bulk packing meets every remainder.
        int64_t start = 0;
        for (const int64_t frames : {1, 2, 3, 5, 1021, 4099, 7}) {
            SCOPED_TRACE(testing::Message() << frames << " frames at " << start);
            ASSERT_EQ(PutMovieIntoTypedHandle(movie, track, 0x736E6420, h, TimeValue(start),
                                              TimeValue(frames), 0, exporter), noErr);
            SoundComponentData info{};
            UInt32 got = 0, offset = 0;
            ASSERT_EQ(ParseSndHeader(reinterpret_cast<SndListHandle>(h), &info, &got, &offset), noErr);
            ASSERT_EQ(int64_t(got), frames);
            ASSERT_LE(size_t(start + frames) * cbFrame, reference.size());
            const auto* p = reinterpret_cast<const uint8_t*>(*h + offset);
            const std::vector<uint8_t> ours(p, p + size_t(frames) * cbFrame);
            const std::vector<uint8_t> theirs(reference.begin() + std::ptrdiff_t(size_t(start) * cbFrame),
                                              reference.begin() + std::ptrdiff_t(size_t(start + frames) * cbFrame));
            EXPECT_EQ(ours, theirs);
            start += frames;
        }
        DisposeHandle(h);
        CloseComponent(exporter);
    }
}

// The bulk 24-bit packing against the byte-by-byte rule, for every remainder of four.
TEST(SoundPacking, TopThreeBytesOfEachSample)
{
    std::mt19937 random(24);
    for (size_t count = 0; count <= 9; ++count) {
        SCOPED_TRACE(testing::Message() << count << " samples");
        std::vector<uint8_t> src(count * 4);
        for (uint8_t& b : src)
            b = uint8_t(random());
        std::vector<uint8_t> expected(count * 3), packed(count * 3 + 1, 0xee);
        for (size_t i = 0; i < count; ++i)
            std::memcpy(&expected[i * 3], &src[i * 4 + 1], 3);
        qt::sound::PackTop24(src.data(), packed.data(), count);
        EXPECT_EQ(std::vector<uint8_t>(packed.begin(), packed.end() - 1), expected);
        EXPECT_EQ(packed.back(), 0xee) << "written past the end";
    }
}

TEST_F(SoundTest, ArgumentsAndComponentsThatCannotWork)
{
    ASSERT_TRUE(s_made["twos.mov"]);
    OpenedMovie opened(s_dir->Path("twos.mov"));
    ASSERT_TRUE(opened.ok());
    Movie movie = opened.movie();
    Track track = opened.FirstTrack(SoundMediaType);
    ComponentInstance exporter = OpenExporter(1, 16, 22050u << 16);
    Handle h = NewHandle(0);
    struct Case {
        const char* what;
        Movie movie;
        Track track;
        OSType type;
        Handle handle;
        TimeValue start, duration;
        OSErr expected;
    } cases[] = {
        {"no movie", nullptr, track, 0x736E6420, h, 0, 10, invalidMovie},
        {"no track", movie, nullptr, 0x736E6420, h, 0, 10, invalidTrack},
        {"another handle type", movie, track, 0x6D6F6F76, h, 0, 10, paramErr},
        {"no handle", movie, track, 0x736E6420, nullptr, 0, 10, paramErr},
        {"negative start", movie, track, 0x736E6420, h, -5, 10, paramErr},
        {"empty span", movie, track, 0x736E6420, h, 0, 0, paramErr},
        {"past the end", movie, track, 0x736E6420, h, 1 << 30, 10, endOfDataReached},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PutMovieIntoTypedHandle(c.movie, c.track, c.type, c.handle, c.start, c.duration, 0, exporter),
                  c.expected) << c.what;
        EXPECT_EQ(GetMoviesError(), c.expected) << c.what;
    }
    EXPECT_EQ(OpenDefaultComponent(MovieExportType, 0x4D6F6F56), nullptr) << "only 'snd ' export exists";
    EXPECT_EQ(OpenDefaultComponent(0x696D6463, 0x736E6420), nullptr);
    Handle compressed = NewHandleClear(36);
    reinterpret_cast<SoundDescription*>(*compressed)->dataFormat = 0x696D6134; // 'ima4'
    EXPECT_EQ(MovieExportSetSampleDescription(exporter, reinterpret_cast<SampleDescriptionHandle>(compressed),
                                              SoundMediaType), paramErr);
    EXPECT_EQ(MovieExportSetSampleDescription(exporter, reinterpret_cast<SampleDescriptionHandle>(compressed),
                                              VideoMediaType), paramErr);
    DisposeHandle(compressed);
    EXPECT_EQ(CloseComponent(exporter), noErr);
    EXPECT_EQ(CloseComponent(nullptr), OSErr(badComponentInstance));
    DisposeHandle(h);
}

} // namespace
