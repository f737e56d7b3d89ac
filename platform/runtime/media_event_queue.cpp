#include "runtime/media_event_queue.h"

#include <algorithm>

namespace runtime {

namespace {

// Milliseconds left of a wait that began at dwStart, or INFINITE for an endless one.
DWORD Remaining(DWORD dwStart, DWORD msTimeout)
{
    if (msTimeout == INFINITE) {
        return INFINITE;
    }
    const DWORD dwElapsed = GetTickCount() - dwStart;
    return dwElapsed >= msTimeout ? 0 : msTimeout - dwElapsed;
}

}  // namespace

CMediaEventQueue::CMediaEventQueue() : m_hPending(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}

CMediaEventQueue::~CMediaEventQueue()
{
    if (m_hPending) {
        CloseHandle(m_hPending);
    }
}

void CMediaEventQueue::PushLocked(LONG lEventCode, LONG_PTR lParam1, LONG_PTR lParam2)
{
    if (m_lNotifyFlags & AM_MEDIAEVENT_NONOTIFY) {
        return;
    }
    m_events.push_back(Event{lEventCode, lParam1, lParam2});
    SetEvent(m_hPending);
}

HRESULT CMediaEventQueue::Notify(LONG lEventCode, LONG_PTR lParam1, LONG_PTR lParam2)
{
    CAutoLock lock(&m_csQueue);
    if (lEventCode != EC_COMPLETE || !m_bDefaultComplete) {
        PushLocked(lEventCode, lParam1, lParam2);
        return S_OK;
    }
    // Default handling: count the renderers' reports of this run.
    if (!m_bRunning) {
        return S_OK;  // a report left over from before the graph stopped
    }
    if (m_cRenderers == 0) {
        PushLocked(EC_COMPLETE, lParam1, 0);
        return S_OK;
    }
    if (lParam2 == 0) {
        ++m_cAnonymousComplete;
    } else if (std::find(m_completed.begin(), m_completed.end(), lParam2) == m_completed.end()) {
        m_completed.push_back(lParam2);
    }
    if ((LONG)m_completed.size() + m_cAnonymousComplete >= m_cRenderers) {
        m_completed.clear();
        m_cAnonymousComplete = 0;
        PushLocked(EC_COMPLETE, S_OK, 0);
    }
    return S_OK;
}

void CMediaEventQueue::BeginRun(LONG cRenderers)
{
    CAutoLock lock(&m_csQueue);
    m_bRunning = TRUE;
    m_cRenderers = cRenderers;
    m_completed.clear();
    m_cAnonymousComplete = 0;
}

void CMediaEventQueue::EndRun()
{
    CAutoLock lock(&m_csQueue);
    m_bRunning = FALSE;
    m_completed.clear();
    m_cAnonymousComplete = 0;
}

HRESULT CMediaEventQueue::GetEvent(LONG* plEventCode, LONG_PTR* plParam1, LONG_PTR* plParam2,
                                   DWORD msTimeout)
{
    if (!plEventCode || !plParam1 || !plParam2) {
        return E_POINTER;
    }
    *plEventCode = 0;
    *plParam1 = *plParam2 = 0;
    const DWORD dwStart = GetTickCount();
    for (;;) {
        {
            CAutoLock lock(&m_csQueue);
            if (!m_events.empty()) {
                const Event e = m_events.front();
                m_events.pop_front();
                if (m_events.empty()) {
                    ResetEvent(m_hPending);
                }
                *plEventCode = e.lCode;
                *plParam1 = e.lParam1;
                *plParam2 = e.lParam2;
                return S_OK;
            }
        }
        const DWORD dwLeft = Remaining(dwStart, msTimeout);
        if (dwLeft == 0 || WaitForSingleObject(m_hPending, dwLeft) != WAIT_OBJECT_0) {
            // One last look: an event that arrived as the time ran out still counts.
            CAutoLock lock(&m_csQueue);
            if (m_events.empty()) {
                return E_ABORT;
            }
        }
    }
}

HRESULT CMediaEventQueue::WaitForCompletion(DWORD msTimeout, LONG* pEvCode)
{
    if (!pEvCode) {
        return E_POINTER;
    }
    *pEvCode = 0;
    const DWORD dwStart = GetTickCount();
    for (;;) {
        LONG lCode = 0;
        LONG_PTR lParam1 = 0, lParam2 = 0;
        const HRESULT hr = GetEvent(&lCode, &lParam1, &lParam2, Remaining(dwStart, msTimeout));
        if (FAILED(hr)) {
            return hr;
        }
        if (lCode == EC_COMPLETE || lCode == EC_ERRORABORT || lCode == EC_USERABORT) {
            *pEvCode = lCode;
            return S_OK;
        }
    }
}

HRESULT CMediaEventQueue::CancelDefaultHandling(LONG lEventCode)
{
    if (lEventCode != EC_COMPLETE) {
        return E_INVALIDARG;  // the only event this graph handles itself
    }
    CAutoLock lock(&m_csQueue);
    m_bDefaultComplete = FALSE;
    return S_OK;
}

HRESULT CMediaEventQueue::RestoreDefaultHandling(LONG lEventCode)
{
    if (lEventCode != EC_COMPLETE) {
        return E_INVALIDARG;
    }
    CAutoLock lock(&m_csQueue);
    m_bDefaultComplete = TRUE;
    m_completed.clear();
    m_cAnonymousComplete = 0;
    return S_OK;
}

HRESULT CMediaEventQueue::SetNotifyFlags(LONG lNoNotifyFlags)
{
    if (lNoNotifyFlags & ~AM_MEDIAEVENT_NONOTIFY) {
        return E_INVALIDARG;
    }
    CAutoLock lock(&m_csQueue);
    m_lNotifyFlags = lNoNotifyFlags;
    if (lNoNotifyFlags & AM_MEDIAEVENT_NONOTIFY) {
        m_events.clear();
        ResetEvent(m_hPending);
    }
    return S_OK;
}

LONG CMediaEventQueue::NotifyFlags()
{
    CAutoLock lock(&m_csQueue);
    return m_lNotifyFlags;
}

}  // namespace runtime
