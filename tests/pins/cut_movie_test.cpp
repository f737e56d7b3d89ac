// A movie cut off part way through its media (an interrupted download: the movie atom at the
// front, the media atom shorter than it says), played through the graph at every packet
// boundary and inside every packet. Each run plays a prefix of the whole movie's frames and
// sound, byte for byte, and ends with end of stream, never with an error.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "PinTestSupport.h"
#include "tests/reader/scratch_movies.h"

namespace {

using pintest::GraphUnderTest;
using pintest::SamplesOf;
using pintest::VideoInfoType;

constexpr LONG kWidth = 64;
constexpr LONG kHeight = 48;
constexpr DWORD kFrameBytes = DWORD(kWidth) * kHeight * 4;

struct PlayedRun {
    HRESULT hrLoad = E_FAIL;
    std::vector<std::vector<BYTE>> frames;
    std::vector<BYTE> sound;
    LONGLONG llVideoDuration = -1, llVideoStop = -1, llSoundDuration = -1;
    bool bVideoEnded = false, bSoundEnded = false, bAborted = false;
    REFERENCE_TIME rtLastFrameStop = 0;
};

LONGLONG Duration(IPin* pPin, LONGLONG* pllStop)
{
    IMediaSeeking* pSeeking = nullptr;
    pPin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking));
    LONGLONG ll = -1;
    pSeeking->GetDuration(&ll);
    if (pllStop)
        pSeeking->GetStopPosition(pllStop);
    pSeeking->Release();
    return ll;
}

PlayedRun Play(const std::string& path)
{
    PlayedRun run;
    HRESULT hr = S_OK;
    auto* pFilter = static_cast<CMovieSourceFilter*>(CMovieSourceFilter::CreateInstance(nullptr, &hr));
    pFilter->NonDelegatingAddRef();
    const std::u16string name(path.begin(), path.end());
    run.hrLoad = pFilter->Load(name.c_str(), nullptr);
    if (run.hrLoad == S_OK) {
        GraphUnderTest g(pFilter);
        IPin* pVideo = nullptr;
        IPin* pAudio = nullptr;
        pFilter->FindPin(u"1", &pVideo);
        pFilter->FindPin(u"2", &pAudio);
        runtime::CSinkFilter* pVideoSink = nullptr;
        runtime::CSinkFilter* pAudioSink = nullptr;
        if (pVideo) {
            const CMediaType rgb32 = VideoInfoType(MEDIASUBTYPE_RGB32, kWidth, -kHeight, 32, BI_RGB, kFrameBytes);
            pVideoSink = g.Connect(pVideo, &rgb32);
            run.llVideoDuration = Duration(pVideo, &run.llVideoStop);
        }
        if (pAudio) {
            pAudioSink = g.Connect(pAudio, nullptr);
            run.llSoundDuration = Duration(pAudio, nullptr);
        }
        EXPECT_TRUE(SUCCEEDED(g.Run()));
        if (pVideoSink) {
            run.bVideoEnded = pVideoSink->WaitForEndOfStream(60000);
            for (const auto& s : SamplesOf(pVideoSink->Events())) {
                run.frames.push_back(s.data);
                run.rtLastFrameStop = s.rtStop;
            }
        }
        if (pAudioSink) {
            run.bSoundEnded = pAudioSink->WaitForEndOfStream(60000);
            for (const auto& s : SamplesOf(pAudioSink->Events()))
                run.sound.insert(run.sound.end(), s.data.begin(), s.data.end());
        }
        for (LONG lCode : g.TakeEventCodes())
            run.bAborted = run.bAborted || lCode == EC_ERRORABORT;
        if (pVideo)
            pVideo->Release();
        if (pAudio)
            pAudio->Release();
    }
    EXPECT_EQ(pFilter->NonDelegatingRelease(), 0u);
    return run;
}

// Plays the first `point` bytes of a movie, written to a scratch file named by prefix and the
// point, which is removed after.
PlayedRun PlayPrefix(const std::vector<BYTE>& bytes, uint64_t point, const std::string& prefix)
{
    const std::string cut = movietest::ScratchPath(prefix + std::to_string(point) + ".mov");
    movietest::WriteWholeFile(cut, std::string(bytes.begin(), bytes.begin() + ptrdiff_t(point)));
    const PlayedRun run = Play(cut);
    std::filesystem::remove(cut);
    return run;
}

