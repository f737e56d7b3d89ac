#include <gtest/gtest.h>

#include <vector>

#include "win32/WaitTesting.h"
#include "win32/windows.h"

namespace {

// Long enough that a missed signal shows up as a failure, not a hang.
constexpr DWORD kPatience = 10000;
// How long a wait that must not be satisfied is given.
constexpr DWORD kGrace = 50;

struct ThreadHandle {
    HANDLE h;
    ~ThreadHandle()
    {
        if (h)
            CloseHandle(h);
    }
};

// ---- Critical sections ---------------------------------------------------------------------

struct Contender {
    CRITICAL_SECTION* cs;
    HANDLE ready;     // set just before the contender blocks in EnterCriticalSection
    HANDLE entered;   // set once it holds the section
    BOOL tryResult;   // TryEnterCriticalSection while the test thread holds it
};

DWORD WINAPI Contend(LPVOID p)
{
    auto* c = static_cast<Contender*>(p);
    c->tryResult = TryEnterCriticalSection(c->cs);
    SetEvent(c->ready);
    EnterCriticalSection(c->cs);
    SetEvent(c->entered);
    LeaveCriticalSection(c->cs);
    return 0;
}

TEST(CriticalSection, OwnerReentersOthersWait)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the owner may always enter again
    EXPECT_EQ(cs.RecursionCount, 3);
    EXPECT_EQ(cs.OwningThread, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId())));
    LeaveCriticalSection(&cs);

    Contender c{&cs, CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr), TRUE};
    ThreadHandle thread{CreateThread(nullptr, 0, Contend, &c, 0, nullptr)};
    ASSERT_NE(thread.h, nullptr);
    ASSERT_EQ(WaitForSingleObject(c.ready, kPatience), WAIT_OBJECT_0);
    EXPECT_FALSE(c.tryResult);
    // Still held twice: one leave is not enough.
    EXPECT_EQ(WaitForSingleObject(c.entered, kGrace), WAIT_TIMEOUT);
    LeaveCriticalSection(&cs);
    EXPECT_EQ(WaitForSingleObject(c.entered, kGrace), WAIT_TIMEOUT);
    LeaveCriticalSection(&cs);
    EXPECT_EQ(WaitForSingleObject(c.entered, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread.h, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(cs.RecursionCount, 0);
    CloseHandle(c.ready);
    CloseHandle(c.entered);
    DeleteCriticalSection(&cs);
}

// ---- Events and waits ------------------------------------------------------------------------

TEST(Event, ManualAndAutoReset)
{
    struct Case {
        BOOL manual;
        BOOL initial;
        DWORD first;   // WaitForSingleObject(0) right away
        DWORD second;  // and once more
    };
    const Case cases[] = {
        {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},  // a manual event stays set
        {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},  // an auto event releases one wait
        {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
        HANDLE e = CreateEventA(nullptr, c.manual, c.initial, nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(WaitForSingleObject(e, 0), c.first);
        EXPECT_EQ(WaitForSingleObject(e, 0), c.second);
        EXPECT_TRUE(SetEvent(e));
        EXPECT_TRUE(ResetEvent(e));
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(e));
    }
}

TEST(Event, TimeoutWaitsAtLeastItsTime)
{
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    LARGE_INTEGER freq, before, after;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&before);
    EXPECT_EQ(WaitForSingleObject(e, 30), WAIT_TIMEOUT);
    QueryPerformanceCounter(&after);
    EXPECT_GE((after.QuadPart - before.QuadPart) * 1000 / freq.QuadPart, 29);
    CloseHandle(e);
}

struct Signaller {
    HANDLE go;      // the thread waits for this, then sets target
    HANDLE target;
};

DWORD WINAPI SignalAfterGo(LPVOID p)
{
    auto* s = static_cast<Signaller*>(p);
    if (WaitForSingleObject(s->go, kPatience) != WAIT_OBJECT_0)
        return 1;
    SetEvent(s->target);
    return 0;
}

TEST(Wait, AnyReturnsTheFirstSignaledAndConsumesOnlyIt)
{
    HANDLE events[3];
    for (HANDLE& e : events)
        e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(events[2]);
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);

    // Woken by another thread.
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Signaller s{go, events[0]};
    ThreadHandle thread{CreateThread(nullptr, 0, SignalAfterGo, &s, 0, nullptr)};
    SetEvent(go);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread.h, kPatience), WAIT_OBJECT_0);
    for (HANDLE e : events)
        CloseHandle(e);
    CloseHandle(go);
}

