// The common stream pin: IMediaSeeking on each pin (identity, capabilities, current
// position) and the restart protocol for changes of start, stop and rate, seen from the sink.
#include <algorithm>
#include <limits>
#include <string>

#include "PinTestSupport.h"
#include "baseclasses/saturatingtime.h"

namespace {

using pintest::CAudioPinProbe;
using pintest::CScriptedMovieReader;
using pintest::CVideoPinProbe;
using pintest::FilterUnderTest;
using pintest::GraphUnderTest;
using pintest::KindsOf;
using pintest::SamplesOf;
using pintest::VideoInfoType;
using runtime::SinkEvent;
using Kind = runtime::SinkEvent::Kind;

constexpr REFERENCE_TIME kFrame = 400000;

struct VideoMovie {
    FilterUnderTest f;
    CVideoPinProbe* pPin = nullptr;
    CMediaType mt = VideoInfoType(MEDIASUBTYPE_RGB32, 64, 48, 32, BI_RGB, 0);

    explicit VideoMovie(int cFrames = 50) {
        f.pReader->DescribeVideo(64, 48, TRUE, CScriptedMovieReader::EvenFrames(cFrames, kFrame),
                                 256, 600, cFrames * 24);  // 40 ms is 24 ticks at 600
        HRESULT hr = S_OK;
        pPin = new CVideoPinProbe(&hr, f.pFilter, u"Video");
        EXPECT_EQ(hr, S_OK);
    }
};

TEST(PinsSeeking, SeekingInterfaceSharesThePinsIdentityAndCount) {
    VideoMovie m;
    IPin* pPin = m.pPin;
    IMediaSeeking* pSeeking = nullptr;
    ASSERT_EQ(pPin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking)), S_OK);
    ASSERT_NE(pSeeking, nullptr);
    IPin* pBack = nullptr;
    ASSERT_EQ(pSeeking->QueryInterface(IID_IPin, reinterpret_cast<void**>(&pBack)), S_OK);
    EXPECT_EQ(pBack, pPin);
    IUnknown* pUnknownFromPin = nullptr;
    IUnknown* pUnknownFromSeeking = nullptr;
    pPin->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pUnknownFromPin));
    pSeeking->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pUnknownFromSeeking));
    EXPECT_EQ(pUnknownFromPin, pUnknownFromSeeking);
    IQualityControl* pQuality = nullptr;
    EXPECT_EQ(pSeeking->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&pQuality)),
              S_OK);
    IFileSourceFilter* pNotAPinInterface = nullptr;
    EXPECT_EQ(pSeeking->QueryInterface(IID_IFileSourceFilter,
                                       reinterpret_cast<void**>(&pNotAPinInterface)),
              E_NOINTERFACE);
    EXPECT_EQ(pNotAPinInterface, nullptr);

    // The pin's count is the filter's, whichever interface it goes through.
    const ULONG cAfterSeekingAddRef = pSeeking->AddRef();
    const ULONG cAfterPinAddRef = pPin->AddRef();
    EXPECT_EQ(cAfterPinAddRef, cAfterSeekingAddRef + 1);
    const ULONG cFilter = m.f.pFilter->AddRef();
    EXPECT_EQ(cFilter, cAfterPinAddRef + 1);
    m.f.pFilter->Release();
    pPin->Release();
    pSeeking->Release();
    pQuality->Release();
    pUnknownFromSeeking->Release();
    pUnknownFromPin->Release();
    pBack->Release();
    // Back to where it started: the fixture's own reference and the one QueryInterface gave.
    EXPECT_EQ(pSeeking->Release(), 1u);
}

