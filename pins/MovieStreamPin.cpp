#include "pins/MovieStreamPin.h"

CMovieStreamPin::CMovieStreamPin(LPCTSTR pObjectName, LPUNKNOWN pUnk, HRESULT* phr,
                                 CCritSec* pLock, CSource* pFilter, LPCWSTR pName)
    : CSourceStream(pObjectName, phr, pFilter, pName),
      CSourceSeeking(pObjectName, pUnk, phr, pLock),
      m_rtStreamTime(0),
      m_rtPosition(0),
      m_bDiscontinuity(FALSE),
      m_bStartChanged(FALSE),
      m_bAtNewStart(FALSE),
      m_bStreamEnded(FALSE),
      m_rtSegmentStart(0),
      m_rtSegmentStop(0),
      m_dSegmentRate(1.0),
      m_cActivations(0) {
    if (pLock == nullptr) CSourceSeeking::m_pLock = &m_cPositionLock;
}

// m_cPositionLock goes with the object; the framework's stream destructor then removes the pin
// from the filter.
CMovieStreamPin::~CMovieStreamPin() = default;

STDMETHODIMP CMovieStreamPin::QueryInterface(REFIID riid, void** ppv) {
    return CSourceStream::GetOwner()->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CMovieStreamPin::AddRef() {
    return CSourceStream::GetOwner()->AddRef();
}

STDMETHODIMP_(ULONG) CMovieStreamPin::Release() {
    return CSourceStream::GetOwner()->Release();
}

STDMETHODIMP CMovieStreamPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) {
        CheckPointer(ppv, E_POINTER);
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    }
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CMovieStreamPin::GetCurrentPosition(LONGLONG* pCurrent) {
    CheckPointer(pCurrent, E_POINTER);
    CAutoLock lock(&m_cPositionLock);
    *pCurrent = m_rtPosition;
    return S_OK;
}

HRESULT CMovieStreamPin::Active() {
    CAutoLock stateLock(m_pFilter->pStateLock());
    // The framework answers S_FALSE for a filter that is already active; the position must not
    // move under a thread that is streaming.
    if (m_pFilter->IsActive()) return S_FALSE;
    {
        // Every activation delivers from the stored start, with stream times from 0: a start
        // set while the filter was stopped is where the next run begins, and it is the start
        // the first segment announces.
        CAutoLock lock(&m_cPositionLock);
        m_rtStreamTime = 0;
        m_rtPosition = m_rtStart;
        m_bStartChanged = FALSE;
        m_bStreamEnded = FALSE;
        Reposition(TRUE);
    }
    ++m_cActivations;
    return CSourceStream::Active();
}

DWORD CMovieStreamPin::ThreadProc() {
    m_dwStreamingThreadId.store(GetCurrentThreadId());

    Command com;
    do {
        com = GetRequest();
        if (com != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
    } while (com != CMD_INIT);

    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        OnThreadDestroy();
        m_dwStreamingThreadId.store(0);
        Reply(static_cast<DWORD>(hr));
        return 1;
    }
    Reply(static_cast<DWORD>(S_OK));

    do {
        com = GetRequest();
        switch (com) {
            case CMD_PAUSE:
            case CMD_RUN:
                Reply(static_cast<DWORD>(S_OK));
                DoBufferProcessingLoop();
                break;
            case CMD_STOP:
            case CMD_EXIT:
                Reply(static_cast<DWORD>(S_OK));
                break;
            default:
                Reply(static_cast<DWORD>(E_NOTIMPL));
                break;
        }
    } while (com != CMD_EXIT);

    hr = OnThreadDestroy();
    m_dwStreamingThreadId.store(0);
    return FAILED(hr) ? 1 : 0;
}

HRESULT CMovieStreamPin::OnThreadStartPlay() {
    REFERENCE_TIME rtStart, rtStop;
    double dRate;
    {
        // Copy the segment consistently, then announce without the lock (delivery may block
        // downstream).
        CAutoLock lock(&m_cPositionLock);
        m_bDiscontinuity = TRUE;
        rtStart = m_rtSegmentStart;
        rtStop = m_rtSegmentStop;
        dRate = m_dSegmentRate;
    }
    return DeliverNewSegment(rtStart, rtStop, dRate);
}

