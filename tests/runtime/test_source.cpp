#include "tests/runtime/test_source.h"

#include <new>

namespace runtime_test {

CMediaType VideoType(const GUID& subtype, WORD wBitCount)
{
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER vih{};
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = 8;
    vih.bmiHeader.biHeight = 4;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = wBitCount;
    vih.bmiHeader.biSizeImage = 8 * 4 * wBitCount / 8;
    mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
    mt.SetSampleSize(vih.bmiHeader.biSizeImage);
    return mt;
}

std::vector<CMediaType> DefaultVideoTypes()
{
    return {VideoType(MEDIASUBTYPE_RGB32, 32), VideoType(MEDIASUBTYPE_RGB24, 24)};
}

BYTE FrameByte(LONG iFrame, LONG iByte) { return (BYTE)((iFrame * 7 + iByte) & 0xff); }

// ---------------------------------------------------------------------------------------------

CTestSourcePin::CTestSourcePin(HRESULT* phr, CTestSource* pFilter, const TestSourceConfig& config)
    : CSourceStream(NAME("Test source pin"), phr, pFilter, OLESTR("Out")),
      CSourceSeeking(NAME("Test source seeking"), static_cast<IPin*>(this), phr, &m_csPosition),
      m_config(config)
{
    m_rtDuration = m_config.cFrames * m_config.rtFrame;
    m_rtStop = m_rtDuration;
}

STDMETHODIMP CTestSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMediaSeeking) {
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    }
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTestSourcePin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (iPosition < 0) {
        return E_INVALIDARG;
    }
    if ((size_t)iPosition >= m_config.types.size()) {
        return VFW_S_NO_MORE_ITEMS;
    }
    return pMediaType->Set(m_config.types[(size_t)iPosition]);
}

HRESULT CTestSourcePin::CheckMediaType(const CMediaType* pMediaType)
{
    for (const CMediaType& mt : m_config.types) {
        if (mt == *pMediaType) {
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CTestSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    ALLOCATOR_PROPERTIES props = *pRequest;
    props.cBuffers = props.cBuffers > m_config.cBuffers ? props.cBuffers : m_config.cBuffers;
    props.cbBuffer = props.cbBuffer > m_config.cbFrame ? props.cbBuffer : m_config.cbFrame;
    props.cbAlign = props.cbAlign > 0 ? props.cbAlign : 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(&props, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    return actual.cbBuffer >= m_config.cbFrame ? S_OK : E_FAIL;
}

HRESULT CTestSourcePin::FillBuffer(IMediaSample* pSample)
{
    CAutoLock lock(&m_csPosition);
    if (m_iFrame >= m_config.cFrames) {
        return S_FALSE;
    }
    if (m_iFrame == m_config.iFailAtFrame) {
        return m_config.hrFail;
    }
    BYTE* pb = nullptr;
    HRESULT hr = pSample->GetPointer(&pb);
    if (FAILED(hr)) {
        return hr;
    }
    for (LONG i = 0; i < m_config.cbFrame; ++i) {
        pb[i] = FrameByte(m_iFrame, i);
    }
    pSample->SetActualDataLength(m_config.cbFrame);
    REFERENCE_TIME rtStart = m_iFrame * m_config.rtFrame - m_rtOffset;
    REFERENCE_TIME rtStop = rtStart + m_config.rtFrame;
    pSample->SetTime(&rtStart, &rtStop);
    LONGLONG llStart = m_iFrame, llStop = m_iFrame + 1;
    pSample->SetMediaTime(&llStart, &llStop);
    pSample->SetSyncPoint(TRUE);
    pSample->SetDiscontinuity(m_bDiscontinuity);
    m_bDiscontinuity = FALSE;
    if (m_config.bNotifyEachFrame) {
        m_pFilter->NotifyEvent(EC_USER, m_iFrame, 0);
    }
    ++m_iFrame;
    return S_OK;
}

HRESULT CTestSourcePin::OnThreadStartPlay()
{
    REFERENCE_TIME rtStart, rtStop;
    double dRate;
    {
        CAutoLock lock(&m_csPosition);
        m_bDiscontinuity = TRUE;
        rtStart = m_rtStart;
        rtStop = m_rtStop;
        dRate = m_dRateSeeking;
    }
    return DeliverNewSegment(rtStart, rtStop, dRate);
}

void CTestSourcePin::ApplyPosition()
{
    // Runs only while no FillBuffer can: before the thread exists or after it answered
    // CMD_STOP. The lock is for the seeking values the caller's thread wrote.
    CAutoLock lock(&m_csPosition);
    m_iFrame = (LONG)((m_rtStart + m_config.rtFrame - 1) / m_config.rtFrame);
    m_rtOffset = m_rtStart;
}

HRESULT CTestSourcePin::Active()
{
    ApplyPosition();  // no thread yet: nothing fills meanwhile
    return CSourceStream::Active();
}

HRESULT CTestSourcePin::RestartStream()
{
    if (!m_pFilter->IsActive()) {
        ApplyPosition();
        return S_OK;
    }
    // Flush first, so that a delivery blocked downstream returns and the thread can take the
    // stop; reposition only once the thread is idle; restarting announces the new segment.
    DeliverBeginFlush();
    Stop();
    ApplyPosition();
    DeliverEndFlush();
    return Run();
}

HRESULT CTestSourcePin::ChangeStart()
{
    RestartStream();
    return S_OK;
}

HRESULT CTestSourcePin::ChangeStop()
{
    RestartStream();
    return S_OK;
}

HRESULT CTestSourcePin::ChangeRate()
{
    RestartStream();
    return S_OK;
}

// ---------------------------------------------------------------------------------------------

CTestSource::CTestSource(HRESULT* phr)
    : CSource(NAME("Test source"), nullptr, CLSID_RuntimeTestSource, phr)
{
}

CTestSource* CTestSource::Construct(const TestSourceConfig& config, HRESULT* phr)
{
    *phr = S_OK;
    auto* pSource = new (std::nothrow) CTestSource(phr);
    if (!pSource) {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    TestSourceConfig withTypes = config;
    if (withTypes.types.empty()) {
        withTypes.types = DefaultVideoTypes();
    }
    if (SUCCEEDED(*phr)) {
        pSource->m_pPin = new (std::nothrow) CTestSourcePin(phr, pSource, withTypes);
        if (!pSource->m_pPin && SUCCEEDED(*phr)) {
            *phr = E_OUTOFMEMORY;
        }
    }
    if (FAILED(*phr)) {
        delete pSource;  // no reference was handed out yet
        return nullptr;
    }
    return pSource;
}

HRESULT CTestSource::Create(const TestSourceConfig& config, CTestSource** ppSource)
{
    HRESULT hr = S_OK;
    *ppSource = Construct(config, &hr);
    if (*ppSource) {
        (*ppSource)->NonDelegatingAddRef();
    }
    return hr;
}

CUnknown* WINAPI CTestSource::CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr)
{
    if (pUnkOuter) {
        *phr = CLASS_E_NOAGGREGATION;
        return nullptr;
    }
    return Construct(TestSourceConfig(), phr);
}

}  // namespace runtime_test