TEST(Wait, AllTakesEverythingAtOnceOrNothing)
{
    HANDLE autoEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    HANDLE manualEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE both[] = {autoEvent, manualEvent};
    // Only one is set: the wait times out and the auto event keeps its signal.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, kGrace), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    SetEvent(autoEvent);

    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Signaller s{go, manualEvent};
    ThreadHandle thread{CreateThread(nullptr, 0, SignalAfterGo, &s, 0, nullptr)};
    SetEvent(go);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);     // consumed
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);  // stays set

    // The same object twice cannot be waited for all at once.
    HANDLE twice[] = {manualEvent, manualEvent};
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread.h, kPatience), WAIT_OBJECT_0);
    CloseHandle(autoEvent);
    CloseHandle(manualEvent);
    CloseHandle(go);
}

TEST(Wait, BadArguments)
{
    HANDLE e = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(e));
    HANDLE many[MAXIMUM_WAIT_OBJECTS + 1] = {};
    struct Case {
        const char* what;
        DWORD count;
        const HANDLE* handles;
        DWORD error;
    };
    const Case cases[] = {
        {"a closed handle", 1, &e, ERROR_INVALID_HANDLE},
        {"no handles", 0, &e, ERROR_INVALID_PARAMETER},
        {"too many handles", MAXIMUM_WAIT_OBJECTS + 1, many, ERROR_INVALID_PARAMETER},
        {"a null array", 1, nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, FALSE, 0), WAIT_FAILED) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(e));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(e));
}

// A thread that waits once on a set of objects and keeps the answer.
struct Sleeper {
    std::vector<HANDLE> objects;
    BOOL bWaitAll = FALSE;
    DWORD result = WAIT_FAILED;
};

DWORD WINAPI SleepOnObjects(LPVOID p)
{
    auto* s = static_cast<Sleeper*>(p);
    s->result = WaitForMultipleObjects(DWORD(s->objects.size()), s->objects.data(), s->bWaitAll, kPatience);
    return 0;
}

// Until cWaiters calls are asleep on h (FALSE after kPatience). No event says when a thread
// has gone to sleep in a wait, so this looks, briefly and boundedly.
BOOL AwaitWaiters(HANDLE h, DWORD cWaiters)
{
    for (DWORD waited = 0; waited < kPatience; ++waited) {
        if (GetWaiterCountForTesting(h) == cWaiters)
            return TRUE;
        Sleep(1);
    }
    return FALSE;
}

