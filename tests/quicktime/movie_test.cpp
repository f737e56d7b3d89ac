// Movies made by the fixture writer: the tracks found, sample descriptions, time scales,
// durations and interesting times agree with what the fixture wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "movie_test_support.h"
#include "quicktime/Movies.h"
#include "quicktime/QTSourceDiagnostics.h"
#include "quicktime/mov/movie_model.h"

namespace {

using qtfixture::FourCC;
using qttest::Interval;

class MovieTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!session.ok())
            GTEST_SKIP() << "QuickTime start-up is switched off";
    }
    Movie Open(const qtfixture::Movie& fixture)
    {
        opened = std::make_unique<qttest::OpenedMovie>();
        const OSErr err = qttest::OpenBytes(dir, qtfixture::WriteMovie(fixture), opened.get());
        EXPECT_EQ(err, noErr) << QTSourceGetLastErrorText();
        return opened->movie;
    }
    qttest::QuickTimeSession session;
    qttest::ScratchDir dir;
    std::unique_ptr<qttest::OpenedMovie> opened;
};

template <typename T>
T DescriptionAs(Media media, SInt32 index, Size* size = nullptr)
{
    Handle h = NewHandle(0);
    GetMediaSampleDescription(media, index, reinterpret_cast<SampleDescriptionHandle>(h));
    EXPECT_EQ(GetMoviesError(), noErr);
    T value{};
    const Size cb = GetHandleSize(h);
    if (size)
        *size = cb;
    std::memcpy(&value, *h, std::min<size_t>(sizeof value, size_t(cb)));
    DisposeHandle(h);
    return value;
}

TEST_F(MovieTest, FindsTracksByTypeCharacteristicAndEnabledFlag)
{
    qtfixture::Movie fixture;
    auto disabledVideo = qtfixture::VideoTrack(16, 16, 24, 600, 20, 2);
    disabledVideo.enabled = false;
    auto disabledSound = qtfixture::SoundTrack(22050u << 16, 1, 8, 100, FourCC("raw "));
    disabledSound.enabled = false;
    fixture.tracks = {disabledVideo, disabledSound, qtfixture::VideoTrack(16, 16, 24, 600, 20, 2),
                   qtfixture::SoundTrack(44100u << 16, 2, 16, 100), qtfixture::SoundTrack(8000u << 16, 1, 16, 100),
                   qtfixture::VideoTrack(8, 8, 16, 600, 20, 2)};
    Movie movie = Open(fixture);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(GetMovieTrackCount(movie), 6);
    auto trackNumber = [&](Track t) { return t ? GetTrackID(t) : 0; };
    struct Case {
        OSType type;
        SInt32 flags;
        SInt32 index;
        SInt32 trackId; // 0: none
    } cases[] = {
        {FourCC("vide"), movieTrackMediaType | movieTrackEnabledOnly, 1, 3},
        {FourCC("vide"), movieTrackMediaType | movieTrackEnabledOnly, 2, 6},
        {FourCC("vide"), movieTrackMediaType | movieTrackEnabledOnly, 3, 0},
        {FourCC("vide"), movieTrackMediaType, 1, 1},
        {FourCC("ears"), movieTrackCharacteristic | movieTrackEnabledOnly, 1, 4},
        {FourCC("ears"), movieTrackCharacteristic | movieTrackEnabledOnly, 2, 5},
        {FourCC("ears"), movieTrackCharacteristic, 1, 2},
        {FourCC("eyes"), movieTrackCharacteristic | movieTrackEnabledOnly, 1, 3},
        {FourCC("ears"), movieTrackMediaType | movieTrackEnabledOnly, 1, 0}, // not a media type
        {FourCC("soun"), movieTrackCharacteristic, 1, 0},                   // not a characteristic
        {FourCC("soun"), movieTrackMediaType | movieTrackEnabledOnly, 1, 4},
    };
    for (const Case& c : cases) {
        Track t = GetMovieIndTrackType(movie, c.index, c.type, c.flags);
        EXPECT_EQ(trackNumber(t), c.trackId) << std::hex << c.type << " flags " << c.flags << " index " << c.index;
        EXPECT_EQ(GetMoviesError(), noErr);
    }
    EXPECT_FALSE(GetTrackEnabled(GetMovieIndTrack(movie, 1)));
    EXPECT_TRUE(GetTrackEnabled(GetMovieIndTrack(movie, 3)));
}

