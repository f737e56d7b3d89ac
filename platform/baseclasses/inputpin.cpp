#include "baseclasses/amfilter.h"

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                             HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT),
      m_pAllocator(NULL),
      m_bReadOnly(FALSE),
      m_bFlushing(FALSE),
      m_SampleProps(),
      m_pSampleType(NULL)
{
}

CBaseInputPin::~CBaseInputPin()
{
    if (m_pAllocator != NULL) {
        m_pAllocator->Release();
        m_pAllocator = NULL;
    }
    DeleteMediaType(m_pSampleType);
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMemInputPin) {
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    }
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator)
{
    CheckPointer(ppAllocator, E_POINTER);
    *ppAllocator = NULL;
    CAutoLock cObjectLock(m_pLock);
    if (m_pAllocator == NULL) {
        HRESULT hr = CreateMemoryAllocator(&m_pAllocator);
        if (FAILED(hr)) {
            m_pAllocator = NULL;
            return hr;
        }
    }
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return NOERROR;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    CheckPointer(pAllocator, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    IMemAllocator* pOldAllocator = m_pAllocator;
    pAllocator->AddRef();
    m_pAllocator = pAllocator;
    if (pOldAllocator != NULL) {
        pOldAllocator->Release();
    }
    m_bReadOnly = bReadOnly;
    return NOERROR;
}

HRESULT CBaseInputPin::BreakConnect()
{
    if (m_pAllocator != NULL) {
        // The upstream pin may not have decommitted it; buffers must not outlive the
        // connection.
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = NULL;
    }
    return S_OK;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) {
        return hr;
    }

    DeleteMediaType(m_pSampleType);
    m_pSampleType = NULL;

    IMediaSample2* pSample2 = NULL;
    if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, (void**)&pSample2))) {
        hr = pSample2->GetProperties(sizeof(m_SampleProps), (BYTE*)&m_SampleProps);
        pSample2->Release();
        if (FAILED(hr)) {
            return hr;
        }
    } else {
        m_SampleProps.cbData = sizeof(m_SampleProps);
        m_SampleProps.dwTypeSpecificFlags = 0;
        m_SampleProps.dwStreamId = AM_STREAM_MEDIA;
        m_SampleProps.dwSampleFlags = 0;
        if (pSample->IsDiscontinuity() == S_OK) {
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
        }
        if (pSample->IsPreroll() == S_OK) {
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
        }
        if (pSample->IsSyncPoint() == S_OK) {
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
        }
        hr = pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
        if (SUCCEEDED(hr)) {
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
            if (hr == S_OK) {
                m_SampleProps.dwSampleFlags |= AM_SAMPLE_STOPVALID;
            }
        }
        m_SampleProps.pMediaType = NULL;
        if (pSample->GetMediaType(&m_pSampleType) == S_OK && m_pSampleType != NULL) {
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
            m_SampleProps.pMediaType = m_pSampleType;
        }
        pSample->GetPointer(&m_SampleProps.pbBuffer);
        m_SampleProps.lActual = pSample->GetActualDataLength();
        m_SampleProps.cbBuffer = pSample->GetSize();
    }

    if (!(m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) || m_SampleProps.pMediaType == NULL) {
        return NOERROR;
    }
    hr = CheckMediaType(static_cast<const CMediaType*>(m_SampleProps.pMediaType));
    if (hr == S_OK) {
        return NOERROR;
    }
    // A type we cannot take mid-stream ends the stream.
    m_bRunTimeError = true;
    EndOfStream();
    m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
    return VFW_E_INVALIDMEDIATYPE;
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                            LONG* nSamplesProcessed)
{
    CheckPointer(pSamples, E_POINTER);
    CheckPointer(nSamplesProcessed, E_POINTER);
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    while (nSamples-- > 0) {
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK) {
            break;
        }
        (*nSamplesProcessed)++;
    }
    return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock()
{
    // A renderer (no connected output) may block; a filter that passes samples on blocks
    // when a downstream pin it feeds may.
    const int cPins = m_pFilter->GetPinCount();
    int cOutputPins = 0;
    for (int c = 0; c < cPins; c++) {
        CBasePin* pPin = m_pFilter->GetPin(c);
        if (pPin == NULL) {
            break;
        }
        PIN_DIRECTION pd;
        HRESULT hr = pPin->QueryDirection(&pd);
        if (FAILED(hr)) {
            return hr;
        }
        if (pd != PINDIR_OUTPUT) {
            continue;
        }
        IPin* pConnected = NULL;
        if (FAILED(pPin->ConnectedTo(&pConnected)) || pConnected == NULL) {
            continue;
        }
        cOutputPins++;
        IMemInputPin* pInputPin = NULL;
        hr = pConnected->QueryInterface(IID_IMemInputPin, (void**)&pInputPin);
        pConnected->Release();
        if (FAILED(hr)) {
            return S_OK;
        }
        hr = pInputPin->ReceiveCanBlock();
        pInputPin->Release();
        if (hr != S_FALSE) {
            return S_OK;
        }
    }
    return cOutputPins == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps)
{
    (void)pProps;
    return E_NOTIMPL;
}

STDMETHODIMP CBaseInputPin::BeginFlush()
{
    CAutoLock cObjectLock(m_pLock);
    m_bFlushing = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush()
{
    CAutoLock cObjectLock(m_pLock);
    m_bFlushing = FALSE;
    m_bRunTimeError = false;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::Notify(IBaseFilter* pSender, Quality q)
{
    (void)pSender;
    (void)q;
    return E_NOTIMPL;
}

HRESULT CBaseInputPin::Inactive()
{
    m_bRunTimeError = false;
    if (m_pAllocator == NULL) {
        return VFW_E_NO_ALLOCATOR;
    }
    m_bFlushing = FALSE;
    return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::CheckStreaming()
{
    if (IsStopped()) {
        return VFW_E_WRONG_STATE;
    }
    if (m_bFlushing) {
        return S_FALSE;
    }
    if (m_bRunTimeError) {
        return VFW_E_RUNTIME_ERROR;
    }
    return S_OK;
}

HRESULT CBaseInputPin::PassNotify(Quality& q)
{
    if (m_pQSink != NULL) {
        return m_pQSink->Notify(m_pFilter, q);
    }
    // Upstream: the connected output pin's quality control.
    if (m_Connected == NULL) {
        return VFW_E_NOT_FOUND;
    }
    IQualityControl* pIQC = NULL;
    HRESULT hr = m_Connected->QueryInterface(IID_IQualityControl, (void**)&pIQC);
    if (FAILED(hr) || pIQC == NULL) {
        return VFW_E_NOT_FOUND;
    }
    hr = pIQC->Notify(m_pFilter, q);
    pIQC->Release();
    return hr;
}
