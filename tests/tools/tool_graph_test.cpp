// The tool's graph loop in process: the run ends when the caller's wake event says so, not when
// a timer next looks.
#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>

#include "baseclasses/streams.h"
#include "tests/tools/tool_test_support.h"
#include "tools/MovieSource.h"
#include "tools/PlaybackGraph.h"

namespace {

constexpr DWORD kPatience = 10000;

using GraphLoop = tooltest::ToolTest;

// The sound is held in its sink, so the graph can never complete on its own; the video's
// first frame sets the wake event, and the loop, given no timer at all, must see it and end.
// A watchdog releases the sound after kPatience, so a loop that misses the wake fails the
// test instead of hanging it.
TEST_F(GraphLoop, EndsAtTheWakeWithoutATimer)
{
    Register();
    const std::string movie = SampleMovie();
    ASSERT_EQ(::setenv("QTSOURCE_REGISTRY", m_registry.c_str(), 1), 0);
    ComSession com;
    const ComPtr<IBaseFilter> filter = OpenMovie(movie);
    PlaybackGraph graph(movie, filter);
    const HANDLE hWake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    const HANDLE hDone = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> cFrames{0};
    runtime::CSinkFilter* pSoundSink = nullptr;
    for (const ComPtr<IPin>& pin : OutputPins(filter.Get())) {
        const bool bVideo = PinName(pin.Get()) == "Video";
        runtime::SinkOptions options;
        options.bRecordData = FALSE;
        options.bRecordSamples = FALSE;
        ConnectedPin& connected = graph.Connect(
            pin.Get(), nullptr, options,
            [bVideo, hWake, &cFrames](const runtime::SinkEvent& event, IMediaSample*) {
                if (bVideo && event.kind == runtime::SinkEvent::Kind::Sample && ++cFrames == 1)
                    SetEvent(hWake);
            });
        if (!bVideo) {
            pSoundSink = connected.pSink;
            pSoundSink->SetBlocking(TRUE);
        }
    }
    ASSERT_NE(pSoundSink, nullptr) << "the sample movie has sound";
    std::atomic<bool> bReleased{false};
    struct Watchdog {
        HANDLE hDone;
        runtime::CSinkFilter* pSink;
        std::atomic<bool>* pbReleased;
    } watchdog{hDone, pSoundSink, &bReleased};
    const HANDLE hWatchdog = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* w = static_cast<Watchdog*>(p);
            if (WaitForSingleObject(w->hDone, kPatience) != WAIT_OBJECT_0) {
                *w->pbReleased = true;
                w->pSink->SetBlocking(FALSE);
            }
            return 0;
        },
        &watchdog, 0, nullptr);
    ASSERT_NE(hWatchdog, nullptr);
    int cTicks = 0;
    graph.RunToEnd(
        [&] {
            ++cTicks;
            return cFrames.load() == 0;
        },
        hWake, INFINITE);
    SetEvent(hDone);
    EXPECT_EQ(WaitForSingleObject(hWatchdog, kPatience), WAIT_OBJECT_0);
    EXPECT_FALSE(bReleased.load()) << "the loop did not end at the wake";
    EXPECT_GE(cFrames.load(), 1);
    EXPECT_EQ(cTicks, 1) << "the loop looked without being woken";
    CloseHandle(hWatchdog);
    CloseHandle(hDone);
    CloseHandle(hWake);
}

}  // namespace
