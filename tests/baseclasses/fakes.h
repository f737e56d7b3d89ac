// Small stand-ins for what the framework talks to: a downstream input pin with its allocator
// and samples, and a graph that records events. They are plain COM objects (not framework
// objects), so they do not count in the module's live-object count.
#pragma once

#include "baseclasses/streams.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

// Reference counting shared by the fakes; they are stack or fixture members, so a count
// that reaches 0 deletes nothing and the tests check the count instead.
class RefCounted {
public:
    ULONG Add() { return (ULONG)++m_cRef; }
    ULONG Drop() { return (ULONG)--m_cRef; }
    LONG Refs() const { return m_cRef; }

private:
    std::atomic<LONG> m_cRef{1};
};

class FakeSample : public IMediaSample {
public:
    explicit FakeSample(class FakeAllocator* pOwner) : m_pOwner(pOwner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return m_ref.Add(); }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override
    {
        *ppBuffer = m_buffer;
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetSize() override { return (LONG)sizeof(m_buffer); }
    STDMETHODIMP GetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override
    {
        *pStart = m_rtStart;
        *pEnd = m_rtEnd;
        return m_bTimeSet ? S_OK : VFW_E_SAMPLE_TIME_NOT_SET;
    }
    STDMETHODIMP SetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override
    {
        m_bTimeSet = pStart != NULL;
        m_rtStart = pStart ? *pStart : 0;
        m_rtEnd = pEnd ? *pEnd : 0;
        return S_OK;
    }
    STDMETHODIMP IsSyncPoint() override { return S_OK; }
    STDMETHODIMP SetSyncPoint(BOOL) override { return S_OK; }
    STDMETHODIMP IsPreroll() override { return S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL) override { return S_OK; }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return m_lActual; }
    STDMETHODIMP SetActualDataLength(LONG l) override
    {
        m_lActual = l;
        return S_OK;
    }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override
    {
        *ppMediaType = m_pType != NULL ? CreateMediaType(m_pType) : NULL;
        return m_pType != NULL ? S_OK : S_FALSE;
    }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL) override { return S_OK; }
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }

    RefCounted m_ref;
    FakeAllocator* m_pOwner;
    BYTE m_buffer[64] = {};
    LONG m_lActual = 0;
    bool m_bTimeSet = false;
    REFERENCE_TIME m_rtStart = 0, m_rtEnd = 0;
    const AM_MEDIA_TYPE* m_pType = NULL;  // a type the sample carries, not owned
};

// One sample, handed out again once it comes back. GetBuffer fails while decommitted, and
// for the first m_cFailures calls after Commit.
class FakeAllocator : public IMemAllocator {
public:
    FakeAllocator() : m_sample(this) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IMemAllocator) {
            *ppv = static_cast<IMemAllocator*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_ref.Add(); }
    STDMETHODIMP_(ULONG) Release() override { return m_ref.Drop(); }
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override
    {
        ++m_cSetProperties;
        m_requested = *pRequest;
        if (FAILED(m_hrSetProperties)) {
            return m_hrSetProperties;
        }
        *pActual = *pRequest;
        return S_OK;
    }
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override
    {
        *pProps = m_requested;
        return S_OK;
    }
    STDMETHODIMP Commit() override
    {
        m_bCommitted = true;
        return S_OK;
    }
    STDMETHODIMP Decommit() override
    {
        m_bCommitted = false;
        return S_OK;
    }
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override
    {
        ++m_cGetBuffer;
        *ppBuffer = NULL;
        if (!m_bCommitted) {
            return VFW_E_NOT_COMMITTED;
        }
        if (m_cFailures > 0) {
            --m_cFailures;
            return E_OUTOFMEMORY;
        }
        m_sample.AddRef();
        *ppBuffer = &m_sample;
        return S_OK;
    }
    STDMETHODIMP ReleaseBuffer(IMediaSample*) override { return S_OK; }

    RefCounted m_ref;
    FakeSample m_sample;
    std::atomic<bool> m_bCommitted{false};
    std::atomic<int> m_cFailures{0};
    std::atomic<int> m_cGetBuffer{0};
    int m_cSetProperties = 0;
    HRESULT m_hrSetProperties = S_OK;
    ALLOCATOR_PROPERTIES m_requested = {};
};

