// Sound tracks whose times are hostile: a media time scale of 1, sample durations of 2^20 and
// 2^32 - 1 ticks, a fragment run with one corrupt duration. Exporting them span by span, the
// way the reader's audio blocks do, must end: each span decodes on from at most one seek, and
// the walk over the track reaches its end in as many spans as the track is long. The movies
// are made by the fixture writer from real AAC packets (the ffmpeg command's ADTS output).
#include "decode_support.h"

#include "fixture_writer.h"
#include "quicktime/Components.h"
#include "quicktime/QuickTimeComponents.h"
#include "quicktime/Sound.h"
#include "quicktime/QTSourceDiagnostics.h"
#include "quicktime/codec/SoundDurations.h"
#include "quicktime/export/SoundExporter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace qtdecode_test;
using qtfixture::FourCC;

namespace {

constexpr uint32_t kAacRate = 44100;
constexpr int64_t kSpanFrames = 2048; // the reader's audio block for AAC

// The raw AAC packets of an ADTS stream, headers stripped.
std::vector<std::string> AdtsPackets(const std::vector<uint8_t>& adts)
{
    std::vector<std::string> packets;
    size_t at = 0;
    while (at + 7 <= adts.size() && adts[at] == 0xFF && (adts[at + 1] & 0xF0) == 0xF0) {
        const size_t header = (adts[at + 1] & 1) ? 7 : 9; // protection absent: no CRC
        const size_t length = (size_t(adts[at + 3] & 3) << 11) | (size_t(adts[at + 4]) << 3) | (adts[at + 5] >> 5);
        if (length <= header || at + length > adts.size())
            break;
        packets.emplace_back(reinterpret_cast<const char*>(adts.data() + at + header), length - header);
        at += length;
    }
    return packets;
}

// esds for AAC-LC, 44.1 kHz, mono.
std::vector<uint8_t> AacEsds()
{
    const uint8_t audioSpecificConfig[] = {0x12, 0x08};
    std::vector<uint8_t> decoderConfig = {0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    decoderConfig.push_back(0x05);
    decoderConfig.push_back(sizeof audioSpecificConfig);
    decoderConfig.insert(decoderConfig.end(), std::begin(audioSpecificConfig), std::end(audioSpecificConfig));
    std::vector<uint8_t> es = {0, 1, 0, 0x04, uint8_t(decoderConfig.size())};
    es.insert(es.end(), decoderConfig.begin(), decoderConfig.end());
    std::vector<uint8_t> body = {0, 0, 0, 0, 0x03, uint8_t(es.size())};
    body.insert(body.end(), es.begin(), es.end());
    std::vector<uint8_t> atom = {0, 0, 0, uint8_t(body.size() + 8), 'e', 's', 'd', 's'};
    atom.insert(atom.end(), body.begin(), body.end());
    return atom;
}

class SpanProgressTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<ScratchDir>("span-progress");
        const std::string adts = s_dir->Path("sine.aac");
        if (Ffmpeg("-f lavfi -i sine=f=440:r=44100:d=0.5 -ac 1 -c:a aac -aac_pns 0 -f adts " + adts))
            s_packets = AdtsPackets(ReadWholeFile(adts));
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    // A sound-only movie of the AAC packets, one packet a sample, each of the given duration.
    static qtfixture::Movie AacMovie(int32_t mediaTimeScale, const std::vector<uint32_t>& durations)
    {
        qtfixture::Track t;
        t.mediaType = FourCC("soun");
        t.mediaTimeScale = mediaTimeScale;
        t.sound.codec = FourCC("mp4a");
        t.sound.channels = 1;
        t.sound.sampleSize = 16;
        t.sound.sampleRateFixed = kAacRate << 16;
        t.descriptionExtension = AacEsds();
        t.durations = durations;
        for (size_t i = 0; i < durations.size(); ++i)
            t.sizes.push_back(uint32_t(s_packets[i].size()));
        t.samplesPerChunk = 8;
        t.content = [](uint32_t index, uint32_t) { return s_packets[index]; };
        qtfixture::Movie m;
        m.tracks.push_back(t);
        return m;
    }

    static std::unique_ptr<ScratchDir> s_dir;
    static std::vector<std::string> s_packets;
};

std::unique_ptr<ScratchDir> SpanProgressTest::s_dir;
std::vector<std::string> SpanProgressTest::s_packets;

TEST_F(SpanProgressTest, HostileTimesEndInBoundedSpans)
{
    ASSERT_GE(s_packets.size(), 16u) << "the ffmpeg command made no AAC";
    const uint32_t n = 16;
    std::vector<uint32_t> regular(n, 1024);

    struct Case {
        const char* name;
        qtfixture::Movie movie;
        int64_t silentFrom; // the first output frame from which the track is silence; -1: none known
    };
    std::vector<Case> cases;
    // One tick a second: every packet "lasts" 44100 frames, and where a span starts the
    // decoder's output is far short of the packet the seek lands on. The edit starts in the
    // second packet, so the reader's probe at 0 is already such a span (Load hung on it).
    {
        qtfixture::Movie m = AacMovie(1, std::vector<uint32_t>(n, 1));
        m.tracks[0].writeEdits = true;
        m.tracks[0].edits = {{600 * (n - 1), 1}};
        cases.push_back({"media time scale 1", m, -1});
    }
    {
        std::vector<uint32_t> absurd = regular;
        absurd[2] = 0x100000;
        absurd[3] = 0xFFFFFFFF;
        qtfixture::Movie m = AacMovie(kAacRate, absurd);
        m.tracks[0].writeEdits = true;
        m.tracks[0].edits = {{6000, 0}}; // 10 s at the movie's 600
        // The third packet's output ends 3 × 1024 frames in; from there the stts leaves the
        // media silent for longer than the edit lasts.
        cases.push_back({"stts durations of 2^20 and 2^32 - 1 ticks, a 10 s edit", m, 3 * 1024});
    }
    {
        std::vector<uint32_t> corrupt = regular;
        corrupt[5] = 0xFFFFFFFF;
        qtfixture::Movie m = AacMovie(kAacRate, corrupt);
        m.fragmented = true;
        m.tracks[0].writeEdits = true;
        m.tracks[0].edits = {{6000, 0}};
        cases.push_back({"a fragment run with one corrupt duration", m, 6 * 1024});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = s_dir->Path("hostile.mov");
        ASSERT_TRUE(qtfixture::WriteFile(path, qtfixture::WriteMovie(c.movie)));
        OpenedMovie opened(path);
        ASSERT_TRUE(opened.ok());
        Track track = opened.FirstTrack(SoundMediaType);
        ASSERT_NE(track, nullptr);
        SetMovieTimeScale(opened.movie(), kAacRate); // one tick a frame, as the reader has it
        const int64_t duration = GetTrackDuration(track);
        ASSERT_GT(duration, 0);

        ComponentInstance exporter = OpenDefaultComponent(MovieExportType, 0x736E6420);
        ASSERT_NE(exporter, nullptr);
        Handle h = NewHandle(0);
        // The probe the reader makes when it prepares the sound.
        ASSERT_EQ(PutMovieIntoTypedHandle(opened.movie(), track, 0x736E6420, h, 0, 1, 0, exporter), noErr);

        // Then every span of the track in order, as the audio pin plays it.
        const int64_t spans = (duration + kSpanFrames - 1) / kSpanFrames;
        int64_t exported = 0, firstLoud = -1, lastLoud = -1;
        uint64_t seeks = qt::sound::ExporterOf(exporter)->Seeks();
        for (int64_t i = 0; i < spans; ++i) {
            const int64_t start = i * kSpanFrames;
            const OSErr err = PutMovieIntoTypedHandle(opened.movie(), track, 0x736E6420, h, TimeValue(start),
                                                      TimeValue(kSpanFrames), 0, exporter);
            ASSERT_EQ(err, noErr) << "span " << i;
            const uint64_t now = qt::sound::ExporterOf(exporter)->Seeks();
            ASSERT_LE(now - seeks, 1u) << "span " << i << " sought again and again";
            seeks = now;
            SoundComponentData info{};
            UInt32 frames = 0, offset = 0;
            ASSERT_EQ(ParseSndHeader(reinterpret_cast<SndListHandle>(h), &info, &frames, &offset), noErr);
            ASSERT_LE(int64_t(frames), kSpanFrames);
            const auto* pcm = reinterpret_cast<const int16_t*>(*h + offset);
            for (UInt32 f = 0; f < frames; ++f) {
                if (pcm[f] != 0) {
                    if (firstLoud < 0)
                        firstLoud = start + f;
                    lastLoud = start + f;
                }
            }
            exported += frames;
        }
        EXPECT_EQ(exported, duration);
        EXPECT_GE(firstLoud, 0) << "the packets decode to sound";
        if (c.silentFrom >= 0) {
            EXPECT_LT(lastLoud, c.silentFrom) << "sound only where the samples are";
        }
        // Past the end: nothing more, at once.
        EXPECT_EQ(PutMovieIntoTypedHandle(opened.movie(), track, 0x736E6420, h, TimeValue(duration),
                                          TimeValue(kSpanFrames), 0, exporter),
                  qt::sound::kSpanPastEndErr);
        DisposeHandle(h);
        EXPECT_EQ(CloseComponent(exporter), noErr);
    }
}

// A span that starts inside a sample already decoded, past the frames it decoded to, goes on
// from the decoder's output instead of seeking. Thirteen AAC samples each state 30 s: the first
// eight hold bytes that decode to nothing, so the damaged-duration rule learns no decoded
// length to revise any of them by, and the last five are real packets that play their 1,024
// frames at their times with silence between. Walked in 2,048-frame spans as the audio pin
// reads them, no decoder is opened after the first; seeking there opened one for every span
// inside a sample's silence.
TEST_F(SpanProgressTest, ASpanInsideADecodedSampleGoesOnWithoutSeeking)
{
    ASSERT_GE(s_packets.size(), 5u) << "the ffmpeg command made no AAC";
    constexpr uint32_t kStated = 30 * kAacRate;
    constexpr size_t kSilent = 8, kLoud = 5;
    qtfixture::Movie m = AacMovie(kAacRate, std::vector<uint32_t>(kSilent + kLoud, kStated));
    for (size_t i = 0; i < kSilent; ++i)
        m.tracks[0].sizes[i] = 16;
    m.tracks[0].content = [](uint32_t index, uint32_t size) {
        return index < kSilent ? std::string(size, '\xFF') : s_packets[index - kSilent];
    };
    for (size_t i = kSilent; i < kSilent + kLoud; ++i)
        m.tracks[0].sizes[i] = uint32_t(s_packets[i - kSilent].size());
    const std::string path = s_dir->Path("long-samples.mov");
    ASSERT_TRUE(qtfixture::WriteFile(path, qtfixture::WriteMovie(m)));
    OpenedMovie opened(path);
    ASSERT_TRUE(opened.ok());
    Track track = opened.FirstTrack(SoundMediaType);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(QTSourceGetTrackDamagedDurations(track), 0) << "the samples keep their stated 30 s";
    SetMovieTimeScale(opened.movie(), kAacRate);
    const int64_t duration = GetTrackDuration(track);
    ASSERT_EQ(duration, int64_t(kSilent + kLoud) * kStated);

    ComponentInstance exporter = OpenDefaultComponent(MovieExportType, 0x736E6420);
    ASSERT_NE(exporter, nullptr);
    Handle h = NewHandle(0);
    ASSERT_EQ(PutMovieIntoTypedHandle(opened.movie(), track, 0x736E6420, h, 0, 1, 0, exporter), noErr);
    const uint64_t seeksBefore = qt::sound::ExporterOf(exporter)->Seeks();
    int64_t exported = 0, loudOutside = 0;
    std::vector<int64_t> loudInSample(kSilent + kLoud, 0);
    for (int64_t start = 0; start < duration; start += kSpanFrames) {
        ASSERT_EQ(PutMovieIntoTypedHandle(opened.movie(), track, 0x736E6420, h, TimeValue(start),
                                          TimeValue(kSpanFrames), 0, exporter),
                  noErr)
            << "span at " << start;
        SoundComponentData info{};
        UInt32 frames = 0, offset = 0;
        ASSERT_EQ(ParseSndHeader(reinterpret_cast<SndListHandle>(h), &info, &frames, &offset), noErr);
        const auto* pcm = reinterpret_cast<const int16_t*>(*h + offset);
        for (UInt32 f = 0; f < frames; ++f) {
            if (pcm[f] == 0)
                continue;
            const int64_t at = start + f;
            if (at % kStated < 1024)
                ++loudInSample[size_t(at / kStated)];
            else
                ++loudOutside;
        }
        exported += frames;
    }
    // The first span goes back to frame 0, before the frame the probe took: that one seek.
    EXPECT_LE(qt::sound::ExporterOf(exporter)->Seeks() - seeksBefore, 1u) << "decoders opened by the walk";
    EXPECT_EQ(exported, duration);
    for (size_t k = 0; k < loudInSample.size(); ++k) {
        if (k < kSilent)
            EXPECT_EQ(loudInSample[k], 0) << "sample " << k << " decodes to nothing";
        else
            EXPECT_GT(loudInSample[k], 512) << "the packet of sample " << k << " plays at its time";
    }
    EXPECT_EQ(loudOutside, 0) << "silence between the packets";
    DisposeHandle(h);
    EXPECT_EQ(CloseComponent(exporter), noErr);
}

} // namespace

