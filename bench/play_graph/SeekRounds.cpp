#include "SeekRounds.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <vector>

#include "BenchGraph.h"

namespace {

using Clock = std::chrono::steady_clock;

// However slow the machine, a seek that has shown nothing after this has failed.
constexpr std::chrono::seconds kGiveUpAfter{120};

// How a segment began at a sink: its rate, its first sample and when that arrived.
struct SegmentBeginning {
    double dRate = 0.0;
    runtime::SinkSample first;
    Clock::time_point arrival;
};

// One sink's view of the segment a seek announces: whether it began, its first sample (with
// the moment it arrived) and its end of stream. Events of earlier segments are not looked at.
class CSegmentWatch {
public:
    // Forgets what was seen and watches for the next segment that begins at rtStart (with
    // bAnyStart, the next segment whatever its start: a key-frame seek's start is the key
    // frame's, known only once SetPositions returns).
    void Expect(REFERENCE_TIME rtStart, bool bAnyStart = false)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rtExpected = rtStart;
        m_bAnyStart = bAnyStart;
        m_bBegun = m_bSample = m_bEnded = false;
    }

    // The sink's event observer: on the streaming thread that brings the event, under the
    // sink's record lock.
    void Observe(const runtime::SinkEvent& event)
    {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        switch (event.kind) {
        case runtime::SinkEvent::Kind::NewSegment:
            if (!m_bBegun && (m_bAnyStart || event.rtSegmentStart == m_rtExpected)) {
                m_bBegun = true;
                m_beginning.dRate = event.dSegmentRate;
            }
            break;
        case runtime::SinkEvent::Kind::Sample:
            if (m_bBegun && !m_bSample && !m_bEnded) {
                m_bSample = true;
                m_beginning.arrival = now;
                m_beginning.first = event.sample;
            }
            break;
        case runtime::SinkEvent::Kind::EndOfStream:
            if (m_bBegun)
                m_bEnded = true;
            break;
        default:
            break;
        }
        m_changed.notify_all();
    }

    // Waits for the segment's first sample: false when the segment ended without one or
    // nothing came in time.
    bool WaitForSample(SegmentBeginning* pBeginning)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, kGiveUpAfter, [this] { return m_bSample || m_bEnded; });
        if (!m_bSample)
            return false;
        *pBeginning = m_beginning;
        return true;
    }

    // Waits for the segment's end of stream: false when it did not come in time.
    bool WaitForEnd()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kGiveUpAfter, [this] { return m_bEnded; });
    }

private:
    // A leaf: taken under the sink's record lock, never held while calling out.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    REFERENCE_TIME m_rtExpected = 0;  // guarded by m_mutex
    bool m_bAnyStart = false;         // guarded by m_mutex
    bool m_bBegun = false;            // guarded by m_mutex: the segment was announced
    bool m_bSample = false;           // guarded by m_mutex: m_beginning is complete
    bool m_bEnded = false;            // guarded by m_mutex
    SegmentBeginning m_beginning;     // guarded by m_mutex; its rate is set with m_bBegun
};

double Seconds(REFERENCE_TIME rt)
{
    return double(rt) / 1e7;
}

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Whether a segment that was to begin at rtStart began with the frame on screen at rtStart
// (stamped from before 0 when it began earlier); says what is wrong when it did not.
bool IsFrameAt(REFERENCE_TIME rtStart, const SegmentBeginning& beginning)
{
    const runtime::SinkSample& first = beginning.first;
    const char* pszWrong = nullptr;
    const REFERENCE_TIME rtLength = first.llMediaStop - first.llMediaStart;
    if (first.hrTime != S_OK || first.hrMediaTime != S_OK)
        pszWrong = "carries no stream or media times";
    else if (beginning.dRate != 1.0)
        pszWrong = "belongs to a segment whose rate is not 1";
    else if (rtLength <= 0)
        pszWrong = "has no length";
    else if (first.llMediaStart > rtStart || first.llMediaStop <= rtStart)
        pszWrong = "is not the frame on screen at the seek's start";
    else if (first.rtStart != first.llMediaStart - rtStart)
        pszWrong = "has a stream start other than its distance from the seek's start";
    if (pszWrong == nullptr)
        return true;
    std::fprintf(stderr,
                 "qtplay_graph_bench: the first sample after a seek to %.6f s %s: media %.6f to "
                 "%.6f s, stream %.6f to %.6f s\n",
                 Seconds(rtStart), pszWrong, Seconds(first.llMediaStart),
                 Seconds(first.llMediaStop), Seconds(first.rtStart), Seconds(first.rtStop));
    return false;
}