inline STDMETHODIMP FakeSample::QueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown || riid == IID_IMediaSample) {
        *ppv = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

inline STDMETHODIMP_(ULONG) FakeSample::Release()
{
    return m_ref.Drop();
}

// What arrived at the downstream pin, in order: "segment", "sample", "eos", "begin-flush",
// "end-flush".
class FakeInputPin : public IPin, public IMemInputPin {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IPin) {
            *ppv = static_cast<IPin*>(this);
        } else if (riid == IID_IMemInputPin && m_bMemInput) {
            *ppv = static_cast<IMemInputPin*>(this);
        } else {
            *ppv = NULL;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_ref.Add(); }
    STDMETHODIMP_(ULONG) Release() override { return m_ref.Drop(); }

    // IPin
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override
    {
        ++m_cReceiveConnection;
        if (m_pConnected != NULL) {
            return VFW_E_ALREADY_CONNECTED;
        }
        if (FAILED(m_hrReceiveConnection)) {
            return m_hrReceiveConnection;
        }
        m_pConnected = pConnector;
        m_pConnected->AddRef();
        m_mt = *pmt;
        return S_OK;
    }
    STDMETHODIMP Disconnect() override
    {
        if (m_pConnected == NULL) {
            return S_FALSE;
        }
        m_pConnected->Release();
        m_pConnected = NULL;
        return S_OK;
    }
    STDMETHODIMP ConnectedTo(IPin** pPin) override
    {
        *pPin = m_pConnected;
        if (m_pConnected == NULL) {
            return VFW_E_NOT_CONNECTED;
        }
        m_pConnected->AddRef();
        return S_OK;
    }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override { return CopyMediaType(pmt, &m_mt); }
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override
    {
        pInfo->pFilter = NULL;
        pInfo->dir = m_dir;
        pInfo->achName[0] = 0;
        return S_OK;
    }
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override
    {
        *pPinDir = m_dir;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR* Id) override { return AMGetWideString(OLESTR("In"), Id); }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    // Offers the types in m_offered, if any.
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return Record("eos"); }
    // Begin-flush releases a Receive that blocks; Receive refuses samples until end-flush.
    STDMETHODIMP BeginFlush() override
    {
        Record("begin-flush");
        m_bFlushing = true;
        m_evRelease.Set();
        return S_OK;
    }
    STDMETHODIMP EndFlush() override
    {
        m_bFlushing = false;
        m_evRelease.Reset();
        return Record("end-flush");
    }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return Record("segment"); }

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override
    {
        *ppAllocator = NULL;
        if (!m_bOfferAllocator) {
            return VFW_E_NO_ALLOCATOR;
        }
        m_allocator.AddRef();
        *ppAllocator = &m_allocator;
        return S_OK;
    }
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL) override
    {
        m_pNotified = pAllocator;
        return S_OK;
    }
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override
    {
        if (!m_bHasRequirements) {
            return E_NOTIMPL;
        }
        *pProps = m_requirements;
        return S_OK;
    }
    STDMETHODIMP Receive(IMediaSample*) override
    {
        if (m_bFlushing) {
            return S_FALSE;
        }
        Record("sample");
        if (m_bBlock) {
            m_evReceiving.Set();
            m_evRelease.Wait();
            return m_bFlushing ? S_FALSE : m_hrReceive.load();
        }
        return m_hrReceive;
    }
    // Lets a blocked Receive go and stops blocking.
    void Unblock()
    {
        m_bBlock = false;
        m_evRelease.Set();
    }
    STDMETHODIMP ReceiveMultiple(IMediaSample**, LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveCanBlock() override { return m_hrCanBlock; }

    HRESULT Record(const char* what)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(what);
        return S_OK;
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    int Count(const std::string& what)
    {
        int n = 0;
        for (const std::string& e : Events()) {
            n += e == what;
        }
        return n;
    }

    RefCounted m_ref;
    PIN_DIRECTION m_dir = PINDIR_INPUT;
    bool m_bMemInput = true;
    bool m_bOfferAllocator = true;
    bool m_bHasRequirements = false;
    ALLOCATOR_PROPERTIES m_requirements = {};
    HRESULT m_hrReceiveConnection = S_OK;
    std::atomic<HRESULT> m_hrReceive{S_OK};
    HRESULT m_hrCanBlock = S_FALSE;
    std::atomic<bool> m_bBlock{false};     // Receive waits for m_evRelease
    std::atomic<bool> m_bFlushing{false};
    CAMEvent m_evReceiving;                // set when a blocking Receive starts waiting
    CAMEvent m_evRelease{TRUE};
    int m_cReceiveConnection = 0;
    IPin* m_pConnected = NULL;
    IMemAllocator* m_pNotified = NULL;  // not referenced
    CMediaType m_mt;
    std::vector<CMediaType> m_offered;
    FakeAllocator m_allocator;
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// Enumerates a fixed list of types.
class FakeTypeEnum final : public IEnumMediaTypes {
public:
    explicit FakeTypeEnum(const std::vector<CMediaType>& types) : m_types(types) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IEnumMediaTypes) {
            *ppv = static_cast<IEnumMediaTypes*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG c = --m_cRef;
        if (c == 0) {
            delete this;
        }
        return (ULONG)c;
    }
    STDMETHODIMP Next(ULONG c, AM_MEDIA_TYPE** ppTypes, ULONG* pcFetched) override
    {
        ULONG n = 0;
        while (n < c && m_pos < m_types.size()) {
            ppTypes[n++] = CreateMediaType(&m_types[m_pos++]);
        }
        if (pcFetched) {
            *pcFetched = n;
        }
        return n == c ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG c) override
    {
        m_pos += c;
        return m_pos <= m_types.size() ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        m_pos = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumMediaTypes**) override { return E_NOTIMPL; }

private:
    std::vector<CMediaType> m_types;
    size_t m_pos = 0;
    std::atomic<LONG> m_cRef{1};
};