TEST(PinsSeeking, CapabilitiesAndCurrentPosition) {
    VideoMovie m;
    DWORD dwCaps = 0;
    ASSERT_EQ(m.pPin->GetCapabilities(&dwCaps), S_OK);
    // The framework's five, and segments.
    EXPECT_EQ(dwCaps, 0x37u | AM_SEEKING_CanDoSegments);
    // What the pin has of those asked is written back: all (S_OK), some (S_FALSE), none
    // (E_FAIL).
    struct Row {
        DWORD dwAsked;
        HRESULT hr;
        DWORD dwWritten;
    };
    const Row rows[] = {
        {AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration, S_OK,
         AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration},
        {AM_SEEKING_CanDoSegments, S_OK, AM_SEEKING_CanDoSegments},
        {AM_SEEKING_CanGetCurrentPos, E_FAIL, 0},
        {AM_SEEKING_CanPlayBackwards, E_FAIL, 0},
        {AM_SEEKING_CanSeekForwards | AM_SEEKING_CanPlayBackwards | AM_SEEKING_Source, S_FALSE,
         AM_SEEKING_CanSeekForwards},
        {0xFFFFFFFFu, S_FALSE, 0x37u | AM_SEEKING_CanDoSegments},
    };
    for (const Row& row : rows) {
        DWORD dwAsked = row.dwAsked;
        EXPECT_EQ(m.pPin->CheckCapabilities(&dwAsked), row.hr) << row.dwAsked;
        EXPECT_EQ(dwAsked, row.dwWritten) << row.dwAsked;
    }
    EXPECT_EQ(m.pPin->CheckCapabilities(nullptr), E_POINTER);
    EXPECT_EQ(m.pPin->GetCurrentPosition(nullptr), E_POINTER);
    LONGLONG llPosition = -1;
    EXPECT_EQ(m.pPin->GetCurrentPosition(&llPosition), S_OK);
    EXPECT_EQ(llPosition, 0);
    LONGLONG llDuration = 0;
    EXPECT_EQ(m.pPin->GetDuration(&llDuration), S_OK);
    EXPECT_EQ(llDuration, 50 * kFrame);
}

TEST(PinsSeeking, DurationOnASoundClockIsExact) {
    // Ten seconds of a 44.1 kHz stream clock is ten seconds, not 9.9666 s.
    FilterUnderTest f;
    f.pReader->DescribeAudio(44100, 2, 16, 441000, 1024);
    f.pReader->DescribeVideo(64, 48, TRUE, CScriptedMovieReader::EvenFrames(2, kFrame), 256,
                             44100, 441000);
    HRESULT hr = S_OK;
    auto* pPin = new CVideoPinProbe(&hr, f.pFilter, u"Video");
    LONGLONG llDuration = 0, llStop = 0;
    EXPECT_EQ(pPin->GetDuration(&llDuration), S_OK);
    EXPECT_EQ(pPin->GetStopPosition(&llStop), S_OK);
    EXPECT_EQ(llDuration, 100000000);
    EXPECT_EQ(llStop, 100000000);
}

// Index of the n-th event of a kind, or events.size().
size_t NthOf(const std::vector<SinkEvent>& events, Kind kind, int n) {
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == kind && n-- == 0) return i;
    return events.size();
}

TEST(PinsSeeking, SetRateWhileActiveRestartsOnce) {
    VideoMovie m;
    GraphUnderTest g(m.f.pFilter);
    runtime::CSinkFilter* pSink = g.Connect(m.pPin, &m.mt);
    pSink->SetBlocking(TRUE);
    ASSERT_TRUE(SUCCEEDED(g.Pause()));
    ASSERT_TRUE(pSink->WaitUntilBlocked(10000));
    ASSERT_EQ(m.pPin->SetRate(0.5), S_OK);
    pSink->SetBlocking(FALSE);
    ASSERT_TRUE(pSink->WaitForEndOfStream(10000));

    const auto events = pSink->Events();
    const auto kinds = KindsOf(events);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::BeginFlush), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::EndFlush), 1);
    ASSERT_EQ(std::count(kinds.begin(), kinds.end(), Kind::NewSegment), 2);
    const size_t iSegment = NthOf(events, Kind::NewSegment, 1);
    EXPECT_EQ(events[iSegment].dSegmentRate, 0.5);
    EXPECT_EQ(events[iSegment - 1].kind, Kind::EndFlush);
    // A new rate goes on from where delivery was, with stamps that go on too, each frame now
    // lasting twice as long in stream time. The first frame was held in the sink and refused
    // by the flush.
    const auto samples = SamplesOf(events);
    ASSERT_EQ(samples.size(), 49u);
    EXPECT_EQ(samples.front().llMediaStart, kFrame);
    EXPECT_EQ(samples.front().rtStart, kFrame);
    EXPECT_EQ(samples.front().rtStop, 3 * kFrame);
    EXPECT_EQ(samples.back().llMediaStop, 50 * kFrame);
    EXPECT_EQ(samples.back().rtStop, kFrame + 49 * 2 * kFrame);
}

