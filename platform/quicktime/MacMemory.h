// Memory Manager handles: a handle is a pointer to a master pointer, which points at a
// relocatable block. Here a block never moves, so HLock and HUnlock only record the lock,
// but SetHandleSize of a locked handle that must grow fails as on the Mac (memLockedErr).
//
// Handles are not tied to a thread; MemError reports the last Memory Manager call's result on
// the calling thread. A handle belongs to whoever made it until DisposeHandle.
#pragma once

#include "quicktime/MacTypes.h"
#include "quicktime/MacErrors.h"

#ifdef __cplusplus
extern "C" {
#endif

// A handle of byteCount bytes (0 is allowed: an empty handle); null and memFullErr when the
// memory is not there.
Handle NewHandle(Size byteCount);
// The same, with the bytes zeroed.
Handle NewHandleClear(Size byteCount);
void DisposeHandle(Handle h);
// The block's size in bytes; 0 with nilHandleErr for a null handle.
Size GetHandleSize(Handle h);
// Grows or shrinks the block, keeping its leading bytes; new bytes are zero.
void SetHandleSize(Handle h, Size newSize);
void HLock(Handle h);
void HUnlock(Handle h);
// The result of the calling thread's last Memory Manager call.
OSErr MemError(void);
Ptr NewPtr(Size byteCount);
Ptr NewPtrClear(Size byteCount);
void DisposePtr(Ptr p);
void BlockMove(const void* srcPtr, void* destPtr, Size byteCount);
void BlockMoveData(const void* srcPtr, void* destPtr, Size byteCount);

#ifdef __cplusplus
}
#endif
