// Every segment a pin announces tells where its samples begin. A driver issues ten thousand
// random seeks (start alone, start with stop, stop alone), rates and state changes on both pins
// of a real H.264 + AAC movie while they stream, and each segment that announces a new start is
// checked: its first sample begins at that start (the video's first frame at or after it, the
// sound's first whole block at or after it), never at a position a previous seek left behind.
// After one in four of the new starts made while the graph is active the driver waits for that
// pin's next sample or end of stream, so that enough segments are checked however fast the
// seeks themselves go.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>

#include "PinTestSupport.h"
#include "tests/reader/scratch_movies.h"

namespace {

using pintest::GraphUnderTest;
using runtime::SinkEvent;
using Kind = runtime::SinkEvent::Kind;

constexpr int kSampleRate = 44100;
constexpr REFERENCE_TIME kFrame = 333334;  // 30 fps, rounded up
// The sound pin starts on whole blocks of 2048 frames (AAC's 1024-frame packets, twice).
constexpr REFERENCE_TIME kSoundBlock = 2048 * 10000000LL / kSampleRate + 1;
constexpr REFERENCE_TIME kMovieLength = 20000000;
// Video times are ticks of the movie's clock (1/1000 s in a movie the ffmpeg command writes):
// a start inside a tick finds the frame shown at that tick, which may end up to one tick
// before the start.
constexpr REFERENCE_TIME kMovieTick = 10000;

// 2 s of 160 x 120 H.264 at 30 fps with 44.1 kHz stereo AAC; made once per binary.
std::string DriverMovie() {
    static const std::string path = []() -> std::string {
        const std::string movie = movietest::ScratchPath("segments.mov");
        const bool bMade = movietest::RunFfmpeg(
            "-f lavfi -i testsrc2=size=160x120:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 "
            "-t 2 -c:v libx264 -g 15 -pix_fmt yuv420p -c:a aac -ac 2 " + movie);
        return bMade ? movie : std::string();
    }();
    return path;
}

REFERENCE_TIME MediaStart(const runtime::SinkSample& s, bool bAudio) {
    if (!bAudio) return s.llMediaStart;
    return static_cast<REFERENCE_TIME>(static_cast<double>(s.llMediaStart) * 10000000.0 / kSampleRate);
}

struct SegmentCheck {
    size_t cChecked = 0;  // segments that announced a new start and had a sample
    size_t cBroken = 0;
    std::string firstBreak;

    void Walk(const std::vector<SinkEvent>& events, bool bAudio) {
        const REFERENCE_TIME rtLate = bAudio ? kSoundBlock : kFrame;
        bool bHaveStart = false, bCheckNext = false;
        REFERENCE_TIME rtAnnounced = 0;
        for (size_t i = 0; i < events.size(); ++i) {
            const SinkEvent& e = events[i];
            if (e.kind == Kind::NewSegment) {
                // A segment of a stop or rate change, or of an activation at the same start,
                // goes on from wherever delivery was: only new starts are checked.
                bCheckNext = !bHaveStart || e.rtSegmentStart != rtAnnounced;
                bHaveStart = true;
                rtAnnounced = e.rtSegmentStart;
            } else if (e.kind == Kind::Sample && bCheckNext) {
                bCheckNext = false;
                ++cChecked;
                const REFERENCE_TIME rtFrom = std::max<REFERENCE_TIME>(rtAnnounced, 0);
                const REFERENCE_TIME rtMedia = MediaStart(e.sample, bAudio);
                // The video pin begins with the frame on screen at the start (the tick of
                // the movie's clock that holds it); the sound pin at a whole block at or
                // after it.
                const bool bBroken =
                    bAudio ? rtMedia < rtFrom - kMovieTick || rtMedia > rtFrom + rtLate
                           : rtMedia > rtFrom || e.sample.llMediaStop <= rtFrom - kMovieTick;
                if (bBroken) {
                    if (cBroken++ == 0)
                        firstBreak = "event " + std::to_string(i) + ": a segment announcing " +
                                     std::to_string(rtAnnounced) + " begins at media time " +
                                     std::to_string(rtMedia);
                }
            }
        }
    }
};

// The samples and ends of stream a sink has taken, counted by its event observer (on the
// streaming thread, under the sink's record lock), and a wait for the next.
class ArrivalCount {
public:
    void Observe(const SinkEvent& e) {
        if (e.kind != Kind::Sample && e.kind != Kind::EndOfStream) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_cArrivals;
        m_arrived.notify_all();
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cArrivals;
    }
    // Whether more than cSeen arrived within a bound that only a pin that never delivers
    // reaches.
    bool WaitBeyond(size_t cSeen) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_cArrivals > cSeen; });
    }

private:
    std::mutex m_mutex;  // a leaf
    std::condition_variable m_arrived;
    size_t m_cArrivals = 0;  // guarded by m_mutex
};

