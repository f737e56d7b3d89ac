#include "baseclasses/sourceseeking.h"

#include "baseclasses/saturatingtime.h"

CSourceSeeking::CSourceSeeking(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock)
    : CUnknown(pName, pUnk),
      m_rtDuration(MAX_TIME / 2),
      m_rtStart(),
      m_rtStop(MAX_TIME / 2),
      m_dRateSeeking(1.0),
      m_dwSeekingCaps(AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                      AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetStopPos |
                      AM_SEEKING_CanGetDuration),
      m_pLock(pLock)
{
    (void)phr;
}

STDMETHODIMP CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking) {
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSourceSeeking::IsFormatSupported(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::QueryPreferredFormat(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::SetTimeFormat(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::IsUsingTimeFormat(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::GetTimeFormat(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetDuration(LONGLONG* pDuration)
{
    CheckPointer(pDuration, E_POINTER);
    CAutoLock lock(m_pLock);
    *pDuration = m_rtDuration;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetStopPosition(LONGLONG* pStop)
{
    CheckPointer(pStop, E_POINTER);
    CAutoLock lock(m_pLock);
    *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetCurrentPosition(LONGLONG* pCurrent)
{
    (void)pCurrent;
    return E_NOTIMPL;
}

STDMETHODIMP CSourceSeeking::GetCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = m_dwSeekingCaps;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::CheckCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    return (~m_dwSeekingCaps & *pCapabilities) ? S_FALSE : S_OK;
}

STDMETHODIMP CSourceSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                               LONGLONG Source, const GUID* pSourceFormat)
{
    CheckPointer(pTarget, E_POINTER);
    // A null format means the current one, which is always media time.
    if ((pTargetFormat == NULL || *pTargetFormat == TIME_FORMAT_MEDIA_TIME) &&
        (pSourceFormat == NULL || *pSourceFormat == TIME_FORMAT_MEDIA_TIME)) {
        *pTarget = Source;
        return S_OK;
    }
    return E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop,
                                          DWORD StopFlags)
{
    const DWORD StopPosBits = StopFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD StartPosBits = CurrentFlags & AM_SEEKING_PositioningBitsMask;

    if (StopFlags) {
        CheckPointer(pStop, E_POINTER);
        if (StopPosBits != StopFlags) {
            return E_INVALIDARG;  // only a positioning mode, no other flag
        }
    }
    if (CurrentFlags) {
        CheckPointer(pCurrent, E_POINTER);
        if (StartPosBits != AM_SEEKING_AbsolutePositioning &&
            StartPosBits != AM_SEEKING_RelativePositioning) {
            return E_INVALIDARG;
        }
    }

    {
        // Relative and incremental positions are caller's offsets of any 64-bit value: the sums
        // clamp at the limits of REFERENCE_TIME rather than wrap.
        CAutoLock lock(m_pLock);
        if (StartPosBits == AM_SEEKING_AbsolutePositioning) {
            m_rtStart = *pCurrent;
        } else if (StartPosBits == AM_SEEKING_RelativePositioning) {
            m_rtStart = SaturatingAddTime(m_rtStart, *pCurrent);
        }
        if (StopPosBits == AM_SEEKING_AbsolutePositioning) {
            m_rtStop = *pStop;
        } else if (StopPosBits == AM_SEEKING_IncrementalPositioning) {
            m_rtStop = SaturatingAddTime(m_rtStart, *pStop);
        } else if (StopPosBits == AM_SEEKING_RelativePositioning) {
            m_rtStop = SaturatingAddTime(m_rtStop, *pStop);
        }
    }

    // Notified without the lock: a restart waits for the worker, which takes it to fill.
    HRESULT hr = S_OK;
    if (StopPosBits) {
        hr = ChangeStop();
    }
    if (StartPosBits) {
        hr = ChangeStart();
    }
    return hr;
}

STDMETHODIMP CSourceSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    CAutoLock lock(m_pLock);
    if (pCurrent != NULL) {
        *pCurrent = m_rtStart;
    }
    if (pStop != NULL) {
        *pStop = m_rtStop;
    }
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    CAutoLock lock(m_pLock);
    if (pEarliest != NULL) {
        *pEarliest = 0;
    }
    if (pLatest != NULL) {
        *pLatest = m_rtDuration;
    }
    return S_OK;
}

STDMETHODIMP CSourceSeeking::SetRate(double dRate)
{
    {
        CAutoLock lock(m_pLock);
        m_dRateSeeking = dRate;
    }
    return ChangeRate();
}

STDMETHODIMP CSourceSeeking::GetRate(double* pdRate)
{
    CheckPointer(pdRate, E_POINTER);
    CAutoLock lock(m_pLock);
    *pdRate = m_dRateSeeking;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetPreroll(LONGLONG* pPreroll)
{
    CheckPointer(pPreroll, E_POINTER);
    *pPreroll = 0;
    return S_OK;
}