TEST_F(MovieTest, ImageDescriptionsInNativeOrder)
{
    struct Case {
        int16_t width, height, depth;
        uint32_t codec;
    } cases[] = {{321, 241, 24, FourCC("raw ")}, {320, 240, 16, FourCC("raw ")}, {64, 48, 24, FourCC("2vuy")}};
    for (const Case& c : cases) {
        qtfixture::Movie fixture;
        fixture.tracks.push_back(qtfixture::VideoTrack(c.width, c.height, c.depth, 600, 20, 2, c.codec));
        fixture.tracks[0].descriptionExtension = {0, 0, 0, 10, 'f', 'i', 'e', 'l', 1, 0};
        Movie movie = Open(fixture);
        ASSERT_NE(movie, nullptr);
        Media media = GetTrackMedia(GetMovieIndTrackType(movie, 1, FourCC("vide"), movieTrackMediaType));
        EXPECT_EQ(GetMediaSampleDescriptionCount(media), 1);
        Size cb = 0;
        const auto d = DescriptionAs<ImageDescription>(media, 1, &cb);
        EXPECT_EQ(cb, 86 + 10) << "the extension follows the structure";
        EXPECT_EQ(d.idSize, cb);
        EXPECT_EQ(d.cType, c.codec);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.depth, c.depth);
        EXPECT_EQ(d.hRes, 72 << 16);
        EXPECT_EQ(d.dataRefIndex, 1);
        EXPECT_EQ(d.name[0], 5);
        Rect box;
        GetMovieBox(movie, &box);
        EXPECT_EQ(box.right, c.width);
        EXPECT_EQ(box.bottom, c.height);
        Rect even{0, 0, int16_t(c.height / 2 * 2), int16_t(c.width / 2 * 2)};
        SetMovieBox(movie, &even);
        GetMovieBox(movie, &box);
        EXPECT_EQ(box.right, even.right);
        EXPECT_EQ(box.bottom, even.bottom);
    }
}

TEST_F(MovieTest, SoundDescriptionsOfEveryVersion)
{
    struct Case {
        const char* what;
        qtfixture::SoundFormat format;
        Size expectedSize;
        int16_t channels, sampleSize;
        uint32_t rateFixed;
    };
    qtfixture::SoundFormat mono8;
    mono8.codec = FourCC("raw ");
    mono8.channels = 1;
    mono8.sampleSize = 8;
    mono8.sampleRateFixed = 0x56EE8BA3; // 22254.5454 Hz
    qtfixture::SoundFormat v1 = qtfixture::SoundFormat{};
    v1.codec = FourCC("ima4");
    v1.version = 1;
    v1.samplesPerPacket = 64;
    v1.bytesPerPacket = 34;
    v1.bytesPerFrame = 68;
    v1.bytesPerSample = 2;
    qtfixture::SoundFormat v2 = qtfixture::SoundFormat{};
    v2.codec = FourCC("lpcm");
    v2.version = 2;
    v2.channels = 6;
    v2.sampleRate = 48000.0;
    v2.constBitsPerChannel = 24;
    v2.constBytesPerPacket = 18;
    qtfixture::SoundFormat v2high = v2;
    v2high.sampleRate = 96000.0;
    qtfixture::SoundFormat v2fraction = v2;
    v2fraction.sampleRate = 22254.5454;
    const Case cases[] = {
        {"8-bit mono, fractional rate", mono8, 36, 1, 8, 0x56EE8BA3},
        {"version 1", v1, 52, 2, 16, 44100u << 16},
        {"version 2 at 48 kHz", v2, 72, 6, 24, 48000u << 16},
        {"version 2 above 65535 Hz", v2high, 72, 6, 24, 0},
        {"version 2 with a fraction", v2fraction, 72, 6, 24, uint32_t(22254.5454 * 65536.0)},
    };
    for (const Case& c : cases) {
        qtfixture::Movie fixture;
        auto track = qtfixture::SoundTrack(44100u << 16, 2, 16, 64);
        track.sound = c.format;
        fixture.tracks.push_back(track);
        Movie movie = Open(fixture);
        ASSERT_NE(movie, nullptr) << c.what;
        Track t = GetMovieIndTrackType(movie, 1, AudioMediaCharacteristic, movieTrackCharacteristic | movieTrackEnabledOnly);
        ASSERT_NE(t, nullptr) << c.what;
        Size cb = 0;
        const auto d = DescriptionAs<SoundDescriptionV2>(GetTrackMedia(t), 1, &cb);
        SoundDescription head;
        std::memcpy(&head, &d, sizeof head);
        EXPECT_EQ(cb, c.expectedSize) << c.what;
        EXPECT_EQ(head.descSize, cb) << c.what;
        EXPECT_EQ(head.dataFormat, c.format.codec) << c.what;
        EXPECT_EQ(head.version, c.format.version) << c.what;
        EXPECT_EQ(head.numChannels, c.channels) << c.what;
        EXPECT_EQ(head.sampleSize, c.sampleSize) << c.what;
        EXPECT_EQ(head.sampleRate, c.rateFixed) << c.what;
        if (c.format.version == 1) {
            SoundDescriptionV1 d1;
            std::memcpy(&d1, &d, sizeof d1);
            EXPECT_EQ(d1.samplesPerPacket, 64u);
            EXPECT_EQ(d1.bytesPerPacket, 34u);
            EXPECT_EQ(d1.bytesPerFrame, 68u);
        }
        if (c.format.version == 2) {
            EXPECT_EQ(d.audioSampleRate, c.format.sampleRate) << c.what;
            EXPECT_EQ(d.numAudioChannels, 6u);
            EXPECT_EQ(d.constBytesPerAudioPacket, 18u);
        }
    }
}

