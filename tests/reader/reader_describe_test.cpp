// Opening movies and describing their streams: formats, frame sizes, time scales, durations,
// the nominal frame length, and the movies the reader refuses.
#include "reader_test_support.h"
#include "dshow/dxva.h"

#include "quicktime/QTML.h"

#include <sys/stat.h>

#include "reader/MovieClock.h"
#include "quicktime/QTMLTesting.h"

#include <cstring>

using namespace readertest;

namespace {

// Sound descriptions state the rate as 16.16 fixed point, so whole hertz go into the upper half.
// It holds up to 65535 Hz; the bits of a higher rate would be shifted out, and 65536 would give 0.
constexpr uint32_t Rate(uint32_t hz) { return hz << 16; }

// One second of each kind: 44100 sample frames at 44100 Hz, and 30 pictures of 20 ticks at 600.
// The equal lengths let the tests expect the same duration for both streams.
qtfixture::Movie SoundAndVideo()
{
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    m.tracks.push_back(TwosTrack(Rate(44100), 2, 44100));
    m.tracks.push_back(qtfixture::VideoTrack(64, 48, 24, 600, 20, 30));
    return m;
}

// With sound present the stream clock is the sample rate, while m_MovieTimeScale and m_rtMovieUnit
// keep the movie's own scale of 600.
TEST(ReaderDescribe, SoundAndVideoAtScale600)
{
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(SoundAndVideo(), "sound-and-video.mov", &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(reader->m_AudioTrack, nullptr);
    ASSERT_NE(reader->m_VideoTrack, nullptr);
    EXPECT_EQ(reader->m_StreamTimeScale, 44100);
    // One tick in units of 100 ns, rounded down: 10000000 / 44100 = 226.76. Lengths computed from
    // this unit would drift, so the frame length below comes from the tick count: 1470 x 10000000
    // / 44100 = 333333.3, where 1470 x 226 gives only 332220.
    EXPECT_EQ(reader->m_rtStreamUnit, 226);
    EXPECT_EQ(reader->m_MovieTimeScale, 600);
    EXPECT_EQ(reader->m_rtMovieUnit, 16666);
    EXPECT_EQ(reader->m_wfx.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(reader->m_wfx.nChannels, 2);
    EXPECT_EQ(reader->m_wfx.nSamplesPerSec, 44100u);
    EXPECT_EQ(reader->m_wfx.nAvgBytesPerSec, 4u * 44100u);
    EXPECT_EQ(reader->m_wfx.nBlockAlign, 4);
    EXPECT_EQ(reader->m_wfx.wBitsPerSample, 16);
    EXPECT_EQ(reader->m_wfx.cbSize, 0);
    EXPECT_EQ(reader->m_bDeepSource, TRUE);
    EXPECT_EQ(reader->m_lWidth, 64);
    EXPECT_EQ(reader->m_lHeight, 48);
    // One second of sound and of video, counted in sample frames.
    EXPECT_EQ(reader->m_AudioDuration, 44100);
    EXPECT_EQ(reader->m_VideoDuration, 44100);
    // 1470 sample frames, to the nearest 100 ns; not 1470 x 226.
    EXPECT_EQ(reader->m_vih2.AvgTimePerFrame, 333333);
    // The movie is left at the sample rate.
    EXPECT_EQ(GetMovieTimeScale(reader->m_Movie), 44100);

    // The getters return lengths in units of 100 ns, converted from the 44100 ticks in one step.
    // Multiplying by the truncated unit would give 44100 x 226 = 9966600 instead of a full second.
    REFERENCE_TIME rtDuration = 0;
    VIDEOINFOHEADER2 vih2;
    ASSERT_EQ(reader->GetVideoFormat(&vih2, &rtDuration), S_OK);
    // Compares every byte, padding included, so the caller has to receive the stored structure as
    // a whole.
    EXPECT_EQ(std::memcmp(&vih2, &reader->m_vih2, sizeof(vih2)), 0);
    EXPECT_EQ(rtDuration, 10000000);
    WAVEFORMATEX wfx;
    ASSERT_EQ(reader->GetAudioFormat(&wfx, &rtDuration), S_OK);
    EXPECT_EQ(std::memcmp(&wfx, &reader->m_wfx, sizeof(wfx)), 0);
    EXPECT_EQ(rtDuration, 10000000);
    // The duration is optional; a caller that wants the format alone passes null.
    EXPECT_EQ(reader->GetAudioFormat(&wfx, nullptr), S_OK);
}

// Without sound the movie is switched to the video media's clock, whatever its own.
TEST(ReaderDescribe, VideoOnlyUsesTheVideoMediaClock)
{
    // A frame length outside 33366 to 3336666 units of 100 ns is replaced by that of 29.97 fps,
    // 333667. So 2 ticks at 600, or 33333 units, fall just below the lower bound, and 3000 ticks,
    // or 5 s, far above the upper one. Lengths inside are rounded to the nearest: 1001 x 10000000
    // / 30000 = 333666.7 becomes 333667.
    const struct {
        const char* situation;
        int32_t scale;  // the video media's
        int32_t movieScale;
        uint32_t frameDuration;
        // In ticks of the video media, but derived from the movie's rounded length. In the movie
        // at 1000, 101 ms x 30000 / 1000 = 3030, not the 3 x 1001 = 3003 that the pictures add up
        // to.
        LONG lDuration;  // three frames, as long as the movie's own clock says
        LONG lUnit;
        REFERENCE_TIME rtAvgTimePerFrame;
    } cases[] = {
        {"30 fps at 600", 600, 600, 20, 60, 16666, 333333},
        {"29.97 fps at 30000", 30000, 30000, 1001, 3003, 333, 333667},
        // The movie's 3003 / 30 ms rounded up to 101 ms in its own clock.
        {"29.97 fps at 30000 in a movie at 1000", 30000, 1000, 1001, 3030, 333, 333667},
        {"25 fps at 12800 in a movie at 600", 12800, 600, 512, 1536, 781, 400000},
        {"300 fps at 600: too short, so 29.97", 600, 600, 2, 6, 16666, 333667},
        {"one frame of 5 s: too long, so 29.97", 600, 600, 3000, 9000, 16666, 333667},
        // The bounds, in a clock of 100-ns ticks.
        {"shortest kept", 10000000, 10000000, 33366, 100098, 1, 33366},
        {"one tick shorter", 10000000, 10000000, 33365, 100095, 1, 333667},
        {"longest kept", 10000000, 10000000, 3336666, 10009998, 1, 3336666},
        {"one tick longer", 10000000, 10000000, 3336667, 10010001, 1, 333667},
    };
    for (const auto& c : cases) {
        qtfixture::Movie m;
        m.movieTimeScale = c.movieScale;
        m.tracks.push_back(qtfixture::VideoTrack(16, 16, 24, c.scale, c.frameDuration, 3));
        HRESULT hr = E_FAIL;
        auto reader = OpenFixture(m, "video-only.mov", &hr);
        ASSERT_EQ(hr, S_OK) << c.situation;
        EXPECT_EQ(reader->m_AudioTrack, nullptr) << c.situation;
        EXPECT_EQ(reader->m_StreamTimeScale, c.scale) << c.situation;
        // Unlike in a movie with sound, the movie's scale and unit are replaced too, so both pairs
        // agree even where the file states another scale.
        EXPECT_EQ(reader->m_MovieTimeScale, c.scale) << c.situation;
        EXPECT_EQ(reader->m_rtStreamUnit, c.lUnit) << c.situation;
        EXPECT_EQ(reader->m_rtMovieUnit, c.lUnit) << c.situation;
        EXPECT_EQ(reader->m_VideoDuration, c.lDuration) << c.situation;
        EXPECT_EQ(reader->m_vih2.AvgTimePerFrame, c.rtAvgTimePerFrame) << c.situation;
        WAVEFORMATEX wfx;
        // A recognisable fill: every 16-bit field reads 0x5A5A until something writes it, which
        // shows that the failing call leaves the caller's structure alone.
        std::memset(&wfx, 0x5A, sizeof(wfx));
        EXPECT_EQ(reader->GetAudioFormat(&wfx, nullptr), E_FAIL) << c.situation;
        EXPECT_EQ(wfx.nChannels, 0x5A5A) << c.situation << ": written without sound";
    }
}

TEST(ReaderDescribe, SoundFormats)
{
    // Bytes per frame are channels x bits / 8, so six channels of 16 bits make 12. The stream unit
    // is again rounded down: 10000000 / 48000 = 208.3 gives 208. In the first row the upper half
    // of the fixed-point rate, 0x56EE, is 22254, and the fraction is dropped.
    const struct {
        const char* situation;
        uint32_t rateFixed;
        int16_t channels;
        int16_t sampleSize;
        uint32_t codec;
        DWORD nSamplesPerSec;
        WORD nBlockAlign;
        LONG lStreamUnit;
    } cases[] = {
        {"22254.5454 Hz keeps the whole hertz", 0x56EE8BA2, 1, 16, FourCC("twos"), 22254, 2, 449},
        {"8-bit mono", Rate(8000), 1, 8, FourCC("raw "), 8000, 1, 1250},
        {"16-bit stereo 48 kHz", Rate(48000), 2, 16, FourCC("sowt"), 48000, 4, 208},
        {"six channels", Rate(48000), 6, 16, FourCC("sowt"), 48000, 12, 208},
    };
    for (const auto& c : cases) {
        qtfixture::Movie m;
        m.movieTimeScale = 600;
        m.tracks.push_back(qtfixture::SoundTrack(c.rateFixed, c.channels, c.sampleSize,
                                                 c.nSamplesPerSec, c.codec));
        HRESULT hr = E_FAIL;
        auto reader = OpenFixture(m, "sound-only.mov", &hr);
        ASSERT_EQ(hr, S_OK) << c.situation;
        ASSERT_NE(reader->m_AudioTrack, nullptr) << c.situation;
        EXPECT_EQ(reader->m_VideoTrack, nullptr) << c.situation;
        EXPECT_EQ(reader->m_wfx.nSamplesPerSec, c.nSamplesPerSec) << c.situation;
        EXPECT_EQ(reader->m_wfx.nChannels, WORD(c.channels)) << c.situation;
        EXPECT_EQ(reader->m_wfx.wBitsPerSample, WORD(c.sampleSize)) << c.situation;
        EXPECT_EQ(reader->m_wfx.nBlockAlign, c.nBlockAlign) << c.situation;
        EXPECT_EQ(reader->m_wfx.nAvgBytesPerSec, c.nBlockAlign * c.nSamplesPerSec) << c.situation;
        EXPECT_EQ(reader->m_StreamTimeScale, LONG(c.nSamplesPerSec)) << c.situation;
        EXPECT_EQ(reader->m_rtStreamUnit, c.lStreamUnit) << c.situation;
        // Without a video track the video duration is not left at zero but equals that of the
        // sound.
        EXPECT_EQ(reader->m_VideoDuration, reader->m_AudioDuration) << c.situation;
        VIDEOINFOHEADER2 vih2;
        EXPECT_EQ(reader->GetVideoFormat(&vih2, nullptr), E_FAIL) << c.situation;
    }
}

// A minute of sound-only movie reports a minute, not 59.7996 s.
TEST(ReaderDescribe, SoundDurationIsExact)
{
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    m.tracks.push_back(qtfixture::SoundTrack(Rate(8000), 1, 8, 8000 * 60, FourCC("raw "), 8000));
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(m, "minute.mov", &hr);
    ASSERT_EQ(hr, S_OK);
    // Counted in sample frames, 60 x 8000, although the movie's own clock has only 36000 ticks in
    // that minute.
    EXPECT_EQ(reader->m_AudioDuration, 480000);
    REFERENCE_TIME rtDuration = 0;
    WAVEFORMATEX wfx;
    ASSERT_EQ(reader->GetAudioFormat(&wfx, &rtDuration), S_OK);
    EXPECT_EQ(rtDuration, 60 * MOVIE_CLOCK_UNITS);
}

TEST(ReaderDescribe, OddFrameSizeIsKeptWholeAndYuy2IsOnePixelWider)
{
    // Two sizes are kept apart here: the picture's true size in m_lWidth, m_lHeight, rcSource and
    // the aspect ratio, and the buffer's size in bmiHeader, which may be wider.
    qtfixture::Movie m;
    m.movieTimeScale = 600;
    m.tracks.push_back(qtfixture::VideoTrack(321, 241, 24, 600, 20, 2));
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(m, "odd-size.mov", &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(reader->m_lWidth, 321);
    EXPECT_EQ(reader->m_lHeight, 241);
    const VIDEOINFOHEADER2& vih2 = reader->m_vih2;
    EXPECT_EQ(vih2.rcSource.left, 0);
    EXPECT_EQ(vih2.rcSource.top, 0);
    // The source rectangle keeps the true width, which tells the picture apart from the repeated
    // column in the 322-pixel buffer. The target rectangle stays empty.
    EXPECT_EQ(vih2.rcSource.right, 321);
    EXPECT_EQ(vih2.rcSource.bottom, 241);
    EXPECT_EQ(vih2.rcTarget.right, 0);
    EXPECT_EQ(vih2.rcTarget.bottom, 0);
    EXPECT_EQ(vih2.dwPictAspectRatioX, 321u);
    EXPECT_EQ(vih2.dwPictAspectRatioY, 241u);
    EXPECT_EQ(vih2.bmiHeader.biSize, 40u);
    // YUY2's pixel pairs: one wider, the last column repeated; the height as it is.
    EXPECT_EQ(vih2.bmiHeader.biWidth, 322);
    EXPECT_EQ(vih2.bmiHeader.biHeight, 241);
    EXPECT_EQ(vih2.bmiHeader.biPlanes, 1);
    EXPECT_EQ(vih2.bmiHeader.biBitCount, 16);
    // The characters YUY2 as a little-endian code: 0x59, 0x55, 0x59, 0x32 in memory order.
    EXPECT_EQ(vih2.bmiHeader.biCompression, 0x32595559u);
    // Two bytes a pixel over the widened row: 322 x 241 x 2 = 155204. A size computed from 321
    // would be 482 bytes short.
    EXPECT_EQ(vih2.bmiHeader.biSizeImage, 322u * 241u * 2u);
    EXPECT_EQ(vih2.dwBitRate, 0u);
    EXPECT_EQ(vih2.dwInterlaceFlags, 0u);
    // An untagged 'raw ' picture below 720 lines: BT.601 at video range, the rest unknown.
    EXPECT_EQ(vih2.dwControlFlags, DWORD(AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT |
                                         (DXVA_NominalRange_16_235 << DXVA_NominalRangeShift) |
                                         (DXVA_VideoTransferMatrix_BT601 << DXVA_VideoTransferMatrixShift)));
    EXPECT_EQ(vih2.bmiHeader.biClrUsed, 0u);
    Rect box;
    // The movie's box has its corner at the origin and the true size of 321 x 241, without the
    // extra column.
    GetMovieBox(reader->m_Movie, &box);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.bottom, 241);
    EXPECT_EQ(box.right, 321);
}

TEST(ReaderDescribe, DepthDecidesDeepSource)
{
    // The flag turns on at 24 bits. A depth of 40, which QuickTime uses for 8-bit grey, counts as
    // deep as well, because the number is taken as it stands.
    const struct {
        int16_t depth;
        BOOL bDeep;
    } cases[] = {{1, FALSE}, {8, FALSE}, {16, FALSE}, {24, TRUE}, {32, TRUE}, {40, TRUE}};
    for (const auto& c : cases) {
        qtfixture::Movie m;
        // PNG pictures, which decode whatever depth the description states: the field alone
        // decides.
        qtfixture::Track t = StillVideoTrack(FourCC("png "), 16, 16, 600, 20, 1);
        t.video.depth = c.depth;
        m.tracks.push_back(t);
        HRESULT hr = E_FAIL;
        auto reader = OpenFixture(m, "depth.mov", &hr);
        ASSERT_EQ(hr, S_OK) << c.depth;
        EXPECT_EQ(reader->m_bDeepSource, c.bDeep) << c.depth;
    }
}

TEST(ReaderDescribe, TakesTheFirstEnabledUsableTracks)
{
    // The disabled tracks come first and differ from the enabled ones in rate and width, so the
    // values 44100 and 32 below prove which tracks were taken; 22050 or 64 would mean a disabled
    // one.
    qtfixture::Movie m;
    qtfixture::Track disabledSound = TwosTrack(Rate(22050), 1, 22050);
    disabledSound.enabled = false;
    qtfixture::Track disabledVideo = qtfixture::VideoTrack(64, 48, 24, 600, 20, 3);
    disabledVideo.enabled = false;
    m.tracks.push_back(disabledSound);
    m.tracks.push_back(disabledVideo);
    m.tracks.push_back(TwosTrack(Rate(44100), 2, 44100));
    m.tracks.push_back(qtfixture::VideoTrack(32, 16, 24, 600, 20, 3));
    HRESULT hr = E_FAIL;
    auto reader = OpenFixture(m, "disabled-first.mov", &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(reader->m_wfx.nSamplesPerSec, 44100u);
    EXPECT_EQ(reader->m_lWidth, 32);
    EXPECT_EQ(GetTrackEnabled(reader->m_AudioTrack), 1);
    EXPECT_EQ(GetTrackEnabled(reader->m_VideoTrack), 1);
}

// Tracks the reader cannot describe count as absent; with nothing left, Open fails.
TEST(ReaderDescribe, UnusableTracksAreLeftOut)
{
    auto sound = [](uint32_t rateFixed, int16_t channels, int16_t sampleSize) {
        qtfixture::Track t = qtfixture::SoundTrack(rateFixed, channels, sampleSize, 1000);
        // The media keeps a clock of its own even when the description's rate is 0.
        if (t.mediaTimeScale == 0)
            t.mediaTimeScale = 44100;
        return t;
    };
    auto video = [](int16_t width, int16_t height) {
        return qtfixture::VideoTrack(width, height, 24, 600, 20, 2);
    };
    // Frames that large in the description only: the samples stay a few bytes.
    auto describedAs = [](int16_t width, int16_t height) {
        // Built small and relabelled afterwards, with two samples of 16 bytes. Real 24-bit
        // pictures of 32766 x 32766 would need over 3 GB each.
        qtfixture::Track t = qtfixture::VideoTrack(16, 16, 24, 600, 20, 2);
        t.video.width = width;
        t.video.height = height;
        t.sizes.assign(2, 16);
        return t;
    };
    // Frames of that size whose samples hold every byte of them.
    auto wholeFrames = [](int16_t width, int16_t height) {
        return GreyVideoTrack(width, height, 600, 20, 2);
    };
    auto negativeWidth = [](qtfixture::Track t) {
        // The negation is done in int and has to be cast back to the 16-bit field. The track comes
        // in by value, so the caller's copy stays as it was.
        t.video.width = int16_t(-t.video.width);
        return t;
    };
    auto disabled = [](qtfixture::Track t) {
        t.enabled = false;
        return t;
    };
    const struct {
        const char* situation;
        std::vector<qtfixture::Track> tracks;
        // The movie's scale has to lie between 1 and 10000000, even when the video brings a good
        // clock of its own. A scale of 0 has no tick length, and above 10000000 a tick in units of
        // 100 ns would round down to 0.
        int32_t movieTimeScale;
        // Open succeeds as soon as one usable track is left. Sound needs at least one whole byte a
        // frame, and one channel of 4 bits gives 4 / 8 = 0. Video needs positive sides of at most
        // 16384.
        HRESULT hr;
        bool bSound;
        bool bVideo;
    } cases[] = {
        {"every track disabled", {disabled(sound(Rate(44100), 2, 16)), disabled(video(16, 16))},
         600, E_FAIL, false, false},
        // A description that reads 0 Hz (as ISO writers write rates past 65535 Hz) takes the
        // media's time scale, 44100 here.
        {"sound at 0 Hz in a media of 44100", {sound(0, 2, 16)}, 600, S_OK, true, false},
        {"sound with no channels", {sound(Rate(44100), 0, 16)}, 600, E_FAIL, false, false},
        {"sound of 4-bit mono frames", {sound(Rate(44100), 1, 4)}, 600, E_FAIL, false, false},
        // Small pictures play at their own size.
        {"video 1 pixel wide", {video(1, 16)}, 600, S_OK, false, true},
        {"video 16 x 1", {video(16, 1)}, 600, S_OK, false, true},
        {"video 1 x 1", {video(1, 1)}, 600, S_OK, false, true},
        {"video of negative width", {negativeWidth(video(16, 16))}, 600, E_FAIL, false, false},
        {"video 16386 pixels wide", {describedAs(16386, 16)}, 600, E_FAIL, false, false},
        {"video 32766 x 32766", {describedAs(32766, 32766)}, 600, E_FAIL, false, false},
        {"video 16384 wide, the largest", {wholeFrames(16384, 2)}, 600, S_OK, false, true},
        {"video 16384 tall, the largest", {wholeFrames(2, 16384)}, 600, S_OK, false, true},
        // Inside the reader's bound, but more than the codec library makes a picture of: no
        // Video pin that would deliver nothing.
        {"video 16384 x 16384", {describedAs(16384, 16384)}, 600, E_FAIL, false, false},
        {"video too large beside sound", {sound(Rate(8000), 1, 8), describedAs(16, 16386)}, 600, S_OK,
         true, false},
        {"unusable sound beside video", {sound(Rate(44100), 0, 16), video(16, 16)}, 600, S_OK, false, true},
        {"unusable video beside sound", {sound(Rate(8000), 1, 8), negativeWidth(video(16, 16))}, 600, S_OK, true,
         false},
        {"movie time scale 0", {video(16, 16)}, 0, E_FAIL, false, false},
        {"movie time scale above 10^7", {video(16, 16)}, 10000001, E_FAIL, false, false},
        {"movie time scale 10^7", {video(16, 16)}, 10000000, S_OK, false, true},
    };
    for (const auto& c : cases) {
        qtfixture::Movie m;
        m.movieTimeScale = c.movieTimeScale;
        m.tracks = c.tracks;
        // Preset to S_OK so that the rows expecting E_FAIL pass only if the open really reports
        // it.
        HRESULT hr = S_OK;
        auto reader = OpenFixture(m, "unusable.mov", &hr);
        EXPECT_EQ(hr, c.hr) << c.situation;
        // A refused movie has no formats or tracks to check, so the rest applies to opened ones
        // only.
        if (hr != S_OK)
            continue;
        EXPECT_EQ(reader->m_AudioTrack != nullptr, c.bSound) << c.situation;
        EXPECT_EQ(reader->m_VideoTrack != nullptr, c.bVideo) << c.situation;
        if (c.bSound) {
            // In the 0 Hz row this is where the media's 44100 has to show up: the clock and the
            // format must agree on a rate above zero.
            EXPECT_EQ(reader->m_StreamTimeScale, LONG(reader->m_wfx.nSamplesPerSec)) << c.situation;
            EXPECT_GT(reader->m_wfx.nSamplesPerSec, 0u) << c.situation;
        } else {
            // Without usable sound the movie runs at the video media's clock (600 here).
            EXPECT_EQ(reader->m_StreamTimeScale, 600) << c.situation;
            EXPECT_EQ(GetMovieTimeScale(reader->m_Movie), 600) << c.situation;
        }
    }
}

TEST(ReaderDescribe, FilesThatAreNoMovie)
{
    const std::string text = movietest::ScratchPath("words.mov");
    movietest::WriteWholeFile(text, "no movie here");
    // Three ways to fail: a path with no file, a file that holds plain text, and an empty path.
    // The reader object exists in each case, and its movie and track handles have to be null
    // afterwards.
    for (const std::string& path : {movietest::ScratchPath("absent.mov"), text, std::string()}) {
        HRESULT hr = S_OK;
        auto reader = OpenReader(path, &hr);
        EXPECT_EQ(hr, E_FAIL) << path;
        EXPECT_EQ(reader->m_AudioTrack, nullptr);
        EXPECT_EQ(reader->m_VideoTrack, nullptr);
        EXPECT_EQ(reader->m_Movie, nullptr);
    }
}

// A movie the process may read but not write opens read-only once the read-write open is
// refused. The file has no write bit, which the QuickTime layer honours like Windows' read-only
// attribute, even for a process that could write it anyway.
TEST(ReaderDescribe, AReadOnlyFileOpensReadOnly)
{
    const std::string path = WriteFixture(SoundAndVideo(), "read-only.mov");
    // With the write bit gone, the read-write open is refused. The mode is put back at the end
    // because the fixture is written under a fixed name, which another run has to be able to
    // overwrite.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    FSSpec fileSpec{};
    NativePathNameToFSSpec(const_cast<char*>(path.c_str()), &fileSpec, 0);
    SInt16 sRefNum = 0;
    // This part proves the premise without a reader: the layer itself answers a read-write open
    // with permErr. QuickTime has to be started before any movie call, and the two start-ups are
    // undone in reverse order, so the reader below begins with its own.
    ASSERT_EQ(InitializeQTML(0), noErr);
    ASSERT_EQ(EnterMovies(), noErr);
    EXPECT_EQ(OpenMovieFile(&fileSpec, &sRefNum, fsRdWrPerm), permErr);
    ExitMovies();
    TerminateQTML();

    HRESULT hr = E_FAIL;
    auto reader = OpenReader(path, &hr);
    EXPECT_EQ(hr, S_OK);
    // A non-zero reference number shows that the file was opened through the read-only attempt and
    // is still held by the reader.
    EXPECT_NE(reader->m_sRefNum, 0);
    EXPECT_NE(reader->m_AudioTrack, nullptr);
    EXPECT_NE(reader->m_VideoTrack, nullptr);
    ::chmod(path.c_str(), 0644);
}

TEST(ReaderDescribe, OpensOnceOnly)
{
    const std::string path = WriteFixture(SoundAndVideo(), "twice.mov");
    HRESULT hr = E_FAIL;
    auto reader = OpenReader(path, &hr);
    ASSERT_EQ(hr, S_OK);
    // Kept for comparison: the refused second Open must leave the first movie in place, neither
    // replaced nor closed, and its formats as they were.
    Movie movie = reader->m_Movie;
    EXPECT_EQ(reader->Open(path.c_str()), E_UNEXPECTED);
    EXPECT_EQ(reader->m_Movie, movie);
    EXPECT_EQ(reader->m_wfx.nSamplesPerSec, 44100u);
}

TEST(ReaderDescribe, WithoutQuickTimeOpenIsUnexpected)
{
    const std::string path = WriteFixture(SoundAndVideo(), "no-quicktime.mov");
    // The counters belong to the whole process, so the test compares with the values found at the
    // start rather than with zero.
    const SInt32 cStartups = QTMLGetStartupCountForTesting();
    const SInt32 cEnters = QTMLGetEnterMoviesCountForTesting();
    {
        // The failure is switched on for the constructor only. Open must then refuse because this
        // reader did not start QuickTime, although a start-up would succeed again by that time.
        QTMLSetStartupFailureForTesting(true);
        CQuickTimeMovieReader reader;
        QTMLSetStartupFailureForTesting(false);
        EXPECT_FALSE(reader.m_bQuickTimeStarted);
        EXPECT_EQ(reader.Open(path.c_str()), E_UNEXPECTED);
        EXPECT_EQ(reader.m_Movie, nullptr);
        EXPECT_EQ(reader.m_sRefNum, 0);
        EXPECT_EQ(QTMLGetStartupCountForTesting(), cStartups);
    }
    // The reader is gone here. Its destructor must not give back a start-up it did not get, or the
    // count would now be one below cStartups.
    EXPECT_EQ(QTMLGetStartupCountForTesting(), cStartups);
    EXPECT_EQ(QTMLGetEnterMoviesCountForTesting(), cEnters);
}

// Each reader starts QuickTime and gives its start-up back when it goes, opened or not.
TEST(ReaderDescribe, StartsAndStopsQuickTime)
{
    const std::string path = WriteFixture(SoundAndVideo(), "lifecycle.mov");
    const SInt32 cStartups = QTMLGetStartupCountForTesting();
    const SInt32 cEnters = QTMLGetEnterMoviesCountForTesting();
    {
        // Two readers live at once, so the start-ups have to nest: each adds one to both counters,
        // and the end of this block destroys them in reverse order.
        CQuickTimeMovieReader unopened;
        EXPECT_TRUE(unopened.m_bQuickTimeStarted);
        EXPECT_EQ(QTMLGetStartupCountForTesting(), cStartups + 1);
        CQuickTimeMovieReader opened;
        ASSERT_EQ(opened.Open(path.c_str()), S_OK);
        // Sound and video are both used before the reader goes, so the destructor also has the
        // exporter and the drawing set-up to release, not just an open movie.
        EXPECT_EQ(opened.GetAudioBlockSize(), 8192);
        opened.SetPixelFormat(k32BGRAPixelFormat);
        // The pixel format is set before the first frame is read. All four output pointers may be
        // null; the call still succeeds.
        EXPECT_EQ(opened.ReadVideoFrame(0, nullptr, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(QTMLGetStartupCountForTesting(), cStartups + 2);
        EXPECT_EQ(QTMLGetEnterMoviesCountForTesting(), cEnters + 2);
    }
    // Back at the starting values after both destructors, for the reader that opened a movie and
    // for the one that did not.
    EXPECT_EQ(QTMLGetStartupCountForTesting(), cStartups);
    EXPECT_EQ(QTMLGetEnterMoviesCountForTesting(), cEnters);
}

}  // namespace
