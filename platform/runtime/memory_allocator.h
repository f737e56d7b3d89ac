// The runtime's memory allocator (CLSID_MemoryAllocator) and the media samples it hands out.
//
// An allocator owns a pool of samples carved out of one block of memory. The pool exists while
// the allocator is committed, and for as long after a Decommit as samples are still out: the
// block is freed when the last outstanding sample comes back, so a sample that a streaming
// thread holds stays valid whatever the graph does meanwhile.
//
// Lock order: CMemoryAllocator::m_csAllocator is a leaf lock. No call leaves the allocator while
// it is held, and a sample takes no lock of its own (a sample is used by the thread that holds
// its reference; its reference count is interlocked).
//
// Lifetime: every sample that is out holds one reference on its allocator (taken in GetBuffer,
// given back when the sample's last reference goes), so the allocator outlives its samples.
#pragma once

#include <memory>
#include <vector>

#include "baseclasses/streams.h"

namespace runtime {

class CMemoryAllocator;

// One buffer of the pool, with the properties that travel with the data. Its reference count
// is 0 while it sits in the free list; GetBuffer hands it out with 1, and the Release that
// brings it back to 0 returns it to the pool (ReleaseBuffer).
class CMemorySample final : public IMediaSample2 {
public:
    CMemorySample(CMemoryAllocator* pAllocator, BYTE* pBuffer, LONG cbBuffer);
    ~CMemorySample();
    CMemorySample(const CMemorySample&) = delete;
    CMemorySample& operator=(const CMemorySample&) = delete;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IMediaSample
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(LONG lActual) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

    // IMediaSample2
    STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
    STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

private:
    friend class CMemoryAllocator;

    // Called by the allocator under its lock when the sample leaves the free list: one
    // reference, every property cleared, the whole buffer counted as data.
    void ResetForDelivery();
    void FreeMediaTypeIfAny();

    CMemoryAllocator* const m_pAllocator;  // not counted: the pool belongs to the allocator
    BYTE* const m_pBuffer;                 // inside the allocator's block; fixed for life
    const LONG m_cbBuffer;

    LONG volatile m_cRef = 0;  // interlocked

    // Owned by whoever holds the sample's reference (one thread at a time).
    DWORD m_dwFlags = 0;  // AM_SAMPLE_* bits
    DWORD m_dwTypeSpecificFlags = 0;
    DWORD m_dwStreamId = 0;
    LONG m_lActual = 0;
    REFERENCE_TIME m_rtStart = 0;
    REFERENCE_TIME m_rtStop = 0;
    LONGLONG m_llMediaStart = 0;
    LONGLONG m_llMediaStop = 0;
    BOOL m_bMediaTimeValid = FALSE;
    AM_MEDIA_TYPE* m_pMediaType = nullptr;  // owned (CreateMediaType), null when none
};

// The allocator. Properties are fixed while committed or while samples are out; Commit builds
// the pool, Decommit refuses further GetBuffer calls (and wakes the ones waiting) and frees the
// pool once every sample is back.
class CMemoryAllocator final : public CUnknown, public IMemAllocator {
public:
    DECLARE_IUNKNOWN

    // For the class factory: the non-delegating unknown of a new allocator, no reference yet.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr);

    explicit CMemoryAllocator(LPUNKNOWN pUnkOuter);
    ~CMemoryAllocator();

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemAllocator
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                               ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Commit() override;
    STDMETHODIMP Decommit() override;
    // pStartTime and pEndTime are hints that this allocator does not use. Flags:
    // AM_GBF_NOWAIT gives VFW_E_TIMEOUT instead of waiting for a free sample.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                           REFERENCE_TIME* pEndTime, DWORD dwFlags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

    // Runtime-internal: the next sample GetBuffer hands out carries a copy of this media type
    // (AM_SAMPLE_TYPECHANGED), as an allocator does when its owner wants a new format. Null
    // cancels a pending type. Used by the sink filter to exercise dynamic format changes.
    HRESULT SetNextSampleMediaType(const AM_MEDIA_TYPE* pmt);

    // Runtime-internal, for tests: samples currently out of the pool.
    LONG OutstandingSamples();

private:
    HRESULT AllocatePoolLocked();
    void FreePoolLocked();
    void WakeNextWaiterLocked();

    CCritSec m_csAllocator;
    // All below: guarded by m_csAllocator.
    ALLOCATOR_PROPERTIES m_props{};  // actual properties (zeros until SetProperties)
    BOOL m_bCommitted = FALSE;
    std::unique_ptr<BYTE[]> m_pBlock;                      // the pool's memory
    std::vector<std::unique_ptr<CMemorySample>> m_samples;  // every sample of the pool
    std::vector<CMemorySample*> m_free;                     // samples in the pool, LIFO
    LONG m_cOutstanding = 0;
    LONG m_cWaiting = 0;                     // GetBuffer calls blocked on m_hFreeEvent
    AM_MEDIA_TYPE* m_pNextType = nullptr;    // owned; for SetNextSampleMediaType

    // Auto-reset; set when a sample comes back or on Decommit while someone waits. Each waiter
    // that wakes passes the signal on when others still wait and there is still cause.
    HANDLE m_hFreeEvent = nullptr;
};

}  // namespace runtime