HRESULT CMovieStreamPin::ChangeStart() {
    {
        CAutoLock lock(&m_cPositionLock);
        m_bStartChanged = TRUE;
    }
    RestartStream();
    return S_OK;
}

STDMETHODIMP CMovieStreamPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags,
                                           LONGLONG* pStop, DWORD dwStopFlags) {
    const bool bBoth = (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != 0 &&
                       (dwStopFlags & AM_SEEKING_PositioningBitsMask) != 0;
    if (bBoth) m_dwStartFollowsStopThread.store(GetCurrentThreadId());
    const HRESULT hr = CSourceSeeking::SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
    if (bBoth) m_dwStartFollowsStopThread.store(0);
    return hr;
}

HRESULT CMovieStreamPin::ChangeStop() {
    // Both changed in one call: the start's restart applies the stop too.
    if (m_dwStartFollowsStopThread.load() == GetCurrentThreadId()) return S_OK;
    {
        // Lock order: the state lock, then the position lock. The new stop is stored already,
        // so a fill that has not yet decided sees it.
        CAutoLock stateLock(m_pFilter->pStateLock());
        if (m_pFilter->IsActive()) {
            CAutoLock lock(&m_cPositionLock);
            if (!m_bStreamEnded && m_rtStop > m_rtPosition) return S_OK;
        }
    }
    RestartStream();
    return S_OK;
}

HRESULT CMovieStreamPin::ChangeRate() {
    RestartStream();
    return S_OK;
}

// The order matters: the begin-flush makes a thread blocked in delivery return so that it can
// take CMD_STOP; the thread is halted before ApplyPosition so that no FillBuffer sees the
// position move; the end-flush comes before CMD_RUN so that the new segment and the first new
// sample are not discarded by a downstream pin that is still flushing.
HRESULT CMovieStreamPin::RestartStream() {
    LONG cActivations;
    {
        // The check and the repositioning of a stopped filter happen under the state lock, so a
        // concurrent Pause cannot run Active (which repositions too) in between.
        CAutoLock stateLock(m_pFilter->pStateLock());
        if (!m_pFilter->IsActive()) {
            CAutoLock lock(&m_cPositionLock);
            m_bStreamEnded = FALSE;
            Reposition(m_bStartChanged);
            return S_OK;
        }
        cActivations = m_cActivations;
    }

    // Active. No lock is held while the thread is waited for: the streaming thread may need
    // the caller's locks to get out of a delivery.
    DeliverBeginFlush();
    CallWorker(CMD_STOP);
    {
        // Under the state lock the repositioning cannot overlap an Active. When a Stop and a
        // Pause on another thread replaced the thread meanwhile, that activation has already
        // positioned the pin from the stored values and its thread is streaming from there:
        // it is left alone.
        CAutoLock stateLock(m_pFilter->pStateLock());
        if (m_cActivations == cActivations) {
            CAutoLock lock(&m_cPositionLock);
            m_bStreamEnded = FALSE;
            Reposition(m_bStartChanged);
            m_bDiscontinuity = TRUE;
        }
    }
    DeliverEndFlush();
    // Also for a replaced thread: one whose delivery the flush refused waits idle for this.
    return static_cast<HRESULT>(CallWorker(CMD_RUN));
}

void CMovieStreamPin::Reposition(BOOL bNewStart) {
    if (bNewStart) m_bAtNewStart = TRUE;
    ApplyPosition();
    if (bNewStart) m_rtSegmentStart = m_rtStart;
    m_rtSegmentStop = m_rtStop;
    m_dSegmentRate = m_dRateSeeking;
}

BOOL CMovieStreamPin::OnStreamingThread() const {
    return m_dwStreamingThreadId.load() == GetCurrentThreadId();
}

CCritSec* CMovieStreamPin::StateLockUnlessStreaming() const {
    return OnStreamingThread() ? nullptr : m_pFilter->pStateLock();
}
