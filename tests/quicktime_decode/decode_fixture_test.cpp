// Movies made by the fixture writer, whose every sample is known: sound placed by edit lists
// (empty edits, media offsets, repeats) across chunks, and frames following a video edit list.
// Uncompressed media decodes exactly, so the expectations are computed, not compared.
#include "decode_support.h"

#include "fixture_writer.h"
#include "quicktime/Components.h"
#include "quicktime/QDOffscreen.h"
#include "quicktime/QuickTimeComponents.h"
#include "quicktime/Sound.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qtdecode_test;

namespace {

// The sample of frame f, channel c, of the fixture's sound, as a 16-bit value.
int16_t SoundValue(int64_t f, int c) { return int16_t(f * 37 + c * 1000); }
uint8_t SoundValue8(int64_t f, int c) { return uint8_t(f * 7 + c * 50); }

struct SoundCase {
    const char* what;
    uint32_t codec;
    int16_t channels, bits;
    uint32_t rate;            // whole frames per second
    uint32_t frames, framesPerChunk;
    std::vector<qtfixture::Edit> edits; // movie scale 600; empty: none written
};

// The bytes of frames [first, first + bytes / frame size) as the codec stores them.
std::string SoundBytes(const SoundCase& c, uint32_t first, uint32_t bytes)
{
    std::string s(bytes, '\0');
    const int frameBytes = c.channels * c.bits / 8;
    for (uint32_t i = 0; i * frameBytes < bytes; ++i) {
        for (int ch = 0; ch < c.channels; ++ch) {
            char* p = &s[size_t(i) * frameBytes + size_t(ch) * (c.bits / 8)];
            if (c.bits == 8) {
                p[0] = char(SoundValue8(first + i, ch));
                continue;
            }
            const uint16_t v = uint16_t(SoundValue(first + i, ch));
            const bool big = c.codec == qtfixture::FourCC("twos");
            p[0] = char(big ? v >> 8 : v);
            p[1] = char(big ? v : v >> 8);
        }
    }
    return s;
}

// What the track plays at frame F (16-bit): the media frame the edit list puts there, silence in
// empty edits and past the media.
int16_t Expected(const SoundCase& c, int64_t frame, int ch)
{
    int64_t media = frame;
    if (!c.edits.empty()) {
        int64_t start = 0;
        media = -1;
        for (const qtfixture::Edit& e : c.edits) {
            const int64_t from = start * c.rate / 600, to = (start + int64_t(e.durationMovie)) * c.rate / 600;
            if (frame >= from && frame < to) {
                media = e.mediaTime < 0 ? -1 : e.mediaTime + (frame - from);
                break;
            }
            start += int64_t(e.durationMovie);
        }
    }
    if (media < 0 || media >= c.frames)
        return 0;
    return c.bits == 8 ? int16_t((SoundValue8(media, ch) - 128) * 256) : SoundValue(media, ch);
}

TEST(FixtureSoundTest, EditListsPlaceTheSoundExactlyAcrossChunks)
{
    using qtfixture::FourCC;
    const SoundCase cases[] = {
        {"twos stereo, an empty edit, an offset, a repeat", FourCC("twos"), 2, 16, 44100, 40000, 1000,
         {{150, -1}, {300, 3000}, {150, 0}}},
        {"8-bit mono offset binary from an offset", FourCC("raw "), 1, 8, 22050, 30000, 333, {{1000, 100}}},
        {"sowt mono, no edit list", FourCC("sowt"), 1, 16, 32000, 20000, 4096, {}},
        {"an edit running past the media", FourCC("sowt"), 2, 16, 8000, 4000, 512, {{450, 1000}}},
    };
    ScratchDir dir("fixture-sound");
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        qtfixture::Movie m;
        m.movieTimeScale = 600;
        qtfixture::Track t = qtfixture::SoundTrack(c.rate << 16, c.channels, c.bits, c.frames, c.codec, c.framesPerChunk);
        t.content = [&c](uint32_t first, uint32_t bytes) { return SoundBytes(c, first, bytes); };
        if (!c.edits.empty()) {
            t.writeEdits = true;
            t.edits = c.edits;
        }
        m.tracks.push_back(t);
        const std::string path = dir.Path("sound.mov");
        ASSERT_TRUE(qtfixture::WriteFile(path, qtfixture::WriteMovie(m)));
        OpenedMovie opened(path);
        ASSERT_TRUE(opened.ok());
        Movie movie = opened.movie();
        Track track = opened.FirstTrack(SoundMediaType);
        ASSERT_NE(track, nullptr);
        SetMovieTimeScale(movie, TimeScale(c.rate));
        const TimeValue duration = GetTrackDuration(track);

        for (TimeValue block : {2048, 1000}) {
            ComponentInstance exporter = OpenDefaultComponent(MovieExportType, 0x736E6420);
            Handle target = NewHandleClear(36);
            auto* d = reinterpret_cast<SoundDescription*>(*target);
            d->descSize = 36;
            d->dataFormat = 0x4E4F4E45;
            d->numChannels = c.channels;
            d->sampleSize = 16;
            d->sampleRate = c.rate << 16;
            MovieExportSetSampleDescription(exporter, reinterpret_cast<SampleDescriptionHandle>(target), SoundMediaType);
            DisposeHandle(target);
            Handle h = NewHandle(0);
            int64_t frame = 0;
            for (TimeValue start = 0;; start += block) {
                const OSErr err = PutMovieIntoTypedHandle(movie, track, 0x736E6420, h, start, block, 0, exporter);
                if (err == endOfDataReached)
                    break;
                ASSERT_EQ(err, noErr) << "span at " << start;
                UInt32 frames = 0, offset = 0;
                ASSERT_EQ(ParseSndHeader(reinterpret_cast<SndListHandle>(h), nullptr, &frames, &offset), noErr);
                ASSERT_EQ(frames, UInt32(std::min(block, duration - start)));
                const auto* s = reinterpret_cast<const int16_t*>(*h + offset);
                for (UInt32 i = 0; i < frames; ++i, ++frame)
                    for (int ch = 0; ch < c.channels; ++ch)
                        ASSERT_EQ(s[i * c.channels + ch], Expected(c, frame, ch)) << "frame " << frame << " channel " << ch;
            }
            EXPECT_EQ(frame, duration);
            DisposeHandle(h);
            CloseComponent(exporter);
        }
    }
}

