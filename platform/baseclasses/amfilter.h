// The filter and pin framework: CBaseFilter, CBasePin, CEnumPins, CEnumMediaTypes,
// CBaseOutputPin and CBaseInputPin.
//
// Locks. A filter has one state lock (m_pLock, supplied by the derived filter), and every pin
// of the filter is constructed with that same lock as its m_pLock. It guards the filter
// state, the clock, the graph and name, each pin's connection (m_Connected, m_mt, the
// allocator and the downstream IMemInputPin) and media-type negotiation. Connections change
// only while the filter is stopped, so the streaming thread reads a pin's connection fields
// without the lock. m_State is written under the lock and read anywhere (atomic).
//
// Lock order: the filter state lock, then a pin's own locks (a source pin's seeking lock,
// its worker thread's m_AccessLock). No framework code waits for the filter state lock
// while holding a pin's own lock.
//
// References: a pin has no reference count of its own; its AddRef and Release are the
// filter's, so a pin lives as long as its filter and is destroyed by it. The filter keeps
// no reference on its graph (the graph holds the filter); the clock is referenced.
#pragma once

#include "baseclasses/combase.h"
#include "baseclasses/mtype.h"
#include "baseclasses/reftime.h"
#include "baseclasses/wxutil.h"
#include "dshow/dshow.h"

#include <atomic>

class CBasePin;
class CEnumPins;
class CEnumMediaTypes;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
    friend class CBasePin;

public:
    // pLock is the filter state lock; it must outlive the filter's pins.
    CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
    CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    // IBaseFilter, IMediaFilter, IPersist and IAMovieSetup, then CUnknown's.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Stream time: the clock's time minus the run start; VFW_E_NO_CLOCK without a clock.
    virtual HRESULT StreamTime(CRefTime& rtStream);
    // Changes whenever the set of pins changes; CEnumPins compares it.
    virtual LONG GetPinVersion();
    // The pins, numbered from 0. Called under the filter state lock by the framework.
    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;
    // Setup data for IAMovieSetup::Register; none by default.
    virtual const AMOVIESETUP_FILTER* GetSetupData() { return NULL; }

    // IPersist
    STDMETHODIMP GetClassID(CLSID* pClsID) override;

    // IMediaFilter. Stop calls Inactive on each connected pin (the first failure is
    // returned, the state becomes stopped regardless); Pause from stopped calls Active on
    // each connected pin (a failure stops there and keeps the old state); Run from stopped
    // pauses first, then calls each connected pin's Run(tStart).
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

    // IBaseFilter. FindPin matches pin names; QueryVendorInfo is E_NOTIMPL.
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // IAMovieSetup: registers GetSetupData() with the filter mapper; S_FALSE and no change
    // when there is none.
    STDMETHODIMP Register() override;
    STDMETHODIMP Unregister() override;

    BOOL IsActive();  // paused or running; takes the state lock
    BOOL IsStopped() const { return m_State == State_Stopped; }
    // Sends an event to the graph's IMediaEventSink (EC_COMPLETE gets this filter as its
    // second parameter); E_NOTIMPL outside a graph. Any thread; takes no lock.
    HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
    IFilterGraph* GetFilterGraph() const { return m_pGraph; }
    void IncrementPinVersion();

