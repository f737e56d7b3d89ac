#include "runtime/memory_allocator.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace runtime {

namespace {

// Largest pool the allocator builds; beyond it Commit answers E_OUTOFMEMORY rather than asking
// the heap for an absurd block.
constexpr LONGLONG kMaxPoolBytes = LONG_MAX;

// Where a pool starts: on a page, as the system's allocator takes its pools from the virtual
// memory manager. Whoever writes a sample with vector stores then meets cache lines whole
// wherever the buffer's own alignment allows it.
constexpr uintptr_t kPoolAlignment = 4096;

bool IsPowerOfTwo(LONG l) { return l > 0 && (l & (l - 1)) == 0; }

// Asks the kernel to back the whole 2 MiB pages inside a new pool with huge pages, before
// anything touches them. A picture's samples are written row by row across megabytes (a
// bottom-up RGB picture from its last row in memory back to its first), and with 4 KiB pages
// every few rows need another page walk: libswscale's conversion of a 2160-line picture into
// a bottom-up RGB32 sample took 3.7 ms on 4 KiB pages against 2.8 ms on huge ones (2.7 ms
// top-down on 4 KiB pages). Only advice: where the kernel has no huge page to give, or
// transparent huge pages are off, the pool stays on small pages, and nothing else changes.
void AdviseHugePages(BYTE* pb, size_t cb)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(pb) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(pb) + cb) & ~(kHuge - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)pb;
    (void)cb;
#endif
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CMemorySample

CMemorySample::CMemorySample(CMemoryAllocator* pAllocator, BYTE* pBuffer, LONG cbBuffer)
    : m_pAllocator(pAllocator), m_pBuffer(pBuffer), m_cbBuffer(cbBuffer), m_lActual(cbBuffer)
{
}

CMemorySample::~CMemorySample() { FreeMediaTypeIfAny(); }

void CMemorySample::FreeMediaTypeIfAny()
{
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
}

void CMemorySample::ResetForDelivery()
{
    FreeMediaTypeIfAny();
    m_dwFlags = 0;
    m_dwTypeSpecificFlags = 0;
    m_dwStreamId = AM_STREAM_MEDIA;
    m_lActual = m_cbBuffer;
    m_rtStart = m_rtStop = 0;
    m_llMediaStart = m_llMediaStop = 0;
    m_bMediaTimeValid = FALSE;
    m_cRef = 1;
}

