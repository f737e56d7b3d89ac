#include "runtime/system_clock.h"

#include <algorithm>
#include <new>

namespace runtime {

namespace {

constexpr LONGLONG kUnitsPerSecond = 10000000;  // 100 ns units
constexpr LONGLONG kUnitsPerMillisecond = 10000;

}  // namespace

CUnknown* WINAPI CSystemClock::CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr)
{
    auto* pClock = new (std::nothrow) CSystemClock(pUnkOuter);
    if (!pClock || !pClock->m_hWake) {
        delete pClock;
        if (phr) {
            *phr = E_OUTOFMEMORY;
        }
        return nullptr;
    }
    return pClock;
}

CSystemClock::CSystemClock(LPUNKNOWN pUnkOuter)
    : CUnknown(NAME("System reference clock"), pUnkOuter),
      m_hWake(CreateEvent(nullptr, FALSE, FALSE, nullptr))
{
    LARGE_INTEGER freq{};
    if (QueryPerformanceFrequency(&freq) && freq.QuadPart > 0) {
        m_llFrequency = freq.QuadPart;
    }
}

CSystemClock::~CSystemClock()
{
    HANDLE hThread = nullptr;
    {
        CAutoLock lock(&m_csClock);
        m_bExit = TRUE;
        hThread = m_hThread;
        m_hThread = nullptr;
    }
    if (hThread) {
        SetEvent(m_hWake);
        WaitForSingleObject(hThread, INFINITE);
        CloseHandle(hThread);
    }
    if (m_hWake) {
        CloseHandle(m_hWake);
    }
}

STDMETHODIMP CSystemClock::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    if (riid == IID_IReferenceClock) {
        return GetInterface(static_cast<IReferenceClock*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

REFERENCE_TIME CSystemClock::ReadCounter() const
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // Split the conversion so that a large tick count cannot overflow the multiplication.
    const LONGLONG whole = now.QuadPart / m_llFrequency;
    const LONGLONG part = now.QuadPart % m_llFrequency;
    return whole * kUnitsPerSecond + part * kUnitsPerSecond / m_llFrequency;
}

STDMETHODIMP CSystemClock::GetTime(REFERENCE_TIME* pTime)
{
    if (!pTime) {
        return E_POINTER;
    }
    const REFERENCE_TIME rtNow = ReadCounter();
    CAutoLock lock(&m_csClock);
    if (rtNow <= m_rtLast) {
        *pTime = m_rtLast;  // never backwards, even if the counter stalls
        return S_FALSE;
    }
    m_rtLast = rtNow;
    *pTime = rtNow;
    return S_OK;
}

STDMETHODIMP CSystemClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                      HEVENT hEvent, DWORD_PTR* pdwAdviseCookie)
{
    if (!pdwAdviseCookie) {
        return E_POINTER;
    }
    *pdwAdviseCookie = 0;
    if (!hEvent || baseTime + streamTime <= 0) {
        return E_INVALIDARG;
    }
    return AddAdvise(baseTime + streamTime, 0, reinterpret_cast<HANDLE>(hEvent),
                     pdwAdviseCookie);
}

STDMETHODIMP CSystemClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                          HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie)
{
    if (!pdwAdviseCookie) {
        return E_POINTER;
    }
    *pdwAdviseCookie = 0;
    if (!hSemaphore || startTime <= 0 || periodTime <= 0) {
        return E_INVALIDARG;
    }
    return AddAdvise(startTime, periodTime, reinterpret_cast<HANDLE>(hSemaphore),
                     pdwAdviseCookie);
}

HRESULT CSystemClock::AddAdvise(REFERENCE_TIME rtDue, REFERENCE_TIME rtPeriod, HANDLE hEvent,
                                DWORD_PTR* pdwAdviseCookie)
{
    CAutoLock lock(&m_csClock);
    if (!m_hThread) {
        m_hThread = CreateThread(nullptr, 0, AdviseThreadProc, this, 0, nullptr);
        if (!m_hThread) {
            return E_OUTOFMEMORY;
        }
    }
    try {
        m_advises.push_back(Advise{m_dwNextCookie, rtDue, rtPeriod, hEvent});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *pdwAdviseCookie = m_dwNextCookie++;
    SetEvent(m_hWake);  // the new request may be due before the one the thread sleeps for
    return S_OK;
}

STDMETHODIMP CSystemClock::Unadvise(DWORD_PTR dwAdviseCookie)
{
    CAutoLock lock(&m_csClock);
    const auto it = std::find_if(m_advises.begin(), m_advises.end(),
                                 [&](const Advise& a) { return a.dwCookie == dwAdviseCookie; });
    if (it == m_advises.end()) {
        return S_FALSE;
    }
    m_advises.erase(it);
    return S_OK;
}

size_t CSystemClock::PendingAdvises()
{
    CAutoLock lock(&m_csClock);
    return m_advises.size();
}

DWORD WINAPI CSystemClock::AdviseThreadProc(LPVOID pv)
{
    static_cast<CSystemClock*>(pv)->AdviseThreadLoop();
    return 0;
}

void CSystemClock::AdviseThreadLoop()
{
    for (;;) {
        DWORD dwWaitMs = INFINITE;
        {
            CAutoLock lock(&m_csClock);
            if (m_bExit) {
                return;
            }
            const REFERENCE_TIME rtNow = ReadCounter();
            for (auto it = m_advises.begin(); it != m_advises.end();) {
                if (it->rtDue > rtNow) {
                    ++it;
                    continue;
                }
                SetEvent(it->hEvent);
                if (it->rtPeriod == 0) {
                    it = m_advises.erase(it);
                    continue;
                }
                // Periods missed while the thread was late collapse into this one signal.
                const LONGLONG cMissed = (rtNow - it->rtDue) / it->rtPeriod + 1;
                it->rtDue += cMissed * it->rtPeriod;
                ++it;
            }
            REFERENCE_TIME rtNext = 0;
            for (const Advise& a : m_advises) {
                if (rtNext == 0 || a.rtDue < rtNext) {
                    rtNext = a.rtDue;
                }
            }
            if (rtNext != 0) {
                // Round up: waking early would only loop once more.
                const LONGLONG llMs = (rtNext - rtNow + kUnitsPerMillisecond - 1) /
                                      kUnitsPerMillisecond;
                dwWaitMs = (DWORD)std::min<LONGLONG>(std::max<LONGLONG>(llMs, 1), 0x7fffffff);
            }
        }
        WaitForSingleObject(m_hWake, dwWaitMs);
    }
}

}  // namespace runtime