TEST(FixtureSoundTest, FractionalRateGivesTheFramesItsClockHolds)
{
    // 22254.5454 Hz (the rate of old Macintosh sound), 8-bit mono, exported at its own rate
    // with the movie at the integer part: a second of movie time holds 22254.5454 frames.
    qtfixture::Movie m;
    m.tracks.push_back(qtfixture::SoundTrack(0x56EE8BA3, 1, 8, 50000, qtfixture::FourCC("raw ")));
    ScratchDir dir("fixture-rate");
    const std::string path = dir.Path("rate.mov");
    ASSERT_TRUE(qtfixture::WriteFile(path, qtfixture::WriteMovie(m)));
    OpenedMovie opened(path);
    ASSERT_TRUE(opened.ok());
    Movie movie = opened.movie();
    Track track = opened.FirstTrack(SoundMediaType);
    SetMovieTimeScale(movie, 22254);
    ComponentInstance exporter = OpenDefaultComponent(MovieExportType, 0x736E6420);
    Handle h = NewHandle(0);
    struct Case {
        TimeValue start, duration;
        UInt32 frames; // floor((start + duration) × rate / 22254) − floor(start × rate / 22254)
    } cases[] = {{0, 22254, 22254}, {0, 1, 1}, {22254, 22254, 22255}, {100, 2048, 2048}};
    for (const Case& c : cases) {
        ASSERT_EQ(PutMovieIntoTypedHandle(movie, track, 0x736E6420, h, c.start, c.duration, 0, exporter), noErr);
        UInt32 frames = 0, offset = 0;
        SoundComponentData info{};
        ASSERT_EQ(ParseSndHeader(reinterpret_cast<SndListHandle>(h), &info, &frames, &offset), noErr);
        EXPECT_EQ(frames, c.frames) << "span at " << c.start;
        EXPECT_EQ(info.sampleRate, 0x56EE8BA3u);
    }
    DisposeHandle(h);
    CloseComponent(exporter);
}

TEST(FixtureVideoTest, FramesFollowTheEditList)
{
    // Ten 16 × 16 frames of 20 ticks at 600, each one colour; the edit list shows nothing for
    // 40 ticks, then frames 3 to 7, then frames 0 and 1 again.
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    qtfixture::Track t = qtfixture::VideoTrack(16, 16, 24, 600, 20, 10);
    t.content = [](uint32_t index, uint32_t size) {
        std::string s(size, '\0');
        for (uint32_t p = 0; p + 3 <= size; p += 3) {
            s[p] = char(index * 20);
            s[p + 1] = char(200 - index * 10);
            s[p + 2] = char(50 + index);
        }
        return s;
    };
    t.writeEdits = true;
    t.edits = {{40, -1}, {100, 60}, {40, 0}};
    m.tracks.push_back(t);
    ScratchDir dir("fixture-video");
    const std::string path = dir.Path("edits.mov");
    ASSERT_TRUE(qtfixture::WriteFile(path, qtfixture::WriteMovie(m)));
    OpenedMovie opened(path);
    ASSERT_TRUE(opened.ok());
    Movie movie = opened.movie();
    const Rect box = {0, 0, 16, 16};
    SetMovieBox(movie, &box);
    GWorldPtr world = nullptr;
    ASSERT_EQ(QTNewGWorld(&world, k32BGRAPixelFormat, &box, nullptr, nullptr, 4096), noErr);
    SetMovieGWorld(movie, world, GetGWorldDevice(world));
    const std::vector<TimeValue> times = VideoFrameTimes(movie);
    const std::vector<TimeValue> expectedTimes = {40, 60, 80, 100, 120, 140, 160};
    ASSERT_EQ(times, expectedTimes);
    const uint32_t expectedFrames[] = {3, 4, 5, 6, 7, 0, 1};
    PixMapHandle pm = GetGWorldPixMap(world);
    LockPixels(pm);
    const auto* pixels = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
    // In order, then backwards (each a jump).
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < times.size(); ++k) {
            const size_t i = pass == 0 ? k : times.size() - 1 - k;
            SetMovieTimeValue(movie, times[i]);
            UpdateMovie(movie);
            MoviesTask(movie, 0);
            ASSERT_EQ(GetMoviesError(), noErr);
            const uint32_t f = expectedFrames[i];
            const uint8_t* last = pixels + 15 * QTGetPixMapHandleRowBytes(pm) + 15 * 4;
            for (const uint8_t* p : {pixels, last}) {
                EXPECT_EQ(p[0], uint8_t(50 + f)) << "blue at time " << times[i];
                EXPECT_EQ(p[1], uint8_t(200 - f * 10)) << "green at time " << times[i];
                EXPECT_EQ(p[2], uint8_t(f * 20)) << "red at time " << times[i];
            }
        }
    }
    DisposeGWorld(world);
}

