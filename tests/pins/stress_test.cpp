// Both pins streaming a real H.264 + AAC movie into sinks, one of them slow and now and then
// blocking, while another thread issues thousands of random seeks, rate changes and state
// changes. Nothing may deadlock or crash, and what the sinks record must hold together:
// within a segment the samples follow each other without gaps or overlaps, and each segment's
// stamps either start from its start (a new start or an activation) or go on from the
// previous segment (a new stop or rate), the video's divided by the segment's rate.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "PinTestSupport.h"
#include "baseclasses/saturatingtime.h"
#include "tests/reader/scratch_movies.h"

namespace {

using pintest::GraphUnderTest;
using runtime::SinkEvent;
using Kind = runtime::SinkEvent::Kind;

// 4 s of 320 x 240 H.264 at 30 fps, GOP 30, with 44.1 kHz stereo AAC; made once per binary,
// in the binary's scratch folder, which goes when the binary exits.
std::string StressMovie() {
    static const std::string path = []() -> std::string {
        const std::string movie = movietest::ScratchPath("stress.mov");
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -nostdin -y "
            "-f lavfi -i testsrc2=size=320x240:rate=30 "
            "-f lavfi -i sine=frequency=440:sample_rate=44100 "
            "-filter_complex \"[1:a][1:a]amerge=inputs=2[a]\" -map 0:v -map \"[a]\" "
            "-t 4 -c:v libx264 -g 30 -pix_fmt yuv420p -c:a aac -ac 2 " +
            movie;
        return std::system(command.c_str()) == 0 ? movie : std::string();
    }();
    return path;
}

// The media time in 100 ns at which a sample begins.
REFERENCE_TIME MediaStartTime(const runtime::SinkSample& s, bool bAudio) {
    if (!bAudio) return s.llMediaStart;
    return static_cast<REFERENCE_TIME>(static_cast<double>(s.llMediaStart) * 10000000.0 / 44100);
}

// Walks one sink's record and counts what does not hold together.
//
// Stream times are media times minus an offset that changes only when the pin is positioned:
// to the start on a new start or an activation, and to the offset it had on a new stop or rate.
// A segment is announced when its thread begins to stream, which may be while the next seek
// is storing its values, so the offset of a segment's first sample is checked against the
// starts that can be in force when the segment is announced (the last start whose
// SetPositions had returned, and a start being asked at that moment) and the offset carried
// from before, not only its own start.
struct RecordCheck {
    // Chaos thread, around each SetPositions that asks a start of this pin.
    void BeginAsking(REFERENCE_TIME rtStart) {
        std::lock_guard<std::mutex> hold(m_askedLock);
        m_asking.insert(rtStart);
    }
    void EndAsking(REFERENCE_TIME rtStart) {
        std::lock_guard<std::mutex> hold(m_askedLock);
        m_asking.erase(m_asking.find(rtStart));
        m_rtLastAsked = rtStart;
    }
    // The pin's streaming thread, as the sink records each NewSegment (in record order).
    void OnNewSegment() {
        std::lock_guard<std::mutex> hold(m_askedLock);
        std::set<REFERENCE_TIME> inForce(m_asking.begin(), m_asking.end());
        inForce.insert(m_rtLastAsked);
        m_startsInForce.push_back(std::move(inForce));
    }

    std::mutex m_askedLock;
    REFERENCE_TIME m_rtLastAsked = 0;                        // guarded by m_askedLock
    std::multiset<REFERENCE_TIME> m_asking;                  // guarded by m_askedLock
    // Per NewSegment, in order. Guarded by m_askedLock; read by Walk once streaming is over.
    std::vector<std::set<REFERENCE_TIME>> m_startsInForce;

    size_t cSamples = 0;
    size_t cSegments = 0;
    size_t cBroken = 0;
    std::string firstBreak;

