#include "pins/MovieStreamPin.h"

#include <algorithm>
#include <cmath>

#include "baseclasses/saturatingtime.h"

namespace {

// Every flag IMediaSeeking::SetPositions documents.
constexpr DWORD kKnownSeekingFlags = AM_SEEKING_PositioningBitsMask | AM_SEEKING_SeekToKeyFrame |
                                     AM_SEEKING_ReturnTime | AM_SEEKING_Segment |
                                     AM_SEEKING_NoFlush;

}  // namespace

CMovieStreamPin::CMovieStreamPin(LPCTSTR pObjectName, LPUNKNOWN pUnk, HRESULT* phr,
                                 CCritSec* pLock, CSource* pFilter, LPCWSTR pName)
    : CSourceStream(pObjectName, phr, pFilter, pName),
      CSourceSeeking(pObjectName, pUnk, phr, pLock),
      m_rtStreamTime(0),
      m_rtPosition(0),
      m_bDiscontinuity(FALSE),
      m_bStartChanged(FALSE),
      m_bAtNewStart(FALSE),
      m_bSegmentSeek(FALSE),
      m_bSegmentQueued(FALSE),
      m_bStreamEnded(FALSE),
      m_rtSegmentStart(0),
      m_rtSegmentStop(0),
      m_dSegmentRate(1.0),
      m_TimeFormat(TIME_FORMAT_MEDIA_TIME),
      m_bAtSegmentEnd(FALSE),
      m_rtEndOfSegment(0),
      m_dwSegmentNumber(0),
      m_rtQueuedStart(0),
      m_rtQueuedStop(0),
      m_bQueuedSegmentSeek(FALSE),
      m_cActivations(0) {
    if (pLock == nullptr) CSourceSeeking::m_pLock = &m_cPositionLock;
    m_dwSeekingCaps |= AM_SEEKING_CanDoSegments;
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

const GUID& CMovieStreamPin::OwnTimeFormat() const {
    return TIME_FORMAT_NONE;
}

LONGLONG CMovieStreamPin::UnitsFromMediaTime(REFERENCE_TIME rt) {
    return rt;
}

REFERENCE_TIME CMovieStreamPin::MediaTimeFromUnits(LONGLONG llUnits) {
    return llUnits;
}

BOOL CMovieStreamPin::ToFormat(REFERENCE_TIME rt, const GUID* pFormat, LONGLONG* pValue) {
    GUID format;
    {
        CAutoLock lock(&m_cPositionLock);
        format = pFormat != nullptr ? *pFormat : m_TimeFormat;
    }
    if (format == TIME_FORMAT_MEDIA_TIME) {
        *pValue = rt;
        return TRUE;
    }
    if (format == TIME_FORMAT_NONE || format != OwnTimeFormat()) return FALSE;
    *pValue = UnitsFromMediaTime(rt);
    return TRUE;
}

BOOL CMovieStreamPin::FromFormat(LONGLONG llValue, const GUID* pFormat, REFERENCE_TIME* prt) {
    GUID format;
    {
        CAutoLock lock(&m_cPositionLock);
        format = pFormat != nullptr ? *pFormat : m_TimeFormat;
    }
    if (format == TIME_FORMAT_MEDIA_TIME) {
        *prt = llValue;
        return TRUE;
    }
    if (format == TIME_FORMAT_NONE || format != OwnTimeFormat()) return FALSE;
    *prt = MediaTimeFromUnits(llValue);
    return TRUE;
}

STDMETHODIMP CMovieStreamPin::IsFormatSupported(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    if (*pFormat == TIME_FORMAT_NONE) return S_FALSE;
    return *pFormat == TIME_FORMAT_MEDIA_TIME || *pFormat == OwnTimeFormat() ? S_OK : S_FALSE;
}

STDMETHODIMP CMovieStreamPin::QueryPreferredFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CMovieStreamPin::SetTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    if (IsFormatSupported(pFormat) != S_OK) return E_INVALIDARG;
    // The pin's own units are ready before the first value is given in them (the frame
    // table is read from the movie's tables once, here rather than in a later call).
    if (*pFormat != TIME_FORMAT_MEDIA_TIME) UnitsFromMediaTime(0);
    CAutoLock lock(&m_cPositionLock);
    m_TimeFormat = *pFormat;
    return S_OK;
}

STDMETHODIMP CMovieStreamPin::IsUsingTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    CAutoLock lock(&m_cPositionLock);
    return *pFormat == m_TimeFormat ? S_OK : S_FALSE;
}

STDMETHODIMP CMovieStreamPin::GetTimeFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    CAutoLock lock(&m_cPositionLock);
    *pFormat = m_TimeFormat;
    return S_OK;
}