// A SetEvent wakes the thread that waits on that event and no other: the rest are never
// woken (their events' wake counts stay 0), not woken to find nothing and sleep again.
TEST(Wait, SetEventWakesOnlyWhoWaitsOnIt)
{
    constexpr int kSleepers = 6;
    constexpr int kWoken = 2;
    HANDLE events[kSleepers];
    Sleeper sleepers[kSleepers];
    HANDLE threads[kSleepers];
    for (int i = 0; i < kSleepers; ++i) {
        events[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        sleepers[i].objects = {events[i]};
        threads[i] = CreateThread(nullptr, 0, SleepOnObjects, &sleepers[i], 0, nullptr);
        ASSERT_NE(threads[i], nullptr);
    }
    for (HANDLE e : events)
        ASSERT_TRUE(AwaitWaiters(e, 1));
    ASSERT_TRUE(SetEvent(events[kWoken]));
    ASSERT_EQ(WaitForSingleObject(threads[kWoken], kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(sleepers[kWoken].result, WAIT_OBJECT_0);
    EXPECT_EQ(GetWakeCountForTesting(events[kWoken]), 1u);
    EXPECT_EQ(GetWaiterCountForTesting(events[kWoken]), 0u);
    for (int i = 0; i < kSleepers; ++i) {
        if (i == kWoken)
            continue;
        EXPECT_EQ(GetWakeCountForTesting(events[i]), 0u) << "sleeper " << i << " was woken";
        EXPECT_EQ(GetWaiterCountForTesting(events[i]), 1u) << "sleeper " << i << " is not waiting";
    }
    // Setting an event nobody waits on wakes nobody either.
    HANDLE unwatched = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(SetEvent(unwatched));
    for (int i = 0; i < kSleepers; ++i) {
        if (i != kWoken) {
            EXPECT_EQ(GetWakeCountForTesting(events[i]), 0u) << "sleeper " << i;
        }
    }
    for (int i = 0; i < kSleepers; ++i) {
        if (i != kWoken)
            SetEvent(events[i]);
    }
    EXPECT_EQ(WaitForMultipleObjects(kSleepers, threads, TRUE, kPatience), WAIT_OBJECT_0);
    for (int i = 0; i < kSleepers; ++i) {
        EXPECT_EQ(sleepers[i].result, WAIT_OBJECT_0) << "sleeper " << i;
        EXPECT_EQ(GetWakeCountForTesting(events[i]), 1u) << "sleeper " << i;
        CloseHandle(threads[i]);
        CloseHandle(events[i]);
    }
    CloseHandle(unwatched);
}

// A wait on several objects sleeps on each of them and leaves them all when it returns; a
// wait for all of them is woken by each, and sleeps again until the last one is set.
TEST(Wait, SeveralObjectsEachWakeTheirWaiter)
{
    struct Case {
        const char* what;
        BOOL bWaitAll;
        std::vector<int> set;        // the events set, in order, one at a time
        std::vector<DWORD> wakes;    // each event's wake count at the end
        DWORD result;
    };
    const Case cases[] = {
        {"any, the last one set", FALSE, {2}, {1, 1, 1}, WAIT_OBJECT_0 + 2},
        {"all, set one by one", TRUE, {0, 1, 2}, {3, 3, 3}, WAIT_OBJECT_0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE events[3];
        for (HANDLE& e : events)
            e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        HANDLE bystander = CreateEventA(nullptr, FALSE, FALSE, nullptr);  // waited on alone
        Sleeper waiter{{events[0], events[1], events[2]}, c.bWaitAll};
        Sleeper other{{bystander}};
        HANDLE thread = CreateThread(nullptr, 0, SleepOnObjects, &waiter, 0, nullptr);
        HANDLE otherThread = CreateThread(nullptr, 0, SleepOnObjects, &other, 0, nullptr);
        for (HANDLE e : events)
            ASSERT_TRUE(AwaitWaiters(e, 1));
        ASSERT_TRUE(AwaitWaiters(bystander, 1));
        for (size_t k = 0; k < c.set.size(); ++k) {
            const DWORD cWakes = GetWakeCountForTesting(events[0]);
            ASSERT_TRUE(SetEvent(events[c.set[k]]));
            if (k + 1 < c.set.size()) {
                // Woken once, not satisfied: asleep again on all three, nothing taken.
                for (DWORD waited = 0; GetWakeCountForTesting(events[0]) == cWakes && waited < kPatience; ++waited)
                    Sleep(1);
                for (HANDLE e : events)
                    ASSERT_TRUE(AwaitWaiters(e, 1));
            }
        }
        ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
        EXPECT_EQ(waiter.result, c.result);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(GetWakeCountForTesting(events[i]), c.wakes[size_t(i)]) << "event " << i;
            EXPECT_EQ(GetWaiterCountForTesting(events[i]), 0u) << "event " << i;
            // What satisfied the wait was taken (auto-reset), and nothing else was set.
            EXPECT_EQ(WaitForSingleObject(events[i], 0), WAIT_TIMEOUT) << "event " << i;
        }
        EXPECT_EQ(GetWakeCountForTesting(bystander), 0u);
        SetEvent(bystander);
        EXPECT_EQ(WaitForSingleObject(otherThread, kPatience), WAIT_OBJECT_0);
        EXPECT_EQ(other.result, WAIT_OBJECT_0);
        for (HANDLE h : {thread, otherThread, bystander, events[0], events[1], events[2]})
            CloseHandle(h);
    }
}

TEST(Semaphore, CountsReleasesAndWaits)
{
    HANDLE s = CreateSemaphoreA(nullptr, 2, 3, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(s, 3, &previous));
    EXPECT_EQ(previous, 0);
    SetLastError(0);
    EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));  // past the maximum
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TOO_MANY_POSTS));
    EXPECT_EQ(CreateSemaphoreA(nullptr, 4, 3, nullptr), nullptr);
    CloseHandle(s);
}

