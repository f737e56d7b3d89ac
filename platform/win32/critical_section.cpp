// Critical sections. DebugInfo points at the implementation, a recursive mutex: the owning
// thread may enter again, and must leave as often as it entered. RecursionCount and
// OwningThread are kept up to date by the owner while it holds the section (so they are
// meaningful only to the owner); LockCount stays -1 and SpinCount 0.
#include <mutex>

#include "win32/windows.h"

namespace {

std::recursive_mutex& Impl(LPCRITICAL_SECTION cs) { return *static_cast<std::recursive_mutex*>(cs->DebugInfo); }

void NoteEntered(LPCRITICAL_SECTION cs)
{
    if (++cs->RecursionCount == 1)
        cs->OwningThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()));
}

}  // namespace

extern "C" {

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    lpCriticalSection->DebugInfo = new std::recursive_mutex;
    lpCriticalSection->LockCount = -1;
    lpCriticalSection->RecursionCount = 0;
    lpCriticalSection->OwningThread = nullptr;
    lpCriticalSection->LockSemaphore = nullptr;
    lpCriticalSection->SpinCount = 0;
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD)
{
    InitializeCriticalSection(lpCriticalSection);
    return TRUE;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    delete static_cast<std::recursive_mutex*>(lpCriticalSection->DebugInfo);
    lpCriticalSection->DebugInfo = nullptr;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    Impl(lpCriticalSection).lock();
    NoteEntered(lpCriticalSection);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    if (!Impl(lpCriticalSection).try_lock())
        return FALSE;
    NoteEntered(lpCriticalSection);
    return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    if (--lpCriticalSection->RecursionCount == 0)
        lpCriticalSection->OwningThread = nullptr;
    Impl(lpCriticalSection).unlock();
}

}  // extern "C"
