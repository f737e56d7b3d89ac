// The pins' shared fields read and written by several threads at once: the connection
// type the first sample replaces on the streaming thread, the position that seeks and delivery
// move, and the repositioning of a stopped pin that a Pause may meet. Each test makes the calls
// overlap for certain (events say when a thread has begun), so ThreadSanitizer sees every
// access that a missing lock would leave unordered.
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "PinTestSupport.h"

namespace {

using pintest::CScriptedMovieReader;
using pintest::FilterUnderTest;
using pintest::GraphUnderTest;
using pintest::SamplesOf;
using pintest::VideoInfoType;
using runtime::SinkEvent;

constexpr REFERENCE_TIME kFrame = 400000;  // 40 ms
constexpr int kFrames = 50;

// A video pin whose repositioning a test can watch.
class CWatchedVideoPin : public CVideoStreamPin {
public:
    using CVideoStreamPin::CVideoStreamPin;
    // Runs at the start of every ApplyPosition, on the repositioning thread, with
    // m_cPositionLock held.
    std::function<void()> m_onApplyPosition;

protected:
    void ApplyPosition() override {
        if (m_onApplyPosition) m_onApplyPosition();
        CVideoStreamPin::ApplyPosition();
    }
};

// 320 x 240 frames of 40 ms on a 600 scale, with a watched pin connected to a sink as RGB32.
struct Streaming {
    FilterUnderTest f;
    CWatchedVideoPin* pPin = nullptr;
    GraphUnderTest* pGraph = nullptr;
    runtime::CSinkFilter* pSink = nullptr;

    Streaming() {
        f.pReader->DescribeVideo(320, 240, TRUE, CScriptedMovieReader::EvenFrames(kFrames, kFrame),
                                 320 * 4, 600, kFrames * 24);
        HRESULT hr = S_OK;
        pPin = new CWatchedVideoPin(&hr, f.pFilter, u"Video");
        EXPECT_EQ(hr, S_OK);
        pGraph = new GraphUnderTest(f.pFilter);
        const CMediaType mt = VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 32, BI_RGB, 320 * 240 * 4);
        pSink = pGraph->Connect(pPin, &mt);
    }
    ~Streaming() { delete pGraph; }
    Streaming(const Streaming&) = delete;
    Streaming& operator=(const Streaming&) = delete;
};

// Two seconds of 44.1 kHz 16-bit stereo in blocks of 4096 sample frames, the sound pin
// connected to a sink.
struct SoundStreaming {
    FilterUnderTest f;
    CAudioStreamPin* pPin = nullptr;
    GraphUnderTest* pGraph = nullptr;
    runtime::CSinkFilter* pSink = nullptr;

    SoundStreaming() {
        f.pReader->DescribeAudio(44100, 2, 16, 2 * 44100, 4096);
        HRESULT hr = S_OK;
        pPin = new CAudioStreamPin(&hr, f.pFilter, u"Audio");
        EXPECT_EQ(hr, S_OK);
        pGraph = new GraphUnderTest(f.pFilter);
        pSink = pGraph->Connect(pPin, nullptr);
    }
    ~SoundStreaming() { delete pGraph; }
    SoundStreaming(const SoundStreaming&) = delete;
    SoundStreaming& operator=(const SoundStreaming&) = delete;
};

// Signals once, waits for the other side; a bounded wait so that a broken pin fails the test
// instead of hanging it.
struct Signal {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Signal() { CloseHandle(h); }
    void Set() { SetEvent(h); }
    bool Wait(DWORD ms = 10000) { return WaitForSingleObject(h, ms) == WAIT_OBJECT_0; }
};

// Runs a body over and over on a thread of its own, from construction until Stop; Started
// returns once the body has run to its end at least once.
class RepeatingThread {
public:
    explicit RepeatingThread(std::function<void()> body)
        : m_thread([this, body = std::move(body)] {
              for (bool bFirst = true; !m_bStop.load(); bFirst = false) {
                  body();
                  if (bFirst) m_started.Set();
              }
          }) {}
    ~RepeatingThread() { Stop(); }
    RepeatingThread(const RepeatingThread&) = delete;
    RepeatingThread& operator=(const RepeatingThread&) = delete;

