// Memory Manager handles. A handle points at a master pointer that points at the block; the
// block is followed by nothing and preceded by its bookkeeping (size, lock count), so a Handle
// is all a caller needs to keep. Blocks never move: HLock is recorded and honoured only by
// SetHandleSize, which refuses to grow a locked block it would have to move.
#include <cstdlib>
#include <cstring>
#include <new>

#include "quicktime/FailureHook.h"
#include "quicktime/MacMemory.h"
#include "quicktime/mov/diagnostics.h"

namespace {

struct HandleBlock {
    Ptr master;      // what the Handle points at; the block's first byte
    Size cbSize;
    int cLocks;
};

HandleBlock* BlockOf(Handle h)
{
    // The master pointer is the first field, so the Handle is the block's address.
    return reinterpret_cast<HandleBlock*>(h);
}

Handle MakeHandle(Size byteCount, bool clear)
{
    if (byteCount < 0) {
        mov::SetMemError(paramErr);
        return nullptr;
    }
    if (qt::FailsForTesting(kQTFailureMemory, byteCount)) {
        mov::SetMemError(memFullErr);
        return nullptr;
    }
    auto* block = static_cast<HandleBlock*>(std::malloc(sizeof(HandleBlock)));
    // One spare byte keeps an empty block a distinct, valid pointer.
    Ptr data = static_cast<Ptr>(clear ? std::calloc(size_t(byteCount) + 1, 1) : std::malloc(size_t(byteCount) + 1));
    if (!block || !data) {
        std::free(block);
        std::free(data);
        mov::SetMemError(memFullErr);
        return nullptr;
    }
    block->master = data;
    block->cbSize = byteCount;
    block->cLocks = 0;
    mov::SetMemError(noErr);
    return &block->master;
}

} // namespace

extern "C" {

Handle NewHandle(Size byteCount)
{
    return MakeHandle(byteCount, false);
}

Handle NewHandleClear(Size byteCount)
{
    return MakeHandle(byteCount, true);
}

void DisposeHandle(Handle h)
{
    if (!h) {
        mov::SetMemError(nilHandleErr);
        return;
    }
    HandleBlock* block = BlockOf(h);
    std::free(block->master);
    std::free(block);
    mov::SetMemError(noErr);
}

Size GetHandleSize(Handle h)
{
    if (!h) {
        mov::SetMemError(nilHandleErr);
        return 0;
    }
    mov::SetMemError(noErr);
    return BlockOf(h)->cbSize;
}

void SetHandleSize(Handle h, Size newSize)
{
    if (!h) {
        mov::SetMemError(nilHandleErr);
        return;
    }
    if (newSize < 0) {
        mov::SetMemError(paramErr);
        return;
    }
    HandleBlock* block = BlockOf(h);
    if (newSize > block->cbSize && block->cLocks > 0) {
        mov::SetMemError(memLockedErr);
        return;
    }
    if (newSize > block->cbSize && qt::FailsForTesting(kQTFailureMemory, newSize)) {
        mov::SetMemError(memFullErr);
        return;
    }
    Ptr data = static_cast<Ptr>(std::realloc(block->master, size_t(newSize) + 1));
    if (!data) {
        mov::SetMemError(memFullErr);
        return;
    }
    if (newSize > block->cbSize)
        std::memset(data + block->cbSize, 0, size_t(newSize - block->cbSize));
    block->master = data;
    block->cbSize = newSize;
    mov::SetMemError(noErr);
}

void HLock(Handle h)
{
    if (!h) {
        mov::SetMemError(nilHandleErr);
        return;
    }
    BlockOf(h)->cLocks = 1; // locks do not nest on the Mac either
    mov::SetMemError(noErr);
}

void HUnlock(Handle h)
{
    if (!h) {
        mov::SetMemError(nilHandleErr);
        return;
    }
    BlockOf(h)->cLocks = 0;
    mov::SetMemError(noErr);
}

Ptr NewPtr(Size byteCount)
{
    if (byteCount < 0) {
        mov::SetMemError(paramErr);
        return nullptr;
    }
    if (qt::FailsForTesting(kQTFailureMemory, byteCount)) {
        mov::SetMemError(memFullErr);
        return nullptr;
    }
    Ptr p = static_cast<Ptr>(std::malloc(size_t(byteCount) + 1));
    mov::SetMemError(p ? OSErr(noErr) : OSErr(memFullErr));
    return p;
}

Ptr NewPtrClear(Size byteCount)
{
    if (byteCount < 0) {
        mov::SetMemError(paramErr);
        return nullptr;
    }
    if (qt::FailsForTesting(kQTFailureMemory, byteCount)) {
        mov::SetMemError(memFullErr);
        return nullptr;
    }
    Ptr p = static_cast<Ptr>(std::calloc(size_t(byteCount) + 1, 1));
    mov::SetMemError(p ? OSErr(noErr) : OSErr(memFullErr));
    return p;
}

void DisposePtr(Ptr p)
{
    std::free(p);
    mov::SetMemError(noErr);
}

void BlockMove(const void* srcPtr, void* destPtr, Size byteCount)
{
    if (byteCount > 0)
        std::memmove(destPtr, srcPtr, size_t(byteCount));
}

void BlockMoveData(const void* srcPtr, void* destPtr, Size byteCount)
{
    BlockMove(srcPtr, destPtr, byteCount);
}

} // extern "C"