STDMETHODIMP CMovieStreamPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                                LONGLONG Source, const GUID* pSourceFormat) {
    CheckPointer(pTarget, E_POINTER);
    REFERENCE_TIME rt = 0;
    LONGLONG llTarget = 0;
    if (!FromFormat(Source, pSourceFormat, &rt) || !ToFormat(rt, pTargetFormat, &llTarget))
        return E_INVALIDARG;
    *pTarget = llTarget;
    return S_OK;
}

STDMETHODIMP CMovieStreamPin::GetDuration(LONGLONG* pDuration) {
    CheckPointer(pDuration, E_POINTER);
    REFERENCE_TIME rt;
    {
        CAutoLock lock(&m_cPositionLock);
        rt = m_rtDuration;
    }
    return ToFormat(rt, nullptr, pDuration) ? S_OK : E_FAIL;
}

STDMETHODIMP CMovieStreamPin::GetStopPosition(LONGLONG* pStop) {
    CheckPointer(pStop, E_POINTER);
    REFERENCE_TIME rt;
    {
        CAutoLock lock(&m_cPositionLock);
        rt = m_rtStop;
    }
    return ToFormat(rt, nullptr, pStop) ? S_OK : E_FAIL;
}

STDMETHODIMP CMovieStreamPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    REFERENCE_TIME rtStart, rtStop;
    {
        CAutoLock lock(&m_cPositionLock);
        rtStart = m_rtStart;
        rtStop = m_rtStop;
    }
    if (pCurrent != nullptr && !ToFormat(rtStart, nullptr, pCurrent)) return E_FAIL;
    if (pStop != nullptr && !ToFormat(rtStop, nullptr, pStop)) return E_FAIL;
    return S_OK;
}

STDMETHODIMP CMovieStreamPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    REFERENCE_TIME rtDuration;
    {
        CAutoLock lock(&m_cPositionLock);
        rtDuration = m_rtDuration;
    }
    if (pEarliest != nullptr && !ToFormat(0, nullptr, pEarliest)) return E_FAIL;
    if (pLatest != nullptr && !ToFormat(rtDuration, nullptr, pLatest)) return E_FAIL;
    return S_OK;
}