    bool Started() { return m_started.Wait(); }
    void Stop() {
        m_bStop = true;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::atomic<bool> m_bStop{false};
    Signal m_started;
    std::thread m_thread;  // last: it starts once the fields above exist
};

// The first sample of each connection replaces the connection type on the streaming thread,
// without the state lock; another thread reading the type all the while must get whole
// copies of it.
TEST(PinsConcurrentCallers, ConnectionTypeIsReadWhileTheFirstSampleReplacesIt) {
    for (int iConnection = 0; iConnection < 8; ++iConnection) {
        Streaming s;
        int cBroken = 0;
        int cReads = 0;
        RepeatingThread reader([&] {
            AM_MEDIA_TYPE mt{};
            if (s.pPin->ConnectionMediaType(&mt) == S_OK) {
                const bool bWhole =
                    mt.majortype == MEDIATYPE_Video && mt.subtype == MEDIASUBTYPE_RGB32 &&
                    mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER) &&
                    mt.pbFormat != nullptr &&
                    reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biWidth == 320 &&
                    reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biHeight == 240;
                cBroken += bWhole ? 0 : 1;
                FreeMediaType(mt);
            } else {
                ++cBroken;
            }
            AM_MEDIA_TYPE query{};
            if (s.pPin->ConnectionMediaType(&query) == S_OK) {
                cBroken += s.pPin->QueryAccept(&query) == S_OK ? 0 : 1;
                FreeMediaType(query);
            }
            ++cReads;
        });
        ASSERT_TRUE(reader.Started());
        ASSERT_TRUE(SUCCEEDED(s.pGraph->Run()));
        EXPECT_TRUE(s.pSink->WaitForSamples(2, 10000));
        reader.Stop();
        ASSERT_TRUE(SUCCEEDED(s.pGraph->Stop()));
        EXPECT_EQ(cBroken, 0) << "connection " << iConnection << ", " << cReads << " reads";
    }
}

