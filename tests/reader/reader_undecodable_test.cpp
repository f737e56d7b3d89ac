// Tracks that would give a pin playing nothing are left out when the movie is opened, each
// with its reason: video whose first picture the layer's decoder does not make, sound the
// layer cannot convert, and sound whose rate cannot count what the movie plays. The movie
// then plays what is left, on the clock it would have without the tracks left out.
#include "reader_test_support.h"
#include "reader/MovieClock.h"

#include <functional>
#include <string>
#include <vector>

using namespace readertest;
using qtfixture::FourCC;

namespace {

constexpr uint32_t Rate(uint32_t hz) { return hz << 16; }

// The catalogue entry of the track with the given id.
const CatalogueTrack* EntryOf(const CQuickTimeMovieReader& reader, LONG lTrackId)
{
    for (const CatalogueTrack& entry : reader.Catalogue())
        if (entry.lTrackId == lTrackId)
            return &entry;
    return nullptr;
}

std::string Noise(uint32_t index, uint32_t size)
{
    std::string noise(size, '\0');
    for (uint32_t i = 0; i < size; ++i)
        noise[i] = char((index * 131u + i * 7919u) >> 3);
    return noise;
}

// Video tracks of 16 x 16 frames (ten of 20 ticks at 600) that the layer's decoder makes no
// picture of.
qtfixture::Track WithCodec(uint32_t codec, int16_t depth = 24)
{
    qtfixture::Track t = GreyVideoTrack(16, 16, 600, 20, 10);
    t.video.codec = codec;
    t.video.depth = depth;
    return t;
}

qtfixture::Track NoiseOf(uint32_t codec)
{
    qtfixture::Track t = WithCodec(codec);
    t.content = Noise;
    return t;
}

// Frames that claim 4000 x 4000 pixels in samples of 16 bytes.
qtfixture::Track ShortRawFrames()
{
    qtfixture::Track t = WithCodec(FourCC("raw "));
    t.video.width = 4000;
    t.video.height = 4000;
    t.sizes.assign(t.sizes.size(), 16);
    return t;
}

TEST(ReaderUndecodable, VideoThatMakesNoPictureIsLeftOutWithItsReason)
{
    const struct {
        const char* situation;
        qtfixture::Track video;
        const char* reason;  // the catalogue's reason holds it
    } cases[] = {
        {"FFV1", WithCodec(FourCC("FFV1")), "no decoder takes its 'FFV1' description"},
        {"Hap", WithCodec(FourCC("Hap1")), "no decoder takes its 'Hap1' description"},
        {"8-bit grey 'raw '", WithCodec(FourCC("raw "), 40), "no decoder takes its 'raw ' description"},
        {"a format no decoder knows", WithCodec(FourCC("zzzz")), "no decoder takes its 'zzzz' description"},
        {"H.264 without its configuration", WithCodec(FourCC("avc1")), "its 'avc1' description does not hold together"},
        {"raw frames of 4000 x 4000 in 16 bytes", ShortRawFrames(), "makes no picture of the first sample (16 bytes)"},
        {"JPEG that is noise", NoiseOf(FourCC("jpeg")), "mjpeg decoder makes no picture of the first sample"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        // Alone, the movie has nothing to play, and says why.
        {
            qtfixture::Movie m;
            m.tracks.push_back(c.video);
            HRESULT hr = S_OK;
            auto reader = OpenFixture(m, "undecodable-alone.mov", &hr);
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(reader->m_VideoTrack, nullptr);
            const std::string failure = reader->OpenFailureText();
            EXPECT_NE(failure.find("track 1: its pictures do not decode"), std::string::npos) << failure;
            EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
        }
        // Beside sound, the sound plays alone, on its own clock.
        qtfixture::Movie m;
        m.tracks.push_back(c.video);
        m.tracks.push_back(TwosTrack(Rate(8000), 1, 8000));
        HRESULT hr = E_FAIL;
        auto reader = OpenFixture(m, "undecodable-beside-sound.mov", &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(reader->m_VideoTrack, nullptr);
        ASSERT_NE(reader->m_AudioTrack, nullptr);
        EXPECT_EQ(reader->m_StreamTimeScale, 8000);
        EXPECT_EQ(reader->m_VideoDuration, 8000);
        const CatalogueTrack* entry = EntryOf(*reader, 1);
        ASSERT_NE(entry, nullptr);
        EXPECT_FALSE(entry->bPlayable);
        EXPECT_NE(entry->reason.find(c.reason), std::string::npos) << entry->reason;
        EXPECT_TRUE(EntryOf(*reader, 2)->bPlayable);
    }
}

// The first enabled video track that decodes plays; the one before it that does not is left
// out, and the frames are the second track's.
TEST(ReaderUndecodable, TheNextVideoTrackPlaysWhenTheFirstMakesNoPicture)
{
    qtfixture::Movie m;
    m.tracks.push_back(NoiseOf(FourCC("jpeg")));
    m.tracks.push_back(GreyVideoTrack(32, 16, 600, 20, 3));
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(m, "second-video-decodes.mov", &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(reader->m_VideoTrack, nullptr);
    EXPECT_EQ(GetTrackID(reader->m_VideoTrack), 2);
    EXPECT_EQ(reader->m_lWidth, 32);
    EXPECT_FALSE(EntryOf(*reader, 1)->bPlayable);
    EXPECT_TRUE(EntryOf(*reader, 2)->bPlayable);
    ASSERT_EQ(reader->SetPixelFormat(k32BGRAPixelFormat), S_OK);
    BYTE* pbTopRow = nullptr;
    LONG lRowBytes = 0;
    ASSERT_EQ(reader->ReadVideoFrame(ReferenceTimeFromTicks(20, 600), nullptr, nullptr, &pbTopRow, &lRowBytes), S_OK);
    ASSERT_NE(pbTopRow, nullptr);
    // Grey level 30 of the second frame, within the conversion's rounding.
    EXPECT_NEAR(int(pbTopRow[0]), int(GreyOfFrame(1)), 2);
}

// A movie of 0.5 s of video (15 frames of 20 ticks at 600) and a 'twos' sound track whose
// media data the file was cut before: the layer opens it, but not one frame of it converts.
std::string MovieWithCutSound(uint32_t hz, const std::string& name)
{
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    m.movieFirst = true;
    m.tracks.push_back(GreyVideoTrack(16, 16, 600, 20, 15));
    m.tracks.push_back(TwosTrack(Rate(hz), 1, 4 * hz));
    std::string bytes = qtfixture::WriteMovie(m);
    // The sound's samples come last: 2 bytes a frame.
    bytes.resize(bytes.size() - 8 * hz);
    const std::string path = movietest::ScratchPath(name);
    EXPECT_TRUE(qtfixture::WriteFile(path, bytes));
    return path;
}

// Sound that cannot be converted is left out when the movie is opened, before any pin is
// made for it: the movie is back on the clock it has without sound (the video's 600) and
// lasts its video's 0.5 s, at a rate as coarse as 1 Hz as at 8 kHz.
TEST(ReaderUndecodable, SoundThatCannotBeConvertedLeavesTheVideoItsOwnClock)
{
    for (uint32_t hz : {1u, 8000u}) {
        SCOPED_TRACE(hz);
        HRESULT hr = E_FAIL;
        auto reader = OpenReader(MovieWithCutSound(hz, "cut-sound-" + std::to_string(hz) + ".mov"), &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(reader->m_AudioTrack, nullptr);
        ASSERT_NE(reader->m_VideoTrack, nullptr);
        EXPECT_EQ(reader->m_StreamTimeScale, 600);
        EXPECT_EQ(reader->m_rtStreamUnit, reader->m_rtMovieUnit);
        EXPECT_EQ(GetMovieTimeScale(reader->m_Movie), 600);
        EXPECT_EQ(reader->m_VideoDuration, 300);
        EXPECT_EQ(reader->GetAudioBlockSize(), 0);
        const CatalogueTrack* entry = EntryOf(*reader, 2);
        ASSERT_NE(entry, nullptr);
        EXPECT_FALSE(entry->bPlayable);
        EXPECT_NE(entry->reason.find("its sound cannot be converted"), std::string::npos) << entry->reason;
    }
}

// A sound rate at which what the movie plays is more sample frames than a movie time holds
// (192 kHz beside a 4-hour frame: 2.76 x 10^9 frames) is left out before the movie's clock is
// switched to it, so the video keeps its whole length; at 48 kHz the same movie plays both.
TEST(ReaderUndecodable, ARateThatCannotCountTheMovieIsLeftOutBeforeTheClockChanges)
{
    const struct {
        uint32_t hz;
        bool bSound;
    } cases[] = {{192000, false}, {48000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        qtfixture::Movie m;
        m.movieTimeScale = 600;
        // One frame of four hours.
        m.tracks.push_back(GreyVideoTrack(16, 16, 600, 600 * 3600 * 4, 1));
        // A version 2 description, whose 64-bit rate holds rates past 65535 Hz.
        qtfixture::Track sound = TwosTrack(Rate(1), 1, 1000);
        sound.mediaTimeScale = int32_t(c.hz);
        sound.sound.version = 2;
        sound.sound.sampleRate = double(c.hz);
        sound.sound.constBytesPerPacket = 2;
        m.tracks.push_back(sound);
        HRESULT hr = E_FAIL;
        auto reader = OpenFixture(m, "rate-" + std::to_string(c.hz) + ".mov", &hr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_NE(reader->m_VideoTrack, nullptr);
        REFERENCE_TIME rtVideo = 0;
        VIDEOINFOHEADER2 vih2;
        ASSERT_EQ(reader->GetVideoFormat(&vih2, &rtVideo), S_OK);
        EXPECT_EQ(rtVideo, REFERENCE_TIME(4) * 3600 * 10000000);
        EXPECT_EQ(reader->m_AudioTrack != nullptr, c.bSound);
        const CatalogueTrack* entry = EntryOf(*reader, 2);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(bool(entry->bPlayable), c.bSound);
        if (!c.bSound) {
            EXPECT_EQ(reader->m_StreamTimeScale, 600);
            EXPECT_NE(entry->reason.find("at 192000 Hz the movie's 14400 s are more sample frames"),
                      std::string::npos)
                << entry->reason;
        } else {
            EXPECT_EQ(reader->m_StreamTimeScale, 48000);
        }
    }
}

}  // namespace
