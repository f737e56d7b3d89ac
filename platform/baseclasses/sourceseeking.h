// CSourceSeeking: IMediaSeeking over a stored start, stop and rate, in media time only.
//
// m_pLock guards m_rtStart, m_rtStop, m_rtDuration and m_dRateSeeking. It is held only while
// values are stored or read, never while a Change* notification runs: SetPositions and
// SetRate store, release the lock, then call ChangeStop (when the stop changed), ChangeStart
// (when the start changed) or ChangeRate, on the caller's thread. A derived class that has
// no lock to pass sets m_pLock before the first call. Relative and incremental positions are
// added with saturation: a sum beyond REFERENCE_TIME's range is its largest or smallest value.
#pragma once

#include "baseclasses/combase.h"
#include "baseclasses/reftime.h"
#include "baseclasses/wxutil.h"
#include "dshow/dshow.h"

class CSourceSeeking : public IMediaSeeking, public CUnknown {
public:
    DECLARE_IUNKNOWN
    // IMediaSeeking, then CUnknown's.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    // E_NOTIMPL here.
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    // S_OK when every asked capability is in m_dwSeekingCaps, else S_FALSE.
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    // Start: absolute or relative. Stop: absolute, relative (to the old stop) or incremental
    // (from the new start), and no other flag. E_INVALIDARG otherwise, E_POINTER for a
    // missing value; the result is that of the last Change* call.
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop,
                              DWORD StopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pPreroll) override;

protected:
    // pLock may be NULL when the derived class sets m_pLock itself.
    CSourceSeeking(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock);

    // Notifications after a change, without m_pLock held.
    virtual HRESULT ChangeStart() = 0;
    virtual HRESULT ChangeStop() = 0;
    virtual HRESULT ChangeRate() = 0;

    CRefTime m_rtDuration;   // guarded by m_pLock
    CRefTime m_rtStart;      // guarded by m_pLock
    CRefTime m_rtStop;       // guarded by m_pLock
    double m_dRateSeeking;   // guarded by m_pLock
    DWORD m_dwSeekingCaps;   // fixed after construction
    CCritSec* m_pLock;       // not owned
};