TEST_F(MovieTest, TheReadersOpeningSequence)
{
    // 44.1 kHz 16-bit stereo sound and 30 fps video at 600, 320 x 240, depth 24, as the
    // movie reader discovers them.
    qtfixture::Movie fixture;
    fixture.movieTimeScale = 600;
    fixture.tracks.push_back(qtfixture::SoundTrack(44100u << 16, 2, 16, 44100 * 2, FourCC("sowt"), 4410));
    fixture.tracks.push_back(qtfixture::VideoTrack(320, 240, 24, 600, 20, 60));
    Movie movie = Open(fixture);
    ASSERT_NE(movie, nullptr);
    Track sound = GetMovieIndTrackType(movie, 1, FourCC("ears"), 6);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(GetMovieTimeScale(movie), 600);
    const auto d = DescriptionAs<SoundDescription>(GetTrackMedia(sound), 1);
    EXPECT_EQ(d.numChannels, 2);
    EXPECT_EQ(d.sampleSize, 16);
    EXPECT_EQ(d.sampleRate >> 16, 44100u);
    SetMovieTimeScale(movie, TimeScale(d.sampleRate >> 16));
    EXPECT_EQ(GetTrackDuration(sound), 88200);
    Track video = GetMovieIndTrackType(movie, 1, FourCC("vide"), 5);
    ASSERT_NE(video, nullptr);
    const auto image = DescriptionAs<ImageDescription>(GetTrackMedia(video), 1);
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.depth, 24);
    const Rect box{0, 0, 240, 320};
    SetMovieBox(movie, &box);
    EXPECT_EQ(GetMovieDuration(movie), 88200);
    OSType vide = FourCC("vide");
    TimeValue start = -1, duration = 0;
    GetMovieNextInterestingTime(movie, 16385, 1, &vide, 0, 0x10000, &start, &duration);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(duration, 1470);
    // The video side switches back to the movie's scale for each frame.
    SetMovieTimeScale(movie, 600);
    GetMovieNextInterestingTime(movie, 1, 1, &vide, 20 - 1, 0x10000, &start, &duration);
    EXPECT_EQ(start, 20);
    EXPECT_EQ(duration, 20);
    GetMovieNextInterestingTime(movie, 1, 1, &vide, 6 - 1, 0x10000, &start, &duration);
    EXPECT_EQ(start, 20) << "a time inside a frame gives the next frame";
    GetMovieNextInterestingTime(movie, 1, 1, &vide, 1181 - 1, 0x10000, &start, &duration);
    EXPECT_EQ(start, -1) << "nothing starts after the last frame";
}