// One call that changes both start and stop stores both and restarts once, for the start: a
// restart for the stop first would announce the new start over samples of the old position.
// Both while the first frame waits in a blocked sink and after the stream has ended.
TEST(PinsSeeking, SetPositionsWithStartAndStopRestartsOnce) {
    for (const bool bEnded : {false, true}) {
        SCOPED_TRACE(bEnded ? "after the end of the stream" : "while a frame waits in the sink");
        VideoMovie m;
        GraphUnderTest g(m.f.pFilter);
        runtime::CSinkFilter* pSink = g.Connect(m.pPin, &m.mt);
        if (bEnded) {
            ASSERT_TRUE(SUCCEEDED(g.Pause()));
            ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
        } else {
            pSink->SetBlocking(TRUE);
            ASSERT_TRUE(SUCCEEDED(g.Pause()));
            ASSERT_TRUE(pSink->WaitUntilBlocked(10000));
        }
        pSink->ClearEvents();

        LONGLONG llStart = 20 * kFrame, llStop = 30 * kFrame;
        ASSERT_EQ(m.pPin->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, &llStop,
                                       AM_SEEKING_AbsolutePositioning),
                  S_OK);
        LONGLONG llStoredStart = 0, llStoredStop = 0;
        EXPECT_EQ(m.pPin->GetPositions(&llStoredStart, &llStoredStop), S_OK);
        EXPECT_EQ(llStoredStart, 20 * kFrame);
        EXPECT_EQ(llStoredStop, 30 * kFrame);
        pSink->SetBlocking(FALSE);
        ASSERT_TRUE(pSink->WaitForEndOfStream(10000));

        const auto events = pSink->Events();
        const auto kinds = KindsOf(events);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::BeginFlush), 1);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::EndFlush), 1);
        ASSERT_EQ(std::count(kinds.begin(), kinds.end(), Kind::NewSegment), 1);
        const size_t iSegment = NthOf(events, Kind::NewSegment, 0);
        EXPECT_EQ(events[iSegment].rtSegmentStart, 20 * kFrame);
        EXPECT_EQ(events[iSegment].rtSegmentStop, 30 * kFrame);
        // Delivery starts at the new start, with stream times from 0.
        const std::vector<SinkEvent> segment(events.begin() + iSegment, events.end());
        const auto samples = SamplesOf(segment);
        ASSERT_FALSE(samples.empty());
        EXPECT_EQ(samples.front().llMediaStart, 20 * kFrame);
        EXPECT_EQ(samples.front().rtStart, 0);
        // ... and ends before the first frame at the stop.
        EXPECT_EQ(samples.size(), 10u);
        EXPECT_EQ(samples.back().llMediaStop, 30 * kFrame);
        EXPECT_EQ(segment.back().kind, Kind::EndOfStream);
    }
}

TEST(PinsSeeking, RestartAfterTheEndOfTheStreamResumes) {
    VideoMovie m(5);
    GraphUnderTest g(m.f.pFilter);
    runtime::CSinkFilter* pSink = g.Connect(m.pPin, &m.mt);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
    EXPECT_EQ(pSink->SampleCount(), 5u);
    pSink->ClearEvents();

    LONGLONG llStart = 2 * kFrame;
    ASSERT_EQ(m.pPin->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                   AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
    const auto events = pSink->Events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0].kind, Kind::BeginFlush);
    EXPECT_EQ(events[1].kind, Kind::EndFlush);
    EXPECT_EQ(events[2].kind, Kind::NewSegment);
    EXPECT_EQ(events[2].rtSegmentStart, 2 * kFrame);
    const auto samples = SamplesOf(events);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].llMediaStart, 2 * kFrame);
    EXPECT_EQ(samples[0].rtStart, 0);
    EXPECT_EQ(events.back().kind, Kind::EndOfStream);
}

