// A 29.97 fps video-only .mp4 made by the ffmpeg command: its movie clock is 1000 ticks a second
// while the video media counts 30000, so the reader must time the frames in the media's clock.
// Every frame's media start lies within half a media tick of ffprobe's frame time, and every
// type the pin offers carries the frame length of 1001 ticks.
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

constexpr LONG kWidth = 160;
constexpr LONG kHeight = 120;
constexpr double kMediaTick = 1.0 / 30000;

struct Reference {
    std::string movie;
    std::vector<double> frameTimes;  // seconds
};

const Reference& TheReference() {
    static const Reference reference = [] {
        Reference r;
        r.movie = movietest::ScratchPath("ntsc-video-only.mp4");
        EXPECT_TRUE(movietest::RunFfmpeg(
            "-f lavfi -i testsrc2=size=160x120:rate=30000/1001 -t 1 -an "
            "-c:v libx264 -g 15 -pix_fmt yuv420p -preset veryfast " + r.movie));
        std::istringstream times(movietest::CommandOutput(
            "ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time "
            "-of csv=p=0 " + r.movie));
        for (std::string line; std::getline(times, line);)
            if (!line.empty()) r.frameTimes.push_back(std::stod(line));
        return r;
    }();
    return reference;
}

TEST(PinsVideoOnlyTimes, FramesAreTimedInTheVideoMediaClock) {
    const Reference& r = TheReference();
    ASSERT_GE(r.frameTimes.size(), 25u);

    HRESULT hr = S_OK;
    auto* pFilter =
        static_cast<CMovieSourceFilter*>(CMovieSourceFilter::CreateInstance(nullptr, &hr));
    pFilter->NonDelegatingAddRef();
    const std::u16string name(r.movie.begin(), r.movie.end());
    ASSERT_EQ(pFilter->Load(name.c_str(), nullptr), S_OK);
    EXPECT_EQ(pFilter->m_pReader->m_MovieTimeScale, 30000);
    EXPECT_EQ(pFilter->m_pReader->m_StreamTimeScale, 30000);

    std::vector<runtime::SinkSample> video;
    {
        GraphUnderTest g(pFilter);
        IPin* pVideo = nullptr;
        ASSERT_EQ(pFilter->FindPin(u"1", &pVideo), S_OK);

        // Every offered layout announces the same frame length: 1001 ticks of 30000.
        IEnumMediaTypes* pEnum = nullptr;
        ASSERT_EQ(pVideo->EnumMediaTypes(&pEnum), S_OK);
        AM_MEDIA_TYPE* pmt = nullptr;
        int cTypes = 0;
        while (pEnum->Next(1, &pmt, nullptr) == S_OK) {
            SCOPED_TRACE("type " + std::to_string(cTypes));
            const REFERENCE_TIME rtAvg =
                pmt->formattype == FORMAT_VideoInfo2
                    ? reinterpret_cast<const VIDEOINFOHEADER2*>(pmt->pbFormat)->AvgTimePerFrame
                    : reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat)->AvgTimePerFrame;
            EXPECT_EQ(rtAvg, 333667);
            DeleteMediaType(pmt);
            ++cTypes;
        }
        pEnum->Release();
        EXPECT_EQ(cTypes, 6);

        const CMediaType rgb32 =
            VideoInfoType(MEDIASUBTYPE_RGB32, kWidth, -kHeight, 32, BI_RGB, kWidth * kHeight * 4);
        runtime::SinkOptions options;
        options.bRecordData = FALSE;
        runtime::CSinkFilter* pSink = g.Connect(pVideo, &rgb32, options);
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        ASSERT_TRUE(pSink->WaitForEndOfStream(60000));
        video = SamplesOf(pSink->Events());
        pVideo->Release();
    }
    EXPECT_EQ(pFilter->NonDelegatingRelease(), 0u);

    ASSERT_EQ(video.size(), r.frameTimes.size());
    // Half a media tick, plus the one 100-ns unit the tick is converted into.
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const double dStart = double(video[i].llMediaStart) / 1e7;
        EXPECT_LE(std::fabs(dStart - r.frameTimes[i]), 0.5 * kMediaTick + 1e-7);
        const REFERENCE_TIME rtLength = video[i].rtStop - video[i].rtStart;
        EXPECT_TRUE(rtLength == 333666 || rtLength == 333667) << rtLength;
    }
}

}  // namespace
