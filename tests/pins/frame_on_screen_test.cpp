// After a new start the video pin first delivers the frame on screen at that instant, as a
// player shows it: the frame whose display interval covers the start, stamped from before
// stream time 0 with its own media times. Seen with frames the test describes (stopped and
// active seeks) and with real movies in every type the pin offers, in both row orders.
#include <string>
#include <vector>

#include "PinTestSupport.h"
#include "fixture_writer.h"

namespace {

using pintest::CScriptedMovieReader;
using pintest::CVideoPinProbe;
using pintest::FilterUnderTest;
using pintest::GraphUnderTest;
using pintest::LoadedFilter;
using pintest::PinNamed;
using pintest::SamplesOf;
using pintest::ScratchFolder;
using pintest::Utf16;
using pintest::VideoInfoType;
using runtime::SinkEvent;
using Frame = CScriptedMovieReader::Frame;
using Kind = runtime::SinkEvent::Kind;

constexpr REFERENCE_TIME kFrame = 400000;  // 25 fps

// The samples after the last new segment.
std::vector<runtime::SinkSample> SamplesOfLastSegment(const std::vector<SinkEvent>& events) {
    size_t iSegment = 0;
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == Kind::NewSegment) iSegment = i;
    return SamplesOf(std::vector<SinkEvent>(events.begin() + iSegment, events.end()));
}

struct Case {
    const char* what;
    std::vector<Frame> frames;
    LONG lDurationTicks;  // at 600
    REFERENCE_TIME rtSeek;
    REFERENCE_TIME rtFirstMediaStart;  // -1: nothing is delivered
    size_t cSamples;
};

std::vector<Case> Cases() {
    return {
        {"inside a frame of 25 fps", CScriptedMovieReader::EvenFrames(10, kFrame), 240,
         2100000, 2000000, 5},
        {"on a frame's start", CScriptedMovieReader::EvenFrames(10, kFrame), 240, 3 * kFrame,
         3 * kFrame, 7},
        {"a still that lasts the movie", {{0, 100000000}}, 6000, 55000000, 0, 1},
        {"inside the last frame", CScriptedMovieReader::EvenFrames(10, kFrame), 240,
         9 * kFrame + 1, 9 * kFrame, 1},
        // Nothing is shown between 0.4 s and 1 s: the next frame comes, at its own time.
        {"in a gap between frames", {{0, kFrame}, {10000000, kFrame}}, 840, 6000000, 10000000,
         1},
        {"at the end", CScriptedMovieReader::EvenFrames(10, kFrame), 240, 10 * kFrame, -1, 0},
    };
}

void ExpectFrameOnScreen(const Case& c, const std::vector<runtime::SinkSample>& samples) {
    ASSERT_EQ(samples.size(), c.cSamples);
    if (c.cSamples == 0) return;
    const runtime::SinkSample& first = samples.front();
    // The media times are the frame's own; the stream times count from the seek, so a frame
    // that began before it starts before 0.
    EXPECT_EQ(first.llMediaStart, c.rtFirstMediaStart);
    EXPECT_EQ(first.rtStart, c.rtFirstMediaStart - c.rtSeek);
    EXPECT_EQ(first.rtStop - first.rtStart, first.llMediaStop - first.llMediaStart);
    for (size_t i = 1; i < samples.size(); ++i)
        EXPECT_EQ(samples[i].llMediaStart, samples[i - 1].llMediaStop) << "frame " << i;
}

struct ScriptedMovie {
    FilterUnderTest f;
    CVideoPinProbe* pPin = nullptr;
    CMediaType mt = VideoInfoType(MEDIASUBTYPE_RGB32, 64, 48, 32, BI_RGB, 0);

    explicit ScriptedMovie(const Case& c) {
        f.pReader->DescribeVideo(64, 48, TRUE, c.frames, 256, 600, c.lDurationTicks);
        HRESULT hr = S_OK;
        pPin = new CVideoPinProbe(&hr, f.pFilter, u"Video");
        EXPECT_EQ(hr, S_OK);
    }
};

TEST(PinsFrameOnScreen, ASeekWhileStoppedDeliversTheFrameShownThere) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        ScriptedMovie m(c);
        GraphUnderTest g(m.f.pFilter);
        runtime::CSinkFilter* pSink = g.Connect(m.pPin, &m.mt);
        LONGLONG llStart = c.rtSeek;
        ASSERT_EQ(m.pPin->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                       AM_SEEKING_NoPositioning),
                  S_OK);
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
        ExpectFrameOnScreen(c, SamplesOfLastSegment(pSink->Events()));
        EXPECT_TRUE(SUCCEEDED(g.Stop()));
    }
}

TEST(PinsFrameOnScreen, ASeekWhileActiveDeliversTheFrameShownThere) {
    for (const bool bEnded : {false, true}) {
        for (const Case& c : Cases()) {
            SCOPED_TRACE(std::string(c.what) + (bEnded ? ", after the end" : ", while blocked"));
            ScriptedMovie m(c);
            GraphUnderTest g(m.f.pFilter);
            runtime::CSinkFilter* pSink = g.Connect(m.pPin, &m.mt);
            if (bEnded) {
                ASSERT_TRUE(SUCCEEDED(g.Run()));
                ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
            } else {
                pSink->SetBlocking(TRUE);
                ASSERT_TRUE(SUCCEEDED(g.Pause()));
                ASSERT_TRUE(pSink->WaitUntilBlocked(10000));
            }
            pSink->ClearEvents();
            LONGLONG llStart = c.rtSeek;
            ASSERT_EQ(m.pPin->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                           AM_SEEKING_NoPositioning),
                      S_OK);
            pSink->SetBlocking(FALSE);
            ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
            ExpectFrameOnScreen(c, SamplesOfLastSegment(pSink->Events()));
            EXPECT_TRUE(SUCCEEDED(g.Stop()));
        }
    }
}

