#include "baseclasses/amfilter.h"
#include "baseclasses/dllsetup.h"

namespace {

// Copies a wide string into a fixed array, cut to fit, always terminated.
void CopyName(WCHAR* pDest, size_t cchDest, const WCHAR* pSrc)
{
    size_t i = 0;
    if (pSrc != NULL) {
        for (; i + 1 < cchDest && pSrc[i] != 0; ++i) {
            pDest[i] = pSrc[i];
        }
    }
    pDest[i] = 0;
}

WCHAR* DuplicateName(LPCWSTR pName)
{
    if (pName == NULL) {
        return NULL;
    }
    const size_t cch = (size_t)lstrlenW(pName) + 1;
    WCHAR* pCopy = new (std::nothrow) WCHAR[cch];
    if (pCopy != NULL) {
        CopyMemory(pCopy, pName, cch * sizeof(WCHAR));
    }
    return pCopy;
}

// Registers or unregisters one filter's setup data through a new filter mapper
// (IFilterMapper2, else IFilterMapper); S_FALSE without setup data.
HRESULT RegisterWithMapper(const AMOVIESETUP_FILTER* psetupdata, BOOL bRegister)
{
    if (psetupdata == NULL) {
        return S_FALSE;
    }
    HRESULT hrCoInit = CoInitialize(NULL);
    IFilterMapper2* pIFM2 = NULL;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, NULL, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper2, (void**)&pIFM2);
    if (SUCCEEDED(hr)) {
        hr = AMovieSetupRegisterFilter2(psetupdata, pIFM2, bRegister);
        pIFM2->Release();
    } else {
        IFilterMapper* pIFM = NULL;
        hr = CoCreateInstance(CLSID_FilterMapper, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                              (void**)&pIFM);
        if (SUCCEEDED(hr)) {
            hr = AMovieSetupRegisterFilter(psetupdata, pIFM, bRegister);
            pIFM->Release();
        }
    }
    CoFreeUnusedLibraries();
    if (SUCCEEDED(hrCoInit)) {
        CoUninitialize();
    }
    return hr;
}

}  // namespace

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk),
      m_State(State_Stopped),
      m_pClock(NULL),
      m_clsid(clsid),
      m_pLock(pLock),
      m_pName(NULL),
      m_pGraph(NULL),
      m_pSink(NULL),
      m_PinVersion(1)
{
}

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid,
                         HRESULT* phr)
    : CBaseFilter(pName, pUnk, pLock, clsid)
{
    (void)phr;
}