inline STDMETHODIMP FakeInputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    *ppEnum = new FakeTypeEnum(m_offered);
    return S_OK;
}

// A graph that only takes events.
class FakeGraph : public IFilterGraph, public IMediaEventSink {
public:
    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IFilterGraph) {
            *ppv = static_cast<IFilterGraph*>(this);
        } else if (riid == IID_IMediaEventSink) {
            *ppv = static_cast<IMediaEventSink*>(this);
        } else {
            *ppv = NULL;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_ref.Add(); }
    STDMETHODIMP_(ULONG) Release() override { return m_ref.Drop(); }
    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
    STDMETHODIMP Notify(LONG code, LONG_PTR p1, LONG_PTR p2) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({code, p1, p2});
        return S_OK;
    }
    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    RefCounted m_ref;
    std::mutex m_mutex;
    std::vector<Event> m_events;
};

}  // namespace fakes

namespace fakes {

// A class object that hands out one existing object, for CoRegisterClassObject.
class FakeClassFactory final : public IClassFactory {
public:
    explicit FakeClassFactory(IUnknown* pObject) : m_pObject(pObject) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_ref.Add(); }
    STDMETHODIMP_(ULONG) Release() override { return m_ref.Drop(); }
    STDMETHODIMP CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) override
    {
        ++m_cCreated;
        if (pOuter != NULL) {
            *ppv = NULL;
            return CLASS_E_NOAGGREGATION;
        }
        if (m_pObject == NULL) {
            *ppv = NULL;
            return E_OUTOFMEMORY;
        }
        return m_pObject->QueryInterface(riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

    RefCounted m_ref;
    IUnknown* m_pObject;
    int m_cCreated = 0;
};

// Registers a class object for the lifetime of the holder.
class ClassRegistration {
public:
    ClassRegistration(REFCLSID clsid, IClassFactory* pFactory)
    {
        m_hr = CoRegisterClassObject(clsid, pFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                     &m_dwCookie);
    }
    ~ClassRegistration()
    {
        if (SUCCEEDED(m_hr)) {
            CoRevokeClassObject(m_dwCookie);
        }
    }
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
    DWORD m_dwCookie = 0;
};

}  // namespace fakes
