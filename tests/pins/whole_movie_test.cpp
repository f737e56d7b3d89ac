// A whole H.264 + AAC movie made by the ffmpeg command, played through the graph from its
// start and from a seek, against ffmpeg's own decode of the same file: the frames (RGB32, in
// which both decoders agree exactly), their media times against ffprobe's frame times, and the
// sound as QuickTime plays it (ffmpeg's decode cut to the edit list's span; every sample
// within 1).
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "PinTestSupport.h"
#include "tests/reader/scratch_movies.h"

namespace {

using pintest::GraphUnderTest;
using pintest::SamplesOf;
using pintest::VideoInfoType;

constexpr LONG kWidth = 320;
constexpr LONG kHeight = 240;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;

struct Reference {
    std::string movie;
    std::vector<uint8_t> frames;    // bgra, top-down, frame after frame
    std::vector<double> frameTimes; // seconds
    std::vector<uint8_t> sound;     // s16le stereo, cut to the edit list's span
};

const Reference& TheReference() {
    static const Reference reference = [] {
        Reference r;
        r.movie = movietest::ScratchPath("whole.mov");
        EXPECT_TRUE(movietest::RunFfmpeg(
            "-f lavfi -i testsrc2=size=320x240:rate=30 "
            "-f lavfi -i sine=frequency=440:sample_rate=44100 "
            "-f lavfi -i sine=frequency=660:sample_rate=44100 "
            "-filter_complex \"[1:a][2:a]amerge=inputs=2[a]\" -map 0:v -map \"[a]\" -t 2 "
            "-c:v libx264 -g 30 -pix_fmt yuv420p -preset veryfast -c:a aac " + r.movie));
        const std::string frames = movietest::ScratchPath("whole-bgra.raw");
        EXPECT_TRUE(movietest::RunFfmpeg("-i " + r.movie + " -map 0:v -f rawvideo -pix_fmt bgra " +
                                         frames));
        r.frames = movietest::ReadWholeFile(frames);
        std::istringstream times(movietest::CommandOutput(
            "ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time "
            "-of csv=p=0 " + r.movie));
        for (std::string line; std::getline(times, line);)
            if (!line.empty()) r.frameTimes.push_back(std::stod(line));
        const std::string sound = movietest::ScratchPath("whole-s16.raw");
        EXPECT_TRUE(movietest::RunFfmpeg("-i " + r.movie + " -map 0:a -f s16le -acodec pcm_s16le " +
                                         sound));
        r.sound = movietest::ReadWholeFile(sound);
        const std::string span = movietest::CommandOutput(
            "ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 " +
            r.movie);
        const size_t cEditFrames = span.empty() ? 0 : size_t(std::stoul(span));
        if (cEditFrames * 4 <= r.sound.size()) r.sound.resize(cEditFrames * 4);
        return r;
    }();
    return reference;
}

// The colour bytes of a bgra picture: the fourth byte carries no meaning in RGB32.
bool SameColours(const uint8_t* a, const uint8_t* b) {
    for (size_t i = 0; i < kFrameBytes; ++i)
        if (i % 4 != 3 && a[i] != b[i]) return false;
    return true;
}

// The largest difference between two runs of s16 samples, or -1 when the lengths differ.
int LargestSampleDifference(const std::vector<uint8_t>& a, const uint8_t* b, size_t cb) {
    if (a.size() != cb) return -1;
    int worst = 0;
    for (size_t i = 0; i + 1 < cb; i += 2) {
        const int x = int16_t(uint16_t(a[i] | a[i + 1] << 8));
        const int y = int16_t(uint16_t(b[i] | b[i + 1] << 8));
        worst = std::max(worst, x > y ? x - y : y - x);
    }
    return worst;
}

struct PlayedRun {
    std::vector<runtime::SinkSample> video, sound;
    LONG lMovieTimeScale = 0;
};

PlayedRun Play(LONGLONG llStart) {
    const Reference& r = TheReference();
    PlayedRun run;
    HRESULT hr = S_OK;
    auto* pFilter =
        static_cast<CMovieSourceFilter*>(CMovieSourceFilter::CreateInstance(nullptr, &hr));
    pFilter->NonDelegatingAddRef();
    const std::u16string name(r.movie.begin(), r.movie.end());
    EXPECT_EQ(pFilter->Load(name.c_str(), nullptr), S_OK);
    run.lMovieTimeScale = pFilter->m_pReader->m_MovieTimeScale;
    {
        GraphUnderTest g(pFilter);
        IPin* pVideo = nullptr;
        IPin* pAudio = nullptr;
        pFilter->FindPin(u"1", &pVideo);
        pFilter->FindPin(u"2", &pAudio);
        // Top-down RGB32, the row order of ffmpeg's bgra output.
        const CMediaType rgb32 =
            VideoInfoType(MEDIASUBTYPE_RGB32, kWidth, -kHeight, 32, BI_RGB, kFrameBytes);
        runtime::CSinkFilter* pVideoSink = g.Connect(pVideo, &rgb32);
        runtime::CSinkFilter* pAudioSink = g.Connect(pAudio, nullptr);
        for (IPin* pPin : {pVideo, pAudio}) {
            IMediaSeeking* pSeeking = nullptr;
            pPin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking));
            LONGLONG ll = llStart;
            EXPECT_EQ(pSeeking->SetPositions(&ll, AM_SEEKING_AbsolutePositioning, nullptr,
                                             AM_SEEKING_NoPositioning),
                      S_OK);
            pSeeking->Release();
        }
        EXPECT_TRUE(SUCCEEDED(g.Run()));
        EXPECT_TRUE(pVideoSink->WaitForEndOfStream(60000));
        EXPECT_TRUE(pAudioSink->WaitForEndOfStream(60000));
        run.video = SamplesOf(pVideoSink->Events());
        run.sound = SamplesOf(pAudioSink->Events());
        for (LONG lCode : g.TakeEventCodes()) EXPECT_NE(lCode, EC_ERRORABORT);
        pVideo->Release();
        pAudio->Release();
    }
    EXPECT_EQ(pFilter->NonDelegatingRelease(), 0u);
    return run;
}