    const std::vector<SinkEvent>* m_pEvents = nullptr;
    bool m_bAudio = false;
    void Break(size_t i, const std::string& what) {
        if (cBroken++ == 0) {
            firstBreak = "event " + std::to_string(i) + ": " + what;
            for (size_t j = i >= 12 ? i - 12 : 0; j <= i; ++j) {
                const SinkEvent& e = (*m_pEvents)[j];
                firstBreak += "\n  " + std::to_string(j) + " kind " + std::to_string(int(e.kind));
                if (e.kind == Kind::NewSegment)
                    firstBreak += " seg " + std::to_string(e.rtSegmentStart) + " " +
                                  std::to_string(e.rtSegmentStop) + " rate " +
                                  std::to_string(e.dSegmentRate);
                if (e.kind == Kind::Sample)
                    firstBreak += " media " + std::to_string(e.sample.llMediaStart) + "-" +
                                  std::to_string(e.sample.llMediaStop) + " stream " +
                                  std::to_string(e.sample.rtStart) + "-" +
                                  std::to_string(e.sample.rtStop) + " disc " +
                                  std::to_string(e.sample.bDiscontinuity);
            }
        }
    }

    void Walk(const std::vector<SinkEvent>& events, bool bAudio) {
        m_pEvents = &events;
        bool bInSegment = false, bHavePrevious = false;
        REFERENCE_TIME rtSegmentOffset = 0;
        // The video pin divides stream times by the segment's rate; the audio pin plays only
        // at normal rate and never scales. In a scaled segment the stamps are checked against
        // the segment's first sample: each lies (media - first media) / rate after it, within
        // the one unit that rounding from an earlier base may add.
        double dRate = 1.0;
        REFERENCE_TIME rtFirstMedia = 0, rtFirstStream = 0;
        // The line the last segment with samples stamped on: a new stop or rate goes on from a
        // point of it, which may lie past its last recorded sample when a flush refused the
        // samples between.
        struct Line {
            bool bValid = false;
            double dRate = 1.0;
            REFERENCE_TIME rtMedia = 0, rtStream = 0;
        } line;
        // The rates of the segments announced since the last recorded sample: a segment whose
        // samples a flush refused may still have moved the position on at its rate.
        std::set<double> ratesSinceSample;
        // The starts in force at those segments' announcements.
        std::set<REFERENCE_TIME> startsSinceSample;
        // The offsets the samples of the current segment may carry: its own start (a new start
        // or an activation), or whatever the segment before carried (a new stop or rate). A
        // segment without samples hands its candidates on.
        std::set<REFERENCE_TIME> carried, candidates;
        runtime::SinkSample previous;
        for (size_t i = 0; i < events.size(); ++i) {
            const SinkEvent& e = events[i];
            switch (e.kind) {
                case Kind::NewSegment:
                    ++cSegments;
                    if (bInSegment && !bHavePreviousInSegment)
                        carried.insert(candidates.begin(), candidates.end());
                    candidates = carried;
                    candidates.insert(e.rtSegmentStart);
                    if (cSegments <= m_startsInForce.size()) {
                        const auto& inForce = m_startsInForce[cSegments - 1];
                        candidates.insert(inForce.begin(), inForce.end());
                        startsSinceSample.insert(inForce.begin(), inForce.end());
                    } else {
                        Break(i, "a segment the sink did not report as it came");
                    }
                    dRate = bAudio ? 1.0 : e.dSegmentRate;
                    ratesSinceSample.insert(dRate);
                    bInSegment = true;
                    bHavePrevious = false;
                    bHavePreviousInSegment = false;
                    break;
                case Kind::EndOfStream:
                    bHavePrevious = false;
                    break;
                case Kind::BeginFlush:
                case Kind::EndFlush:
                    break;
                case Kind::Sample: {
                    ++cSamples;
                    const auto& s = e.sample;
                    if (!bInSegment) Break(i, "a sample before any segment");
                    if (s.hrTime != S_OK || s.rtStop < s.rtStart) Break(i, "bad stream times");
                    const REFERENCE_TIME rtMedia = MediaStartTime(s, bAudio);
                    const REFERENCE_TIME rtOffset = rtMedia - s.rtStart;
                    const bool bScaled = dRate != 1.0;
                    auto offsetHolds = [&] {
                        if (!bScaled) return rtOffset == rtSegmentOffset;
                        const REFERENCE_TIME rtExpected =
                            rtFirstStream + TimeAtRate(rtMedia - rtFirstMedia, dRate);
                        return std::llabs(s.rtStart - rtExpected) <= 1;
                    };
                    // A new start at a rate stamps its frames (media - start) / rate.
                    auto startsAtRate = [&] {
                        for (double dStartRate : ratesSinceSample)
                            for (REFERENCE_TIME rtStart : startsSinceSample)
                                if (std::llabs(TimeAtRate(rtMedia - rtStart, dStartRate) -
                                               s.rtStart) <= 1)
                                    return true;
                        return false;
                    };
                    if (bHavePrevious) {
                        if (s.llMediaStart != previous.llMediaStop)
                            Break(i, "media times do not follow on");
                        if (s.rtStart != previous.rtStop) Break(i, "stream times do not follow on");
                        if (!offsetHolds()) Break(i, "the offset moved in a segment");
                    } else if (!bHavePreviousInSegment) {
                        const bool bOnLine =
                            line.bValid && line.dRate != 1.0 &&
                            std::llabs(line.rtStream +
                                       TimeAtRate(rtMedia - line.rtMedia, line.dRate) -
                                       s.rtStart) <= 1;
                        // After scaled segments whose samples were all refused, the pin may
                        // have moved on along several lines the record does not show: there
                        // only the stamps within the segment are checked.
                        bool bUntraceable = false;
                        for (double dSeen : ratesSinceSample)
                            if (dSeen != 1.0 && line.bValid) bUntraceable = true;
                        if (candidates.count(rtOffset) == 0 && !bOnLine && !startsAtRate() &&
                            !bUntraceable)
                            Break(i,
                                  "the first stamps of a segment neither start nor go on (offset " +
                                      std::to_string(rtOffset) + ")");
                        rtSegmentOffset = rtOffset;
                        rtFirstMedia = rtMedia;
                        rtFirstStream = s.rtStart;
                        line = {true, dRate, rtMedia, s.rtStart};
                    } else if (!offsetHolds()) {
                        Break(i, "the offset moved in a segment");
                    }
                    ratesSinceSample.clear();
                    startsSinceSample.clear();
                    // A new stop or rate goes on from where this sample ends.
                    carried = {(bAudio ? rtOffset : s.llMediaStop - s.rtStop)};
                    previous = s;
                    bHavePrevious = true;
                    bHavePreviousInSegment = true;
                    break;
                }
            }
        }
    }
    bool bHavePreviousInSegment = false;
};

IPin* PinById(CMovieSourceFilter* pFilter, const char16_t* pszId) {
    IPin* pPin = nullptr;
    EXPECT_EQ(pFilter->FindPin(pszId, &pPin), S_OK);
    if (pPin) pPin->Release();  // borrowed: the filter keeps it
    return pPin;
}

IMediaSeeking* SeekingOf(IPin* pPin) {
    IMediaSeeking* pSeeking = nullptr;
    EXPECT_EQ(pPin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking)), S_OK);
    return pSeeking;
}