// Takes the graph's waiting events; fails on one that says playback stopped.
int CheckEvents(IMediaEvent* pEvents)
{
    LONG lCode = 0;
    LONG_PTR lParam1 = 0, lParam2 = 0;
    while (SUCCEEDED(pEvents->GetEvent(&lCode, &lParam1, &lParam2, 0))) {
        pEvents->FreeEventParams(lCode, lParam1, lParam2);
        if (lCode == EC_ERRORABORT || lCode == EC_USERABORT)
            return BenchFail("playback stopped", HRESULT(lParam1));
    }
    return 0;
}

// The round's timed seek, with the sinks' watches already expecting rtStart.
int TimedSeek(CBenchGraph& graph, CSegmentWatch& video, REFERENCE_TIME rtStart,
              REFERENCE_TIME rtEnd, double* pdMs, double* pdCallMs, REFERENCE_TIME* prtFrame)
{
    LONGLONG llStart = rtStart, llStop = rtEnd;
    const Clock::time_point called = Clock::now();
    const HRESULT hr = graph.Seeking()->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning,
                                                     &llStop, AM_SEEKING_AbsolutePositioning);
    const Clock::time_point returned = Clock::now();
    if (FAILED(hr))
        return BenchFail("the seek is refused", hr);
    SegmentBeginning beginning;
    if (!video.WaitForSample(&beginning))
        return BenchFail("no frame arrived after the seek", E_FAIL);
    if (!IsFrameAt(rtStart, beginning))
        return 1;
    *pdMs = Milliseconds(beginning.arrival - called);
    *pdCallMs = Milliseconds(returned - called);
    *prtFrame = beginning.first.llMediaStart;
    return 0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int SeekRounds(const char* pszMovie, const GUID& videoSubtype, REFERENCE_TIME rtStart,
               REFERENCE_TIME rtAway, int cRounds)
{
    CSegmentWatch video, audio;  // outlive the sinks' observers: the graph goes first
    CBenchGraph graph;
    if (int rc = graph.Build(pszMovie, videoSubtype))
        return rc;
    graph.VideoSink()->SetEventObserver(
        [&video](const runtime::SinkEvent& event, IMediaSample*) { video.Observe(event); });
    graph.AudioSink()->SetEventObserver(
        [&audio](const runtime::SinkEvent& event, IMediaSample*) { audio.Observe(event); });

    LONGLONG llDuration = 0;
    HRESULT hr = graph.Seeking()->GetDuration(&llDuration);
    if (FAILED(hr))
        return BenchFail("the graph has no duration", hr);
    if (rtStart < 0 || rtAway < 0 || rtStart >= llDuration || rtAway >= llDuration ||
        rtStart == rtAway)
        return BenchFail("start and away must be two different times inside the movie",
                         E_INVALIDARG);

    video.Expect(0);
    hr = graph.Control()->Run();
    if (FAILED(hr))
        return BenchFail("the graph cannot run", hr);
    SegmentBeginning played;
    if (!video.WaitForSample(&played))
        return BenchFail("the graph plays no frame", E_FAIL);

    std::vector<double> latencies;
    for (int iRound = 1; iRound <= cRounds; ++iRound) {
        // Away, and both pins idle at the end of that segment.
        video.Expect(rtAway);
        audio.Expect(rtAway);
        // The pins still play on from the last round's start (the first time, from 0), as
        // fast as the sinks take samples: this seek meets a streaming thread at work.
        LONGLONG llAway = rtAway, llAwayStop = rtAway + 1;
        const Clock::time_point awayCalled = Clock::now();
        hr = graph.Seeking()->SetPositions(&llAway, AM_SEEKING_AbsolutePositioning, &llAwayStop,
                                           AM_SEEKING_AbsolutePositioning);
        const double dAwayCallMs = Milliseconds(Clock::now() - awayCalled);
        if (FAILED(hr))
            return BenchFail("the seek away is refused", hr);
        if (!video.WaitForEnd() || !audio.WaitForEnd())
            return BenchFail("the segment away did not end", E_FAIL);

        video.Expect(rtStart);
        audio.Expect(rtStart);
        double dMs = 0.0, dCallMs = 0.0;
        REFERENCE_TIME rtFrame = 0;
        if (int rc = TimedSeek(graph, video, rtStart, llDuration, &dMs, &dCallMs, &rtFrame))
            return rc;
        if (int rc = CheckEvents(graph.Events()))
            return rc;
        latencies.push_back(dMs);
        std::printf("round %d: %.3f ms to the frame at %.6f s (SetPositions returned after %.3f ms; "
                    "the seek away, made while playing, after %.3f ms)\n",
                    iRound, dMs, Seconds(rtFrame), dCallMs, dAwayCallMs);
        std::fflush(stdout);
    }
    graph.Control()->Stop();
    std::printf("seek to %.6f s from %.6f s, %d rounds: median %.3f ms, minimum %.3f ms\n",
                Seconds(rtStart), Seconds(rtAway), cRounds, Median(latencies),
                *std::min_element(latencies.begin(), latencies.end()));
    return 0;
}