// A new stop or rate goes on from where delivery was: the frame already delivered is not
// delivered again.
TEST(PinsFrameOnScreen, ANewStopGoesOnAfterTheFrameDelivered) {
    const Case c = Cases()[0];
    ScriptedMovie m(c);
    GraphUnderTest g(m.f.pFilter);
    runtime::CSinkFilter* pSink = g.Connect(m.pPin, &m.mt);
    LONGLONG llStart = c.rtSeek;
    ASSERT_EQ(m.pPin->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                   AM_SEEKING_NoPositioning),
              S_OK);
    pSink->SetBlocking(TRUE);
    ASSERT_TRUE(SUCCEEDED(g.Pause()));
    ASSERT_TRUE(pSink->WaitUntilBlocked(10000));
    ASSERT_EQ(m.pPin->SetRate(2.0), S_OK);
    pSink->SetBlocking(FALSE);
    ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
    const auto samples = SamplesOfLastSegment(pSink->Events());
    ASSERT_FALSE(samples.empty());
    // The frame of 0.20 s was held by the sink and refused by the flush; delivery goes on
    // from its end.
    EXPECT_EQ(samples.front().llMediaStart, 6 * kFrame);
    EXPECT_EQ(samples.size(), 4u);
}

// Real movies: 30 frames of 1/30 s, each of its own pixels. For every type the pin offers and
// both row orders, the frame delivered first after a seek to 10 ms into frame 7 is frame 7,
// with the pixels a play from the start delivers for it.
TEST(PinsFrameOnScreen, EveryTypeAndRowOrderDeliversTheFrameShown) {
    qtfixture::Movie movie;
    movie.tracks.push_back(qtfixture::VideoTrack(32, 24, 24, 600, 20, 30));
    const std::string path = (ScratchFolder() / "frame-on-screen.mov").string();
    ASSERT_TRUE(qtfixture::WriteFile(path, qtfixture::WriteMovie(movie)));
    const REFERENCE_TIME rtFrame7 = (7 * 10000000 + 29) / 30;
    const REFERENCE_TIME rtSeek = rtFrame7 + 100000;

    for (int iPosition = 0; iPosition < 6; ++iPosition) {
        for (const bool bNegated : {false, true}) {
            SCOPED_TRACE("type at position " + std::to_string(iPosition) +
                         (bNegated ? ", rows the other way" : ", as offered"));
            std::vector<std::vector<BYTE>> runs;
            for (const REFERENCE_TIME rtStart : {REFERENCE_TIME(0), rtSeek}) {
                LoadedFilter f;
                ASSERT_EQ(f.pFilter->Load(Utf16(path).c_str(), nullptr), S_OK);
                IPin* pPin = PinNamed(f.pFilter, u"1");
                IEnumMediaTypes* pEnum = nullptr;
                ASSERT_EQ(pPin->EnumMediaTypes(&pEnum), S_OK);
                AM_MEDIA_TYPE* pmt = nullptr;
                if (iPosition > 0) {
                    ASSERT_EQ(pEnum->Skip(ULONG(iPosition)), S_OK);
                }
                ASSERT_EQ(pEnum->Next(1, &pmt, nullptr), S_OK);
                pEnum->Release();
                CMediaType mt(*pmt);
                DeleteMediaType(pmt);
                if (bNegated) pintest::HeaderOf(mt)->biHeight = -pintest::HeaderOf(mt)->biHeight;

                GraphUnderTest g(f.pFilter);
                runtime::SinkOptions options;
                runtime::CSinkFilter* pSink = g.Connect(pPin, &mt, options);
                ASSERT_NE(pSink, nullptr);
                IMediaSeeking* pSeeking = nullptr;
                ASSERT_EQ(pPin->QueryInterface(IID_IMediaSeeking,
                                               reinterpret_cast<void**>(&pSeeking)),
                          S_OK);
                LONGLONG llStart = rtStart;
                EXPECT_EQ(pSeeking->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning,
                                                 nullptr, AM_SEEKING_NoPositioning),
                          S_OK);
                pSeeking->Release();
                ASSERT_TRUE(SUCCEEDED(g.Run()));
                ASSERT_TRUE(pSink->WaitForEndOfStream(30000));
                const auto samples = SamplesOf(pSink->Events());
                EXPECT_TRUE(SUCCEEDED(g.Stop()));
                if (rtStart == 0) {
                    ASSERT_EQ(samples.size(), 30u);
                    EXPECT_EQ(samples[7].llMediaStart, rtFrame7);
                    runs.push_back(samples[7].data);
                    // Frames differ, so the comparison below can tell them apart.
                    EXPECT_NE(samples[6].data, samples[7].data);
                } else {
                    ASSERT_EQ(samples.size(), 23u);
                    EXPECT_EQ(samples[0].llMediaStart, rtFrame7);
                    EXPECT_EQ(samples[0].rtStart, rtFrame7 - rtSeek);
                    runs.push_back(samples[0].data);
                }
            }
            ASSERT_EQ(runs.size(), 2u);
            EXPECT_FALSE(runs[0].empty());
            EXPECT_EQ(runs[0], runs[1]);
        }
    }
}

}  // namespace