// ---- Threads -------------------------------------------------------------------------------

struct Worker {
    HANDLE release;  // the thread returns once this is set
    DWORD code;      // and returns this
    DWORD idSeen;    // GetCurrentThreadId inside the thread
};

DWORD WINAPI WorkThenReturn(LPVOID p)
{
    auto* w = static_cast<Worker*>(p);
    w->idSeen = GetCurrentThreadId();
    WaitForSingleObject(w->release, kPatience);
    return w->code;
}

TEST(Thread, ExitCodesAndHandlesOutliveTheThread)
{
    for (DWORD code : {0u, 1u, 42u, 0xFFFFFFFEu}) {
        SCOPED_TRACE(code);
        Worker w{CreateEventA(nullptr, TRUE, FALSE, nullptr), code, 0};
        DWORD id = 0;
        HANDLE thread = CreateThread(nullptr, 0, WorkThenReturn, &w, 0, &id);
        ASSERT_NE(thread, nullptr);
        DWORD exitCode = 0;
        ASSERT_TRUE(GetExitCodeThread(thread, &exitCode));
        EXPECT_EQ(exitCode, DWORD(STILL_ACTIVE));
        EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

        HANDLE duplicate = nullptr;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &duplicate, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS));
        SetEvent(w.release);
        EXPECT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
        EXPECT_EQ(w.idSeen, id);
        EXPECT_NE(id, GetCurrentThreadId());
        // The thread has ended; both handles still answer until closed.
        ASSERT_TRUE(CloseHandle(thread));
        ASSERT_TRUE(GetExitCodeThread(duplicate, &exitCode));
        EXPECT_EQ(exitCode, code);
        EXPECT_EQ(WaitForSingleObject(duplicate, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(CloseHandle(duplicate));
        EXPECT_FALSE(GetExitCodeThread(duplicate, &exitCode));
        CloseHandle(w.release);
    }
}

TEST(Thread, ClosedHandleDoesNotStopTheThread)
{
    Worker w{CreateEventA(nullptr, TRUE, FALSE, nullptr), 0, 0};
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    struct Job {
        Worker* w;
        HANDLE done;
    } job{&w, done};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* j = static_cast<Job*>(p);
            WorkThenReturn(j->w);
            SetEvent(j->done);
            return 0;
        },
        &job, 0, nullptr);
    ASSERT_TRUE(CloseHandle(thread));
    SetEvent(w.release);
    EXPECT_EQ(WaitForSingleObject(done, kPatience), WAIT_OBJECT_0);
    // Past SetEvent(done) the thread touches neither event again.
    CloseHandle(done);
    CloseHandle(w.release);
}

TEST(Thread, SuspendedUntilResumed)
{
    Worker w{CreateEventA(nullptr, TRUE, TRUE, nullptr), 7, 0};
    ThreadHandle thread{CreateThread(nullptr, 0, WorkThenReturn, &w, CREATE_SUSPENDED, nullptr)};
    ASSERT_NE(thread.h, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread.h, kGrace), WAIT_TIMEOUT);
    EXPECT_EQ(ResumeThread(thread.h), 1u);
    EXPECT_EQ(WaitForSingleObject(thread.h, kPatience), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread.h, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(ResumeThread(thread.h), 0u);
    CloseHandle(w.release);
}