namespace {

// Compressed sound samples whose stated durations are damaged last what they decode to: the
// track ends where its sound does, every packet plays, and the edit list's empty edits stay.
// Each row is a movie of AAC packets with the durations it states.
TEST_F(SpanProgressTest, DamagedDurationsLastTheirDecodedLength)
{
    ASSERT_GE(s_packets.size(), 16u) << "the ffmpeg command made no AAC";
    struct Case {
        const char* name;
        qtfixture::Movie movie;
        long damaged;         // samples the layer revises
        int64_t duration;     // the track's duration in sample frames afterwards
        int64_t firstLoud;    // at or after
        int64_t loudUntil;    // sound reaches at least this far
    };
    std::vector<Case> cases;
    {
        // Five packets of 53,687 s each in an .mp4-style sound-only movie.
        qtfixture::Movie m = AacMovie(kAacRate, std::vector<uint32_t>(5, 53687u * kAacRate));
        cases.push_back({"five samples of 53,687 s", m, 5, 5 * 1024, 0, 4 * 1024});
    }
    {
        // The same with a composition offset table, which a sound track has no use for and
        // which must not keep the rule away.
        qtfixture::Movie m = AacMovie(kAacRate, std::vector<uint32_t>(5, 53687u * kAacRate));
        m.tracks[0].compositionOffsets = {0, 1, 0, 2, 0};
        cases.push_back({"five samples of 53,687 s with composition offsets", m, 5, 5 * 1024, 0, 4 * 1024});
    }
    {
        // One fragment run's sample claims 2^31 ticks; no edit list.
        std::vector<uint32_t> durations(16, 1024);
        durations[7] = 0x80000000u;
        qtfixture::Movie m = AacMovie(kAacRate, durations);
        m.fragmented = true;
        cases.push_back({"a fragment run with a sample of 2^31 ticks", m, 1, 16 * 1024, 0, 15 * 1024});
    }
    {
        // A second of empty edit, then the whole media as the damaged table has it: the empty
        // edit is meant and stays; the media edit loses the damaged stretch only.
        std::vector<uint32_t> durations(16, 1024);
        durations[3] = 0xFFFFFFFFu;
        qtfixture::Movie m = AacMovie(kAacRate, durations);
        m.tracks[0].writeEdits = true;
        const uint64_t mediaMovie = (uint64_t(15) * 1024 + 0xFFFFFFFFull) * 600 / kAacRate;
        m.tracks[0].edits = {{600, -1}, {mediaMovie, 0}};
        cases.push_back({"an empty edit, then a damaged media", m, 1, 44100 + 16 * 1024 - 74, 44100,
                         44100 + 15 * 1024});
    }
    {
        // 0.9 s is within a second of what the packet decodes to: a long sample, not damaged.
        std::vector<uint32_t> durations(16, 1024);
        durations[4] = 39690;
        qtfixture::Movie m = AacMovie(kAacRate, durations);
        cases.push_back({"a sample 0.9 s long", m, 0, 15 * 1024 + 39690, 0, 15 * 1024 + 39690 - 1024});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = s_dir->Path("damaged.mov");
        ASSERT_TRUE(qtfixture::WriteFile(path, qtfixture::WriteMovie(c.movie)));
        OpenedMovie opened(path);
        ASSERT_TRUE(opened.ok());
        Track track = opened.FirstTrack(SoundMediaType);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(QTSourceGetTrackDamagedDurations(track), c.damaged);
        SetMovieTimeScale(opened.movie(), kAacRate);
        const int64_t duration = GetTrackDuration(track);
        // The movie's clock rounds the shortened edit to its own ticks. A track still hours
        // long stops the case here, rather than being exported.
        ASSERT_NEAR(double(duration), double(c.duration), 74.0);
        EXPECT_EQ(QTSourceGetTrackDeclaredDuration(track), duration) << "a revised track is not a cut one";

        ComponentInstance exporter = OpenDefaultComponent(MovieExportType, 0x736E6420);
        ASSERT_NE(exporter, nullptr);
        Handle h = NewHandle(0);
        int64_t exported = 0, firstLoud = -1, lastLoud = -1;
        for (int64_t start = 0; start < duration; start += kSpanFrames) {
            ASSERT_EQ(PutMovieIntoTypedHandle(opened.movie(), track, 0x736E6420, h, TimeValue(start),
                                              TimeValue(kSpanFrames), 0, exporter),
                      noErr);
            SoundComponentData info{};
            UInt32 frames = 0, offset = 0;
            ASSERT_EQ(ParseSndHeader(reinterpret_cast<SndListHandle>(h), &info, &frames, &offset), noErr);
            const auto* pcm = reinterpret_cast<const int16_t*>(*h + offset);
            for (UInt32 f = 0; f < frames; ++f) {
                if (pcm[f] != 0) {
                    if (firstLoud < 0)
                        firstLoud = start + f;
                    lastLoud = start + f;
                }
            }
            exported += frames;
        }
        EXPECT_EQ(exported, duration);
        EXPECT_GE(firstLoud, c.firstLoud);
        EXPECT_GE(lastLoud, c.loudUntil) << "the packets after the damaged one play";
        DisposeHandle(h);
        EXPECT_EQ(CloseComponent(exporter), noErr);
    }
}

// The rule itself, at the edges: more than a second and more than ten times the decoded length.
TEST(DamagedDuration, MoreThanASecondAndTenTimesTheDecodedLength)
{
    struct Row {
        int64_t stated, decoded;
        int32_t scale;
        bool damaged;
    };
    const Row rows[] = {
        {44100 + 1024, 1024, 44100, false},   // exactly a second more
        {44100 + 1025, 1024, 44100, true},    // just past it
        {300000, 200000, 44100, false},       // 2.3 s more, but only 1.5 times
        {2000001, 200000, 44100, true},       // more than ten times and a second
        {1, 1, 1, false},                     // a clock of one tick a second
        {5000, 0, 44100, false},              // nothing decoded: nothing to compare with
        {int64_t(1) << 32, 1024, 44100, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.stated) + " stated, " + std::to_string(r.decoded) + " decoded");
        EXPECT_EQ(qt::codec::IsDamagedDuration(r.stated, r.decoded, r.scale), r.damaged);
    }
}

} // namespace