TEST_F(MovieTest, TimeScaleSwitchesLoseNothing)
{
    // Movie at 600, video at 30000 with 1001-tick frames, sound at 22254.5454 Hz.
    qtfixture::Movie fixture;
    fixture.movieTimeScale = 600;
    fixture.tracks.push_back(qtfixture::VideoTrack(32, 16, 24, 30000, 1001, 30));
    fixture.tracks.push_back(qtfixture::SoundTrack(0x56EE8BA3, 1, 8, 22254));
    Movie movie = Open(fixture);
    ASSERT_NE(movie, nullptr);
    Track video = GetMovieIndTrack(movie, 1), sound = GetMovieIndTrack(movie, 2);
    EXPECT_EQ(GetMovieTimeScale(movie), 600);
    EXPECT_EQ(GetMediaTimeScale(GetTrackMedia(video)), 30000);
    EXPECT_EQ(GetMediaTimeScale(GetTrackMedia(sound)), 22254);
    EXPECT_EQ(GetMediaDuration(GetTrackMedia(video)), 30030);
    // 30030 / 30000 s = 600.6 movie ticks, rounded up to 601 by the implicit edit.
    EXPECT_EQ(GetTrackDuration(video), 601);
    EXPECT_EQ(GetTrackDuration(sound), 600);
    EXPECT_EQ(GetMovieDuration(movie), 601);

    const auto at600 = qttest::WalkInterestingTimes(movie, FourCC("vide"));
    SetMovieTimeScale(movie, 22254);
    EXPECT_EQ(GetMovieTimeScale(movie), 22254);
    EXPECT_EQ(GetTrackDuration(sound), 22254);
    EXPECT_EQ(GetTrackDuration(video), 601 * 22254 / 600);
    EXPECT_EQ(qttest::WalkInterestingTimes(movie, FourCC("vide")), qttest::ReferenceIntervals(fixture, 0, 22254));
    SetMovieTimeValue(movie, 11127); // half a second
    for (int round = 0; round < 50; ++round) {
        SetMovieTimeScale(movie, 600);
        SetMovieTimeScale(movie, 22254);
    }
    EXPECT_EQ(GetMovieTime(movie, nullptr), 11127);
    SetMovieTimeScale(movie, 600);
    EXPECT_EQ(GetMovieTime(movie, nullptr), 300);
    EXPECT_EQ(GetMovieDuration(movie), 601);
    EXPECT_EQ(qttest::WalkInterestingTimes(movie, FourCC("vide")), at600);
    EXPECT_EQ(at600, qttest::ReferenceIntervals(fixture, 0, 600));
    SetMovieTimeScale(movie, 0);
    EXPECT_EQ(GetMoviesError(), paramErr);
    EXPECT_EQ(GetMovieTimeScale(movie), 600);
}

struct IntervalCase {
    const char* name;
    int32_t movieScale;
    int32_t mediaScale;
    std::vector<uint32_t> durations;
    std::vector<int32_t> offsets; // ctts
    std::vector<qtfixture::Edit> edits; // empty: none
    std::vector<int32_t> scales;  // the movie scales to walk in
};

void PrintTo(const IntervalCase& c, std::ostream* os)
{
    *os << c.name;
}

