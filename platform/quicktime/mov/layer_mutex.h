// The QuickTime layer's mutex. On Windows a slim reader/writer lock taken exclusively: it holds
// no handle and needs no freeing, whereas mingw's std::mutex allocates a block the first time
// it is locked and never frees it (its destructor does nothing), so every unload of the
// filter's module, and every file closed, would leave memory behind. Elsewhere std::mutex.
// Not recursive, like std::mutex; usable with std::lock_guard.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#endif

namespace mov {

#ifdef _WIN32

class LayerMutex {
public:
    constexpr LayerMutex() = default;
    LayerMutex(const LayerMutex&) = delete;
    LayerMutex& operator=(const LayerMutex&) = delete;
    void lock() { AcquireSRWLockExclusive(&m_lock); }
    void unlock() { ReleaseSRWLockExclusive(&m_lock); }

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
};

#else

using LayerMutex = std::mutex;

#endif

} // namespace mov
