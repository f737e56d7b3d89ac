// The task allocator: memory that crosses a COM boundary (strings, media type blocks) is
// allocated by one side and freed by the other through these three calls. The failure hook
// is atomic: a test installs it while other threads may be allocating.

#include "com/TaskMemoryTesting.h"
#include "com/objbase.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<CoTaskMemFailureHookForTesting> g_failureHook{nullptr};

bool FailsForTesting(SIZE_T cb)
{
    const CoTaskMemFailureHookForTesting hook = g_failureHook.load();
    return hook != nullptr && hook(cb) != FALSE;
}

}  // namespace

extern "C" {

// A request for zero bytes still gets a distinct, valid pointer, which CoTaskMemFree accepts.
LPVOID STDAPICALLTYPE CoTaskMemAlloc(SIZE_T cb)
{
    if (FailsForTesting(cb))
        return nullptr;
    return std::malloc(cb == 0 ? 1 : cb);
}

// pv NULL allocates as CoTaskMemAlloc does; cb 0 with a block frees it and returns NULL; a
// failed resize returns NULL and leaves the old block untouched.
LPVOID STDAPICALLTYPE CoTaskMemRealloc(LPVOID pv, SIZE_T cb)
{
    if (pv == nullptr)
        return CoTaskMemAlloc(cb);
    if (cb == 0) {
        std::free(pv);
        return nullptr;
    }
    if (FailsForTesting(cb))
        return nullptr;
    return std::realloc(pv, cb);
}

void STDAPICALLTYPE CoTaskMemFree(LPVOID pv)
{
    std::free(pv);
}

void CoTaskMemSetFailureHookForTesting(CoTaskMemFailureHookForTesting hook)
{
    g_failureHook.store(hook);
}

}  // extern "C"
