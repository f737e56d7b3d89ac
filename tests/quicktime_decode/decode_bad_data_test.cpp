// Bad data inside valid containers: damaged frames and sound, damaged decoder configuration,
// media data that cannot be read. Every call returns; errors are reported, never a crash (this
// suite also runs under AddressSanitizer).
#include "decode_support.h"

#include "quicktime/Components.h"
#include "quicktime/QDOffscreen.h"
#include "quicktime/QuickTimeComponents.h"
#include "quicktime/Sound.h"
#include "quicktime/mov/movie_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

using namespace qtdecode_test;

namespace {

// Offset of the first top-level atom of that type, or the file size.
size_t TopLevelAtom(const std::vector<uint8_t>& file, const char* type)
{
    size_t off = 0;
    while (off + 8 <= file.size()) {
        const uint32_t size = uint32_t(file[off]) << 24 | file[off + 1] << 16 | file[off + 2] << 8 | file[off + 3];
        if (std::memcmp(&file[off + 4], type, 4) == 0)
            return off;
        if (size < 8)
            break;
        off += size;
    }
    return file.size();
}

struct Outcome {
    int frames = 0, frameErrors = 0;
    int spans = 0, spanErrors = 0, decodeErrors = 0;
    bool endSeen = false;
    bool endBeforeTrackEnd = false;
};

// Draws every frame into a BGRA world and exports the whole sound in 2048-frame spans.
Outcome PlayEverything(Movie movie)
{
    Outcome o;
    if (Track video = GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType)) {
        (void)video;
        Rect box;
        GetMovieBox(movie, &box);
        GWorldPtr world = nullptr;
        if (QTNewGWorld(&world, k32BGRAPixelFormat, &box, nullptr, nullptr, 4096) == noErr) {
            SetMovieGWorld(movie, world, GetGWorldDevice(world));
            for (TimeValue t : VideoFrameTimes(movie)) {
                SetMovieTimeValue(movie, t);
                UpdateMovie(movie);
                MoviesTask(movie, 0);
                ++o.frames;
                o.frameErrors += GetMoviesError() != noErr;
            }
            DisposeGWorld(world);
        }
    }
    if (Track sound = GetMovieIndTrackType(movie, 1, SoundMediaType, movieTrackMediaType)) {
        SampleDescriptionHandle desc = reinterpret_cast<SampleDescriptionHandle>(NewHandle(0));
        GetMediaSampleDescription(GetTrackMedia(sound), 1, desc);
        const TimeScale rate = TimeScale(reinterpret_cast<SoundDescription*>(*desc)->sampleRate >> 16);
        DisposeHandle(reinterpret_cast<Handle>(desc));
        SetMovieTimeScale(movie, rate);
        const TimeValue duration = GetTrackDuration(sound);
        ComponentInstance exporter = OpenDefaultComponent(MovieExportType, 0x736E6420);
        Handle h = NewHandle(0);
        for (TimeValue start = 0;; start += 2048) {
            const OSErr err = PutMovieIntoTypedHandle(movie, sound, 0x736E6420, h, start, 2048, 0, exporter);
            if (err == endOfDataReached) {
                o.endSeen = true;
                o.endBeforeTrackEnd = start < duration;
                break;
            }
            ++o.spans;
            o.spanErrors += err != noErr;
            o.decodeErrors += err == invalidMedia;
            if (err == noErr) {
                UInt32 frames = 0, offset = 0;
                EXPECT_EQ(ParseSndHeader(reinterpret_cast<SndListHandle>(h), nullptr, &frames, &offset), noErr);
                EXPECT_EQ(frames, UInt32(std::min<TimeValue>(2048, duration - start)));
            }
            if (start > duration + 4096) // a safety stop; the end must come before
                break;
        }
        DisposeHandle(h);
        CloseComponent(exporter);
    }
    return o;
}

class BadDataTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<ScratchDir>("bad");
        s_made = Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=30:duration=2 -f lavfi -i sine=f=440:r=44100:d=2 "
                        "-c:v libx264 -preset veryfast -bf 2 -g 10 -c:a aac -ac 2 " + s_dir->Path("h264_aac.mov")) &&
                 Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=10:duration=1 -f lavfi -i sine=f=440:r=22050:d=1 "
                        "-c:v mjpeg -c:a adpcm_ima_qt " + s_dir->Path("mjpeg_ima4.mov"));
    }
    static void TearDownTestSuite() { s_dir.reset(); }
    static std::unique_ptr<ScratchDir> s_dir;
    static bool s_made;
};

