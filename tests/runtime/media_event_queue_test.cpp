// The graph's event queue on its own: ordering, the event handle, timeouts, and the default
// handling of EC_COMPLETE.

#include <thread>

#include "runtime/media_event_queue.h"
#include "tests/runtime/test_support.h"

namespace runtime_test {
namespace {

using runtime::CMediaEventQueue;

struct Got {
    HRESULT hr;
    LONG lCode;
    LONG_PTR lParam1, lParam2;
};

Got Take(CMediaEventQueue& queue, DWORD msTimeout = 0)
{
    Got g{};
    g.hr = queue.GetEvent(&g.lCode, &g.lParam1, &g.lParam2, msTimeout);
    return g;
}

bool Signalled(CMediaEventQueue& queue)
{
    return WaitForSingleObject(queue.EventHandle(), 0) == WAIT_OBJECT_0;
}

TEST(RuntimeEventQueue, KeepsOrderAndSignalsWhileEventsWait)
{
    CMediaEventQueue queue;
    ASSERT_TRUE(queue.Valid());
    EXPECT_FALSE(Signalled(queue));
    EXPECT_EQ(E_ABORT, Take(queue).hr);
    EXPECT_EQ(S_OK, queue.Notify(EC_ERRORABORT, E_FAIL, 0));
    EXPECT_EQ(S_OK, queue.Notify(EC_USER + 1, 11, 12));
    EXPECT_TRUE(Signalled(queue));
    Got first = Take(queue);
    EXPECT_EQ(S_OK, first.hr);
    EXPECT_EQ(EC_ERRORABORT, first.lCode);
    EXPECT_EQ((LONG_PTR)E_FAIL, first.lParam1);
    EXPECT_TRUE(Signalled(queue));
    Got second = Take(queue);
    EXPECT_EQ(EC_USER + 1, second.lCode);
    EXPECT_EQ(11, second.lParam1);
    EXPECT_EQ(12, second.lParam2);
    EXPECT_FALSE(Signalled(queue));
}

TEST(RuntimeEventQueue, GetEventWaitsForAnEventFromAnotherThread)
{
    CMediaEventQueue queue;
    std::thread producer([&] {
        Sleep(20);
        queue.Notify(EC_USER, 1, 2);
    });
    const Got g = Take(queue, 5000);
    producer.join();
    EXPECT_EQ(S_OK, g.hr);
    EXPECT_EQ(EC_USER, g.lCode);

    const DWORD dwStart = GetTickCount();
    EXPECT_EQ(E_ABORT, Take(queue, 50).hr);
    EXPECT_GE(GetTickCount() - dwStart, 40u);
}

// Default handling: one EC_COMPLETE once every renderer of the run has reported.
TEST(RuntimeEventQueue, CompletesOnceEveryRendererReported)
{
    struct Case {
        const char* name;
        LONG cRenderers;
        std::vector<LONG_PTR> reports;  // second parameter of each EC_COMPLETE (the filter)
        int cExpected;
    };
    const Case cases[] = {
        {"one renderer", 1, {100}, 1},
        {"two renderers, one reported", 2, {100}, 0},
        {"two renderers, the same twice", 2, {100, 100}, 0},
        {"two renderers, both", 2, {100, 200}, 1},
        {"anonymous reports count each", 2, {0, 0}, 1},
        {"no renderers: each passes", 0, {100, 200}, 2},
        {"two rounds", 1, {100, 100}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMediaEventQueue queue;
        queue.BeginRun(c.cRenderers);
        for (LONG_PTR lFilter : c.reports) {
            EXPECT_EQ(S_OK, queue.Notify(EC_COMPLETE, S_OK, lFilter));
        }
        int cComplete = 0;
        for (Got g = Take(queue); g.hr == S_OK; g = Take(queue)) {
            EXPECT_EQ(EC_COMPLETE, g.lCode);
            EXPECT_EQ(S_OK, (HRESULT)g.lParam1);
            ++cComplete;
        }
        EXPECT_EQ(c.cExpected, cComplete);
    }
}

TEST(RuntimeEventQueue, ReportsOutsideARunAreIgnoredAndStopForgetsHalfARound)
{
    CMediaEventQueue queue;
    queue.Notify(EC_COMPLETE, S_OK, 100);  // before any run
    EXPECT_EQ(E_ABORT, Take(queue).hr);
    queue.BeginRun(2);
    queue.Notify(EC_COMPLETE, S_OK, 100);
    queue.EndRun();
    queue.Notify(EC_COMPLETE, S_OK, 200);  // after the stop
    queue.BeginRun(2);
    queue.Notify(EC_COMPLETE, S_OK, 200);  // the first report was forgotten
    EXPECT_EQ(E_ABORT, Take(queue).hr);
    queue.Notify(EC_COMPLETE, S_OK, 100);
    EXPECT_EQ(EC_COMPLETE, Take(queue).lCode);
}

TEST(RuntimeEventQueue, CancelledDefaultHandlingPassesEveryReport)
{
    CMediaEventQueue queue;
    EXPECT_EQ(E_INVALIDARG, queue.CancelDefaultHandling(EC_ERRORABORT));
    EXPECT_EQ(S_OK, queue.CancelDefaultHandling(EC_COMPLETE));
    queue.BeginRun(2);
    queue.Notify(EC_COMPLETE, S_OK, 100);
    const Got g = Take(queue);
    EXPECT_EQ(EC_COMPLETE, g.lCode);
    EXPECT_EQ(100, g.lParam2);  // the renderer's own report
    EXPECT_EQ(S_OK, queue.RestoreDefaultHandling(EC_COMPLETE));
    queue.Notify(EC_COMPLETE, S_OK, 100);
    EXPECT_EQ(E_ABORT, Take(queue).hr);
}

TEST(RuntimeEventQueue, WaitForCompletionDiscardsOtherEvents)
{
    for (LONG lEnding : {EC_COMPLETE, EC_ERRORABORT, EC_USERABORT}) {
        SCOPED_TRACE(lEnding);
        CMediaEventQueue queue;
        queue.BeginRun(1);
        queue.Notify(EC_USER, 0, 0);
        queue.Notify(lEnding, E_FAIL, 0);
        queue.Notify(EC_USER + 2, 0, 0);
        LONG lCode = -1;
        EXPECT_EQ(S_OK, queue.WaitForCompletion(0, &lCode));
        EXPECT_EQ(lEnding, lCode);
        EXPECT_EQ(EC_USER + 2, Take(queue).lCode);  // what came after is still there
    }
    CMediaEventQueue queue;
    queue.Notify(EC_USER, 0, 0);
    LONG lCode = -1;
    EXPECT_EQ(E_ABORT, queue.WaitForCompletion(20, &lCode));
    EXPECT_EQ(0, lCode);
    EXPECT_EQ(E_ABORT, Take(queue).hr);  // the other event was discarded
}

TEST(RuntimeEventQueue, NoNotifyDropsTheQueue)
{
    CMediaEventQueue queue;
    queue.Notify(EC_USER, 0, 0);
    EXPECT_EQ(E_INVALIDARG, queue.SetNotifyFlags(2));
    EXPECT_EQ(S_OK, queue.SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY));
    EXPECT_EQ(AM_MEDIAEVENT_NONOTIFY, queue.NotifyFlags());
    EXPECT_FALSE(Signalled(queue));
    queue.Notify(EC_USER, 0, 0);
    EXPECT_EQ(E_ABORT, Take(queue).hr);
    EXPECT_EQ(S_OK, queue.SetNotifyFlags(0));
    queue.Notify(EC_USER, 0, 0);
    EXPECT_EQ(S_OK, Take(queue).hr);
}

}  // namespace
}  // namespace runtime_test