class IntervalTest : public MovieTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(IntervalTest, WalkMatchesReferenceAndIsStrictlyIncreasing)
{
    const IntervalCase& c = GetParam();
    qtfixture::Movie fixture;
    fixture.movieTimeScale = c.movieScale;
    auto track = qtfixture::VideoTrack(16, 16, 24, c.mediaScale, 1, uint32_t(c.durations.size()));
    track.durations = c.durations;
    track.compositionOffsets = c.offsets;
    track.writeEdits = !c.edits.empty();
    track.edits = c.edits;
    fixture.tracks.push_back(track);
    Movie movie = Open(fixture);
    ASSERT_NE(movie, nullptr);
    for (int32_t scale : c.scales) {
        SetMovieTimeScale(movie, scale);
        const auto walk = qttest::WalkInterestingTimes(movie, FourCC("vide"));
        EXPECT_EQ(walk, qttest::ReferenceIntervals(fixture, 0, scale)) << "scale " << scale;
        for (size_t i = 0; i < walk.size(); ++i) {
            EXPECT_GT(walk[i].duration, 0) << "scale " << scale << " interval " << i;
            if (i + 1 < walk.size()) {
                EXPECT_LE(walk[i].start + walk[i].duration, walk[i + 1].start) << "scale " << scale;
            }
        }
        // The reader's search: from t - 1 without the edge, from 0 with it, finds the sample
        // starting at or after t.
        for (const Interval& iv : walk) {
            TimeValue found = -1, duration = 0;
            OSType vide = FourCC("vide");
            if (iv.start == 0)
                GetMovieNextInterestingTime(movie, nextTimeMediaSample | nextTimeEdgeOK, 1, &vide, 0, 0x10000, &found, &duration);
            else
                GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &vide, TimeValue(iv.start - 1), 0x10000, &found, &duration);
            EXPECT_EQ(found, iv.start);
            EXPECT_EQ(duration, iv.duration);
        }
        // Every search time, not only the starts: forward without the edge gives the first
        // start after it, with the edge the first at or after it, backward the last before it.
        // Each compares a rounded boundary with a whole tick, so a rounding taken on the wrong
        // side of half a tick shows here.
        const TimeValue horizon = GetMovieDuration(movie) + 2;
        for (TimeValue q = -1; q <= horizon; ++q) {
            OSType vide = FourCC("vide");
            auto after = std::upper_bound(walk.begin(), walk.end(), q,
                                          [](TimeValue t, const Interval& iv) { return t < iv.start; });
            auto atOrAfter = std::lower_bound(walk.begin(), walk.end(), q,
                                              [](const Interval& iv, TimeValue t) { return iv.start < t; });
            const TimeValue wantAfter = after == walk.end() ? -1 : TimeValue(after->start);
            const TimeValue wantAtOrAfter = atOrAfter == walk.end() ? -1 : TimeValue(atOrAfter->start);
            const TimeValue wantBefore = atOrAfter == walk.begin() ? -1 : TimeValue(std::prev(atOrAfter)->start);
            TimeValue found = -1, duration = 0;
            GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &vide, q, 0x10000, &found, &duration);
            ASSERT_EQ(found, wantAfter) << "after " << q << " at scale " << scale;
            GetMovieNextInterestingTime(movie, nextTimeMediaSample | nextTimeEdgeOK, 1, &vide, q, 0x10000, &found,
                                        &duration);
            ASSERT_EQ(found, wantAtOrAfter) << "at or after " << q << " at scale " << scale;
            GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &vide, q, -0x10000, &found, &duration);
            ASSERT_EQ(found, wantBefore) << "before " << q << " at scale " << scale;
        }
        // Backwards from the end gives the last start.
        if (!walk.empty()) {
            TimeValue found = -1, duration = 0;
            OSType vide = FourCC("vide");
            GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &vide, GetMovieDuration(movie), -0x10000, &found, &duration);
            EXPECT_EQ(found, walk.back().start) << "scale " << scale;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntervalTest,
    ::testing::Values(
        IntervalCase{"frames_of_20_at_600", 600, 600, {20, 20, 20, 20}, {}, {}, {600, 44100, 30, 7}},
        IntervalCase{"ntsc_media_under_a_600_movie", 600, 30000, std::vector<uint32_t>(12, 1001), {}, {}, {600, 30000, 1, 48000}},
        IntervalCase{"uneven_frames", 1000, 90, {3, 1, 7, 2, 2, 9, 1}, {}, {}, {1000, 90, 30, 11, 3}},
        IntervalCase{"media_offset_edit", 600, 600, std::vector<uint32_t>(10, 20), {}, {{100, 50}}, {600, 30, 44100}},
        IntervalCase{"empty_edit_first", 600, 600, std::vector<uint32_t>(6, 20), {}, {{45, -1}, {120, 0}}, {600, 1000, 10}},
        IntervalCase{"empty_edit_between", 600, 1200, std::vector<uint32_t>(8, 40), {}, {{60, 0}, {30, -1}, {100, 120}}, {600, 1200, 25}},
        IntervalCase{"b_frames_reordered", 1000, 12800, std::vector<uint32_t>(8, 512),
                     {1024, 2560, 1024, 0, 512, 2048, 1024, 0}, {{320, 1024}}, {1000, 12800, 30, 44100}},
        IntervalCase{"coarse_movie_scale", 10, 30, std::vector<uint32_t>(30, 1), {}, {}, {10, 3, 1, 30}},
        IntervalCase{"edit_ends_inside_a_frame", 600, 600, std::vector<uint32_t>(5, 20), {}, {{50, 0}, {30, 60}}, {600, 60, 7}},
        // 30 fps in a 15360 media under a 1000 movie, as ffmpeg writes it: starts 33.33 ms
        // apart, rounding down and up in turn.
        IntervalCase{"thirty_fps_under_a_1000_movie", 1000, 15360, std::vector<uint32_t>(10, 512), {}, {}, {1000, 24, 7, 600}},
        // Starts on exact half ticks of the coarser scales: halves round up.
        IntervalCase{"half_tick_starts", 10, 20, {1, 1, 2, 1, 3, 1, 1}, {}, {}, {10, 4, 2, 20}},
        IntervalCase{"half_tick_starts_after_an_edit", 600, 600, std::vector<uint32_t>(6, 30), {}, {{15, -1}, {150, 0}}, {600, 40, 20}}),
    [](const ::testing::TestParamInfo<IntervalCase>& info) { return std::string(info.param.name); });

