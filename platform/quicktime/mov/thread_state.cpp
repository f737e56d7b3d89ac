#include "quicktime/mov/thread_state.h"

#ifdef _WIN32
#include <windows.h>

#include <new>
#include <vector>
#endif

namespace mov {

#ifdef _WIN32

namespace {

class ThreadStates {
public:
    ThreadStates() : m_slot(TlsAlloc()) {}
    ~ThreadStates()
    {
        for (ThreadState* pState : m_states) // every thread's, guarded by m_lock (unused here:
            delete pState;                    // the module is unloading, no call runs)
        if (m_slot != TLS_OUT_OF_INDEXES)
            TlsFree(m_slot);
    }
    ThreadStates(const ThreadStates&) = delete;
    ThreadStates& operator=(const ThreadStates&) = delete;

    ThreadState& Current()
    {
        if (m_slot == TLS_OUT_OF_INDEXES)
            return m_shared;
        auto* pState = static_cast<ThreadState*>(TlsGetValue(m_slot));
        if (pState != nullptr)
            return *pState;
        pState = new (std::nothrow) ThreadState();
        if (pState == nullptr)
            return m_shared;
        AcquireSRWLockExclusive(&m_lock);
        bool bKept = true;
        try {
            m_states.push_back(pState);
        } catch (...) {
            bKept = false;
        }
        ReleaseSRWLockExclusive(&m_lock);
        if (!bKept) {
            delete pState;
            return m_shared;
        }
        TlsSetValue(m_slot, pState);
        return *pState;
    }

private:
    const DWORD m_slot;                 // written at load, read-only after
    SRWLOCK m_lock = SRWLOCK_INIT;      // an SRW lock holds no handle and needs no freeing
    std::vector<ThreadState*> m_states; // guarded by m_lock; owned
    // Shared by every thread when no slot or no block can be had: results may then mix.
    ThreadState m_shared;
};

// Constructed when the module loads, destroyed when it unloads.
ThreadStates g_threadStates;

} // namespace

ThreadState& CurrentThreadState()
{
    return g_threadStates.Current();
}

#else

ThreadState& CurrentThreadState()
{
    // A trivially destructible thread_local: nothing to give back when a thread ends.
    thread_local ThreadState t_state;
    return t_state;
}

#endif

} // namespace mov