// Where the file is cut: at the start, the middle and the end of every packet ffprobe lists.
std::vector<uint64_t> CutPoints(const std::string& movie)
{
    std::istringstream lines(movietest::CommandOutput(
        "ffprobe -v error -show_entries packet=pos,size -of csv=p=0 " + movie));
    std::vector<uint64_t> points;
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const uint64_t size = std::stoull(line.substr(0, comma));
        const uint64_t pos = std::stoull(line.substr(comma + 1));
        for (uint64_t point : {pos, pos + size / 2, pos + size})
            points.push_back(point);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

TEST(PinsCutMovie, EveryCutPlaysAPrefixAndEndsWithEndOfStream)
{
    // MJPEG pictures and big-endian PCM, interleaved, the movie atom first.
    const std::string movie = movietest::ScratchPath("cut-whole.mov");
    ASSERT_TRUE(movietest::RunFfmpeg("-f lavfi -i testsrc=size=64x48:rate=10 "
                                     "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 "
                                     "-c:v mjpeg -c:a pcm_s16be -movflags +faststart " + movie));
    const PlayedRun whole = Play(movie);
    ASSERT_EQ(whole.hrLoad, S_OK);
    ASSERT_EQ(whole.frames.size(), 10u);
    ASSERT_EQ(whole.sound.size(), 8000u * 2);

    const std::vector<BYTE> bytes = movietest::ReadWholeFile(movie);
    const std::vector<uint64_t> points = CutPoints(movie);
    ASSERT_GT(points.size(), 30u);
    size_t cPartial = 0;
    for (uint64_t point : points) {
        if (point >= bytes.size())
            continue;
        SCOPED_TRACE("cut at byte " + std::to_string(point) + " of " + std::to_string(bytes.size()));
        const PlayedRun run = PlayPrefix(bytes, point, "cut-");
        ASSERT_EQ(run.hrLoad, S_OK);
        EXPECT_FALSE(run.bAborted);
        EXPECT_TRUE(run.bVideoEnded);
        EXPECT_LE(run.frames.size(), whole.frames.size());
        for (size_t i = 0; i < run.frames.size() && i < whole.frames.size(); ++i)
            EXPECT_TRUE(run.frames[i] == whole.frames[i]) << "frame " << i;
        EXPECT_LE(run.sound.size(), whole.sound.size());
        if (run.llSoundDuration >= 0) {
            EXPECT_TRUE(run.bSoundEnded);
            EXPECT_TRUE(std::equal(run.sound.begin(), run.sound.end(), whole.sound.begin()));
        }
        // What the pins say the movie lasts is what plays: the last frame ends by then, and the
        // duration shrank with the cut.
        EXPECT_EQ(run.llVideoStop, run.llVideoDuration);
        EXPECT_LE(run.rtLastFrameStop, run.llVideoDuration);
        EXPECT_LE(run.llVideoDuration, whole.llVideoDuration);
        if (run.frames.size() < whole.frames.size() && run.sound.size() < whole.sound.size()) {
            EXPECT_LT(run.llVideoDuration, whole.llVideoDuration);
            ++cPartial;
        }
    }
    EXPECT_GT(cPartial, 20u);
}

} // namespace

namespace {

// A fragmented movie cut anywhere: the fragments before the cut play, byte for byte, and the
// stream ends; a cut inside the first fragment leaves nothing to play and is refused.
TEST(PinsCutMovie, EveryCutOfAFragmentedMoviePlaysItsWholeFragments)
{
    const std::string movie = movietest::ScratchPath("cut-fragmented.mov");
    ASSERT_TRUE(movietest::RunFfmpeg("-f lavfi -i testsrc=size=64x48:rate=10 "
                                     "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 "
                                     "-c:v mjpeg -c:a pcm_s16be -movflags frag_keyframe+empty_moov+default_base_moof "
                                     "-frag_duration 200000 " + movie));
    const PlayedRun whole = Play(movie);
    ASSERT_EQ(whole.hrLoad, S_OK);
    ASSERT_EQ(whole.frames.size(), 10u);

    const std::vector<BYTE> bytes = movietest::ReadWholeFile(movie);
    std::vector<uint64_t> points = CutPoints(movie);
    // And at and inside every movie fragment's header.
    const std::string text(bytes.begin(), bytes.end());
    std::vector<uint64_t> fragments;  // where each movie fragment atom starts
    for (size_t at = text.find("moof"); at != std::string::npos; at = text.find("moof", at + 4)) {
        fragments.push_back(at - 4);
        for (uint64_t d : {0, 8, 24, 60})
            points.push_back(at - 4 + d);
    }
    ASSERT_GE(fragments.size(), 3u);
    // And before, inside and just after every media data atom's header.
    for (size_t at = text.find("mdat"); at != std::string::npos; at = text.find("mdat", at + 4))
        for (uint64_t d : {0, 2, 6, 8})
            points.push_back(at - 4 + d);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    size_t cPlayed = 0;
    for (uint64_t point : points) {
        if (point >= bytes.size())
            continue;
        SCOPED_TRACE("cut at byte " + std::to_string(point) + " of " + std::to_string(bytes.size()));
        const PlayedRun run = PlayPrefix(bytes, point, "cut-f-");
        // Once the first fragment is whole (the second one starts), the cut movie plays.
        if (point < fragments[1]) {
            if (run.hrLoad != S_OK)
                continue;
        } else {
            ASSERT_EQ(run.hrLoad, S_OK);
        }
        ++cPlayed;
        EXPECT_FALSE(run.bAborted);
        EXPECT_TRUE(run.bVideoEnded);
        EXPECT_LE(run.frames.size(), whole.frames.size());
        for (size_t i = 0; i < run.frames.size() && i < whole.frames.size(); ++i)
            EXPECT_TRUE(run.frames[i] == whole.frames[i]) << "frame " << i;
        EXPECT_LE(run.sound.size(), whole.sound.size());
        EXPECT_TRUE(std::equal(run.sound.begin(), run.sound.end(), whole.sound.begin()));
    }
    EXPECT_GT(cPlayed, 0u);
}

} // namespace
