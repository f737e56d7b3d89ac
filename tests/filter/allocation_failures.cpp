#include "allocation_failures.h"

#include <new>

#include "com/TaskMemoryTesting.h"
#include "quicktime/QTMLTesting.h"

namespace allocfail {
namespace {

struct Arming {
    bool bArmed = false;
    bool bFired = false;
    Allocation kind = Allocation::NothrowNew;
    int cLeft = 0;
    size_t cbAtLeast = 0;
};

// The calling thread's arming. Thread-local, so it needs no lock.
thread_local Arming t_arming;

bool Fails(Allocation kind, size_t cb)
{
    Arming& a = t_arming;
    if (!a.bArmed || a.kind != kind || cb < a.cbAtLeast)
        return false;
    if (--a.cLeft > 0)
        return false;
    a.bArmed = false;
    a.bFired = true;
    return true;
}

BOOL TaskMemoryFails(SIZE_T cb)
{
    return Fails(Allocation::TaskMemory, cb) ? TRUE : FALSE;
}

Boolean QuickTimeFails(SInt32 failurePoint, Size byteCount)
{
    return failurePoint == kQTFailureMemory &&
           Fails(Allocation::QuickTimeMemory, size_t(byteCount));
}

}  // namespace

void FailNth(Allocation kind, int n, size_t cbAtLeast)
{
    CoTaskMemSetFailureHookForTesting(TaskMemoryFails);
    QTSetFailureHookForTesting(QuickTimeFails);
    t_arming = Arming{true, false, kind, n, cbAtLeast};
}

bool Disarm()
{
    const bool bFired = t_arming.bFired;
    t_arming = Arming{};
    return bFired;
}

}  // namespace allocfail

// The nothrow forms ask the arming first and otherwise allocate as the ordinary forms do, so
// that every block still goes back through the matching operator delete.
void* operator new(std::size_t cb, const std::nothrow_t&) noexcept
{
    if (allocfail::Fails(allocfail::Allocation::NothrowNew, cb))
        return nullptr;
    try {
        return ::operator new(cb);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t cb, const std::nothrow_t&) noexcept
{
    if (allocfail::Fails(allocfail::Allocation::NothrowNew, cb))
        return nullptr;
    try {
        return ::operator new[](cb);
    } catch (...) {
        return nullptr;
    }
}