int ScrubRounds(const char* pszMovie, const GUID& videoSubtype, int cSeeks, unsigned uSeed,
                bool bKeyFrames)
{
    CSegmentWatch video, audio;  // outlive the sinks' observers: the graph goes first
    CBenchGraph graph;
    if (int rc = graph.Build(pszMovie, videoSubtype))
        return rc;
    graph.VideoSink()->SetEventObserver(
        [&video](const runtime::SinkEvent& event, IMediaSample*) { video.Observe(event); });
    graph.AudioSink()->SetEventObserver(
        [&audio](const runtime::SinkEvent& event, IMediaSample*) { audio.Observe(event); });
    LONGLONG llDuration = 0;
    HRESULT hr = graph.Seeking()->GetDuration(&llDuration);
    if (FAILED(hr) || llDuration <= 10000000)
        return BenchFail("the movie must last more than a second", FAILED(hr) ? hr : E_FAIL);

    video.Expect(0);
    hr = graph.Control()->Run();
    if (FAILED(hr))
        return BenchFail("the graph cannot run", hr);
    SegmentBeginning played;
    if (!video.WaitForSample(&played))
        return BenchFail("the graph plays no frame", E_FAIL);

    // The same positions for both kinds of seek: a fixed generator and seed.
    std::mt19937_64 random(uSeed);
    std::uniform_int_distribution<LONGLONG> position(0, llDuration - 10000000);
    const DWORD dwFlags = AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime |
                          (bKeyFrames ? AM_SEEKING_SeekToKeyFrame : 0);
    std::vector<double> latencies;
    double dTotalMs = 0.0;
    for (int iSeek = 0; iSeek < cSeeks; ++iSeek) {
        const LONGLONG llTarget = position(random);
        // One frame: the stop right behind the target, so both pins are idle before the next.
        video.Expect(llTarget, bKeyFrames);
        audio.Expect(llTarget, bKeyFrames);
        LONGLONG llStart = llTarget, llStop = llTarget + 1;
        const Clock::time_point called = Clock::now();
        hr = graph.Seeking()->SetPositions(&llStart, dwFlags, &llStop,
                                           AM_SEEKING_AbsolutePositioning);
        if (FAILED(hr))
            return BenchFail("the seek is refused", hr);
        SegmentBeginning beginning;
        if (!video.WaitForSample(&beginning))
            return BenchFail("no frame arrived after the seek", E_FAIL);
        const double dMs = Milliseconds(beginning.arrival - called);
        // An exact seek shows the frame on screen at the target; a key-frame seek the key
        // frame at or before it, whose time ReturnTime gave.
        if (!IsFrameAt(bKeyFrames ? llStart : llTarget, beginning))
            return 1;
        if (bKeyFrames && llStart > llTarget)
            return BenchFail("the key frame lies after the target", E_FAIL);
        if (!video.WaitForEnd() || !audio.WaitForEnd())
            return BenchFail("the one-frame segment did not end", E_FAIL);
        if (int rc = CheckEvents(graph.Events()))
            return rc;
        latencies.push_back(dMs);
        dTotalMs += dMs;
    }
    graph.Control()->Stop();
    std::printf("%d %s seeks to random positions (seed %u): total %.1f ms, median %.3f ms, "
                "minimum %.3f ms, maximum %.3f ms\n",
                cSeeks, bKeyFrames ? "key-frame" : "exact", uSeed, dTotalMs, Median(latencies),
                *std::min_element(latencies.begin(), latencies.end()),
                *std::max_element(latencies.begin(), latencies.end()));
    return 0;
}
