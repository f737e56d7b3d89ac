#include "runtime/sink_filter.h"

#include <cstring>

#include <new>

#include "runtime/memory_allocator.h"

namespace runtime {

namespace {

bool Matches(const GUID& pattern, const GUID& value)
{
    return pattern == GUID_NULL || pattern == value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The input pin. It holds no state of its own beyond the base class's and the sink's
// allocator; everything it sees goes to the filter.

class CSinkInputPin final : public CBaseInputPin {
public:
    CSinkInputPin(CSinkFilter* pFilter, CCritSec* pLock, HRESULT* phr)
        : CBaseInputPin(NAME("Sink input pin"), pFilter, pLock, phr, OLESTR("In")),
          m_pSink(pFilter)
    {
    }
    ~CSinkInputPin()
    {
        if (m_pOwnAllocator) {
            m_pOwnAllocator->Release();
        }
    }

    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        const auto& accepted = m_pSink->m_options.acceptedTypes;
        if (accepted.empty()) {
            return S_OK;
        }
        for (const CMediaType& pattern : accepted) {
            if (Matches(pattern.majortype, pmt->majortype) &&
                Matches(pattern.subtype, pmt->subtype) &&
                Matches(pattern.formattype, pmt->formattype) &&
                (!m_pSink->m_options.bCompareFormats || pattern.cbFormat == 0 ||
                 (pattern.cbFormat == pmt->cbFormat &&
                  std::memcmp(pattern.pbFormat, pmt->pbFormat, pattern.cbFormat) == 0))) {
                return S_OK;
            }
        }
        return VFW_E_TYPE_NOT_ACCEPTED;
    }

    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override
    {
        CheckPointer(pmt, E_POINTER);
        if (m_pSink->m_options.bRefuseFormatChanges) {
            CAutoLock lock(m_pLock);
            if (IsConnected() && !(CMediaType(*pmt) == m_mt)) {
                return S_FALSE;
            }
        }
        return CBaseInputPin::QueryAccept(pmt);
    }

    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override
    {
        if (iPosition < 0) {
            return E_INVALIDARG;
        }
        const auto& accepted = m_pSink->m_options.acceptedTypes;
        if ((size_t)iPosition >= accepted.size()) {
            return VFW_S_NO_MORE_ITEMS;
        }
        return pMediaType->Set(accepted[(size_t)iPosition]);
    }

    // The sink's own allocator, made on first request; VFW_E_NO_ALLOCATOR when the sink is
    // set to offer none.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override
    {
        if (!ppAllocator) {
            return E_POINTER;
        }
        *ppAllocator = nullptr;
        if (!m_pSink->m_options.bOfferAllocator) {
            return VFW_E_NO_ALLOCATOR;
        }
        CAutoLock lock(m_pLock);
        if (!m_pOwnAllocator) {
            HRESULT hr = S_OK;
            CUnknown* pUnk = CMemoryAllocator::CreateInstance(nullptr, &hr);
            if (!pUnk) {
                return FAILED(hr) ? hr : E_OUTOFMEMORY;
            }
            m_pOwnAllocator = static_cast<CMemoryAllocator*>(pUnk);
            m_pOwnAllocator->NonDelegatingAddRef();
        }
        *ppAllocator = static_cast<IMemAllocator*>(m_pOwnAllocator);
        (*ppAllocator)->AddRef();
        return S_OK;
    }

    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override
    {
        {
            CAutoLock lock(m_pLock);
            if (m_cRefused < m_pSink->m_options.cRefuseAllocators) {
                ++m_cRefused;
                return E_FAIL;
            }
        }
        return CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
    }

    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override
    {
        if (!pProps) {
            return E_POINTER;
        }
        if (m_pSink->m_options.requirements.cBuffers == 0) {
            return E_NOTIMPL;
        }
        *pProps = m_pSink->m_options.requirements;
        return S_OK;
    }

    STDMETHODIMP Receive(IMediaSample* pSample) override
    {
        // The framework's checks first: state, flushing, a type change the sink refuses.
        HRESULT hr = CBaseInputPin::Receive(pSample);
        if (hr != S_OK) {
            return hr;
        }
        return m_pSink->OnReceive(pSample);
    }

    STDMETHODIMP EndOfStream() override
    {
        HRESULT hr = CheckStreaming();
        if (hr != S_OK) {
            return hr;
        }
        m_pSink->OnEndOfStream();
        return S_OK;
    }

    STDMETHODIMP BeginFlush() override
    {
        // The sink's own flag first, so that a blocked Receive is let go before the base class
        // waits for nothing in particular.
        m_pSink->OnBeginFlush();
        return CBaseInputPin::BeginFlush();
    }

    STDMETHODIMP EndFlush() override
    {
        const HRESULT hr = CBaseInputPin::EndFlush();
        m_pSink->OnEndFlush();
        return hr;
    }

    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override
    {
        m_pSink->OnNewSegment(tStart, tStop, dRate);
        return CBaseInputPin::NewSegment(tStart, tStop, dRate);
    }

    HRESULT BreakConnect() override
    {
        m_cRefused = 0;
        return CBaseInputPin::BreakConnect();
    }

    // Under the pin lock: is the allocator in use the sink's own?
    CMemoryAllocator* OwnAllocatorInUse()
    {
        CAutoLock lock(m_pLock);
        if (m_pOwnAllocator && m_pAllocator == static_cast<IMemAllocator*>(m_pOwnAllocator)) {
            return m_pOwnAllocator;
        }
        return nullptr;
    }

private:
    CSinkFilter* const m_pSink;                  // the owner; outlives the pin
    CMemoryAllocator* m_pOwnAllocator = nullptr;  // counted; guarded by m_pLock
    LONG m_cRefused = 0;                          // guarded by m_pLock
};

// ---------------------------------------------------------------------------------------------

HRESULT CSinkFilter::Create(const SinkOptions& options, CSinkFilter** ppSink)
{
    if (!ppSink) {
        return E_POINTER;
    }
    *ppSink = nullptr;
    auto* pSink = new (std::nothrow) CSinkFilter(options);
    if (!pSink) {
        return E_OUTOFMEMORY;
    }
    pSink->NonDelegatingAddRef();
    HRESULT hr = S_OK;
    if (!pSink->m_hUnblock || !pSink->m_hRecorded || !pSink->m_hBlocked || !pSink->m_hCued) {
        hr = E_OUTOFMEMORY;
    } else {
        pSink->m_pPin.reset(new (std::nothrow) CSinkInputPin(pSink, &pSink->m_csFilter, &hr));
        if (!pSink->m_pPin && SUCCEEDED(hr)) {
            hr = E_OUTOFMEMORY;
        }
    }
    if (FAILED(hr)) {
        pSink->NonDelegatingRelease();
        return hr;
    }
    *ppSink = pSink;
    return S_OK;
}

CSinkFilter::CSinkFilter(const SinkOptions& options)
    : CBaseFilter(NAME("Sink filter"), nullptr, &m_csFilter, CLSID_RuntimeSinkFilter),
      m_options(options),
      m_hUnblock(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
      m_hRecorded(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
      m_hBlocked(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
      m_hCued(CreateEvent(nullptr, TRUE, FALSE, nullptr))
{
}

CSinkFilter::~CSinkFilter()
{
    m_pPin.reset();
    for (HANDLE h : {m_hUnblock, m_hRecorded, m_hBlocked, m_hCued}) {
        if (h) {
            CloseHandle(h);
        }
    }
}

int CSinkFilter::GetPinCount() { return 1; }

CBasePin* CSinkFilter::GetPin(int n) { return n == 0 ? m_pPin.get() : nullptr; }

IPin* CSinkFilter::InputPin() { return m_pPin.get(); }

STDMETHODIMP CSinkFilter::Stop()
{
    {
        // Let a blocked Receive go before the base class deactivates the pin, and forget an
        // end of stream that was never reported.
        CAutoLock lock(&m_csRecord);
        m_bActive = FALSE;
        m_bRunning = FALSE;
        m_bEosPending = FALSE;
        SetCuedLocked(FALSE);
        SetEvent(m_hUnblock);
    }
    return CBaseFilter::Stop();
}

STDMETHODIMP CSinkFilter::Pause()
{
    // Held across the base class's change so that the state read below is the one it left.
    CAutoLock lockFilter(&m_csFilter);
    const BOOL bFromStopped = m_State == State_Stopped;
    {
        CAutoLock lock(&m_csRecord);
        m_bActive = TRUE;
        m_bRunning = FALSE;
        if (bFromStopped) {
            SetCuedLocked(!m_pPin->IsConnected());
        }
    }
    const HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) {
        return hr;
    }
    CAutoLock lock(&m_csRecord);
    return m_bCued ? S_OK : S_FALSE;
}

STDMETHODIMP CSinkFilter::GetState(DWORD dwMSecs, FILTER_STATE* State)
{
    if (!State) {
        return E_POINTER;
    }
    *State = m_State;
    if (*State != State_Paused) {
        return S_OK;
    }
    // Paused: complete once cued. The wait holds no lock; the answer is what it found.
    return WaitForSingleObject(m_hCued, dwMSecs) == WAIT_OBJECT_0 ? S_OK
                                                                 : VFW_S_STATE_INTERMEDIATE;
}

void CSinkFilter::SetCuedLocked(BOOL bCued)
{
    m_bCued = bCued;
    if (bCued) {
        SetEvent(m_hCued);
    } else {
        ResetEvent(m_hCued);
    }
}

STDMETHODIMP CSinkFilter::Run(REFERENCE_TIME tStart)
{
    HRESULT hr;
    {
        CAutoLock lockFilter(&m_csFilter);
        // Pause first ourselves: the pause would otherwise clear the running flag set here.
        if (m_State == State_Stopped) {
            hr = Pause();
            if (FAILED(hr)) {
                return hr;
            }
        }
        {
            CAutoLock lock(&m_csRecord);
            m_bActive = TRUE;
            m_bRunning = TRUE;
            m_rtLastRunStart = tStart;
        }
        hr = CBaseFilter::Run(tStart);
    }
    ReportCompleteIfDue();  // an end that arrived while paused
    return hr;
}

void CSinkFilter::RecordLocked(SinkEvent&& event, IMediaSample* pSample)
{
    if (event.kind == SinkEvent::Kind::Sample) {
        ++m_cSamples;
    } else if (event.kind == SinkEvent::Kind::EndOfStream) {
        ++m_cEndOfStream;
    }
    if (m_observer) {
        m_observer(event, pSample);
    }
    if (event.kind != SinkEvent::Kind::Sample || m_options.bRecordSamples) {
        m_events.push_back(std::move(event));
    }
    SetEvent(m_hRecorded);
}

HRESULT CSinkFilter::OnReceive(IMediaSample* pSample)
{
    // The sample has arrived: a paused sink is cued, blocked or not. Then wait while
    // blocking is on; a flush or a stop refuses the sample.
    {
        CAutoLock lock(&m_csRecord);
        if (!m_bFlushing && m_bActive) {
            SetCuedLocked(TRUE);
        }
    }
    for (;;) {
        {
            CAutoLock lock(&m_csRecord);
            if (m_bFlushing || !m_bActive) {
                ResetEvent(m_hBlocked);
                return S_FALSE;
            }
            if (!m_bBlocking) {
                ResetEvent(m_hBlocked);
                break;
            }
            ResetEvent(m_hUnblock);
            SetEvent(m_hBlocked);
        }
        WaitForSingleObject(m_hUnblock, INFINITE);
    }

    SinkEvent event;
    event.kind = SinkEvent::Kind::Sample;
    SinkSample& s = event.sample;
    s.hrTime = pSample->GetTime(&s.rtStart, &s.rtStop);
    s.hrMediaTime = pSample->GetMediaTime(&s.llMediaStart, &s.llMediaStop);
    s.bSyncPoint = pSample->IsSyncPoint() == S_OK;
    s.bPreroll = pSample->IsPreroll() == S_OK;
    s.bDiscontinuity = pSample->IsDiscontinuity() == S_OK;
    AM_MEDIA_TYPE* pmt = nullptr;
    if (pSample->GetMediaType(&pmt) == S_OK && pmt) {
        s.bTypeChanged = TRUE;
        s.mediaType.Set(*pmt);
        DeleteMediaType(pmt);
        // The connection continues in the new type (the base class has checked it). The
        // filter lock is free here: no state change waits for this thread while holding it.
        CAutoLock lock(&m_csFilter);
        m_pPin->SetMediaType(&s.mediaType);
    }
    s.lActual = pSample->GetActualDataLength();
    BYTE* pb = nullptr;
    if (m_options.bRecordSamples && m_options.bRecordData && s.lActual > 0 &&
        SUCCEEDED(pSample->GetPointer(&pb)) && pb) {
        s.data.assign(pb, pb + s.lActual);
    }

    std::function<HRESULT(IMediaSample*)> callback;
    {
        CAutoLock lock(&m_csRecord);
        RecordLocked(std::move(event), pSample);
        callback = m_callback;
    }
    return callback ? callback(pSample) : S_OK;
}

void CSinkFilter::OnEndOfStream()
{
    {
        CAutoLock lock(&m_csRecord);
        if (m_bFlushing) {
            return;
        }
        SinkEvent event;
        event.kind = SinkEvent::Kind::EndOfStream;
        RecordLocked(std::move(event));
        m_bEosPending = TRUE;
        SetCuedLocked(TRUE);
    }
    ReportCompleteIfDue();
}

void CSinkFilter::ReportCompleteIfDue()
{
    {
        CAutoLock lock(&m_csRecord);
        if (!m_bEosPending || !m_bRunning) {
            return;
        }
        m_bEosPending = FALSE;
    }
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

void CSinkFilter::OnBeginFlush()
{
    CAutoLock lock(&m_csRecord);
    m_bFlushing = TRUE;
    m_bEosPending = FALSE;
    if (m_bActive) {
        SetCuedLocked(FALSE);  // a paused sink waits for the data after the flush
    }
    SinkEvent event;
    event.kind = SinkEvent::Kind::BeginFlush;
    RecordLocked(std::move(event));
    SetEvent(m_hUnblock);
}

void CSinkFilter::OnEndFlush()
{
    CAutoLock lock(&m_csRecord);
    m_bFlushing = FALSE;
    SinkEvent event;
    event.kind = SinkEvent::Kind::EndFlush;
    RecordLocked(std::move(event));
}

void CSinkFilter::OnNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    CAutoLock lock(&m_csRecord);
    SinkEvent event;
    event.kind = SinkEvent::Kind::NewSegment;
    event.rtSegmentStart = tStart;
    event.rtSegmentStop = tStop;
    event.dSegmentRate = dRate;
    RecordLocked(std::move(event));
}

std::vector<SinkEvent> CSinkFilter::Events()
{
    CAutoLock lock(&m_csRecord);
    return m_events;
}

void CSinkFilter::ClearEvents()
{
    CAutoLock lock(&m_csRecord);
    m_events.clear();
    m_cSamples = 0;
    m_cEndOfStream = 0;
}

size_t CSinkFilter::SampleCount()
{
    CAutoLock lock(&m_csRecord);
    return m_cSamples;
}

size_t CSinkFilter::EndOfStreamCount()
{
    CAutoLock lock(&m_csRecord);
    return m_cEndOfStream;
}

BOOL CSinkFilter::WaitForSamples(size_t cSamples, DWORD msTimeout)
{
    const DWORD dwStart = GetTickCount();
    for (;;) {
        {
            CAutoLock lock(&m_csRecord);
            if (m_cSamples >= cSamples || m_cEndOfStream > 0) {
                return m_cSamples >= cSamples;
            }
            ResetEvent(m_hRecorded);
        }
        const DWORD dwElapsed = GetTickCount() - dwStart;
        if (dwElapsed >= msTimeout ||
            WaitForSingleObject(m_hRecorded, msTimeout - dwElapsed) != WAIT_OBJECT_0) {
            CAutoLock lock(&m_csRecord);
            return m_cSamples >= cSamples;
        }
    }
}

BOOL CSinkFilter::WaitForEndOfStream(DWORD msTimeout)
{
    const DWORD dwStart = GetTickCount();
    for (;;) {
        {
            CAutoLock lock(&m_csRecord);
            if (m_cEndOfStream > 0) {
                return TRUE;
            }
            ResetEvent(m_hRecorded);
        }
        const DWORD dwElapsed = GetTickCount() - dwStart;
        if (dwElapsed >= msTimeout ||
            WaitForSingleObject(m_hRecorded, msTimeout - dwElapsed) != WAIT_OBJECT_0) {
            CAutoLock lock(&m_csRecord);
            return m_cEndOfStream > 0;
        }
    }
}

void CSinkFilter::SetSampleCallback(std::function<HRESULT(IMediaSample*)> callback)
{
    CAutoLock lock(&m_csRecord);
    m_callback = std::move(callback);
}

void CSinkFilter::SetEventObserver(std::function<void(const SinkEvent&, IMediaSample*)> observer)
{
    CAutoLock lock(&m_csRecord);
    m_observer = std::move(observer);
}

void CSinkFilter::SetBlocking(BOOL bBlocking)
{
    CAutoLock lock(&m_csRecord);
    m_bBlocking = bBlocking;
    if (!bBlocking) {
        SetEvent(m_hUnblock);
    }
}

BOOL CSinkFilter::WaitUntilBlocked(DWORD msTimeout)
{
    return WaitForSingleObject(m_hBlocked, msTimeout) == WAIT_OBJECT_0;
}

REFERENCE_TIME CSinkFilter::LastRunStart()
{
    CAutoLock lock(&m_csRecord);
    return m_rtLastRunStart;
}

BOOL CSinkFilter::UsingOwnAllocator() { return m_pPin->OwnAllocatorInUse() != nullptr; }

HRESULT CSinkFilter::AttachMediaTypeToNextSample(const AM_MEDIA_TYPE* pmt)
{
    CMemoryAllocator* pAllocator = m_pPin->OwnAllocatorInUse();
    if (!pAllocator) {
        return VFW_E_NO_ALLOCATOR;
    }
    return pAllocator->SetNextSampleMediaType(pmt);
}

}  // namespace runtime
