#include "baseclasses/wxutil.h"

CCritSec::CCritSec()
{
    InitializeCriticalSection(&m_CritSec);
}

CCritSec::~CCritSec()
{
    DeleteCriticalSection(&m_CritSec);
}

void CCritSec::Lock()
{
    EnterCriticalSection(&m_CritSec);
    m_dwOwner.store(GetCurrentThreadId(), std::memory_order_relaxed);
    ++m_cLockCount;
}

void CCritSec::Unlock()
{
    if (--m_cLockCount == 0) {
        m_dwOwner.store(0, std::memory_order_relaxed);
    }
    LeaveCriticalSection(&m_CritSec);
}

BOOL WINAPI CritCheckIn(const CCritSec* pcCrit)
{
    return pcCrit->m_dwOwner.load(std::memory_order_relaxed) == GetCurrentThreadId();
}

BOOL WINAPI CritCheckOut(const CCritSec* pcCrit)
{
    return !CritCheckIn(pcCrit);
}

CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr)
{
    m_hEvent = CreateEvent(NULL, fManualReset, FALSE, NULL);
    if (m_hEvent == NULL && phr != NULL && SUCCEEDED(*phr)) {
        *phr = E_OUTOFMEMORY;
    }
}

CAMEvent::~CAMEvent()
{
    if (m_hEvent != NULL) {
        CloseHandle(m_hEvent);
    }
}

CAMThread::CAMThread(HRESULT* phr) : m_EventSend(TRUE, phr), m_EventComplete(FALSE, phr) {}

CAMThread::~CAMThread()
{
    Close();
}

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID pv)
{
    HRESULT hrCoInit = CoInitializeHelper();
    CAMThread* pThread = static_cast<CAMThread*>(pv);
    DWORD dwExit = pThread->ThreadProc();
    if (SUCCEEDED(hrCoInit)) {
        CoUninitialize();
    }
    return dwExit;
}

BOOL CAMThread::Create()
{
    CAutoLock lock(&m_AccessLock);
    if (ThreadExists()) {
        return FALSE;
    }
    DWORD threadid;
    HANDLE hThread = CreateThread(NULL, 0, CAMThread::InitialThreadProc, this, 0, &threadid);
    if (hThread == NULL) {
        return FALSE;
    }
    m_hThread = hThread;
    return TRUE;
}

DWORD CAMThread::CallWorker(DWORD dwParam)
{
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) {
        return (DWORD)E_FAIL;
    }
    m_dwParam = dwParam;
    m_EventSend.Set();
    // A worker that has already left its loop (after CMD_EXIT, before Close) never answers:
    // its end is the answer.
    const HANDLE handles[2] = {m_EventComplete, m_hThread.load()};
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) {
        m_EventSend.Reset();
        return (DWORD)E_FAIL;
    }
    return m_dwReturnVal;
}

void CAMThread::Close()
{
    HANDLE hThread;
    {
        CAutoLock lock(&m_AccessLock);
        hThread = m_hThread.exchange(NULL);
    }
    if (hThread != NULL) {
        WaitForSingleObject(hThread, INFINITE);
        CloseHandle(hThread);
    }
}

BOOL CAMThread::ThreadExists() const
{
    return m_hThread.load() != NULL;
}

DWORD CAMThread::GetRequest()
{
    m_EventSend.Wait();
    return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* pParam)
{
    if (!m_EventSend.Check()) {
        return FALSE;
    }
    if (pParam != NULL) {
        *pParam = m_dwParam;
    }
    return TRUE;
}

void CAMThread::Reply(DWORD dw)
{
    m_dwReturnVal = dw;
    // The request is consumed before the caller wakes, so the next CheckRequest sees only a
    // new one.
    m_EventSend.Reset();
    m_EventComplete.Set();
}

HRESULT CAMThread::CoInitializeHelper()
{
    return CoInitializeEx(NULL, COINIT_MULTITHREADED);
}