// GetCurrentPosition reads the delivery position while two other threads seek and the
// streaming thread delivers: every value read is one the pin can be at (a frame boundary
// inside the movie), and after the seeks the pin delivers from the last one.
TEST(PinsConcurrentCallers, PositionIsReadWhileOtherThreadsReposition) {
    Streaming s;
    ASSERT_TRUE(SUCCEEDED(s.pGraph->Run()));
    ASSERT_TRUE(s.pSink->WaitForSamples(1, 10000));

    int cOdd = 0;
    int cReads = 0;
    RepeatingThread positionReader([&] {
        LONGLONG llPosition = -1;
        if (s.pPin->GetCurrentPosition(&llPosition) != S_OK || llPosition < 0 ||
            llPosition > kFrames * kFrame || llPosition % kFrame != 0)
            ++cOdd;
        ++cReads;
    });
    ASSERT_TRUE(positionReader.Started());

    auto seeker = [&](int iFirstFrame) {
        for (int i = 0; i < 40; ++i) {
            LONGLONG llStart = ((iFirstFrame + 7 * i) % kFrames) * kFrame;
            EXPECT_EQ(s.pPin->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                           AM_SEEKING_NoPositioning),
                      S_OK);
        }
    };
    std::thread otherSeeker(seeker, 3);
    seeker(11);
    otherSeeker.join();
    positionReader.Stop();
    EXPECT_EQ(cOdd, 0) << cReads << " reads";

    // A start none of the seeks asked for: its segment and first sample come after all of
    // theirs.
    std::atomic<bool> bLastSegment{false};
    Signal lastDelivered;
    constexpr REFERENCE_TIME kLastStart = 20 * kFrame + 1;
    s.pSink->SetEventObserver([&](const SinkEvent& e, IMediaSample*) {
        if (e.kind == SinkEvent::Kind::NewSegment)
            bLastSegment = e.rtSegmentStart == kLastStart;
        else if (e.kind == SinkEvent::Kind::Sample && bLastSegment.load() &&
                 e.sample.llMediaStart == 21 * kFrame)
            lastDelivered.Set();
    });
    LONGLONG llLast = kLastStart;
    ASSERT_EQ(s.pPin->SetPositions(&llLast, AM_SEEKING_AbsolutePositioning, nullptr,
                                   AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_TRUE(lastDelivered.Wait());
    ASSERT_TRUE(SUCCEEDED(s.pGraph->Stop()));
    s.pSink->SetEventObserver(nullptr);
}

// What one pin's read looks like to the test below: the reader hook its reads run, how far two
// delivered samples take its position, a new start, and the media start (100 ns for video,
// sample frames for sound) and stream start of the first sample delivered from there.
struct ReadUnderTest {
    std::function<void()>& onRead;
    IMediaSeeking* pSeeking;
    GraphUnderTest* pGraph;
    runtime::CSinkFilter* pSink;
    LONGLONG llPositionAfterTwo;
    LONGLONG llNewStart;
    LONGLONG llFirstMediaStartAfter;
    REFERENCE_TIME rtFirstStreamStartAfter;
};

// While the streaming thread reads a sample (decoding it, in a real movie) the pin's position
// lock is free: a position query answers at once with the position of the samples delivered,
// and a seek stores its start and begins its flush before the read is over. A thread that
// read with the lock held, taking it again at once for the next sample, would keep both
// waiting for as long as it streams. The read resumes, its sample is refused by the flush,
// and the stream goes on from the new start.
void ExpectPositionCallsNotToWaitForARead(const ReadUnderTest& r) {
    Signal reading, release, flushing, resumed;
    std::atomic<int> cReads{0};
    r.onRead = [&] {
        if (cReads.fetch_add(1) == 2) {  // the third read: two samples are delivered
            reading.Set();
            // Longer than both waits below, so that neither is let through by this one's end.
            release.Wait(30000);
        }
    };
    std::atomic<bool> bNewSegment{false};
    runtime::SinkSample firstAfterSeek;
    r.pSink->SetEventObserver([&](const SinkEvent& e, IMediaSample*) {
        if (e.kind == SinkEvent::Kind::BeginFlush) {
            flushing.Set();
        } else if (e.kind == SinkEvent::Kind::NewSegment && e.rtSegmentStart == r.llNewStart) {
            bNewSegment = true;
        } else if (e.kind == SinkEvent::Kind::Sample && bNewSegment.exchange(false)) {
            firstAfterSeek = e.sample;
            resumed.Set();
        }
    });
    ASSERT_TRUE(SUCCEEDED(r.pGraph->Run()));
    ASSERT_TRUE(reading.Wait());

    Signal answered;
    LONGLONG llPosition = -1;
    std::thread query([&] {
        r.pSeeking->GetCurrentPosition(&llPosition);
        answered.Set();
    });
    const bool bAnswered = answered.Wait();
    std::thread seeker([&] {
        LONGLONG llStart = r.llNewStart;
        EXPECT_EQ(r.pSeeking->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                           AM_SEEKING_NoPositioning),
                  S_OK);
    });
    const bool bFlushing = flushing.Wait();
    release.Set();
    query.join();
    seeker.join();

    EXPECT_TRUE(bAnswered) << "the position query waited for the sample being read";
    EXPECT_EQ(llPosition, r.llPositionAfterTwo);
    EXPECT_TRUE(bFlushing) << "the seek waited for the sample being read";
    EXPECT_TRUE(resumed.Wait());
    EXPECT_EQ(firstAfterSeek.llMediaStart, r.llFirstMediaStartAfter);
    EXPECT_EQ(firstAfterSeek.rtStart, r.rtFirstStreamStartAfter);
    EXPECT_TRUE(SUCCEEDED(r.pGraph->Stop()));
    r.pSink->SetEventObserver(nullptr);
    r.onRead = nullptr;
}

TEST(PinsConcurrentCallers, PositionCallsDoNotWaitForAFrameBeingRead) {
    Streaming s;
    ExpectPositionCallsNotToWaitForARead(
        {s.f.pReader->m_onReadVideo, s.pPin, s.pGraph, s.pSink, 2 * kFrame, 30 * kFrame, 30 * kFrame, 0});
}

TEST(PinsConcurrentCallers, PositionCallsDoNotWaitForSoundBeingRead) {
    // A new start at 1 s resumes at the first whole block at or after it, frame 45056,
    // 1.021678 s: 21.678 ms into the new segment. The position after two samples is the
    // frames they held, in 100 ns.
    SoundStreaming s;
    ASSERT_NE(s.pSink, nullptr);
    ExpectPositionCallsNotToWaitForARead({s.f.pReader->m_onReadAudio, s.pPin, s.pGraph, s.pSink,
                                          LONGLONG(2 * 4096) * 10000000 / 44100, 10000000, 45056,
                                          216780});
}