CBaseFilter::~CBaseFilter()
{
    delete[] m_pName;
    if (m_pClock != NULL) {
        m_pClock->Release();
    }
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IBaseFilter) {
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    }
    if (riid == IID_IMediaFilter) {
        return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    }
    if (riid == IID_IPersist) {
        return GetInterface(static_cast<IPersist*>(this), ppv);
    }
    if (riid == IID_IAMovieSetup) {
        return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseFilter::StreamTime(CRefTime& rtStream)
{
    CAutoLock cObjectLock(m_pLock);
    if (m_pClock == NULL) {
        return VFW_E_NO_CLOCK;
    }
    REFERENCE_TIME rtNow;
    HRESULT hr = m_pClock->GetTime(&rtNow);
    if (FAILED(hr)) {
        return hr;
    }
    rtStream = rtNow - m_tStart.m_time;
    return S_OK;
}

LONG CBaseFilter::GetPinVersion()
{
    return m_PinVersion;
}

void CBaseFilter::IncrementPinVersion()
{
    ++m_PinVersion;
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID)
{
    CheckPointer(pClsID, E_POINTER);
    *pClsID = m_clsid;
    return NOERROR;
}

STDMETHODIMP CBaseFilter::Stop()
{
    CAutoLock cObjectLock(m_pLock);
    HRESULT hr = NOERROR;
    if (m_State != State_Stopped) {
        const int cPins = GetPinCount();
        for (int c = 0; c < cPins; c++) {
            CBasePin* pPin = GetPin(c);
            if (pPin == NULL) {
                break;
            }
            if (pPin->IsConnected()) {
                HRESULT hrTmp = pPin->Inactive();
                if (FAILED(hrTmp) && SUCCEEDED(hr)) {
                    hr = hrTmp;
                }
            }
        }
    }
    m_State = State_Stopped;
    return hr;
}

STDMETHODIMP CBaseFilter::Pause()
{
    CAutoLock cObjectLock(m_pLock);
    if (m_State == State_Stopped) {
        const int cPins = GetPinCount();
        for (int c = 0; c < cPins; c++) {
            CBasePin* pPin = GetPin(c);
            if (pPin == NULL) {
                break;
            }
            if (pPin->IsConnected()) {
                HRESULT hr = pPin->Active();
                if (FAILED(hr)) {
                    return hr;
                }
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart)
{
    CAutoLock cObjectLock(m_pLock);
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) {
            return hr;
        }
    }
    if (m_State != State_Running) {
        const int cPins = GetPinCount();
        for (int c = 0; c < cPins; c++) {
            CBasePin* pPin = GetPin(c);
            if (pPin == NULL) {
                break;
            }
            if (pPin->IsConnected()) {
                HRESULT hr = pPin->Run(tStart);
                if (FAILED(hr)) {
                    return hr;
                }
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetState(DWORD dwMSecs, FILTER_STATE* State)
{
    (void)dwMSecs;
    CheckPointer(State, E_POINTER);
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock)
{
    CAutoLock cObjectLock(m_pLock);
    if (pClock != NULL) {
        pClock->AddRef();
    }
    if (m_pClock != NULL) {
        m_pClock->Release();
    }
    m_pClock = pClock;
    return NOERROR;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock)
{
    CheckPointer(pClock, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    if (m_pClock != NULL) {
        m_pClock->AddRef();
    }
    *pClock = m_pClock;
    return NOERROR;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new (std::nothrow) CEnumPins(this, NULL);
    return *ppEnum == NULL ? E_OUTOFMEMORY : NOERROR;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin)
{
    CheckPointer(ppPin, E_POINTER);
    *ppPin = NULL;
    CheckPointer(Id, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    const int cPins = GetPinCount();
    for (int i = 0; i < cPins; i++) {
        CBasePin* pPin = GetPin(i);
        if (pPin == NULL) {
            break;
        }
        if (pPin->Name() != NULL && lstrcmpW(pPin->Name(), Id) == 0) {
            *ppPin = pPin;
            pPin->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo)
{
    CheckPointer(pInfo, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    CopyName(pInfo->achName, MAX_FILTER_NAME, m_pName);
    pInfo->pGraph = m_pGraph;
    if (m_pGraph != NULL) {
        m_pGraph->AddRef();
    }
    return NOERROR;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName)
{
    CAutoLock cObjectLock(m_pLock);
    // The graph holds the filter; the filter keeps weak pointers back, or neither could go.
    m_pGraph = pGraph;
    m_pSink = NULL;
    if (m_pGraph != NULL) {
        IMediaEventSink* pSink = NULL;
        if (SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaEventSink, (void**)&pSink))) {
            m_pSink = pSink;
            pSink->Release();
        }
    }
    delete[] m_pName;
    m_pName = DuplicateName(pName);
    return NOERROR;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo)
{
    (void)pVendorInfo;
    return E_NOTIMPL;
}

STDMETHODIMP CBaseFilter::Register()
{
    return RegisterWithMapper(GetSetupData(), TRUE);
}

STDMETHODIMP CBaseFilter::Unregister()
{
    return RegisterWithMapper(GetSetupData(), FALSE);
}

BOOL CBaseFilter::IsActive()
{
    CAutoLock cObjectLock(m_pLock);
    return m_State == State_Paused || m_State == State_Running;
}

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2)
{
    IMediaEventSink* pSink = m_pSink;
    if (pSink == NULL) {
        return E_NOTIMPL;
    }
    if (EventCode == EC_COMPLETE) {
        EventParam2 = (LONG_PTR)static_cast<IBaseFilter*>(this);
    }
    return pSink->Notify(EventCode, EventParam1, EventParam2);
}