TEST(Thread, WaitAllOnThreadsAndPriorities)
{
    Worker a{CreateEventA(nullptr, TRUE, FALSE, nullptr), 1, 0};
    Worker b{a.release, 2, 0};
    HANDLE threads[] = {CreateThread(nullptr, 0, WorkThenReturn, &a, 0, nullptr),
                        CreateThread(nullptr, 64 * 1024, WorkThenReturn, &b, 0, nullptr)};
    EXPECT_TRUE(SetThreadPriority(threads[0], THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_EQ(GetThreadPriority(threads[0]), THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_FALSE(SetThreadPriority(threads[0], 7));
    EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, kGrace), WAIT_TIMEOUT);
    SetEvent(a.release);
    EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, kPatience), WAIT_OBJECT_0);
    EXPECT_NE(a.idSeen, b.idSeen);
    for (HANDLE t : threads)
        CloseHandle(t);
    CloseHandle(a.release);
}

TEST(Thread, CurrentThreadPseudoHandle)
{
    // A real handle to the calling thread, from the pseudo handle.
    HANDLE self = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(self, &code));
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(self, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(self));
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));  // closing a pseudo handle does nothing
}

TEST(Thread, LastErrorBelongsToEachThread)
{
    SetLastError(1234);
    static DWORD seen;
    ThreadHandle thread{CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            seen = GetLastError();
            SetLastError(99);
            return 0;
        },
        nullptr, 0, nullptr)};
    ASSERT_EQ(WaitForSingleObject(thread.h, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), 1234u);
}

// ---- Interlocked and clocks ----------------------------------------------------------------

TEST(Interlocked, CountersFromManyThreads)
{
    static LONG counter = 0;
    constexpr int kThreads = 4, kEach = 20000;
    std::vector<HANDLE> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.push_back(CreateThread(
            nullptr, 0,
            [](LPVOID) -> DWORD {
                for (int n = 0; n < kEach; ++n) {
                    InterlockedIncrement(&counter);
                    InterlockedIncrement(&counter);
                    InterlockedDecrement(&counter);
                }
                return 0;
            },
            nullptr, 0, nullptr));
    }
    EXPECT_EQ(WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, kPatience * 3), WAIT_OBJECT_0);
    for (HANDLE t : threads)
        CloseHandle(t);
    EXPECT_EQ(counter, kThreads * kEach);

    LONG v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
    EXPECT_EQ(v, 12);
    struct Case {
        LONG initial, exchange, comparand, after;
    };
    for (const Case& c : {Case{1, 2, 1, 2}, Case{1, 2, 3, 1}}) {
        v = c.initial;
        EXPECT_EQ(InterlockedCompareExchange(&v, c.exchange, c.comparand), c.initial);
        EXPECT_EQ(v, c.after);
    }

    int a = 0, b = 0;
    PVOID p = &a;
    EXPECT_EQ(InterlockedExchangePointer(&p, &b), &a);
    EXPECT_EQ(p, &b);
    EXPECT_EQ(InterlockedCompareExchangePointer(&p, &a, &a), &b);  // no match: unchanged
    EXPECT_EQ(p, &b);
    EXPECT_EQ(InterlockedCompareExchangePointer(&p, &a, &b), &b);
    EXPECT_EQ(p, &a);
}

TEST(Clock, MonotonicAndInStep)
{
    LARGE_INTEGER freq, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&freq));
    EXPECT_GT(freq.QuadPart, 0);
    QueryPerformanceCounter(&a);
    DWORD tickBefore = GetTickCount(), timeBefore = timeGetTime();
    Sleep(20);
    QueryPerformanceCounter(&b);
    EXPECT_GE((b.QuadPart - a.QuadPart) * 1000 / freq.QuadPart, 19);
    EXPECT_GE(GetTickCount() - tickBefore, 19u);
    EXPECT_GE(timeGetTime() - timeBefore, 19u);
}

}  // namespace