TEST_F(MovieTest, SeveralTracksShareTheirBoundaries)
{
    // Two enabled video tracks (frames of 30 and of 45 ticks), a disabled one with frames of
    // 7, and a sound track: the movie's video boundaries are the union of the enabled ones.
    qtfixture::Movie fixture;
    fixture.tracks.push_back(qtfixture::VideoTrack(8, 8, 24, 600, 30, 6));
    fixture.tracks.push_back(qtfixture::VideoTrack(8, 8, 24, 600, 45, 4));
    auto hidden = qtfixture::VideoTrack(8, 8, 24, 600, 7, 20);
    hidden.enabled = false;
    fixture.tracks.push_back(hidden);
    fixture.tracks.push_back(qtfixture::SoundTrack(8000u << 16, 1, 8, 1600));
    Movie movie = Open(fixture);
    ASSERT_NE(movie, nullptr);
    const std::vector<Interval> expected = {{0, 30}, {30, 15}, {45, 15}, {60, 30}, {90, 30}, {120, 15}, {135, 15}, {150, 30}};
    EXPECT_EQ(qttest::WalkInterestingTimes(movie, FourCC("vide")), expected);
    // Sound only: one boundary per sound sample (a frame at 8 kHz is 600 / 8000 movie ticks),
    // which at the movie's scale collapse into ticks of 1.
    const auto sound = qttest::WalkInterestingTimes(movie, FourCC("soun"));
    ASSERT_EQ(sound.size(), 120u);
    EXPECT_EQ(sound.front(), (Interval{0, 1}));
    EXPECT_EQ(sound.back(), (Interval{119, 1}));
    // No media type list: every enabled track counts.
    TimeValue start = -1, duration = 0;
    GetMovieNextInterestingTime(movie, nextTimeMediaSample, 0, nullptr, 30, 0x10000, &start, &duration);
    EXPECT_EQ(start, 31);
    EXPECT_EQ(duration, 1);
    EXPECT_EQ(GetMovieDuration(movie), 180);
}

TEST_F(MovieTest, SyncSamplesAndEdits)
{
    qtfixture::Movie fixture;
    auto video = qtfixture::VideoTrack(8, 8, 24, 600, 10, 10);
    video.writeSyncTable = true;
    video.syncSamples = {1, 4, 8};
    video.writeEdits = true;
    video.edits = {{25, 0}, {20, -1}, {40, 50}};
    fixture.tracks.push_back(video);
    Movie movie = Open(fixture);
    ASSERT_NE(movie, nullptr);
    OSType vide = FourCC("vide");
    struct Case {
        SInt16 flags;
        TimeValue from;
        Fixed rate;
        TimeValue start, duration;
    } cases[] = {
        {nextTimeSyncSample | nextTimeEdgeOK, 0, 0x10000, 0, 10},   // sample 1
        {nextTimeSyncSample, 0, 0x10000, 65, 10},                   // sample 8 (media 70) in the third edit
        {nextTimeSyncSample, 65, 0x10000, -1, 0},
        {nextTimeMediaEdit | nextTimeEdgeOK, 0, 0x10000, 0, 25},
        {nextTimeTrackEdit, 0, 0x10000, 25, 20},
        {nextTimeMediaEdit, 25, 0x10000, 45, 40},
        {nextTimeMediaSample, 22, 0x10000, 45, 10},                 // the empty edit shows nothing
        {nextTimeMediaSample, 20, 0x10000, 45, 10},                 // sample 3 (media 20) starts at 20, not after it
        {nextTimeMediaSample | nextTimeEdgeOK, 20, 0x10000, 20, 5}, // and is cut by the empty edit
        {nextTimeMediaSample, 50, -0x10000, 45, 10},                // backwards
        {nextTimeMediaSample | nextTimeEdgeOK, 45, -0x10000, 45, 10},
        {nextTimeMediaSample, 45, -0x10000, 20, 5},
        {nextTimeMediaSample, 0, -0x10000, -1, 0},
        {nextTimeSyncSample, 85, -0x10000, 65, 10},                 // sync samples backwards
        {nextTimeSyncSample, 65, -0x10000, 0, 10},
        {nextTimeSyncSample | nextTimeEdgeOK, 65, -0x10000, 65, 10},
    };
    for (const Case& c : cases) {
        TimeValue start = -2, duration = -2;
        GetMovieNextInterestingTime(movie, c.flags, 1, &vide, c.from, c.rate, &start, &duration);
        EXPECT_EQ(start, c.start) << "flags " << c.flags << " from " << c.from << " rate " << c.rate;
        EXPECT_EQ(duration, c.duration) << "flags " << c.flags << " from " << c.from << " rate " << c.rate;
    }
    const TrackRecord& track = *movie->tracks[0];
    struct At {
        int64_t value;
        int32_t scale;
        int64_t media;
        int64_t sample;
    } at[] = {{0, 600, 0, 0}, {24, 600, 24, 2}, {25, 600, -1, -1}, {44, 600, -1, -1}, {45, 600, 50, 5},
              {84, 600, 89, 8}, {85, 600, -1, -1}, {1, 8, 80, 8}, {-1, 600, -1, -1}};
    for (const At& a : at) {
        EXPECT_EQ(mov::MediaTimeAtMovieTime(track, a.value, a.scale), a.media) << a.value << "/" << a.scale;
        EXPECT_EQ(mov::SampleAtMovieTime(track, a.value, a.scale), a.sample) << a.value << "/" << a.scale;
    }
}