// A stop moved earlier while the sound is being read (the lock is free then) cuts what that
// read brought: the sound still ends at the first sample frame at or after the stop.
TEST(PinsConcurrentCallers, AStopMovedDuringASoundReadCutsIt) {
    SoundStreaming s;
    ASSERT_NE(s.pSink, nullptr);
    Signal ended;
    s.pSink->SetEventObserver([&](const SinkEvent& e, IMediaSample*) {
        if (e.kind == SinkEvent::Kind::EndOfStream) ended.Set();
    });
    // During the third read (frames 8192 to 12288), on another thread, as an application's
    // would: the stop at frame 10000.
    constexpr LONGLONG kStop = 10000LL * 10000000 / 44100;  // frame 10000 starts 0.7 after
    std::atomic<int> cReads{0};
    s.f.pReader->m_onReadAudio = [&] {
        if (cReads.fetch_add(1) != 2) return;
        std::thread setter([&] {
            LONGLONG llStop = kStop;
            EXPECT_EQ(s.pPin->SetPositions(nullptr, AM_SEEKING_NoPositioning, &llStop,
                                           AM_SEEKING_AbsolutePositioning),
                      S_OK);
        });
        setter.join();
    };
    ASSERT_TRUE(SUCCEEDED(s.pGraph->Run()));
    ASSERT_TRUE(ended.Wait());
    EXPECT_TRUE(SUCCEEDED(s.pGraph->Stop()));
    s.pSink->SetEventObserver(nullptr);
    s.f.pReader->m_onReadAudio = nullptr;
    const std::vector<runtime::SinkSample> samples = SamplesOf(s.pSink->Events());
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples.back().llMediaStart, 8192);
    EXPECT_EQ(samples.back().llMediaStop, 10000);
}

// A new start stored while the filter is stopped repositions the pin under the filter state
// lock: a Pause that arrives while that repositioning is under way (the event says it is)
// waits for it, so the activation positions the pin after it and streams from the new start.
TEST(PinsConcurrentCallers, PauseDuringAStoppedRepositioningWaitsForIt) {
    Streaming s;
    ASSERT_TRUE(SUCCEEDED(s.pSink->Pause()));

    const std::thread::id seekerId{};
    std::atomic<std::thread::id> repositioningThread{seekerId};
    std::atomic<int> cApplied{0};
    std::atomic<bool> bStateLockHeld{false};
    std::atomic<bool> bThreadExisted{true};
    std::atomic<bool> bPauseReturnedInside{false};
    Signal inside, pauseReturned;
    s.pPin->m_onApplyPosition = [&] {
        if (std::this_thread::get_id() != repositioningThread.load()) {
            ++cApplied;
            return;
        }
        bStateLockHeld = CritCheckIn(s.f.pFilter->pStateLock()) != FALSE;
        bThreadExisted = s.pPin->ThreadExists() != FALSE;
        inside.Set();
        // The Pause is under way now. It must not get through while the pin is being
        // repositioned; a Pause that does returns well within this bound.
        bPauseReturnedInside = pauseReturned.Wait(500);
        ++cApplied;
    };

    std::thread seeker([&] {
        repositioningThread = std::this_thread::get_id();
        LONGLONG llStart = 30 * kFrame;
        EXPECT_EQ(s.pPin->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                       AM_SEEKING_NoPositioning),
                  S_OK);
    });
    ASSERT_TRUE(inside.Wait());
    const int cAppliedBeforePause = cApplied.load();
    EXPECT_EQ(s.f.pFilter->Pause(), S_OK);
    pauseReturned.Set();
    seeker.join();

    EXPECT_TRUE(bStateLockHeld) << "the stopped pin was repositioned outside the state lock";
    EXPECT_FALSE(bThreadExisted);
    EXPECT_FALSE(bPauseReturnedInside);
    EXPECT_EQ(cAppliedBeforePause, 0);
    // The repositioning, then the activation's.
    EXPECT_EQ(cApplied.load(), 2);

    ASSERT_TRUE(s.pSink->WaitForSamples(1, 10000));
    const auto events = s.pSink->Events();
    ASSERT_GE(events.size(), 2u);
    ASSERT_EQ(events[0].kind, SinkEvent::Kind::NewSegment);
    EXPECT_EQ(events[0].rtSegmentStart, 30 * kFrame);
    ASSERT_EQ(events[1].kind, SinkEvent::Kind::Sample);
    EXPECT_EQ(events[1].sample.llMediaStart, 30 * kFrame);
    EXPECT_EQ(events[1].sample.rtStart, 0);
    EXPECT_EQ(s.f.pFilter->Stop(), S_OK);
    s.pSink->Stop();
}

}  // namespace