STDMETHODIMP CMemorySample::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    if (riid == IID_IUnknown || riid == IID_IMediaSample || riid == IID_IMediaSample2) {
        *ppv = static_cast<IMediaSample2*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMemorySample::AddRef() { return (ULONG)InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CMemorySample::Release()
{
    const LONG cRef = InterlockedDecrement(&m_cRef);
    if (cRef == 0) {
        // Back to the pool. The allocator may free this sample (a Decommit was waiting for
        // it) or itself (this was its last reference): nothing of *this is touched after.
        m_pAllocator->ReleaseBuffer(this);
    }
    return (ULONG)cRef;
}

STDMETHODIMP CMemorySample::GetPointer(BYTE** ppBuffer)
{
    if (!ppBuffer) {
        return E_POINTER;
    }
    *ppBuffer = m_pBuffer;
    return S_OK;
}

STDMETHODIMP_(LONG) CMemorySample::GetSize() { return m_cbBuffer; }

STDMETHODIMP CMemorySample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd)
{
    if (!pTimeStart || !pTimeEnd) {
        return E_POINTER;
    }
    if (!(m_dwFlags & AM_SAMPLE_TIMEVALID)) {
        return VFW_E_SAMPLE_TIME_NOT_SET;
    }
    *pTimeStart = m_rtStart;
    if (!(m_dwFlags & AM_SAMPLE_STOPVALID)) {
        // A start without a stop: the stop reads as one unit after the start.
        *pTimeEnd = m_rtStart + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = m_rtStop;
    return S_OK;
}

STDMETHODIMP CMemorySample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd)
{
    if (!pTimeStart) {
        // No start means no times at all, whatever pTimeEnd says.
        m_dwFlags &= ~(DWORD)(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
        return S_OK;
    }
    m_rtStart = *pTimeStart;
    m_dwFlags |= AM_SAMPLE_TIMEVALID;
    if (pTimeEnd) {
        m_rtStop = *pTimeEnd;
        m_dwFlags |= AM_SAMPLE_STOPVALID;
    } else {
        m_dwFlags &= ~(DWORD)AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

STDMETHODIMP CMemorySample::IsSyncPoint()
{
    return (m_dwFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE;
}

STDMETHODIMP CMemorySample::SetSyncPoint(BOOL bIsSyncPoint)
{
    if (bIsSyncPoint) {
        m_dwFlags |= AM_SAMPLE_SPLICEPOINT;
    } else {
        m_dwFlags &= ~(DWORD)AM_SAMPLE_SPLICEPOINT;
    }
    return S_OK;
}

STDMETHODIMP CMemorySample::IsPreroll() { return (m_dwFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE; }

STDMETHODIMP CMemorySample::SetPreroll(BOOL bIsPreroll)
{
    if (bIsPreroll) {
        m_dwFlags |= AM_SAMPLE_PREROLL;
    } else {
        m_dwFlags &= ~(DWORD)AM_SAMPLE_PREROLL;
    }
    return S_OK;
}

STDMETHODIMP_(LONG) CMemorySample::GetActualDataLength() { return m_lActual; }

STDMETHODIMP CMemorySample::SetActualDataLength(LONG lActual)
{
    if (lActual < 0) {
        return E_INVALIDARG;
    }
    if (lActual > m_cbBuffer) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    m_lActual = lActual;
    return S_OK;
}

STDMETHODIMP CMemorySample::GetMediaType(AM_MEDIA_TYPE** ppMediaType)
{
    if (!ppMediaType) {
        return E_POINTER;
    }
    *ppMediaType = nullptr;
    if (!m_pMediaType) {
        return S_FALSE;
    }
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMemorySample::SetMediaType(AM_MEDIA_TYPE* pMediaType)
{
    FreeMediaTypeIfAny();
    if (!pMediaType) {
        m_dwFlags &= ~(DWORD)AM_SAMPLE_TYPECHANGED;
        return S_OK;
    }
    m_pMediaType = CreateMediaType(pMediaType);
    if (!m_pMediaType) {
        m_dwFlags &= ~(DWORD)AM_SAMPLE_TYPECHANGED;
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= AM_SAMPLE_TYPECHANGED;
    return S_OK;
}

STDMETHODIMP CMemorySample::IsDiscontinuity()
{
    return (m_dwFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE;
}

STDMETHODIMP CMemorySample::SetDiscontinuity(BOOL bDiscontinuity)
{
    if (bDiscontinuity) {
        m_dwFlags |= AM_SAMPLE_DATADISCONTINUITY;
    } else {
        m_dwFlags &= ~(DWORD)AM_SAMPLE_DATADISCONTINUITY;
    }
    return S_OK;
}

STDMETHODIMP CMemorySample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd)
{
    if (!pTimeStart || !pTimeEnd) {
        return E_POINTER;
    }
    if (!m_bMediaTimeValid) {
        return VFW_E_MEDIA_TIME_NOT_SET;
    }
    *pTimeStart = m_llMediaStart;
    *pTimeEnd = m_llMediaStop;
    return S_OK;
}

STDMETHODIMP CMemorySample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd)
{
    if (!pTimeStart) {
        m_bMediaTimeValid = FALSE;
        return S_OK;
    }
    if (!pTimeEnd) {
        return E_POINTER;
    }
    m_llMediaStart = *pTimeStart;
    m_llMediaStop = *pTimeEnd;
    m_bMediaTimeValid = TRUE;
    return S_OK;
}

STDMETHODIMP CMemorySample::GetProperties(DWORD cbProperties, BYTE* pbProperties)
{
    if (!pbProperties) {
        return E_POINTER;
    }
    AM_SAMPLE2_PROPERTIES props{};
    const DWORD cb = cbProperties < sizeof(props) ? cbProperties : (DWORD)sizeof(props);
    props.cbData = cb;
    props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
    props.dwSampleFlags = m_dwFlags;
    props.lActual = m_lActual;
    props.tStart = m_rtStart;
    props.tStop = m_rtStop;
    props.dwStreamId = m_dwStreamId;
    props.pMediaType = m_pMediaType;  // the sample's own, valid while the caller holds it
    props.pbBuffer = m_pBuffer;
    props.cbBuffer = m_cbBuffer;
    std::memcpy(pbProperties, &props, cb);
    return S_OK;
}

STDMETHODIMP CMemorySample::SetProperties(DWORD cbProperties, const BYTE* pbProperties)
{
    if (!pbProperties) {
        return E_POINTER;
    }
    // Everything up to the media type must be given; the buffer fields, when given, must name
    // this sample's buffer (a sample's memory cannot be changed).
    constexpr DWORD cbRequired = offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer);
    if (cbProperties < cbRequired) {
        return E_INVALIDARG;
    }
    AM_SAMPLE2_PROPERTIES props{};
    const DWORD cb = cbProperties < sizeof(props) ? cbProperties : (DWORD)sizeof(props);
    std::memcpy(&props, pbProperties, cb);
    if (props.cbData < cbRequired || props.cbData > cb) {
        return E_INVALIDARG;
    }
    if (props.cbData >= offsetof(AM_SAMPLE2_PROPERTIES, cbBuffer) + sizeof(props.cbBuffer) &&
        (props.pbBuffer != m_pBuffer || props.cbBuffer != m_cbBuffer)) {
        return E_INVALIDARG;
    }
    if (props.lActual < 0) {
        return E_INVALIDARG;
    }
    if (props.lActual > m_cbBuffer) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    if ((props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) && !props.pMediaType) {
        return E_INVALIDARG;
    }
    if (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
        if (props.pMediaType != m_pMediaType) {
            AM_MEDIA_TYPE* pCopy = CreateMediaType(props.pMediaType);
            if (!pCopy) {
                return E_OUTOFMEMORY;
            }
            FreeMediaTypeIfAny();
            m_pMediaType = pCopy;
        }
    } else {
        FreeMediaTypeIfAny();
    }
    m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    m_dwFlags = props.dwSampleFlags;
    m_lActual = props.lActual;
    m_rtStart = props.tStart;
    m_rtStop = props.tStop;
    m_dwStreamId = props.dwStreamId;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CMemoryAllocator

CUnknown* WINAPI CMemoryAllocator::CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr)
{
    auto* pAllocator = new (std::nothrow) CMemoryAllocator(pUnkOuter);
    if (!pAllocator || !pAllocator->m_hFreeEvent) {
        delete pAllocator;
        if (phr) {
            *phr = E_OUTOFMEMORY;
        }
        return nullptr;
    }
    return pAllocator;
}

CMemoryAllocator::CMemoryAllocator(LPUNKNOWN pUnkOuter)
    : CUnknown(NAME("Memory allocator"), pUnkOuter),
      m_hFreeEvent(CreateEvent(nullptr, FALSE, FALSE, nullptr))
{
}

CMemoryAllocator::~CMemoryAllocator()
{
    // Every outstanding sample holds a reference on us, so all samples are home by now.
    FreePoolLocked();
    if (m_pNextType) {
        DeleteMediaType(m_pNextType);
    }
    if (m_hFreeEvent) {
        CloseHandle(m_hFreeEvent);
    }
}

STDMETHODIMP CMemoryAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    if (riid == IID_IMemAllocator) {
        return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CMemoryAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                             ALLOCATOR_PROPERTIES* pActual)
{
    if (!pRequest || !pActual) {
        return E_POINTER;
    }
    CAutoLock lock(&m_csAllocator);
    if (m_bCommitted) {
        return VFW_E_ALREADY_COMMITTED;
    }
    if (m_cOutstanding > 0) {
        return VFW_E_BUFFERS_OUTSTANDING;
    }
    if (!IsPowerOfTwo(pRequest->cbAlign)) {
        return VFW_E_BADALIGN;
    }
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) {
        return E_INVALIDARG;
    }
    // Each buffer, with its prefix, occupies a whole number of alignment units, so that every
    // buffer of the pool starts aligned; the rounding goes to the buffer, never the prefix.
    const LONGLONG cbUnit = (LONGLONG)pRequest->cbBuffer + pRequest->cbPrefix;
    const LONGLONG cbStride = (cbUnit + pRequest->cbAlign - 1) / pRequest->cbAlign *
                              pRequest->cbAlign;
    if (cbStride - pRequest->cbPrefix > LONG_MAX) {
        return E_OUTOFMEMORY;
    }
    // A pool with samples but no memory left over from an earlier commit goes with the change.
    FreePoolLocked();
    m_props.cBuffers = pRequest->cBuffers;
    m_props.cbBuffer = (LONG)(cbStride - pRequest->cbPrefix);
    m_props.cbAlign = pRequest->cbAlign;
    m_props.cbPrefix = pRequest->cbPrefix;
    *pActual = m_props;
    return S_OK;
}

STDMETHODIMP CMemoryAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps)
{
    if (!pProps) {
        return E_POINTER;
    }
    CAutoLock lock(&m_csAllocator);
    *pProps = m_props;
    return S_OK;
}

HRESULT CMemoryAllocator::AllocatePoolLocked()
{
    if (m_props.cBuffers <= 0 || m_props.cbBuffer <= 0) {
        return VFW_E_SIZENOTSET;
    }
    const LONGLONG cbStride = (LONGLONG)m_props.cbBuffer + m_props.cbPrefix;
    const LONGLONG cbPool = cbStride * m_props.cBuffers + m_props.cbAlign + kPoolAlignment;
    if (cbStride <= 0 || cbPool > kMaxPoolBytes || cbPool / m_props.cBuffers < cbStride) {
        return E_OUTOFMEMORY;
    }
    m_pBlock.reset(new (std::nothrow) BYTE[(size_t)cbPool]);
    if (!m_pBlock) {
        return E_OUTOFMEMORY;
    }
    AdviseHugePages(m_pBlock.get(), (size_t)cbPool);
    // The pool starts on a page, and the first buffer (after its prefix) on an alignment
    // boundary from there; the stride keeps the others there.
    const auto block = reinterpret_cast<uintptr_t>(m_pBlock.get());
    const uintptr_t page = (kPoolAlignment - block % kPoolAlignment) % kPoolAlignment;
    const uintptr_t base = block + page + (uintptr_t)m_props.cbPrefix;
    const uintptr_t align = (uintptr_t)m_props.cbAlign;
    BYTE* pFirst = m_pBlock.get() + page + ((align - base % align) % align) + m_props.cbPrefix;
    try {
        m_samples.reserve((size_t)m_props.cBuffers);
        m_free.reserve((size_t)m_props.cBuffers);
        for (LONG i = 0; i < m_props.cBuffers; ++i) {
            m_samples.push_back(
                std::make_unique<CMemorySample>(this, pFirst + i * cbStride, m_props.cbBuffer));
            m_free.push_back(m_samples.back().get());
        }
    } catch (const std::bad_alloc&) {
        FreePoolLocked();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CMemoryAllocator::FreePoolLocked()
{
    m_free.clear();
    m_samples.clear();
    m_pBlock.reset();
}

STDMETHODIMP CMemoryAllocator::Commit()
{
    CAutoLock lock(&m_csAllocator);
    if (m_bCommitted) {
        return S_OK;
    }
    if (m_samples.empty()) {
        const HRESULT hr = AllocatePoolLocked();
        if (FAILED(hr)) {
            return hr;
        }
    }
    // Otherwise a Decommit is still waiting for samples: the pool is taken up again as it is.
    m_bCommitted = TRUE;
    return S_OK;
}

STDMETHODIMP CMemoryAllocator::Decommit()
{
    CAutoLock lock(&m_csAllocator);
    if (!m_bCommitted) {
        return S_OK;
    }
    m_bCommitted = FALSE;
    if (m_cOutstanding == 0) {
        FreePoolLocked();
    }
    WakeNextWaiterLocked();
    return S_OK;
}

void CMemoryAllocator::WakeNextWaiterLocked()
{
    if (m_cWaiting > 0) {
        SetEvent(m_hFreeEvent);
    }
}

STDMETHODIMP CMemoryAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                         REFERENCE_TIME* pEndTime, DWORD dwFlags)
{
    UNREFERENCED_PARAMETER(pStartTime);
    UNREFERENCED_PARAMETER(pEndTime);
    if (!ppBuffer) {
        return E_POINTER;
    }
    *ppBuffer = nullptr;
    CMemorySample* pSample = nullptr;
    {
        CAutoLock lock(&m_csAllocator);
        for (;;) {
            if (!m_bCommitted) {
                WakeNextWaiterLocked();  // the other waiters get the same answer
                return VFW_E_NOT_COMMITTED;
            }
            if (!m_free.empty()) {
                break;
            }
            if (dwFlags & AM_GBF_NOWAIT) {
                return VFW_E_TIMEOUT;
            }
            ++m_cWaiting;
            m_csAllocator.Unlock();
            WaitForSingleObject(m_hFreeEvent, INFINITE);
            m_csAllocator.Lock();
            --m_cWaiting;
        }
        pSample = m_free.back();
        m_free.pop_back();
        ++m_cOutstanding;
        pSample->ResetForDelivery();
        if (m_pNextType) {
            pSample->m_pMediaType = m_pNextType;  // ownership moves to the sample
            pSample->m_dwFlags |= AM_SAMPLE_TYPECHANGED;
            m_pNextType = nullptr;
        }
        if (!m_free.empty()) {
            WakeNextWaiterLocked();
        }
    }
    AddRef();  // given back by ReleaseBuffer
    *ppBuffer = pSample;
    return S_OK;
}

STDMETHODIMP CMemoryAllocator::ReleaseBuffer(IMediaSample* pBuffer)
{
    if (!pBuffer) {
        return E_POINTER;
    }
    {
        CAutoLock lock(&m_csAllocator);
        CMemorySample* pSample = nullptr;
        for (const auto& p : m_samples) {
            if (static_cast<IMediaSample*>(p.get()) == pBuffer) {
                pSample = p.get();
                break;
            }
        }
        if (!pSample || pSample->m_cRef != 0) {
            return E_INVALIDARG;
        }
        for (CMemorySample* pFree : m_free) {
            if (pFree == pSample) {
                return E_INVALIDARG;  // already home
            }
        }
        pSample->FreeMediaTypeIfAny();
        m_free.push_back(pSample);
        --m_cOutstanding;
        if (!m_bCommitted && m_cOutstanding == 0) {
            FreePoolLocked();  // the Decommit that was waiting for this sample completes
        } else {
            WakeNextWaiterLocked();
        }
    }
    Release();  // the reference GetBuffer took for this sample; may destroy us
    return S_OK;
}

HRESULT CMemoryAllocator::SetNextSampleMediaType(const AM_MEDIA_TYPE* pmt)
{
    AM_MEDIA_TYPE* pCopy = nullptr;
    if (pmt) {
        pCopy = CreateMediaType(pmt);
        if (!pCopy) {
            return E_OUTOFMEMORY;
        }
    }
    CAutoLock lock(&m_csAllocator);
    if (m_pNextType) {
        DeleteMediaType(m_pNextType);
    }
    m_pNextType = pCopy;
    return S_OK;
}

LONG CMemoryAllocator::OutstandingSamples()
{
    CAutoLock lock(&m_csAllocator);
    return m_cOutstanding;
}

}  // namespace runtime