STDMETHODIMP CMovieStreamPin::GetCurrentPosition(LONGLONG* pCurrent) {
    CheckPointer(pCurrent, E_POINTER);
    REFERENCE_TIME rt;
    {
        CAutoLock lock(&m_cPositionLock);
        // Until the first sample after a new start, the position asked for (the sound pin's
        // delivery begins at a whole block after it), so that a seek relative to it does not
        // drift by that block. A start before the movie is reported as its beginning, where
        // delivery starts.
        rt = m_bAtNewStart ? std::max<REFERENCE_TIME>(m_rtSegmentStart, 0) : m_rtPosition;
    }
    return ToFormat(rt, nullptr, pCurrent) ? S_OK : E_FAIL;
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
    if (((dwCurrentFlags | dwStopFlags) & ~kKnownSeekingFlags) != 0) return E_INVALIDARG;
    const DWORD dwStartBits = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD dwStopBits = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    // Incremental positioning counts a stop from the start; a start has nothing to count from.
    if (dwStartBits == AM_SEEKING_IncrementalPositioning) return E_INVALIDARG;
    if ((dwStartBits != 0 || (dwCurrentFlags & AM_SEEKING_ReturnTime) != 0) && pCurrent == nullptr)
        return E_POINTER;
    if ((dwStopBits != 0 || (dwStopFlags & AM_SEEKING_ReturnTime) != 0) && pStop == nullptr)
        return E_POINTER;
    if (dwStartBits == 0 && dwStopBits == 0) return S_FALSE;
    const DWORD dwModifiers = dwCurrentFlags | dwStopFlags;

    BOOL bQueued = FALSE;
    {
        // Lock order: the state lock, then the position lock (and the reader's, for a key
        // frame). Under both, a queued segment cannot miss a thread that ends meanwhile.
        CAutoLock stateLock(m_pFilter->pStateLock());
        CAutoLock lock(CSourceSeeking::m_pLock);
        // The values come in the current time format; relative and incremental ones count in
        // it too. They are caller's offsets of any 64-bit value: the sums clamp at the limits
        // of REFERENCE_TIME rather than wrap.
        const bool bMediaTime = m_TimeFormat == TIME_FORMAT_MEDIA_TIME;
        auto toMedia = [&](LONGLONG ll) { return bMediaTime ? ll : MediaTimeFromUnits(ll); };
        auto toUnits = [&](REFERENCE_TIME rt) { return bMediaTime ? rt : UnitsFromMediaTime(rt); };
        REFERENCE_TIME rtStart = m_rtStart;
        REFERENCE_TIME rtStop = m_rtStop;
        if (dwStartBits == AM_SEEKING_AbsolutePositioning) {
            rtStart = toMedia(*pCurrent);
        } else if (dwStartBits == AM_SEEKING_RelativePositioning) {
            rtStart = toMedia(SaturatingAddTime(toUnits(m_rtStart), *pCurrent));
        }
        if (dwStartBits != 0 && (dwCurrentFlags & AM_SEEKING_SeekToKeyFrame) != 0)
            rtStart = KeyFrameTimeAtOrBefore(rtStart);
        if (dwStopBits == AM_SEEKING_AbsolutePositioning) {
            rtStop = toMedia(*pStop);
        } else if (dwStopBits == AM_SEEKING_IncrementalPositioning) {
            rtStop = toMedia(SaturatingAddTime(toUnits(rtStart), *pStop));
        } else if (dwStopBits == AM_SEEKING_RelativePositioning) {
            rtStop = toMedia(SaturatingAddTime(toUnits(m_rtStop), *pStop));
        }
        const BOOL bSegmentSeek = (dwModifiers & AM_SEEKING_Segment) != 0;
        // No flush: while a segment plays that ends with EC_END_OF_SEGMENT, these positions
        // are its successor, taken up where it ends; the current one keeps its own.
        bQueued = (dwModifiers & AM_SEEKING_NoFlush) != 0 && m_pFilter->IsActive() &&
                  m_bSegmentSeek;
        if (bQueued) {
            m_rtQueuedStart = rtStart;
            m_rtQueuedStop = rtStop;
            m_bQueuedSegmentSeek = bSegmentSeek;
            m_bSegmentQueued = TRUE;
        } else {
            m_rtStart = rtStart;
            m_rtStop = rtStop;
            m_bSegmentSeek = bSegmentSeek;
            m_bSegmentQueued = FALSE;
        }
        // ReturnTime gives reference time whatever the format, as documented.
        if ((dwCurrentFlags & AM_SEEKING_ReturnTime) != 0) *pCurrent = rtStart;
        if ((dwStopFlags & AM_SEEKING_ReturnTime) != 0) *pStop = rtStop;
    }
    if (bQueued) {
        m_evSegmentQueued.Set();
        return S_OK;
    }

    // Notified without the lock: a restart waits for the worker, which takes it to fill. Both
    // changed in one call: the start's restart applies the stop too.
    const bool bBoth = dwStartBits != 0 && dwStopBits != 0;
    if (bBoth) m_dwStartFollowsStopThread.store(GetCurrentThreadId());
    HRESULT hr = S_OK;
    if (dwStopBits != 0) hr = ChangeStop();
    if (dwStartBits != 0) hr = ChangeStart();
    if (bBoth) m_dwStartFollowsStopThread.store(0);
    return hr;
}

STDMETHODIMP CMovieStreamPin::SetRate(double dRate) {
    // NaN fails the comparison too.
    if (!(dRate > 0.0) || !std::isfinite(dRate)) return E_INVALIDARG;
    return CSourceSeeking::SetRate(dRate);
}

STDMETHODIMP CMovieStreamPin::CheckCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    DWORD dwCaps = 0;
    const HRESULT hr = GetCapabilities(&dwCaps);
    if (FAILED(hr)) return hr;
    const DWORD dwAsked = *pCapabilities;
    *pCapabilities = dwAsked & dwCaps;
    if (*pCapabilities == 0) return E_FAIL;
    return *pCapabilities == dwAsked ? S_OK : S_FALSE;
}

REFERENCE_TIME CMovieStreamPin::KeyFrameTimeAtOrBefore(REFERENCE_TIME rt) {
    return rt;
}

