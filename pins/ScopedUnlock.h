// Lets go of a lock its thread holds once, for a scope, and takes it back at the scope's end:
// a streaming thread reads its next sample from the filter without its pin's position lock, so
// that seeks and position queries made meanwhile do not wait for the read.
#pragma once

#include "baseclasses/streams.h"

class CScopedUnlock {
public:
    explicit CScopedUnlock(CCritSec* pLock) : m_pLock(pLock) { m_pLock->Unlock(); }
    ~CScopedUnlock() { m_pLock->Lock(); }
    CScopedUnlock(const CScopedUnlock&) = delete;
    CScopedUnlock& operator=(const CScopedUnlock&) = delete;

private:
    CCritSec* const m_pLock;
};
