// Scoped hold of the reader lock m_csReader (a recursive Windows critical section).
#pragma once

#include "win32/windows.h"

class CReaderLock {
public:
    explicit CReaderLock(CRITICAL_SECTION* pcs) : m_pcs(pcs) { EnterCriticalSection(m_pcs); }
    ~CReaderLock() { LeaveCriticalSection(m_pcs); }
    CReaderLock(const CReaderLock&) = delete;
    CReaderLock& operator=(const CReaderLock&) = delete;

private:
    CRITICAL_SECTION* m_pcs;
};