std::unique_ptr<ScratchDir> BadDataTest::s_dir;
bool BadDataTest::s_made = false;

TEST_F(BadDataTest, DamagedMediaDataGivesErrorsOrSkippedFramesNeverACrash)
{
    ASSERT_TRUE(s_made);
    for (const char* name : {"h264_aac.mov", "mjpeg_ima4.mov"}) {
        const std::vector<uint8_t> original = ReadWholeFile(s_dir->Path(name));
        const size_t mdat = TopLevelAtom(original, "mdat");
        const size_t moov = TopLevelAtom(original, "moov");
        ASSERT_LT(mdat, moov) << name << ": the media data comes before the movie header";
        struct Damage {
            const char* what;
            unsigned every;   // damage one byte in every so many of the media data
        } damages[] = {{"scattered bytes", 97}, {"dense", 7}, {"nearly all", 1}};
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(name) + ": " + d.what);
            std::vector<uint8_t> file = original;
            std::mt19937 random(7);
            for (size_t i = mdat + 16; i < moov; i += 1 + random() % d.every)
                file[i] = uint8_t(random());
            const std::string path = s_dir->Path(std::string("damaged-") + d.what + "-" + name);
            WriteWholeFile(path, file);
            OpenedMovie opened(path);
            ASSERT_TRUE(opened.ok()) << "the container itself is intact";
            const Outcome o = PlayEverything(opened.movie());
            EXPECT_GT(o.frames, 0);
            EXPECT_TRUE(o.endSeen) << "the sound still ends where the track does";
            EXPECT_FALSE(o.endBeforeTrackEnd);
        }
    }
}

TEST_F(BadDataTest, DamagedDecoderConfigurationIsReportedPerFrame)
{
    ASSERT_TRUE(s_made);
    std::vector<uint8_t> file = ReadWholeFile(s_dir->Path("h264_aac.mov"));
    const uint8_t avcC[] = {'a', 'v', 'c', 'C'};
    auto at = std::search(file.begin(), file.end(), std::begin(avcC), std::end(avcC));
    ASSERT_NE(at, file.end());
    // The configuration record's version and profile, then its parameter sets, ruined; its
    // atom size is left alone so the container stays valid.
    std::fill(at + 4, at + 24, uint8_t(0xFF));
    const std::string path = s_dir->Path("bad-avcC.mov");
    WriteWholeFile(path, file);
    OpenedMovie opened(path);
    ASSERT_TRUE(opened.ok());
    const Outcome o = PlayEverything(opened.movie());
    EXPECT_GT(o.frames, 0);
    EXPECT_EQ(o.frameErrors, o.frames) << "no picture can be made without its configuration";
    EXPECT_EQ(o.spanErrors, 0) << "the sound is not affected";
}

// A file whose bytes past a point cannot be read any more, as when a disk or a network share
// fails after the movie was opened.
class UnreadableTail final : public mov::FileReader {
public:
    UnreadableTail(mov::FileReaderRef inner, uint64_t limit) : m_inner(std::move(inner)), m_limit(limit) {}
    bool ReadAt(uint64_t offset, void* buffer, size_t count) override
    {
        if (offset + count > m_limit)
            return false;
        return m_inner->ReadAt(offset, buffer, count);
    }
    uint64_t Size() const override { return m_inner->Size(); }

private:
    mov::FileReaderRef m_inner;
    uint64_t m_limit;
};

TEST_F(BadDataTest, UnreadableMediaDataIsAFailureNotTheEnd)
{
    ASSERT_TRUE(s_made);
    for (const char* name : {"h264_aac.mov", "mjpeg_ima4.mov"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> original = ReadWholeFile(s_dir->Path(name));
        const size_t mdat = TopLevelAtom(original, "mdat");
        const size_t moov = TopLevelAtom(original, "moov");
        OpenedMovie opened(s_dir->Path(name));
        ASSERT_TRUE(opened.ok());
        Movie movie = opened.movie();
        movie->file = std::make_shared<UnreadableTail>(movie->file, mdat + (moov - mdat) / 2);
        const Outcome o = PlayEverything(movie);
        EXPECT_GT(o.frameErrors, 0) << "frames past the point cannot be drawn";
        EXPECT_LT(o.frameErrors, o.frames) << "frames before it still can";
        EXPECT_GT(o.decodeErrors, 0) << "spans past the point fail";
        EXPECT_LT(o.decodeErrors, o.spans);
        EXPECT_TRUE(o.endSeen);
        EXPECT_FALSE(o.endBeforeTrackEnd) << "a failure is never reported as the end";
    }
}

} // namespace