protected:
    std::atomic<FILTER_STATE> m_State;  // written under m_pLock
    IReferenceClock* m_pClock;          // referenced; guarded by m_pLock
    CRefTime m_tStart;                  // run start; guarded by m_pLock
    CLSID m_clsid;                      // fixed at construction
    CCritSec* m_pLock;                  // the filter state lock; not owned
    WCHAR* m_pName;                     // name in the graph, owned; guarded by m_pLock
    IFilterGraph* m_pGraph;             // not referenced; set by JoinFilterGraph
    IMediaEventSink* m_pSink;           // the graph's, not referenced
    std::atomic<LONG> m_PinVersion;
};

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
             LPCWSTR pName, PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    // IPin, IQualityControl, then CUnknown's.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // Forwarded to the filter: a pin's references are its filter's.
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // IPin. Connect and ReceiveConnection refuse with VFW_E_ALREADY_CONNECTED and, unless
    // the filter is stopped, VFW_E_NOT_STOPPED; a refused type gives VFW_E_TYPE_NOT_ACCEPTED.
    // Disconnect: VFW_E_NOT_STOPPED unless stopped, S_FALSE when not connected.
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override = 0;
    STDMETHODIMP EndFlush() override = 0;
    // Records the segment (start, stop, rate); streaming thread or caller's thread.
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IQualityControl. Notify is E_NOTIMPL here; SetSink keeps an unreferenced pointer.
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl* piqc) override;

    BOOL IsConnected() const { return m_Connected != NULL; }
    IPin* GetConnected() const { return m_Connected; }
    BOOL IsStopped() const { return m_pFilter->m_State == State_Stopped; }
    LPWSTR Name() const { return m_pName; }
    BOOL CanReconnectWhenActive() const { return m_bCanReconnectWhenActive; }
    void SetReconnectWhenActive(bool bCanReconnect) { m_bCanReconnectWhenActive = bCanReconnect; }

    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    double CurrentRate() const { return m_dRate; }

    // Changes whenever the set of types GetMediaType offers changes; CEnumMediaTypes
    // compares it.
    virtual LONG GetMediaTypeVersion();
    void IncrementTypeVersion();

    // Called by the filter, under the filter state lock, on connected pins: Active when it
    // leaves the stopped state, Inactive when it stops, Run when it starts running.
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME tStart);

    // Connection hooks, called under the filter state lock while a connection is made or
    // broken, on the caller's thread.
    // S_OK accepts the type; any other result refuses it (E_FAIL, E_INVALIDARG and success
    // codes are reported as VFW_E_TYPE_NOT_ACCEPTED). Also called without the lock: from
    // QueryAccept on any thread, and by CBaseInputPin::Receive on the upstream streaming
    // thread for a sample that brings a new type.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // Records the agreed type in m_mt.
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    // The other pin's direction must differ from ours: else VFW_E_INVALID_DIRECTION.
    virtual HRESULT CheckConnect(IPin* pPin);
    // Undoes CheckConnect and CompleteConnect; called whenever a connection fails or ends.
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    // The preferred types, positions 0, 1, ...: S_OK for a type, VFW_S_NO_MORE_ITEMS after
    // the last. E_UNEXPECTED here. Called by CEnumMediaTypes on the enumerating thread with
    // no lock held; an implementation takes the filter state lock itself.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);

protected:
    // Negotiation: a fully specified pmt is tried alone; otherwise the receiving pin's types
    // and then ours (ours first with m_bTryMyTypesFirst), each matched against pmt as a
    // partial type. VFW_E_NO_ACCEPTABLE_TYPES when nothing connects, or the first more
    // telling failure.
    virtual HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
    HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    HRESULT DisconnectInternal();

    WCHAR* m_pName;                      // owned; fixed at construction
    IPin* m_Connected;                   // referenced; guarded by m_pLock
    PIN_DIRECTION m_dir;                 // fixed
    CCritSec* m_pLock;                   // the filter state lock
    std::atomic<bool> m_bRunTimeError;   // set by the streaming thread, cleared on flush/stop
    bool m_bCanReconnectWhenActive;      // fixed after construction
    bool m_bTryMyTypesFirst;             // fixed after construction
    CBaseFilter* m_pFilter;              // not referenced: the filter owns the pin
    IQualityControl* m_pQSink;           // not referenced; guarded by m_pLock
    std::atomic<LONG> m_TypeVersion;
    CMediaType m_mt;                     // the connection type; guarded by m_pLock
    CRefTime m_tStart;                   // last NewSegment values
    CRefTime m_tStop;
    double m_dRate;
};

// Enumerates a filter's pins through GetPinCount/GetPin. Each pin handed out carries a
// reference (its filter's). VFW_E_ENUM_OUT_OF_SYNC once the filter's pin version changed;
// Reset resynchronises.
class CEnumPins : public IEnumPins {
public:
    CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins);
    virtual ~CEnumPins();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;

private:
    BOOL AreWeOutOfSync() const { return m_pFilter->GetPinVersion() != m_Version; }

    int m_Position;           // next pin
    int m_PinCount;           // pins when created or last reset
    CBaseFilter* m_pFilter;   // referenced
    LONG m_Version;
    std::atomic<LONG> m_cRef;
};

// Enumerates a pin's GetMediaType(0, 1, ...) until it answers anything but S_OK. Each type
// handed out is task memory that the caller frees with DeleteMediaType.
class CEnumMediaTypes : public IEnumMediaTypes {
public:
    CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes);
    virtual ~CEnumMediaTypes();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