TEST_F(MovieTest, TimesBeyondTimeValueAreNotReported)
{
    // Three frames of a billion ticks: at twice the movie's scale the third starts past what a
    // 32-bit TimeValue holds, so the walk ends before it and the last duration is clamped.
    qtfixture::Movie fixture;
    fixture.version1Headers = true;
    fixture.tracks.push_back(qtfixture::VideoTrack(8, 8, 24, 600, 1000000000u, 3));
    Movie movie = Open(fixture);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(qttest::WalkInterestingTimes(movie, FourCC("vide")),
              (std::vector<Interval>{{0, 1000000000}, {1000000000, 1000000000}, {2000000000, 147483647}}));
    SetMovieTimeScale(movie, 1200);
    EXPECT_EQ(qttest::WalkInterestingTimes(movie, FourCC("vide")),
              (std::vector<Interval>{{0, 2000000000}, {2000000000, 147483647}}));
    EXPECT_EQ(GetMovieDuration(movie), INT32_MAX);
}

TEST_F(MovieTest, HeaderFormsGiveTheSameMovie)
{
    qtfixture::Movie plain;
    auto video = qtfixture::VideoTrack(20, 10, 24, 600, 25, 7);
    video.sizes = {600, 1, 2, 70000, 3, 600, 5};
    video.samplesPerChunk = 3;
    video.writeSyncTable = true;
    video.syncSamples = {1, 5};
    video.writeEdits = true;
    video.edits = {{30, -1}, {150, 25}};
    auto content = [](uint32_t i, uint32_t size) {
        std::string s(size, char('a' + i));
        s[0] = char(i);
        return s;
    };
    video.content = content;
    plain.tracks.push_back(video);
    plain.tracks.push_back(qtfixture::SoundTrack(8000u << 16, 1, 16, 3000, FourCC("sowt"), 700));
    struct Form {
        const char* name;
        void (*apply)(qtfixture::Movie&);
    } forms[] = {
        {"plain", [](qtfixture::Movie&) {}},
        {"compressed header", [](qtfixture::Movie& m) { m.compressHeader = true; }},
        {"64-bit sizes and co64", [](qtfixture::Movie& m) { m.sixtyFourBitSizes = true; }},
        {"version 1 headers", [](qtfixture::Movie& m) { m.version1Headers = true; }},
        {"mdat to end of file", [](qtfixture::Movie& m) { m.mdatToEndOfFile = true; }},
    };
    for (const Form& form : forms) {
        qtfixture::Movie fixture = plain;
        form.apply(fixture);
        const std::string bytes = qtfixture::WriteMovie(fixture);
        Movie movie = Open(fixture);
        ASSERT_NE(movie, nullptr) << form.name;
        EXPECT_EQ(qttest::WalkInterestingTimes(movie, FourCC("vide")), qttest::ReferenceIntervals(fixture, 0, 600)) << form.name;
        EXPECT_EQ(GetTrackDuration(GetMovieIndTrack(movie, 2)), 600 * 3000 / 8000) << form.name;
        // Sample offsets point at the bytes written for each sample.
        const TrackRecord& track = *movie->tracks[0];
        const auto& table = track.media.samples;
        ASSERT_EQ(table.SampleCount(), 7u) << form.name;
        for (uint32_t i = 0; i < 7; ++i) {
            ASSERT_EQ(table.Size(i), video.sizes[i]);
            std::string got(table.Size(i), '\0');
            ASSERT_TRUE(movie->file->ReadAt(table.Offset(i), got.data(), got.size())) << form.name;
            EXPECT_EQ(got, content(i, table.Size(i))) << form.name << " sample " << i;
            EXPECT_EQ(table.IsSync(i), i == 0 || i == 4) << form.name;
        }
        // Chunks of three samples: 0-2, 3-5, 6.
        ASSERT_EQ(table.ChunkCount(), 3u) << form.name;
        const mov::ChunkInfo last = table.Chunk(2);
        EXPECT_EQ(last.firstSample, 6u);
        EXPECT_EQ(last.sampleCount, 1u);
        EXPECT_EQ(last.offset, table.Offset(6));
        const mov::ChunkInfo middle = table.ChunkOfSample(4);
        EXPECT_EQ(middle.index, 1u);
        EXPECT_EQ(middle.firstSample, 3u);
        EXPECT_EQ(middle.sampleCount, 3u);
        EXPECT_EQ(middle.offset, table.Offset(3));
        EXPECT_EQ(table.Offset(4), table.Offset(3) + video.sizes[3]);
        // The sound track: 3000 frames in chunks of 700 frames of 2 bytes each.
        const auto& sound = movie->tracks[1]->media.samples;
        ASSERT_EQ(sound.ChunkCount(), 5u) << form.name;
        EXPECT_EQ(sound.Chunk(4).sampleCount, 200u);
        EXPECT_EQ(sound.Chunk(1).offset - sound.Chunk(0).offset, 1400u) << form.name;
        EXPECT_EQ(table.FirstSyncAtOrAfter(1), 4u);
        EXPECT_EQ(table.FirstSyncAtOrAfter(5), 7u) << "none: the sample count";
        EXPECT_EQ(table.LastSyncBeforePlusOne(4), 1u);
        EXPECT_EQ(table.LastSyncBeforePlusOne(5), 5u);
        EXPECT_EQ(table.SyncSampleAtOrBefore(3), 0u);
        EXPECT_EQ(table.SyncSampleAtOrBefore(6), 4u);
        EXPECT_EQ(mov::SampleAtMovieTime(track, 30, 600), 1) << "the edit starts at media time 25";
        EXPECT_EQ(mov::SampleAtMovieTime(track, 29, 600), -1) << "nothing in the empty edit";
    }
}

