// The seeking contract both pins keep: every documented SetPositions flag (ReturnTime,
// SeekToKeyFrame, Segment with EC_END_OF_SEGMENT, NoFlush), unknown bits refused, rates that
// cannot play refused, and the position asked for reported back.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "PinTestSupport.h"

namespace {

using pintest::CAudioPinProbe;
using pintest::CScriptedMovieReader;
using pintest::CVideoPinProbe;
using pintest::FilterUnderTest;
using pintest::GraphUnderTest;
using pintest::SamplesOf;
using pintest::VideoInfoType;
using runtime::SinkEvent;
using Frame = CScriptedMovieReader::Frame;
using Kind = runtime::SinkEvent::Kind;

constexpr REFERENCE_TIME kFrame = 400000;  // 25 fps
constexpr int kFrames = 50;                // 2 s
// Key frames every 10 frames: 0, 0.4, 0.8, 1.2 and 1.6 s.
constexpr int kGop = 10;

// Both pins over 2 s of 25 fps video with a key frame every 10 frames and 2 s of 44.1 kHz
// sound in blocks of 4096 frames.
struct Movie {
    FilterUnderTest f;
    CVideoPinProbe* pVideo = nullptr;
    CAudioPinProbe* pAudio = nullptr;
    CMediaType mt = VideoInfoType(MEDIASUBTYPE_RGB32, 64, 48, 32, BI_RGB, 0);