TEST(FixtureVideoTest, CoarseScalesDrawTheFrameFoundAtEachTime)
{
    // Ten 16 x 16 frames at 30 fps in a 15360 media under a 1000 movie, as ffmpeg writes them,
    // each one colour. Frame k starts at k / 30 s; a reported start is that time rounded to the
    // nearest tick, and drawing at it shows the frame shown just before half a tick later: in
    // a scale coarser than the frames, the last of the frames that round onto that tick.
    qtfixture::Movie m;
    m.movieTimeScale = 1000;
    qtfixture::Track t = qtfixture::VideoTrack(16, 16, 24, 15360, 512, 10);
    t.content = [](uint32_t index, uint32_t size) {
        std::string s(size, '\0');
        for (uint32_t p = 0; p + 3 <= size; p += 3) {
            s[p] = char(index * 20);
            s[p + 1] = char(200 - index * 10);
            s[p + 2] = char(50 + index);
        }
        return s;
    };
    m.tracks.push_back(t);
    ScratchDir dir("fixture-video-coarse");
    const std::string path = dir.Path("thirty.mov");
    ASSERT_TRUE(qtfixture::WriteFile(path, qtfixture::WriteMovie(m)));
    OpenedMovie opened(path);
    ASSERT_TRUE(opened.ok());
    Movie movie = opened.movie();
    const Rect box = {0, 0, 16, 16};
    SetMovieBox(movie, &box);
    GWorldPtr world = nullptr;
    ASSERT_EQ(QTNewGWorld(&world, k32BGRAPixelFormat, &box, nullptr, nullptr, 4096), noErr);
    SetMovieGWorld(movie, world, GetGWorldDevice(world));
    PixMapHandle pm = GetGWorldPixMap(world);
    LockPixels(pm);
    const auto* pixels = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));

    struct Case {
        TimeScale scale;
        std::vector<TimeValue> times;
        std::vector<uint32_t> frames;
    };
    const Case cases[] = {
        // Every frame, 33.33 ms apart: 33 and 67 are the same distance from their frames.
        {1000, {0, 33, 67, 100, 133, 167, 200, 233, 267, 300}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        // 0.8 tick apart: frames 2 and 7 round onto the ticks of frames 1 and 6 (1.6 -> 2,
        // 2.4 -> 2; 5.6 -> 6, 6.4 -> 6) and show there. The track ends at 8.016.
        {24, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 3, 4, 5, 6, 8, 9}},
        // 0.233 tick apart: frames 0 to 2 round to 0, 3 to 6 to 1; the track ends at 2.338,
        // so frames 7 to 9 (rounding to 2) are not reported.
        {7, {0, 1}, {2, 6}},
    };
    for (const Case& c : cases) {
        SetMovieTimeScale(movie, c.scale);
        ASSERT_EQ(VideoFrameTimes(movie), c.times) << "scale " << c.scale;
        // In order, then backwards (each a jump).
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t k = 0; k < c.times.size(); ++k) {
                const size_t i = pass == 0 ? k : c.times.size() - 1 - k;
                SetMovieTimeValue(movie, c.times[i]);
                UpdateMovie(movie);
                MoviesTask(movie, 0);
                ASSERT_EQ(GetMoviesError(), noErr);
                const uint32_t f = c.frames[i];
                EXPECT_EQ(pixels[0], uint8_t(50 + f)) << "blue at " << c.times[i] << " in " << c.scale;
                EXPECT_EQ(pixels[1], uint8_t(200 - f * 10)) << "green at " << c.times[i] << " in " << c.scale;
                EXPECT_EQ(pixels[2], uint8_t(f * 20)) << "red at " << c.times[i] << " in " << c.scale;
            }
        }
    }
    DisposeGWorld(world);
}

} // namespace
