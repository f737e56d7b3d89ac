#include "baseclasses/amfilter.h"


namespace {

// Refusals of a type that say no more than "not this type".
bool IsPlainRefusal(HRESULT hr)
{
    return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED;
}

}  // namespace

CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName, PIN_DIRECTION dir)
    : CUnknown(pObjectName, NULL),
      m_pName(NULL),
      m_Connected(NULL),
      m_dir(dir),
      m_pLock(pLock),
      m_bRunTimeError(false),
      m_bCanReconnectWhenActive(false),
      m_bTryMyTypesFirst(false),
      m_pFilter(pFilter),
      m_pQSink(NULL),
      m_TypeVersion(1),
      m_tStart(),
      m_tStop(MAX_TIME),
      m_dRate(1.0)
{
    if (pName != NULL) {
        const size_t cch = (size_t)lstrlenW(pName) + 1;
        m_pName = new (std::nothrow) WCHAR[cch];
        if (m_pName != NULL) {
            CopyMemory(m_pName, pName, cch * sizeof(WCHAR));
        } else if (phr != NULL && SUCCEEDED(*phr)) {
            *phr = E_OUTOFMEMORY;
        }
    }
}

CBasePin::~CBasePin()
{
    delete[] m_pName;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPin) {
        return GetInterface(static_cast<IPin*>(this), ppv);
    }
    if (riid == IID_IQualityControl) {
        return GetInterface(static_cast<IQualityControl*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef()
{
    InterlockedIncrement(&m_cRef);
    return m_pFilter->AddRef();
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease()
{
    InterlockedDecrement(&m_cRef);
    return m_pFilter->Release();
}

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pReceivePin, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    if (m_Connected != NULL) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (!IsStopped() && !m_bCanReconnectWhenActive) {
        return VFW_E_NOT_STOPPED;
    }
    return AgreeMediaType(pReceivePin, static_cast<const CMediaType*>(pmt));
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt)
{
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    if (hr == S_OK) {
        m_Connected = pReceivePin;
        m_Connected->AddRef();
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr)) {
            hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr)) {
                    return hr;
                }
                pReceivePin->Disconnect();
            }
        }
    } else if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) {
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (m_Connected != NULL) {
        m_Connected->Release();
        m_Connected = NULL;
    }
    BreakConnect();
    return hr;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum)
{
    HRESULT hr = pEnum->Reset();
    if (FAILED(hr)) {
        return hr;
    }
    HRESULT hrFailure = S_OK;
    for (;;) {
        AM_MEDIA_TYPE* pMediaType = NULL;
        ULONG ulMediaCount = 0;
        hr = pEnum->Next(1, &pMediaType, &ulMediaCount);
        if (hr != S_OK || ulMediaCount != 1 || pMediaType == NULL) {
            DeleteMediaType(pMediaType);
            return hrFailure == S_OK ? VFW_E_NO_ACCEPTABLE_TYPES : hrFailure;
        }
        const CMediaType* pCandidate = static_cast<const CMediaType*>(pMediaType);
        if (pmt == NULL || pCandidate->MatchesPartial(pmt)) {
            hr = AttemptConnection(pReceivePin, pCandidate);
            if (FAILED(hr) && SUCCEEDED(hrFailure) && !IsPlainRefusal(hr)) {
                hrFailure = hr;
            }
        } else {
            hr = VFW_E_NO_ACCEPTABLE_TYPES;
        }
        DeleteMediaType(pMediaType);
        if (hr == S_OK) {
            return hr;
        }
    }
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt)
{
    if (pmt != NULL && !pmt->IsPartiallySpecified()) {
        return AttemptConnection(pReceivePin, pmt);
    }
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int i = 0; i < 2; i++) {
        IEnumMediaTypes* pEnum = NULL;
        HRESULT hr = (i == (int)m_bTryMyTypesFirst) ? pReceivePin->EnumMediaTypes(&pEnum)
                                                     : EnumMediaTypes(&pEnum);
        if (SUCCEEDED(hr) && pEnum != NULL) {
            hr = TryMediaTypes(pReceivePin, pmt, pEnum);
            pEnum->Release();
            if (SUCCEEDED(hr)) {
                return NOERROR;
            }
            if (!IsPlainRefusal(hr) && hr != VFW_E_NO_ACCEPTABLE_TYPES) {
                hrFailure = hr;
            }
        }
    }
    return hrFailure;
}

STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pConnector, E_POINTER);
    CheckPointer(pmt, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    if (m_Connected != NULL) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (!IsStopped() && !m_bCanReconnectWhenActive) {
        return VFW_E_NOT_STOPPED;
    }
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    const CMediaType* pcmt = static_cast<const CMediaType*>(pmt);
    hr = CheckMediaType(pcmt);
    if (hr != S_OK) {
        BreakConnect();
        if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) {
            hr = VFW_E_TYPE_NOT_ACCEPTED;
        }
        return hr;
    }
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(pcmt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr)) {
            return NOERROR;
        }
    }
    m_Connected->Release();
    m_Connected = NULL;
    BreakConnect();
    return hr;
}

STDMETHODIMP CBasePin::Disconnect()
{
    CAutoLock cObjectLock(m_pLock);
    if (!IsStopped()) {
        return VFW_E_NOT_STOPPED;
    }
    return DisconnectInternal();
}

HRESULT CBasePin::DisconnectInternal()
{
    if (m_Connected == NULL) {
        return S_FALSE;
    }
    HRESULT hr = BreakConnect();
    if (FAILED(hr)) {
        return hr;
    }
    m_Connected->Release();
    m_Connected = NULL;
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** ppPin)
{
    CheckPointer(ppPin, E_POINTER);
    IPin* pPin = m_Connected;
    *ppPin = pPin;
    if (pPin == NULL) {
        return VFW_E_NOT_CONNECTED;
    }
    pPin->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pmt, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    if (IsConnected()) {
        return CopyMediaType(pmt, &m_mt);
    }
    *pmt = AM_MEDIA_TYPE{};
    pmt->lSampleSize = 1;
    pmt->bFixedSizeSamples = TRUE;
    return VFW_E_NOT_CONNECTED;
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo)
{
    CheckPointer(pInfo, E_POINTER);
    pInfo->pFilter = m_pFilter;
    if (m_pFilter != NULL) {
        m_pFilter->AddRef();
    }
    size_t i = 0;
    if (m_pName != NULL) {
        for (; i + 1 < MAX_PIN_NAME && m_pName[i] != 0; ++i) {
            pInfo->achName[i] = m_pName[i];
        }
    }
    pInfo->achName[i] = 0;
    pInfo->dir = m_dir;
    return NOERROR;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir)
{
    CheckPointer(pPinDir, E_POINTER);
    *pPinDir = m_dir;
    return NOERROR;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id)
{
    CheckPointer(Id, E_POINTER);
    return AMGetWideString(Name(), Id);
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pmt, E_POINTER);
    HRESULT hr = CheckMediaType(static_cast<const CMediaType*>(pmt));
    return FAILED(hr) ? S_FALSE : hr;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new (std::nothrow) CEnumMediaTypes(this, NULL);
    return *ppEnum == NULL ? E_OUTOFMEMORY : NOERROR;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin** apPin, ULONG* nPin)
{
    (void)apPin;
    (void)nPin;
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream()
{
    return S_OK;
}

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter* pSender, Quality q)
{
    (void)pSender;
    (void)q;
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc)
{
    CAutoLock cObjectLock(m_pLock);
    m_pQSink = piqc;
    return NOERROR;
}

LONG CBasePin::GetMediaTypeVersion()
{
    return m_TypeVersion;
}

void CBasePin::IncrementTypeVersion()
{
    ++m_TypeVersion;
}

HRESULT CBasePin::Active()
{
    return NOERROR;
}

HRESULT CBasePin::Inactive()
{
    m_bRunTimeError = false;
    return NOERROR;
}

HRESULT CBasePin::Run(REFERENCE_TIME tStart)
{
    (void)tStart;
    return NOERROR;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt)
{
    return m_mt.Set(*pmt);
}

HRESULT CBasePin::CheckConnect(IPin* pPin)
{
    PIN_DIRECTION pd;
    HRESULT hr = pPin->QueryDirection(&pd);
    if (FAILED(hr)) {
        return hr;
    }
    if (pd == m_dir) {
        return VFW_E_INVALID_DIRECTION;
    }
    return NOERROR;
}

HRESULT CBasePin::BreakConnect()
{
    return NOERROR;
}

HRESULT CBasePin::CompleteConnect(IPin* pReceivePin)
{
    (void)pReceivePin;
    return NOERROR;
}

HRESULT CBasePin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    (void)iPosition;
    (void)pMediaType;
    return E_UNEXPECTED;
}
