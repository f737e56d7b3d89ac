// Synchronisation and the worker thread of the framework: CCritSec and CAutoLock, CAMEvent,
// and CAMThread with its synchronous request/reply handshake.
#pragma once

#include "baseclasses/combase.h"

#include <atomic>

// A recursive critical section. The owning thread and its recursion depth are tracked so
// that CritCheckIn can state "held by this thread".
class CCritSec {
public:
    CCritSec();
    ~CCritSec();
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock();
    void Unlock();

private:
    friend BOOL WINAPI CritCheckIn(const CCritSec* pcCrit);
    friend BOOL WINAPI CritCheckOut(const CCritSec* pcCrit);
    CRITICAL_SECTION m_CritSec;
    std::atomic<DWORD> m_dwOwner{0};  // thread holding the section, 0 when free
    LONG m_cLockCount = 0;            // recursion depth; owner only
};

// TRUE when the calling thread holds the section.
BOOL WINAPI CritCheckIn(const CCritSec* pcCrit);
// TRUE when the calling thread does not hold it.
BOOL WINAPI CritCheckOut(const CCritSec* pcCrit);

// Holds a CCritSec for the lifetime of the object.
class CAutoLock {
public:
    explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_pLock;
};

// A Win32 event, auto-reset unless asked otherwise; owns its handle.
class CAMEvent {
public:
    explicit CAMEvent(BOOL fManualReset = FALSE, HRESULT* phr = NULL);
    ~CAMEvent();
    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;

    operator HANDLE() const { return m_hEvent; }
    void Set() { SetEvent(m_hEvent); }
    void Reset() { ResetEvent(m_hEvent); }
    // TRUE when the event was signalled within dwTimeout milliseconds.
    BOOL Wait(DWORD dwTimeout = INFINITE)
    {
        return WaitForSingleObject(m_hEvent, dwTimeout) == WAIT_OBJECT_0;
    }
    BOOL Check() { return Wait(0); }

protected:
    HANDLE m_hEvent;
};

// A worker thread driven by synchronous requests.
//
// A caller (CallWorker) posts one DWORD request and waits for the worker's DWORD reply;
// m_AccessLock lets one caller at a time through, so requests never overlap. The worker
// takes a request with GetRequest (blocking) or notices one with CheckRequest (polling,
// the request stays pending), and answers it with Reply.
//
// Lock order: whatever the caller holds (for a pin, the filter state lock), then
// m_AccessLock. The worker never takes m_AccessLock.
class CAMThread {
public:
    explicit CAMThread(HRESULT* phr = NULL);
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    // The worker's body, on the new thread; its result is the thread's exit code.
    virtual DWORD ThreadProc() = 0;
    virtual ~CAMThread();

    // Starts the thread; FALSE when it already exists or cannot be created.
    BOOL Create();
    // Posts dwParam and waits for the reply; E_FAIL (as a DWORD) when there is no thread or
    // it ends without replying.
    DWORD CallWorker(DWORD dwParam);
    // Waits for the thread to end and closes its handle. Safe when there is none.
    void Close();
    BOOL ThreadExists() const;

    // Worker side.
    DWORD GetRequest();
    BOOL CheckRequest(DWORD* pParam);
    void Reply(DWORD dw);

    HANDLE GetRequestHandle() const { return m_EventSend; }
    DWORD GetRequestParam() const { return m_dwParam; }

    // COM on the worker thread, multithreaded apartment.
    static HRESULT CoInitializeHelper();

    CCritSec m_AccessLock;  // serialises CallWorker callers, and Create/Close
    CCritSec m_WorkerLock;  // free for the worker's own use

protected:
    std::atomic<HANDLE> m_hThread{NULL};  // written under m_AccessLock

private:
    static DWORD WINAPI InitialThreadProc(LPVOID pv);

    CAMEvent m_EventSend;      // manual reset: a request is pending until Reply
    CAMEvent m_EventComplete;  // auto reset: the reply is ready
    DWORD m_dwParam = 0;       // written by the caller before m_EventSend is set
    DWORD m_dwReturnVal = 0;   // written by the worker before m_EventComplete is set
};