TEST(PinsSeeking, SeekOnAnUnconnectedPinOfAnActiveFilter) {
    // Video connected and running; the audio pin of the same filter stays unconnected.
    FilterUnderTest f;
    f.pReader->DescribeVideo(64, 48, TRUE, CScriptedMovieReader::EvenFrames(5, kFrame), 256,
                             44100, 44100 * 2);
    f.pReader->DescribeAudio(44100, 2, 16, 44100 * 2, 4096);
    HRESULT hr = S_OK;
    auto* pVideo = new CVideoPinProbe(&hr, f.pFilter, u"Video");
    auto* pAudio = new CAudioPinProbe(&hr, f.pFilter, u"Audio");
    ASSERT_EQ(hr, S_OK);
    GraphUnderTest g(f.pFilter);
    const CMediaType mt = VideoInfoType(MEDIASUBTYPE_RGB32, 64, 48, 32, BI_RGB, 0);
    runtime::CSinkFilter* pSink = g.Connect(pVideo, &mt);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(pSink->WaitForEndOfStream(10000));

    LONGLONG llStart = 15000000;
    EXPECT_EQ(pAudio->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                   AM_SEEKING_NoPositioning),
              S_OK);
    LONGLONG llPosition = 0;
    EXPECT_EQ(pAudio->GetCurrentPosition(&llPosition), S_OK);
    EXPECT_EQ(llPosition, 15000000);  // the position asked for, not the block's
    EXPECT_EQ(pAudio->SetRate(1.0), S_OK);
    // The video stream was not touched.
    EXPECT_EQ(pSink->SampleCount(), 5u);
    EXPECT_EQ(pSink->EndOfStreamCount(), 1u);
}

// The stop ends each pin's stream: the video pin sends no frame that starts at or after it, the
// audio pin cuts its last sample at the first sample frame at or after it. A stop set while
// the filter is stopped applies to the next run; one set while it is paused or running and
// later than the current position takes effect without a flush; one behind the position
// restarts the stream, which ends at once.
enum class When { Stopped, Paused, Running };

struct StopRow {
    const char* what;
    bool bVideo;
    When when;
    LONGLONG llStop;
    int cFlushes;
    size_t cSamples;        // samples recorded
    LONGLONG llLastStop;    // media stop of the last one (video: 100 ns; audio: frames)
};

TEST(PinsStop, EachPinEndsAtTheStop) {
    // Video: 50 frames of 40 ms; a stop at 10.5 frames keeps frames 0 to 10.
    // Audio: 2 s at 44.1 kHz; a stop of 0.5 s and 100 ns ends after frame 22050 (22051
    // frames), the first frame at or after the stop.
    const StopRow rows[] = {
        {"video, stopped", true, When::Stopped, 21 * kFrame / 2, 0, 11, 11 * kFrame},
        {"video, paused", true, When::Paused, 21 * kFrame / 2, 0, 11, 11 * kFrame},
        {"video, running", true, When::Running, 21 * kFrame / 2, 0, 11, 11 * kFrame},
        {"video, on a frame start", true, When::Running, 10 * kFrame, 0, 10, 10 * kFrame},
        {"video, running, behind the position", true, When::Running, kFrame / 2, 1, 0, 0},
        {"audio, stopped", false, When::Stopped, 5000001, 0, 0, 22051},
        {"audio, paused", false, When::Paused, 5000001, 0, 0, 22051},
        {"audio, running", false, When::Running, 5000001, 0, 0, 22051},
        {"audio, on a frame's own time", false, When::Running, 4999773, 0, 0, 22049},
        {"audio, running, behind the position", false, When::Running, 1000, 1, 0, 0},
    };
    for (const StopRow& row : rows) {
        SCOPED_TRACE(row.what);
        FilterUnderTest f;
        CMovieStreamPin* pPin = nullptr;
        CMediaType mt;
        const CMediaType* pmt = nullptr;
        HRESULT hr = S_OK;
        if (row.bVideo) {
            f.pReader->DescribeVideo(64, 48, TRUE, CScriptedMovieReader::EvenFrames(50, kFrame),
                                     256, 600, 50 * 24);
            pPin = new CVideoPinProbe(&hr, f.pFilter, u"Video");
            mt = VideoInfoType(MEDIASUBTYPE_RGB32, 64, 48, 32, BI_RGB, 0);
            pmt = &mt;
        } else {
            f.pReader->DescribeAudio(44100, 2, 16, 2 * 44100, 4096);
            pPin = new CAudioPinProbe(&hr, f.pFilter, u"Audio");
        }
        ASSERT_EQ(hr, S_OK);
        GraphUnderTest g(f.pFilter);
        runtime::CSinkFilter* pSink = g.Connect(pPin, pmt);
        LONGLONG llStop = row.llStop;
        auto setStop = [&] {
            ASSERT_EQ(pPin->SetPositions(nullptr, AM_SEEKING_NoPositioning, &llStop,
                                         AM_SEEKING_AbsolutePositioning),
                      S_OK);
        };
        if (row.when == When::Stopped) {
            setStop();
            ASSERT_TRUE(SUCCEEDED(g.Run()));
        } else {
            // The first sample is held in the sink while the stop moves.
            pSink->SetBlocking(TRUE);
            ASSERT_TRUE(SUCCEEDED(row.when == When::Paused ? g.Pause() : g.Run()));
            ASSERT_TRUE(pSink->WaitUntilBlocked(10000));
            setStop();
            pSink->SetBlocking(FALSE);
        }
        ASSERT_TRUE(pSink->WaitForEndOfStream(10000));

        const auto events = pSink->Events();
        const auto kinds = KindsOf(events);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::BeginFlush), row.cFlushes);
        EXPECT_EQ(events.back().kind, Kind::EndOfStream);
        const auto samples = SamplesOf(events);
        if (row.bVideo) {
            EXPECT_EQ(samples.size(), row.cSamples);
        }
        if (row.llLastStop == 0) {
            EXPECT_TRUE(samples.empty());
            continue;
        }
        ASSERT_FALSE(samples.empty());
        EXPECT_EQ(samples.back().llMediaStop, row.llLastStop);
        if (row.bVideo) {
            EXPECT_LT(samples.back().llMediaStart, row.llStop);
        }
        for (size_t i = 1; i < samples.size(); ++i)
            EXPECT_EQ(samples[i].llMediaStart, samples[i - 1].llMediaStop);
        LONGLONG llPosition = 0;
        EXPECT_EQ(pPin->GetCurrentPosition(&llPosition), S_OK);
        EXPECT_LE(llPosition, row.bVideo ? row.llLastStop : row.llStop + 227);
    }
}