    Movie() {
        std::vector<Frame> frames;
        for (int i = 0; i < kFrames; ++i) frames.push_back({i * kFrame, kFrame, i % kGop == 0});
        f.pReader->DescribeAudio(44100, 2, 16, 44100 * 2, 4096);
        f.pReader->DescribeVideo(64, 48, TRUE, frames, 256, 44100, 44100 * 2);
        HRESULT hr = S_OK;
        pVideo = new CVideoPinProbe(&hr, f.pFilter, u"Video");
        pAudio = new CAudioPinProbe(&hr, f.pFilter, u"Audio");
        EXPECT_EQ(hr, S_OK);
    }
    IMediaSeeking* Pin(bool bAudio) const {
        return bAudio ? static_cast<IMediaSeeking*>(pAudio) : static_cast<IMediaSeeking*>(pVideo);
    }
};

enum class State { Stopped, Paused, Running };
const char* Name(State s) {
    return s == State::Stopped ? "stopped" : s == State::Paused ? "paused" : "running";
}

struct FlagRow {
    const char* what;
    LONGLONG llCurrent;
    DWORD dwCurrentFlags;
    LONGLONG llStop;
    DWORD dwStopFlags;
    HRESULT hr;
    LONGLONG llCurrentBack, llStopBack;  // what the call leaves in its arguments
    LONGLONG llStart, llStopStored;      // GetPositions afterwards
};

constexpr DWORD kAbs = AM_SEEKING_AbsolutePositioning;
constexpr DWORD kRel = AM_SEEKING_RelativePositioning;
constexpr DWORD kInc = AM_SEEKING_IncrementalPositioning;
constexpr DWORD kRet = AM_SEEKING_ReturnTime;
constexpr DWORD kKey = AM_SEEKING_SeekToKeyFrame;
constexpr LONGLONG kEnd = kFrames * kFrame;

// Each row starts from start 0 and stop at the end.
const FlagRow kFlagRows[] = {
    {"absolute start, time returned", 5000000, kAbs | kRet, 0, 0, S_OK, 5000000, 0, 5000000, kEnd},
    {"relative start, the sum returned", 3000000, kRel | kRet, 0, 0, S_OK, 3000000, 0, 3000000,
     kEnd},
    {"key frame: the one at or before, returned", 5000000, kAbs | kKey | kRet, 0, 0, S_OK,
     4000000, 0, 4000000, kEnd},
    {"key frame on a key frame", 8000000, kAbs | kKey | kRet, 0, 0, S_OK, 8000000, 0, 8000000,
     kEnd},
    {"key frame without ReturnTime leaves the argument", 13000000, kAbs | kKey, 0, 0, S_OK,
     13000000, 0, 12000000, kEnd},
    {"a stop alone with ReturnTime", 0, 0, 10000000, kAbs | kRet, S_OK, 0, 10000000, 0,
     10000000},
    {"incremental stop from the key frame", 5000000, kAbs | kKey | kRet, 2000000, kInc | kRet,
     S_OK, 4000000, 6000000, 4000000, 6000000},
    {"no flush outside a segment is an ordinary seek", 5000000,
     kAbs | AM_SEEKING_NoFlush | kRet, 0, 0, S_OK, 5000000, 0, 5000000, kEnd},
    {"an unknown bit on the start", 5000000, kAbs | 0x40, 0, 0, E_INVALIDARG, 5000000, 0, 0,
     kEnd},
    {"an unknown bit on the stop", 0, 0, 10000000, kAbs | 0x100, E_INVALIDARG, 0, 10000000, 0,
     kEnd},
    {"incremental start", 5000000, kInc, 0, 0, E_INVALIDARG, 5000000, 0, 0, kEnd},
    {"no positioning at all", 5000000, kRet, 7000000, kRet, S_FALSE, 5000000, 7000000, 0, kEnd},
};

// A table of flag combinations on both pins, stopped, paused and running: the result, the
// values written back, the positions stored, and (when active) where delivery then begins.
TEST(PinsSeekingFlags, EveryDocumentedFlagOnBothPinsInEveryState) {
    for (const State state : {State::Stopped, State::Paused, State::Running}) {
        for (const bool bAudio : {false, true}) {
            for (const FlagRow& row : kFlagRows) {
                SCOPED_TRACE(std::string(row.what) + ", " + Name(state) +
                             (bAudio ? ", sound pin" : ", video pin"));
                Movie m;
                GraphUnderTest g(m.f.pFilter);
                runtime::CSinkFilter* pSink =
                    bAudio ? g.Connect(m.pAudio, nullptr) : g.Connect(m.pVideo, &m.mt);
                ASSERT_NE(pSink, nullptr);
                if (state != State::Stopped) {
                    pSink->SetBlocking(TRUE);
                    ASSERT_TRUE(SUCCEEDED(state == State::Paused ? g.Pause() : g.Run()));
                    ASSERT_TRUE(pSink->WaitUntilBlocked(10000));
                }
                IMediaSeeking* pSeeking = m.Pin(bAudio);
                LONGLONG llCurrent = row.llCurrent, llStop = row.llStop;
                EXPECT_EQ(pSeeking->SetPositions(&llCurrent, row.dwCurrentFlags, &llStop,
                                                 row.dwStopFlags),
                          row.hr);
                EXPECT_EQ(llCurrent, row.llCurrentBack);
                EXPECT_EQ(llStop, row.llStopBack);
                LONGLONG llStart = -1, llStopStored = -1;
                EXPECT_EQ(pSeeking->GetPositions(&llStart, &llStopStored), S_OK);
                EXPECT_EQ(llStart, row.llStart);
                EXPECT_EQ(llStopStored, row.llStopStored);
                if (state == State::Stopped) {
                    // Nothing was flushed or delivered.
                    EXPECT_TRUE(pSink->Events().empty());
                    ASSERT_TRUE(SUCCEEDED(g.Run()));
                }
                pSink->SetBlocking(FALSE);
                ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
                const auto events = pSink->Events();
                size_t iSegment = 0;
                for (size_t i = 0; i < events.size(); ++i)
                    if (events[i].kind == Kind::NewSegment) iSegment = i;
                ASSERT_LT(iSegment, events.size());
                const auto samples = SamplesOf(
                    std::vector<SinkEvent>(events.begin() + long(iSegment), events.end()));
                // Every sample is complete in itself; the first of a new segment (after a
                // flush or at the start of streaming) alone is a discontinuity.
                for (size_t i = 0; i < samples.size(); ++i) {
                    EXPECT_TRUE(samples[i].bSyncPoint) << "sample " << i;
                    EXPECT_EQ(samples[i].bDiscontinuity, i == 0 ? TRUE : FALSE) << "sample " << i;
                }
                if (row.hr == S_OK && row.dwCurrentFlags != 0) {
                    EXPECT_EQ(events[iSegment].rtSegmentStart, row.llStart);
                    ASSERT_FALSE(samples.empty());
                    if (bAudio) {
                        // Sound goes on from the block at or after the start.
                        const REFERENCE_TIME rtFirst = samples.front().llMediaStart * 10000000 / 44100;
                        EXPECT_GE(rtFirst, row.llStart - 1);
                        EXPECT_LT(rtFirst, row.llStart + 4096 * 10000000LL / 44100 + 1);
                    } else {
                        // The frame on screen at the start; for a key-frame seek the key frame.
                        EXPECT_EQ(samples.front().llMediaStart, row.llStart / kFrame * kFrame);
                    }
                }
                if (!samples.empty() && row.hr == S_OK) {
                    // Delivery ends at the stored stop.
                    const LONGLONG llLast = bAudio ? samples.back().llMediaStop * 10000000 / 44100
                                                   : samples.back().llMediaStop;
                    EXPECT_LE(llLast, row.llStopStored);
                    EXPECT_GT(llLast, row.llStopStored - kFrame);
                }
                EXPECT_TRUE(SUCCEEDED(g.Stop()));
            }
        }
    }
}

// 0, negative and NaN rates (and infinite ones) are refused on both pins with nothing stored
// and no restart; the rate in force stays.
TEST(PinsSeekingFlags, RatesThatCannotPlayAreRefused) {
    const double rates[] = {0.0, -0.0, -1.0, -0.5, std::nan(""),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    for (const bool bAudio : {false, true}) {
        Movie m;
        GraphUnderTest g(m.f.pFilter);
        runtime::CSinkFilter* pSink =
            bAudio ? g.Connect(m.pAudio, nullptr) : g.Connect(m.pVideo, &m.mt);
        pSink->SetBlocking(TRUE);
        ASSERT_TRUE(SUCCEEDED(g.Pause()));
        ASSERT_TRUE(pSink->WaitUntilBlocked(10000));
        IMediaSeeking* pSeeking = m.Pin(bAudio);
        ASSERT_EQ(pSeeking->SetRate(1.0), S_OK);  // a good rate restarts once
        ASSERT_TRUE(pSink->WaitUntilBlocked(10000));
        const size_t cEvents = pSink->Events().size();
        for (const double dRate : rates) {
            SCOPED_TRACE(std::to_string(dRate) + (bAudio ? ", sound pin" : ", video pin"));
            EXPECT_EQ(pSeeking->SetRate(dRate), E_INVALIDARG);
            double dNow = 0;
            EXPECT_EQ(pSeeking->GetRate(&dNow), S_OK);
            EXPECT_EQ(dNow, 1.0);
        }
        // No flush, no new segment: nothing reached the sink.
        EXPECT_EQ(pSink->Events().size(), cEvents);
        pSink->SetBlocking(FALSE);
        EXPECT_TRUE(SUCCEEDED(g.Stop()));
    }
}

// After a seek the position reported is the one asked for, so relative seeks made from it do
// not drift by the sound pin's block: +0.5 s twice is 1 s on both pins.
TEST(PinsSeekingFlags, CurrentPositionIsThePositionAskedFor) {
    for (const bool bAudio : {false, true}) {
        SCOPED_TRACE(bAudio ? "sound pin" : "video pin");
        Movie m;
        IMediaSeeking* pSeeking = m.Pin(bAudio);
        for (const LONGLONG llExpected : {5000000LL, 10000000LL}) {
            LONGLONG llNow = -1;
            ASSERT_EQ(pSeeking->GetCurrentPosition(&llNow), S_OK);
            LONGLONG llTarget = llNow + 5000000;
            ASSERT_EQ(pSeeking->SetPositions(&llTarget, kAbs, nullptr, 0), S_OK);
            ASSERT_EQ(pSeeking->GetCurrentPosition(&llNow), S_OK);
            EXPECT_EQ(llNow, llExpected);
        }
    }
}

// The events of a code from the graph, with their parameters read (EC_END_OF_SEGMENT's first
// points at a stream time) before they are freed.
struct EndOfSegment {
    REFERENCE_TIME rtReached;
    LONG_PTR lSegment;
};
std::vector<EndOfSegment> TakeEndsOfSegment(GraphUnderTest& g, std::vector<LONG>* pOthers) {
    std::vector<EndOfSegment> ends;
    LONG lCode = 0;
    LONG_PTR lParam1 = 0, lParam2 = 0;
    while (g.m_pEvent->GetEvent(&lCode, &lParam1, &lParam2, 0) == S_OK) {
        if (lCode == EC_END_OF_SEGMENT) {
            ends.push_back({*reinterpret_cast<const REFERENCE_TIME*>(lParam1), lParam2});
        } else {
            pOthers->push_back(lCode);
        }
        g.m_pEvent->FreeEventParams(lCode, lParam1, lParam2);
    }
    return ends;
}

// Waits (bounded) until the sink has taken cSamples samples in all.
bool WaitForSampleCount(runtime::CSinkFilter* pSink, size_t cSamples) {
    for (int i = 0; i < 1000 && pSink->SampleCount() < cSamples; ++i) Sleep(10);
    return pSink->SampleCount() >= cSamples;
}

// A segment seek ends with EC_END_OF_SEGMENT, not an end of stream; a seek with NoFlush then
// queues the next segment, which plays without a flush, its stamps going on from the first's,
// and ends with EC_END_OF_SEGMENT number 1 (a loop of 0.4 s, twice). A last plain seek with
// a flush ends the stream as usual.
TEST(PinsSeekingFlags, SegmentsEndWithEndOfSegmentAndNoFlushQueuesTheNext) {
    for (const bool bAudio : {false, true}) {
        SCOPED_TRACE(bAudio ? "sound pin" : "video pin");
        Movie m;
        GraphUnderTest g(m.f.pFilter);
        runtime::CSinkFilter* pSink =
            bAudio ? g.Connect(m.pAudio, nullptr) : g.Connect(m.pVideo, &m.mt);
        IMediaSeeking* pSeeking = m.Pin(bAudio);
        LONGLONG llStart = 4000000, llStop = 8000000;
        ASSERT_EQ(pSeeking->SetPositions(&llStart, kAbs | AM_SEEKING_Segment, &llStop, kAbs),
                  S_OK);
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        std::vector<LONG> others;
        std::vector<EndOfSegment> ends;
        for (int i = 0; i < 1000 && ends.empty(); ++i) {
            ends = TakeEndsOfSegment(g, &others);
            if (ends.empty()) Sleep(10);
        }
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].lSegment, 0);
        EXPECT_EQ(pSink->EndOfStreamCount(), 0u);
        const auto first = SamplesOf(pSink->Events());
        ASSERT_FALSE(first.empty());
        if (!bAudio) {
            EXPECT_EQ(first.size(), 10u);
        }
        EXPECT_EQ(ends[0].rtReached, first.back().rtStop);

        llStart = 4000000;
        llStop = 8000000;
        ASSERT_EQ(pSeeking->SetPositions(&llStart, kAbs | AM_SEEKING_Segment | AM_SEEKING_NoFlush,
                                         &llStop, kAbs),
                  S_OK);
        ends.clear();
        for (int i = 0; i < 1000 && ends.empty(); ++i) {
            ends = TakeEndsOfSegment(g, &others);
            if (ends.empty()) Sleep(10);
        }
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].lSegment, 1);
        const auto events = pSink->Events();
        for (const SinkEvent& e : events) {
            EXPECT_NE(e.kind, Kind::BeginFlush);
            EXPECT_NE(e.kind, Kind::EndOfStream);
        }
        const auto both = SamplesOf(events);
        ASSERT_EQ(both.size(), 2 * first.size());
        const auto& second = both[first.size()];
        // The same media again, stamped on from where the first segment ended (the sound
        // pin's whole block after the start is skipped in stream time too, each time).
        EXPECT_EQ(second.llMediaStart, first.front().llMediaStart);
        EXPECT_EQ(second.rtStart, first.back().rtStop + first.front().rtStart);
        EXPECT_TRUE(second.bDiscontinuity);
        EXPECT_EQ(ends[0].rtReached, both.back().rtStop);

        // A flushing seek without Segment ends the stream as usual.
        llStart = 16000000;
        ASSERT_EQ(pSeeking->SetPositions(&llStart, kAbs, nullptr, 0), S_OK);
        ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
        EXPECT_TRUE(TakeEndsOfSegment(g, &others).empty());
        for (LONG lCode : others) EXPECT_NE(lCode, EC_ERRORABORT);
        EXPECT_TRUE(SUCCEEDED(g.Stop()));
    }
}

// A stop set while the segment's thread waits at its end, or a Stop of the graph, ends the
// wait: neither hangs.
TEST(PinsSeekingFlags, AStopOfTheGraphEndsTheWaitAtTheEndOfASegment) {
    Movie m;
    GraphUnderTest g(m.f.pFilter);
    runtime::CSinkFilter* pSink = g.Connect(m.pVideo, &m.mt);
    LONGLONG llStart = 0, llStop = 4000000;
    ASSERT_EQ(m.pVideo->SetPositions(&llStart, kAbs | AM_SEEKING_Segment, &llStop, kAbs), S_OK);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(WaitForSampleCount(pSink, 10));
    std::vector<LONG> others;
    std::vector<EndOfSegment> ends;
    for (int i = 0; i < 1000 && ends.empty(); ++i) {
        ends = TakeEndsOfSegment(g, &others);
        if (ends.empty()) Sleep(10);
    }
    ASSERT_EQ(ends.size(), 1u);
    // A Pause answered while waiting keeps it waiting; the Stop then ends it.
    EXPECT_TRUE(SUCCEEDED(g.Pause()));
    EXPECT_TRUE(SUCCEEDED(g.Stop()));
    EXPECT_EQ(pSink->SampleCount(), 10u);
}

}  // namespace
