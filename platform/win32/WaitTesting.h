// Test view of the waits on kernel objects (events, semaphores, threads). Not part of
// Windows' API: only tests include this.
#pragma once

#include "win32/windows.h"

#ifdef __cplusplus
extern "C" {
#endif

// The WaitForSingleObject / WaitForMultipleObjects calls asleep on hObject now (a call
// waiting on several objects counts on each of them); 0 for an invalid handle.
DWORD GetWaiterCountForTesting(HANDLE hObject);
// How many times, since hObject was created, a call asleep on it has woken up, for whatever
// reason (the object or another of the call's objects was signaled, or its timeout passed).
DWORD GetWakeCountForTesting(HANDLE hObject);

#ifdef __cplusplus
}
#endif