// The video pin divides its stream times by the rate; each stamp is computed from the base,
// so the times stay exact to 100 ns and consecutive samples touch.
TEST(PinsRate, VideoStampsAreMediaTimesDividedByTheRate) {
    const struct {
        double dRate;
        REFERENCE_TIME rtStreamFrame;  // stream length of one 40 ms frame
    } rows[] = {{2.0, kFrame / 2}, {0.5, 2 * kFrame}, {1.0, kFrame}};
    for (const auto& row : rows) {
        SCOPED_TRACE("rate " + std::to_string(row.dRate));
        VideoMovie m(10);
        GraphUnderTest g(m.f.pFilter);
        runtime::CSinkFilter* pSink = g.Connect(m.pPin, &m.mt);
        ASSERT_EQ(m.pPin->SetRate(row.dRate), S_OK);
        LONGLONG llStart = 3 * kFrame;
        ASSERT_EQ(m.pPin->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                       AM_SEEKING_NoPositioning),
                  S_OK);
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
        const auto events = pSink->Events();
        EXPECT_EQ(events.front().dSegmentRate, row.dRate);
        const auto samples = SamplesOf(events);
        ASSERT_EQ(samples.size(), 7u);
        for (size_t i = 0; i < samples.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_EQ(samples[i].llMediaStart, static_cast<LONGLONG>(i + 3) * kFrame);
            EXPECT_EQ(samples[i].rtStart, static_cast<REFERENCE_TIME>(i) * row.rtStreamFrame);
            EXPECT_EQ(samples[i].rtStop, static_cast<REFERENCE_TIME>(i + 1) * row.rtStreamFrame);
        }
    }
}

TEST(PinsRate, TimeAtRateRoundsAndSaturates) {
    constexpr REFERENCE_TIME kMax = std::numeric_limits<REFERENCE_TIME>::max();
    constexpr REFERENCE_TIME kMin = std::numeric_limits<REFERENCE_TIME>::min();
    const struct {
        REFERENCE_TIME rt;
        double dRate;
        REFERENCE_TIME rtExpected;
    } rows[] = {
        {333667, 2.0, 166834},    // 166833.5 to the nearest (even)
        {333667, 0.5, 667334},
        {10, 3.0, 3},
        {-10, 3.0, -3},
        {kMax, 0.5, kMax},
        {kMin, 0.5, kMin},
        {kMax, 2.0, kMax / 2 + 1},
        {1000, 0.0, 1000},        // no positive rate: nothing is scaled
        {1000, -2.0, 1000},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TimeAtRate(row.rt, row.dRate), row.rtExpected) << row.rt << " / " << row.dRate;
}

}  // namespace