IMediaSeeking* SeekingOf(CMovieSourceFilter* pFilter, const char16_t* pszId, IPin** ppPin) {
    EXPECT_EQ(pFilter->FindPin(pszId, ppPin), S_OK);
    (*ppPin)->Release();  // borrowed: the filter keeps it
    IMediaSeeking* pSeeking = nullptr;
    EXPECT_EQ((*ppPin)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking)), S_OK);
    return pSeeking;
}

TEST(PinsSegments, EverySegmentBeginsAtTheStartItAnnounces) {
    const std::string movie = DriverMovie();
    if (movie.empty()) GTEST_SKIP() << "the ffmpeg command could not make the movie";

    HRESULT hr = S_OK;
    auto* pFilter = static_cast<CMovieSourceFilter*>(CMovieSourceFilter::CreateInstance(nullptr, &hr));
    pFilter->NonDelegatingAddRef();
    const std::u16string name(movie.begin(), movie.end());
    ASSERT_EQ(pFilter->Load(name.c_str(), nullptr), S_OK);

    std::vector<SinkEvent> records[2];
    std::vector<LONG> eventCodes;
    ArrivalCount arrivals[2];  // outlive the sinks' observers
    {
        GraphUnderTest g(pFilter);
        runtime::SinkOptions options;
        options.bRecordData = FALSE;
        IPin* pins[2] = {};
        IMediaSeeking* seekings[2] = {SeekingOf(pFilter, u"1", &pins[0]), SeekingOf(pFilter, u"2", &pins[1])};
        runtime::CSinkFilter* sinks[2] = {g.Connect(pins[0], nullptr, options),
                                          g.Connect(pins[1], nullptr, options)};
        for (int i = 0; i < 2; ++i)
            sinks[i]->SetEventObserver(
                [&arrivals, i](const SinkEvent& e, IMediaSample*) { arrivals[i].Observe(e); });
        bool bActive = false;  // paused or running: a new start is delivered

        std::mt19937 rng(20261223);
        const double rates[] = {1.0, 1.0, 1.00005, 2.0, 0.5};
        auto randomTime = [&](REFERENCE_TIME rtFrom, REFERENCE_TIME rtSpan) {
            return rtFrom + static_cast<REFERENCE_TIME>(rng() % static_cast<unsigned>(rtSpan));
        };
        for (int i = 0; i < 10000; ++i) {
            const unsigned iPin = rng() % 2;
            IMediaSeeking* pSeeking = seekings[iPin];
            LONGLONG llStart = randomTime(-kMovieLength / 8, kMovieLength + kMovieLength / 4);
            LONGLONG llStop = llStart + randomTime(0, kMovieLength);
            const unsigned iAction = rng() % 10;
            // A new start while the graph is active ends in a sample or an end of stream.
            const bool bWait = iAction <= 4 && bActive && rng() % 4 == 0;
            const size_t cSeen = arrivals[iPin].Count();
            switch (iAction) {
                case 0:
                case 1:
                case 2:
                    pSeeking->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                           AM_SEEKING_NoPositioning);
                    break;
                case 3:
                case 4:
                    pSeeking->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, &llStop,
                                           AM_SEEKING_AbsolutePositioning);
                    break;
                case 5:
                    pSeeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &llStop,
                                           AM_SEEKING_AbsolutePositioning);
                    break;
                case 6:
                    pSeeking->SetRate(rates[rng() % std::size(rates)]);
                    break;
                case 7:
                    bActive = SUCCEEDED(g.Pause()) || bActive;
                    break;
                case 8:
                    bActive = SUCCEEDED(g.Run()) || bActive;
                    break;
                default:
                    bActive = FAILED(g.Stop()) && bActive;
                    break;
            }
            if (bWait) {
                EXPECT_TRUE(arrivals[iPin].WaitBeyond(cSeen)) << "pin " << iPin << ", step " << i;
            }
        }
        g.Stop();
        for (int i = 0; i < 2; ++i) {
            sinks[i]->SetEventObserver(nullptr);
            seekings[i]->Release();
            records[i] = sinks[i]->Events();
        }
        eventCodes = g.TakeEventCodes();
    }
    EXPECT_EQ(pFilter->NonDelegatingRelease(), 0u);

    for (LONG lCode : eventCodes) EXPECT_NE(lCode, EC_ERRORABORT);
    SegmentCheck video, audio;
    video.Walk(records[0], false);
    audio.Walk(records[1], true);
    // Enough segments for the check to mean something.
    EXPECT_GT(video.cChecked, 200u);
    EXPECT_GT(audio.cChecked, 200u);
    EXPECT_EQ(video.cBroken, 0u) << video.firstBreak;
    EXPECT_EQ(audio.cBroken, 0u) << audio.firstBreak;
}

}  // namespace