// The movie is made once and stays for the binary's life (the run's folder is checked empty
// after the binary exits by the pins_stress_folder_removed test).
TEST(PinsStressMovie, IsMadeOnce) {
    const std::string movie = StressMovie();
    if (movie.empty()) GTEST_SKIP() << "the ffmpeg command could not make the movie";
    EXPECT_TRUE(std::filesystem::is_regular_file(movie));
    EXPECT_EQ(StressMovie(), movie);
}

TEST(PinsStress, RandomSeeksRatesAndStateChangesWhileBothPinsStream) {
    const std::string movie = StressMovie();
    if (movie.empty()) GTEST_SKIP() << "the ffmpeg command could not make the movie";

    HRESULT hr = S_OK;
    auto* pFilter =
        static_cast<CMovieSourceFilter*>(CMovieSourceFilter::CreateInstance(nullptr, &hr));
    pFilter->NonDelegatingAddRef();
    const std::u16string name(movie.begin(), movie.end());
    ASSERT_EQ(pFilter->Load(name.c_str(), nullptr), S_OK);

    std::vector<SinkEvent> videoEvents, audioEvents;
    std::vector<LONG> eventCodes;
    int cOperations = 0;
    RecordCheck video, audio;
    RecordCheck* checks[2] = {&video, &audio};
    {
        GraphUnderTest g(pFilter);
        runtime::SinkOptions options;
        options.bRecordData = FALSE;
        IPin* pVideo = PinById(pFilter, u"1");
        IPin* pAudio = PinById(pFilter, u"2");
        runtime::CSinkFilter* pVideoSink = g.Connect(pVideo, nullptr, options);
        runtime::CSinkFilter* pAudioSink = g.Connect(pAudio, nullptr, options);
        pVideoSink->SetEventObserver([&](const SinkEvent& e, IMediaSample*) {
            if (e.kind == Kind::NewSegment) video.OnNewSegment();
        });
        pAudioSink->SetEventObserver([&](const SinkEvent& e, IMediaSample*) {
            if (e.kind == Kind::NewSegment) audio.OnNewSegment();
        });
        // The sound sink is slow: every eighth sample takes a millisecond.
        int cAudioSamples = 0;
        pAudioSink->SetSampleCallback([&](IMediaSample*) {
            if (++cAudioSamples % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return S_OK;
        });
        IMediaSeeking* seekings[2] = {SeekingOf(pVideo), SeekingOf(pAudio)};

        std::promise<void> done;
        auto finished = done.get_future();
        std::thread chaos([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            std::mt19937 rng(20261222);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            const double rates[] = {1.0, 1.0, 1.00005, 2.0, 0.5};
            for (; cOperations < 3000 && std::chrono::steady_clock::now() < deadline;
                 ++cOperations) {
                const int iPin = static_cast<int>(rng() % 2);
                IMediaSeeking* pSeeking = seekings[iPin];
                switch (rng() % 12) {
                    case 0:
                    case 1:
                    case 2: {
                        LONGLONG llStart = static_cast<LONGLONG>(rng() % 46000000) - 5000000;
                        const REFERENCE_TIME rtAsked = llStart;
                        checks[iPin]->BeginAsking(rtAsked);
                        pSeeking->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                               AM_SEEKING_NoPositioning);
                        checks[iPin]->EndAsking(rtAsked);
                        break;
                    }
                    case 3: {
                        LONGLONG llStart = static_cast<LONGLONG>(rng() % 40000000);
                        LONGLONG llStop = llStart + static_cast<LONGLONG>(rng() % 20000000);
                        const REFERENCE_TIME rtAsked = llStart;
                        checks[iPin]->BeginAsking(rtAsked);
                        pSeeking->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, &llStop,
                                               AM_SEEKING_AbsolutePositioning);
                        checks[iPin]->EndAsking(rtAsked);
                        break;
                    }
                    case 4:
                        pSeeking->SetRate(rates[rng() % std::size(rates)]);
                        break;
                    case 5:
                        g.Pause();
                        break;
                    case 6:
                    case 7:
                        g.Run();
                        break;
                    case 8:
                        g.Stop();
                        break;
                    case 9:
                        pAudioSink->SetBlocking(TRUE);
                        break;
                    case 10:
                        pAudioSink->SetBlocking(FALSE);
                        break;
                    default:
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                        break;
                }
            }
            pAudioSink->SetBlocking(FALSE);
            g.Stop();
            CoUninitialize();
            done.set_value();
        });
        if (finished.wait_for(std::chrono::seconds(150)) != std::future_status::ready) {
            ADD_FAILURE() << "the graph deadlocked after " << cOperations << " operations";
            std::abort();
        }
        chaos.join();
        seekings[0]->Release();
        seekings[1]->Release();
        videoEvents = pVideoSink->Events();
        audioEvents = pAudioSink->Events();
        eventCodes = g.TakeEventCodes();
    }
    EXPECT_EQ(pFilter->NonDelegatingRelease(), 0u);

    EXPECT_GE(cOperations, 1000);
    for (LONG lCode : eventCodes) EXPECT_NE(lCode, EC_ERRORABORT);
    video.Walk(videoEvents, false);
    audio.Walk(audioEvents, true);
    EXPECT_GT(video.cSamples, 100u);
    EXPECT_GT(audio.cSamples, 100u);
    EXPECT_EQ(video.cBroken, 0u) << video.firstBreak;
    EXPECT_EQ(audio.cBroken, 0u) << audio.firstBreak;
}

}  // namespace