private:
    BOOL AreWeOutOfSync() const { return m_pPin->GetMediaTypeVersion() != m_Version; }

    int m_Position;
    CBasePin* m_pPin;  // referenced
    LONG m_Version;
    std::atomic<LONG> m_cRef;
};

// An output pin that delivers IMediaSamples to a downstream IMemInputPin.
//
// The allocator and the downstream IMemInputPin are set by CompleteConnect and cleared by
// BreakConnect (both under the filter state lock, while stopped); the Deliver* calls and
// GetDeliveryBuffer read them on the streaming thread without a lock.
class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName);

    // DecideAllocator with the downstream IMemInputPin.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // The downstream pin's requirements (alignment 0 raised to 1), then its allocator, then
    // a new CLSID_MemoryAllocator: each sized by DecideBufferSize and offered to the
    // downstream pin through NotifyAllocator. The last failure when neither works.
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc);
    // Sets the allocator's properties for this pin; ppropInputRequest carries the
    // downstream pin's request. Under the filter state lock.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc,
                                     ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
    // An empty sample from the allocator; E_NOINTERFACE when there is none.
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags);
    // The downstream pin's Receive; VFW_E_NOT_CONNECTED when unconnected.
    virtual HRESULT Deliver(IMediaSample* pSample);
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);
    // The downstream pin must offer IMemInputPin.
    HRESULT CheckConnect(IPin* pPin) override;
    // Decommits and releases the allocator (its Decommit failure is returned), releases
    // the downstream IMemInputPin.
    HRESULT BreakConnect() override;
    // Commit and decommit the allocator; VFW_E_NO_ALLOCATOR without one.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // An output pin receives no stream control: E_UNEXPECTED.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // Forward to the connected pin; VFW_E_NOT_CONNECTED when unconnected.
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                      double dRate);

protected:
    IMemAllocator* m_pAllocator;  // referenced; see the class comment
    IMemInputPin* m_pInputPin;    // referenced; see the class comment
};

// An input pin that receives samples through IMemInputPin.
//
// m_bFlushing is set by BeginFlush and cleared by EndFlush (callers' threads, under the
// filter state lock) and read by Receive on the upstream streaming thread: atomic.
class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                  LPCWSTR pName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    // IMemInputPin, then CBasePin's.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemInputPin. GetAllocator creates a CLSID_MemoryAllocator the first time;
    // NotifyAllocator adopts the upstream pin's choice.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    // Checks the pin may receive (CheckStreaming) and reads the sample's properties into
    // m_SampleProps. A sample that carries a new media type is checked with
    // CheckMediaType; a refused one is a runtime error: EndOfStream, EC_ERRORABORT with
    // VFW_E_TYPE_NOT_ACCEPTED, and VFW_E_INVALIDMEDIATYPE. Streaming thread.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                 LONG* nSamplesProcessed) override;
    // S_OK when Receive may block: always for a filter without connected outputs, else when
    // a downstream pin fed by one of its outputs may (or cannot say).
    STDMETHODIMP ReceiveCanBlock() override;
    // E_NOTIMPL: no requirements.
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;

    // Enter and leave the flushing state; a derived pin releases what it holds first.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

    // Releases (and decommits) the allocator.
    HRESULT BreakConnect() override;
    // Leaves flushing and decommits the allocator; VFW_E_NO_ALLOCATOR without one.
    HRESULT Inactive() override;

    BOOL IsReadOnly() const { return m_bReadOnly; }
    BOOL IsFlushing() const { return m_bFlushing; }
    // S_OK when a sample may be received; VFW_E_WRONG_STATE when stopped, S_FALSE while
    // flushing, VFW_E_RUNTIME_ERROR after a runtime error.
    virtual HRESULT CheckStreaming();
    // Passes a quality message to the sink set by SetSink, else upstream.
    HRESULT PassNotify(Quality& q);

protected:
    IMemAllocator* m_pAllocator;     // referenced; guarded by m_pLock
    BOOL m_bReadOnly;                // samples are read-only; guarded by m_pLock
    std::atomic<BOOL> m_bFlushing;
    AM_SAMPLE2_PROPERTIES m_SampleProps;  // of the last sample received; streaming thread
    AM_MEDIA_TYPE* m_pSampleType;    // owned copy behind m_SampleProps.pMediaType, or NULL
};

// A new CLSID_MemoryAllocator through CoCreateInstance.
STDAPI CreateMemoryAllocator(IMemAllocator** ppAllocator);