TEST_F(MovieTest, UrlReferenceWithoutALocationIsThisFile)
{
    qtfixture::Movie fixture;
    fixture.tracks.push_back(qtfixture::VideoTrack(16, 16, 24, 600, 20, 2));
    fixture.tracks[0].urlDataRef = true;
    Movie movie = Open(fixture);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(qttest::WalkInterestingTimes(movie, FourCC("vide")).size(), 2u);

    fixture.tracks[0].urlLocation = "http://example.com/media.mov";
    qttest::OpenedMovie elsewhere;
    EXPECT_EQ(qttest::OpenBytes(dir, qtfixture::WriteMovie(fixture), &elsewhere, "url.mov"), couldNotResolveDataRef);
}

TEST_F(MovieTest, RefusalsNameTheirReason)
{
    struct Case {
        const char* name;
        void (*apply)(qtfixture::Movie&);
        OSErr expected;
        const char* textHas;
    } cases[] = {
        {"external data", [](qtfixture::Movie& m) { m.tracks[0].externalDataRef = true; }, couldNotResolveDataRef, "another file"},
        {"edit at double rate", [](qtfixture::Movie& m) {
             m.tracks[0].writeEdits = true;
             m.tracks[0].edits = {{40, 0, 0x20000}};
         }, badEditList, "'elst'"},
        {"bad data reference index", [](qtfixture::Movie& m) { m.tracks[0].dataRefIndex = 2; }, badDataRefIndex, "'stsd'"},
        {"zero media time scale", [](qtfixture::Movie& m) {
             m.tracks[0].mediaTimeScale = 0;
             m.tracks[0].writeEdits = true;
             m.tracks[0].edits = {{40, 0}};
         }, invalidMedia, "'mdhd'"},
        {"zero movie time scale", [](qtfixture::Movie& m) { m.movieTimeScale = 0; m.tracks[0].writeEdits = true; m.tracks[0].edits = {{40, 0}}; },
         invalidMovie, "'mvhd'"},
    };
    for (const Case& c : cases) {
        qtfixture::Movie fixture;
        fixture.tracks.push_back(qtfixture::VideoTrack(16, 16, 24, 600, 20, 2));
        c.apply(fixture);
        const std::string bytes = qtfixture::WriteMovie(fixture);
        qttest::OpenedMovie m;
        EXPECT_EQ(qttest::OpenBytes(dir, bytes, &m), c.expected) << c.name;
        EXPECT_EQ(m.movie, nullptr) << c.name;
        EXPECT_NE(std::string(QTSourceGetLastErrorText()).find(c.textHas), std::string::npos)
            << c.name << ": " << QTSourceGetLastErrorText();
    }
}

} // namespace
