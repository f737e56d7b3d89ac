// Kernel objects behind HANDLEs: events, semaphores and threads, and the waits on them.
//
// Lock: Kernel().lock guards the handle table and every object's signal state (signaled,
// count, exit code, suspend count) and waiter list. One lock for all objects keeps
// WaitForMultipleObjects with bWaitAll atomic (all objects are taken in one step).
//
// Waking: a thread that has to sleep in a wait registers one Waiter (its own condition
// variable) with each object it waits on, and takes it off them all before it returns. An
// object that becomes signaled notifies only the waiters registered with it, under the lock,
// so a SetEvent wakes the threads that wait on that event and nobody else, and costs nothing
// when nobody waits (a sink sets an event for every sample it takes). A woken waiter re-checks
// all of its objects; a thread waiting for all of them may go back to sleep.
//
// Ownership: a handle value is an entry of Kernel().handles holding a shared_ptr to its object;
// CloseHandle drops the entry. A running thread holds its own object too, so the object (and
// its exit code) lives while any handle names it or the thread runs, and goes after both.
// Handle values are never reused.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "win32/WaitTesting.h"
#include "win32/windows.h"

namespace {

enum class Kind { Event, Semaphore, Thread };

// One sleeping WaitForMultipleObjects call; lives on its thread's stack while registered.
struct Waiter {
    std::condition_variable wake;  // waited on with Kernel().lock
};

struct Object {
    explicit Object(Kind k) : kind(k) {}
    const Kind kind;
    bool signaled = false;          // guarded by Kernel().lock
    std::vector<Waiter*> waiters;   // guarded by Kernel().lock; the waits sleeping on it now
    DWORD wakeups = 0;              // guarded by Kernel().lock; for tests: waiters' wake-ups
};

// Wakes every thread sleeping on object (each re-checks what it waits for). Called with
// Kernel().lock held, after the object's state changed.
void WakeWaiters(Object& object)
{
    for (Waiter* waiter : object.waiters)
        waiter->wake.notify_one();
}

struct Event : Object {
    Event(bool manual, bool initial) : Object(Kind::Event), manualReset(manual) { signaled = initial; }
    const bool manualReset;
};

struct Semaphore : Object {
    Semaphore(LONG initial, LONG maximum) : Object(Kind::Semaphore), count(initial), maximumCount(maximum)
    {
        signaled = initial > 0;
    }
    LONG count;  // guarded by Kernel().lock
    const LONG maximumCount;
};

struct Thread : Object {
    Thread() : Object(Kind::Thread) {}
    DWORD id = 0;                      // written before the thread starts
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
    DWORD exitCode = STILL_ACTIVE;     // guarded by Kernel().lock
    DWORD suspendCount = 0;            // guarded by Kernel().lock
    std::condition_variable resumed;   // the suspended thread waits on it with Kernel().lock
    int priority = THREAD_PRIORITY_NORMAL;  // guarded by Kernel().lock; recorded, not applied
    std::shared_ptr<Thread> self;      // the running thread's own reference; its thread only
};

// Never destroyed: detached threads may still signal while the process exits, as Windows
// kernel objects outlive every user of them.
struct KernelState {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> handles;  // guarded by lock
    uintptr_t nextHandle = 0x1000;                                 // guarded by lock
};

KernelState& Kernel()
{
    static KernelState* state = new KernelState;
    return *state;
}

std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// The object of the calling thread, for the GetCurrentThread pseudo handle. Threads made by
// CreateThread have one from the start; others get one on first use, signaled with exit code
// 0 when the thread ends.
struct CurrentThread {
    std::shared_ptr<Thread> object;
    bool adopted = false;
    ~CurrentThread()
    {
        if (!adopted || !object)
            return;
        std::lock_guard<std::mutex> lock(Kernel().lock);
        object->exitCode = 0;
        object->signaled = true;
        WakeWaiters(*object);
    }
};
thread_local CurrentThread t_current;

// Called with Kernel().lock held.
std::shared_ptr<Thread> CurrentThreadObject()
{
    if (!t_current.object) {
        auto thread = std::make_shared<Thread>();
        thread->id = GetCurrentThreadId();
        t_current.object = thread;
        t_current.adopted = true;
    }
    return t_current.object;
}

// Called with Kernel().lock held.
HANDLE AddHandle(std::shared_ptr<Object> object)
{
    uintptr_t value = Kernel().nextHandle;
    Kernel().nextHandle += 4;
    Kernel().handles.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

// Called with Kernel().lock held.
std::shared_ptr<Object> Lookup(HANDLE h)
{
    if (h == kCurrentThread)
        return CurrentThreadObject();
    auto it = Kernel().handles.find(reinterpret_cast<uintptr_t>(h));
    return it == Kernel().handles.end() ? nullptr : it->second;
}

HANDLE NewHandle(std::shared_ptr<Object> object)
{
    std::lock_guard<std::mutex> lock(Kernel().lock);
    return AddHandle(std::move(object));
}

template <class T>
std::shared_ptr<T> LookupAs(HANDLE h, Kind kind)
{
    std::shared_ptr<Object> object = Lookup(h);
    if (!object || object->kind != kind)
        return nullptr;
    return std::static_pointer_cast<T>(object);
}

// Takes what a satisfied wait takes: an auto-reset event resets, a semaphore counts down.
// Called with Kernel().lock held.
void Consume(Object& object)
{
    if (object.kind == Kind::Event) {
        auto& event = static_cast<Event&>(object);
        if (!event.manualReset)
            event.signaled = false;
    } else if (object.kind == Kind::Semaphore) {
        auto& semaphore = static_cast<Semaphore&>(object);
        semaphore.signaled = --semaphore.count > 0;
    }
}

void* ThreadMain(void* arg)
{
    auto* thread = static_cast<Thread*>(arg);
    t_threadId = thread->id;
    {
        std::unique_lock<std::mutex> lock(Kernel().lock);
        t_current.object = thread->self;
        thread->resumed.wait(lock, [&] { return thread->suspendCount == 0; });
    }
    DWORD code = thread->start(thread->parameter);
    {
        std::lock_guard<std::mutex> lock(Kernel().lock);
        thread->exitCode = code;
        thread->signaled = true;
        WakeWaiters(*thread);
    }
    // Drop the thread's own references last; the object goes now if no handle names it.
    std::shared_ptr<Thread> self = std::move(thread->self);
    t_current.object.reset();
    return nullptr;
}

DWORD WaitFailed(DWORD error)
{
    SetLastError(error);
    return WAIT_FAILED;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName)
{
    if (lpName && *lpName) {
        // Named (cross-process) events are not provided.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return NewHandle(std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE));
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCWSTR lpName)
{
    if (lpName && *lpName) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return CreateEventA(lpEventAttributes, bManualReset, bInitialState, nullptr);
}

BOOL WINAPI SetEvent(HANDLE hEvent)
{
    std::lock_guard<std::mutex> lock(Kernel().lock);
    auto event = LookupAs<Event>(hEvent, Kind::Event);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->signaled = true;
    WakeWaiters(*event);
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent)
{
    std::lock_guard<std::mutex> lock(Kernel().lock);
    auto event = LookupAs<Event>(hEvent, Kind::Event);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->signaled = false;
    return TRUE;
}

HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName)
{
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (lpName && *lpName) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return NewHandle(std::make_shared<Semaphore>(lInitialCount, lMaximumCount));
}

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpAttributes, LONG lInitialCount, LONG lMaximumCount,
                               LPCWSTR lpName)
{
    if (lpName && *lpName) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return CreateSemaphoreA(lpAttributes, lInitialCount, lMaximumCount, nullptr);
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount)
{
    std::lock_guard<std::mutex> lock(Kernel().lock);
    auto semaphore = LookupAs<Semaphore>(hSemaphore, Kind::Semaphore);
    if (!semaphore) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lReleaseCount <= 0 || lReleaseCount > semaphore->maximumCount - semaphore->count) {
        SetLastError(lReleaseCount <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    if (lpPreviousCount)
        *lpPreviousCount = semaphore->count;
    semaphore->count += lReleaseCount;
    semaphore->signaled = true;
    WakeWaiters(*semaphore);
    return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    if (hObject == kCurrentProcess || hObject == kCurrentThread)
        return TRUE;
    std::shared_ptr<Object> last;  // destroyed after the lock is released
    std::lock_guard<std::mutex> lock(Kernel().lock);
    auto it = Kernel().handles.find(reinterpret_cast<uintptr_t>(hObject));
    if (it == Kernel().handles.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    last = std::move(it->second);
    Kernel().handles.erase(it);
    return TRUE;
}

HANDLE WINAPI GetCurrentProcess(void) { return kCurrentProcess; }

HANDLE WINAPI GetCurrentThread(void) { return kCurrentThread; }

// Within this process only: both process handles must be GetCurrentProcess().
BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                            LPHANDLE lpTargetHandle, DWORD, BOOL, DWORD dwOptions)
{
    if (hSourceProcessHandle != kCurrentProcess || hTargetProcessHandle != kCurrentProcess) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(Kernel().lock);
    std::shared_ptr<Object> object = Lookup(hSourceHandle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpTargetHandle)
        *lpTargetHandle = AddHandle(object);
    if ((dwOptions & DUPLICATE_CLOSE_SOURCE) && hSourceHandle != kCurrentThread)
        Kernel().handles.erase(reinterpret_cast<uintptr_t>(hSourceHandle));
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds)
{
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles)
        return WaitFailed(ERROR_INVALID_PARAMETER);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    std::unique_lock<std::mutex> lock(Kernel().lock);
    std::vector<std::shared_ptr<Object>> objects;
    objects.reserve(nCount);
    for (DWORD i = 0; i < nCount; ++i) {
        std::shared_ptr<Object> object = Lookup(lpHandles[i]);
        if (!object)
            return WaitFailed(ERROR_INVALID_HANDLE);
        // Waiting for all of one object twice cannot be satisfied atomically.
        if (bWaitAll && std::find(objects.begin(), objects.end(), object) != objects.end())
            return WaitFailed(ERROR_INVALID_PARAMETER);
        objects.push_back(std::move(object));
    }
    // Registered with each distinct object while this call sleeps; off them all when it returns.
    Waiter waiter;
    std::vector<Object*> registered;
    struct Unregister {
        Waiter& waiter;
        std::vector<Object*>& registered;
        ~Unregister()  // runs with Kernel().lock held, before the lock is released
        {
            for (Object* object : registered) {
                auto& list = object->waiters;
                list.erase(std::find(list.begin(), list.end(), &waiter));
            }
        }
    } unregister{waiter, registered};
    while (true) {
        if (bWaitAll) {
            if (std::all_of(objects.begin(), objects.end(), [](const auto& o) { return o->signaled; })) {
                for (auto& object : objects)
                    Consume(*object);
                return WAIT_OBJECT_0;
            }
        } else {
            for (DWORD i = 0; i < nCount; ++i) {
                if (objects[i]->signaled) {
                    Consume(*objects[i]);
                    return WAIT_OBJECT_0 + i;
                }
            }
        }
        if (dwMilliseconds == 0)
            return WAIT_TIMEOUT;
        if (registered.empty()) {
            for (auto& object : objects) {
                if (std::find(registered.begin(), registered.end(), object.get()) == registered.end()) {
                    object->waiters.push_back(&waiter);
                    registered.push_back(object.get());
                }
            }
        }
        if (dwMilliseconds == INFINITE)
            waiter.wake.wait(lock);
        else if (waiter.wake.wait_until(lock, deadline) == std::cv_status::timeout &&
                 std::chrono::steady_clock::now() >= deadline)
            dwMilliseconds = 0;  // one last look at the objects, then WAIT_TIMEOUT
        for (Object* object : registered)
            ++object->wakeups;
    }
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId)
{
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<Thread>();
    thread->id = g_nextThreadId.fetch_add(1);
    thread->start = lpStartAddress;
    thread->parameter = lpParameter;
    thread->suspendCount = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;
    thread->self = thread;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (dwStackSize)
        pthread_attr_setstacksize(&attr, std::max<size_t>(dwStackSize, PTHREAD_STACK_MIN));
    HANDLE handle = NewHandle(thread);
    pthread_t native;
    int rc = pthread_create(&native, &attr, ThreadMain, thread.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        thread->self.reset();
        CloseHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (lpThreadId)
        *lpThreadId = thread->id;
    return handle;
}

DWORD WINAPI ResumeThread(HANDLE hThread)
{
    DWORD previous;
    {
        std::lock_guard<std::mutex> lock(Kernel().lock);
        auto thread = LookupAs<Thread>(hThread, Kind::Thread);
        if (!thread) {
            SetLastError(ERROR_INVALID_HANDLE);
            return static_cast<DWORD>(-1);
        }
        previous = thread->suspendCount;
        if (thread->suspendCount > 0 && --thread->suspendCount == 0)
            thread->resumed.notify_one();
    }
    return previous;
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode)
{
    std::lock_guard<std::mutex> lock(Kernel().lock);
    auto thread = LookupAs<Thread>(hThread, Kind::Thread);
    if (!thread || !lpExitCode) {
        SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpExitCode = thread->exitCode;
    return TRUE;
}

DWORD WINAPI GetCurrentThreadId(void)
{
    if (t_threadId == 0)
        t_threadId = g_nextThreadId.fetch_add(1);
    return t_threadId;
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority)
{
    const bool valid = (nPriority >= THREAD_PRIORITY_LOWEST && nPriority <= THREAD_PRIORITY_HIGHEST) ||
                       nPriority == THREAD_PRIORITY_IDLE || nPriority == THREAD_PRIORITY_TIME_CRITICAL;
    std::lock_guard<std::mutex> lock(Kernel().lock);
    auto thread = LookupAs<Thread>(hThread, Kind::Thread);
    if (!thread || !valid) {
        SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    thread->priority = nPriority;
    return TRUE;
}

DWORD GetWaiterCountForTesting(HANDLE hObject)
{
    std::lock_guard<std::mutex> lock(Kernel().lock);
    std::shared_ptr<Object> object = Lookup(hObject);
    return object ? DWORD(object->waiters.size()) : 0;
}

DWORD GetWakeCountForTesting(HANDLE hObject)
{
    std::lock_guard<std::mutex> lock(Kernel().lock);
    std::shared_ptr<Object> object = Lookup(hObject);
    return object ? object->wakeups : 0;
}

int WINAPI GetThreadPriority(HANDLE hThread)
{
    std::lock_guard<std::mutex> lock(Kernel().lock);
    auto thread = LookupAs<Thread>(hThread, Kind::Thread);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    return thread->priority;
}

}  // extern "C"
