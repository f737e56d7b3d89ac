// The common stream pin: IMediaSeeking on each pin (identity, capabilities, current
// position) and the restart protocol for changes of start, stop and rate, seen from the sink.
#include <algorithm>
#include <string>

#include "PinTestSupport.h"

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
    EXPECT_EQ(dwCaps, 0x37u);
    struct Row {
        DWORD dwAsked;
        HRESULT hr;
    };
    const Row rows[] = {
        {AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration, S_OK},
        {AM_SEEKING_CanGetCurrentPos, S_FALSE},
        {AM_SEEKING_CanPlayBackwards, S_FALSE},
    };
    for (const Row& row : rows) {
        DWORD dwAsked = row.dwAsked;
        EXPECT_EQ(m.pPin->CheckCapabilities(&dwAsked), row.hr) << row.dwAsked;
    }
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
    // A new rate goes on from where delivery was, with stamps that go on too; the rate is not
    // applied to the video frames.
    // The first frame was held in the sink and refused by the flush.
    const auto samples = SamplesOf(events);
    ASSERT_EQ(samples.size(), 49u);
    EXPECT_EQ(samples.front().llMediaStart, kFrame);
    EXPECT_EQ(samples.front().rtStart, kFrame);
    EXPECT_EQ(samples.back().llMediaStop, 50 * kFrame);
    EXPECT_EQ(samples.back().rtStop, 50 * kFrame);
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
    EXPECT_EQ(llPosition, 15789569);
    EXPECT_EQ(pAudio->SetRate(1.0), S_OK);
    // The video stream was not touched.
    EXPECT_EQ(pSink->SampleCount(), 5u);
    EXPECT_EQ(pSink->EndOfStreamCount(), 1u);
}

}  // namespace
