// The system reference clock (CLSID_SystemClock): IReferenceClock over the performance counter.
//
// GetTime counts 100 ns units from an arbitrary origin and never goes backwards. Advise
// requests are kept in a list that one advise thread serves: it sleeps until the earliest due
// time (or until a new request may be earlier) and signals the request's event. A periodic
// request signals its handle with SetEvent once per period: the Windows layer has events, not
// semaphores, so the handle given to AdvisePeriodic must be an event.
//
// Locks: m_csClock is a leaf lock; it guards the advise list, the last time handed out and the
// thread's exit flag. SetEvent is called under it (SetEvent takes no lock of ours).
// Threads: callers of the interface; the advise thread (created with the first request, ended
// by the destructor).
#pragma once

#include <vector>

#include "baseclasses/streams.h"

namespace runtime {

class CSystemClock final : public CUnknown, public IReferenceClock {
public:
    DECLARE_IUNKNOWN

    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr);

    explicit CSystemClock(LPUNKNOWN pUnkOuter);
    ~CSystemClock();

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IReferenceClock. GetTime: S_OK, or S_FALSE when the time equals the previous answer.
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    // E_INVALIDARG when baseTime + streamTime is not positive or hEvent is null; a time already
    // reached signals at once.
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    // E_INVALIDARG when startTime or periodTime is not positive or the handle is null.
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) override;
    // S_FALSE when no such request is pending (never made, already fired, or unadvised).
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;

    // Runtime-internal: requests still pending, for tests.
    size_t PendingAdvises();

private:
    struct Advise {
        DWORD_PTR dwCookie;
        REFERENCE_TIME rtDue;     // next time to signal
        REFERENCE_TIME rtPeriod;  // 0 for a one-shot request
        HANDLE hEvent;            // not owned
    };

    REFERENCE_TIME ReadCounter() const;
    HRESULT AddAdvise(REFERENCE_TIME rtDue, REFERENCE_TIME rtPeriod, HANDLE hEvent,
                      DWORD_PTR* pdwAdviseCookie);
    static DWORD WINAPI AdviseThreadProc(LPVOID pv);
    void AdviseThreadLoop();

    LONGLONG m_llFrequency = 1;  // counter ticks per second; written in the constructor only

    CCritSec m_csClock;
    REFERENCE_TIME m_rtLast = 0;   // guarded by m_csClock: the last time GetTime handed out
    std::vector<Advise> m_advises; // guarded by m_csClock
    DWORD_PTR m_dwNextCookie = 1;  // guarded by m_csClock
    BOOL m_bExit = FALSE;          // guarded by m_csClock
    HANDLE m_hThread = nullptr;    // guarded by m_csClock; created with the first request
    HANDLE m_hWake = nullptr;      // auto-reset: the list changed or the thread must end
};

}  // namespace runtime