std::vector<uint8_t> Joined(const std::vector<runtime::SinkSample>& samples) {
    std::vector<uint8_t> bytes;
    for (const auto& s : samples) bytes.insert(bytes.end(), s.data.begin(), s.data.end());
    return bytes;
}

TEST(PinsWholeMovie, FromTheStartFramesTimesAndSoundAreFfmpegs) {
    const Reference& r = TheReference();
    ASSERT_FALSE(r.frameTimes.empty());
    ASSERT_EQ(r.frames.size(), r.frameTimes.size() * kFrameBytes);
    const PlayedRun run = Play(0);

    ASSERT_EQ(run.video.size(), r.frameTimes.size());
    // Frames are found in movie time: the QuickTime layer reports each frame's start rounded
    // to the nearest tick of the movie's scale, so a start lies within half a tick of
    // ffprobe's frame time, early or late. The 1e-7 s on top is one unit of the stamps' 100 ns
    // clock, which the tick is converted into.
    const double dTick = 1.0 / run.lMovieTimeScale;
    for (size_t i = 0; i < run.video.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_EQ(run.video[i].data.size(), kFrameBytes);
        EXPECT_TRUE(SameColours(run.video[i].data.data(), r.frames.data() + i * kFrameBytes));
        const double dStart = double(run.video[i].llMediaStart) / 1e7;
        EXPECT_LE(std::fabs(dStart - r.frameTimes[i]), 0.5 * dTick + 1e-7);
        EXPECT_EQ(run.video[i].rtStart, run.video[i].llMediaStart);
    }

    const std::vector<uint8_t> sound = Joined(run.sound);
    const int worst = LargestSampleDifference(sound, r.sound.data(), r.sound.size());
    EXPECT_GE(worst, 0) << "sound " << sound.size() << " bytes, reference " << r.sound.size();
    EXPECT_LE(worst, 1);
}

TEST(PinsWholeMovie, FromASeekFramesAndSoundAreFfmpegsFromThere) {
    const Reference& r = TheReference();
    constexpr LONGLONG kStart = 10000000;  // 1 s
    const PlayedRun run = Play(kStart);

    // The frames from the first one at or after 1 s.
    size_t iFirst = 0;
    while (iFirst < r.frameTimes.size() && r.frameTimes[iFirst] < 1.0) ++iFirst;
    ASSERT_EQ(run.video.size(), r.frameTimes.size() - iFirst);
    for (size_t i = 0; i < run.video.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(iFirst + i));
        EXPECT_TRUE(
            SameColours(run.video[i].data.data(), r.frames.data() + (iFirst + i) * kFrameBytes));
        EXPECT_EQ(run.video[i].rtStart, run.video[i].llMediaStart - kStart);
    }

    // The sound from the first whole block at or after 1 s, to the end of the track. The
    // QuickTime layer's decode after a jump ends differently from its decode in order over the
    // last two AAC packets (up to 12 apart in this movie; reported to that layer), so those
    // are held only to the length, the rest to within 1.
    ASSERT_FALSE(run.sound.empty());
    const size_t iFrame = size_t(run.sound.front().llMediaStart);
    EXPECT_GE(iFrame, 44100u);
    const std::vector<uint8_t> sound = Joined(run.sound);
    ASSERT_LE(iFrame * 4, r.sound.size());
    ASSERT_EQ(sound.size(), r.sound.size() - iFrame * 4);
    constexpr size_t kTailBytes = 2 * 1024 * 4;
    ASSERT_GT(sound.size(), kTailBytes);
    const std::vector<uint8_t> body(sound.begin(), sound.end() - kTailBytes);
    const int worst = LargestSampleDifference(body, r.sound.data() + iFrame * 4, body.size());
    EXPECT_GE(worst, 0);
    EXPECT_LE(worst, 1);
    const std::vector<uint8_t> tail(sound.end() - kTailBytes, sound.end());
    RecordProperty("largest-difference-in-the-last-two-packets",
                   LargestSampleDifference(tail, r.sound.data() + r.sound.size() - kTailBytes,
                                           kTailBytes));
}

}  // namespace