// The framework's loop (CSourceStream::DoBufferProcessingLoop), with the end of a segment in
// place of its end of stream where a segment seek asks for it.
HRESULT CMovieStreamPin::DoBufferProcessingLoop() {
    m_bAtSegmentEnd = FALSE;
    m_dwSegmentNumber = 0;
    OnThreadStartPlay();
    Command com;
    do {
        while (!CheckRequest(&com)) {
            if (m_bAtSegmentEnd) {
                // Either the next segment goes on, or a command is pending and taken below.
                WaitForQueuedSegment();
                continue;
            }
            IMediaSample* pSample = nullptr;
            HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
            if (FAILED(hr)) {
                // No buffer now (decommitted, or none free): wait a little, and look for a
                // command before trying again.
                Sleep(1);
                continue;
            }
            hr = FillBuffer(pSample);
            if (hr == S_OK) {
                hr = Deliver(pSample);
                pSample->Release();
                // Downstream refused it (flushing, stopping, or an error of its own): nothing
                // more to send until the next command.
                if (hr != S_OK) return S_OK;
            } else if (hr == S_FALSE) {
                pSample->Release();
                if (!EndSegment()) {
                    DeliverEndOfStream();
                    return S_OK;
                }
            } else {
                pSample->Release();
                DeliverEndOfStream();
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
        // A command is pending. CMD_STOP is left for ThreadProc to answer.
        if (com == CMD_RUN || com == CMD_PAUSE) {
            Reply(NOERROR);
        } else if (com != CMD_STOP) {
            Reply(static_cast<DWORD>(E_UNEXPECTED));
        }
    } while (com != CMD_STOP);
    return S_FALSE;
}

BOOL CMovieStreamPin::EndSegment() {
    {
        CAutoLock lock(&m_cPositionLock);
        if (!m_bSegmentSeek) return FALSE;
        m_rtEndOfSegment = m_rtStreamTime;
    }
    m_bAtSegmentEnd = TRUE;
    m_pFilter->NotifyEvent(EC_END_OF_SEGMENT, reinterpret_cast<LONG_PTR>(&m_rtEndOfSegment),
                           static_cast<LONG_PTR>(m_dwSegmentNumber));
    ++m_dwSegmentNumber;
    return TRUE;
}

BOOL CMovieStreamPin::WaitForQueuedSegment() {
    const HANDLE handles[2] = {m_evSegmentQueued, GetRequestHandle()};
    for (;;) {
        REFERENCE_TIME rtStart = 0, rtStop = 0;
        double dRate = 1.0;
        BOOL bTaken = FALSE;
        {
            CAutoLock lock(&m_cPositionLock);
            if (m_bSegmentQueued) {
                // The queued positions become the segment; the stamps go on from the stream
                // time reached, so the renderer sees no gap and no step back.
                m_bSegmentQueued = FALSE;
                m_rtStart = m_rtQueuedStart;
                m_rtStop = m_rtQueuedStop;
                m_bSegmentSeek = m_bQueuedSegmentSeek;
                m_rtPosition = m_rtStart;
                m_bStartChanged = FALSE;
                m_bStreamEnded = FALSE;
                Reposition(TRUE);
                m_bDiscontinuity = TRUE;
                rtStart = m_rtSegmentStart;
                rtStop = m_rtSegmentStop;
                dRate = m_dSegmentRate;
                bTaken = TRUE;
            }
        }
        if (bTaken) {
            m_bAtSegmentEnd = FALSE;
            DeliverNewSegment(rtStart, rtStop, dRate);
            return TRUE;
        }
        // Nothing queued yet: wait for a seek that queues, or for a command.
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) return FALSE;
    }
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
HRESULT CMovieStreamPin::RestartStream() { return RestartStreamWith(nullptr); }

HRESULT CMovieStreamPin::RestartWith(const std::function<void()>& fnWhileHalted) {
    return RestartStreamWith(fnWhileHalted);
}

HRESULT CMovieStreamPin::RestartStreamWith(const std::function<void()>& fnWhileHalted) {
    LONG cActivations;
    {
        // The check and the repositioning of a stopped filter happen under the state lock, so a
        // concurrent Pause cannot run Active (which repositions too) in between.
        CAutoLock stateLock(m_pFilter->pStateLock());
        if (!m_pFilter->IsActive()) {
            CAutoLock lock(&m_cPositionLock);
            if (fnWhileHalted) fnWhileHalted();
            m_bStreamEnded = FALSE;
            Reposition(m_bStartChanged);
            return S_OK;
        }
        cActivations = m_cActivations;
    }

    // Active. No lock is held while the thread is waited for: the streaming thread may need
    // the caller's locks to get out of a delivery.
    BOOL bHaltedHere = FALSE;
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
            if (fnWhileHalted) fnWhileHalted();
            bHaltedHere = TRUE;
            m_bStreamEnded = FALSE;
            Reposition(m_bStartChanged);
            m_bDiscontinuity = TRUE;
        }
    }
    DeliverEndFlush();
    // Also for a replaced thread: one whose delivery the flush refused waits idle for this.
    const HRESULT hr = static_cast<HRESULT>(CallWorker(CMD_RUN));
    // A change that found the thread replaced was not made: the caller hears of it.
    return fnWhileHalted && !bHaltedHere ? VFW_E_WRONG_STATE : hr;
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
