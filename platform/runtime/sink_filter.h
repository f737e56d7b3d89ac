// A sink filter: a renderer-like filter with one input pin ("In", IMemInputPin) that records
// what arrives, for tests and for the qtsource tool.
//
// What it does, all configurable through SinkOptions:
// - accepts a set of media types (GUID_NULL in a major type, subtype or format type of an
//   accepted pattern matches anything; a pattern's format block is compared only when asked), or any type
//   when the set is empty; it also offers the patterns when an output pin enumerates types;
// - offers its own memory allocator (with the allocator requirements given) or none, and can
//   refuse the first allocators it is told about, to exercise the output pin's fall-back to an
//   allocator of its own;
// - records, in order, new segments, samples (times, media times, flags, an attached media
//   type, bytes), end of stream and flushes, and hands each sample to a callback;
// - blocks in Receive while blocking is switched on, until the switch goes off (the sample is
//   then taken), or a flush begins or the filter stops (the sample is then refused with S_FALSE
//   and not recorded);
// - attaches a media type to the next sample its own allocator hands out (a format change);
// - like a renderer, completes a pause only once it is cued: Pause from stopped answers
//   S_FALSE and GetState VFW_S_STATE_INTERMEDIATE (after waiting up to its timeout) until a
//   sample or an end of stream has arrived since the pause or the last flush; an unconnected
//   sink is cued at once;
// - reports EC_COMPLETE (S_OK, this filter) to the graph at end of stream once running: at
//   once when the end arrives while running, otherwise when the filter next runs. A flush or a
//   stop forgets an end not yet reported.
//
// Threads: the application's (state changes, connection, the C++ API) and the upstream
// filter's streaming thread (Receive, EndOfStream, NewSegment); BeginFlush and EndFlush come
// from whichever thread seeks.
//
// Lock order: m_csFilter (the filter state lock, also the pin's lock), then m_csRecord (a leaf).
// Receive and EndOfStream never hold a lock while they wait or call out (callback, graph
// notification); Receive takes m_csFilter only briefly, to adopt a sample's new media type.
// Stop lets a blocked Receive go before it takes m_csFilter, so a state change can always
// release the streaming thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "baseclasses/streams.h"

namespace runtime {

class CMemoryAllocator;
class CSinkInputPin;

// {5C0B1D3E-8A4F-4E21-9B7C-2D61A0F3E845}: the sink's class identifier (GetClassID). It is not
// registered with COM: the sink is created through CSinkFilter::Create.
DEFINE_GUID(CLSID_RuntimeSinkFilter, 0x5c0b1d3e, 0x8a4f, 0x4e21, 0x9b, 0x7c, 0x2d, 0x61, 0xa0,
            0xf3, 0xe8, 0x45);

struct SinkOptions {
    std::vector<CMediaType> acceptedTypes;  // empty: every type
    // TRUE: a pattern with a format block matches only a type with the same block, as a
    // renderer that plays one format alone would (a pattern without one still matches any).
    BOOL bCompareFormats = FALSE;
    // TRUE: while connected, QueryAccept takes only the connection's own type (S_FALSE for any
    // other), as a renderer that cannot change format on the fly; a new type then needs a
    // reconnection.
    BOOL bRefuseFormatChanges = FALSE;
    BOOL bOfferAllocator = TRUE;            // FALSE: GetAllocator answers VFW_E_NO_ALLOCATOR
    // GetAllocatorRequirements; cBuffers 0 means "no requirements" (E_NOTIMPL).
    ALLOCATOR_PROPERTIES requirements{};
    LONG cRefuseAllocators = 0;  // NotifyAllocator answers E_FAIL this many times first
    BOOL bRecordData = TRUE;     // copy each sample's bytes into the record
    // FALSE: samples are counted and handed to the callback but not kept in the record (a
    // long stream through the tool); the other events are still recorded.
    BOOL bRecordSamples = TRUE;
};

struct SinkSample {
    HRESULT hrTime = VFW_E_SAMPLE_TIME_NOT_SET;  // GetTime's answer
    REFERENCE_TIME rtStart = 0, rtStop = 0;
    HRESULT hrMediaTime = VFW_E_MEDIA_TIME_NOT_SET;  // GetMediaTime's answer
    LONGLONG llMediaStart = 0, llMediaStop = 0;
    BOOL bSyncPoint = FALSE, bPreroll = FALSE, bDiscontinuity = FALSE;
    BOOL bTypeChanged = FALSE;  // the sample carried a media type, copied into mediaType
    CMediaType mediaType;
    LONG lActual = 0;
    std::vector<BYTE> data;  // the actual data, when SinkOptions::bRecordData
};

struct SinkEvent {
    enum class Kind { NewSegment, Sample, EndOfStream, BeginFlush, EndFlush };
    Kind kind = Kind::Sample;
    REFERENCE_TIME rtSegmentStart = 0, rtSegmentStop = 0;  // NewSegment
    double dSegmentRate = 0.0;                             // NewSegment
    SinkSample sample;                                     // Sample
};

class CSinkFilter final : public CBaseFilter {
public:
    // A new sink with one reference, or an error.
    static HRESULT Create(const SinkOptions& options, CSinkFilter** ppSink);
    ~CSinkFilter();

    // CBaseFilter
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;

    // The input pin, borrowed (its references are the filter's).
    IPin* InputPin();

    // Records.
    std::vector<SinkEvent> Events();
    void ClearEvents();
    size_t SampleCount();
    size_t EndOfStreamCount();
    // Wait until at least cSamples samples, or an end of stream, are recorded. FALSE on timeout.
    BOOL WaitForSamples(size_t cSamples, DWORD msTimeout);
    BOOL WaitForEndOfStream(DWORD msTimeout);

    // Called on the streaming thread for every sample taken, after it is recorded; its result
    // becomes Receive's. No lock of the sink is held.
    void SetSampleCallback(std::function<HRESULT(IMediaSample*)> callback);

    // Called with every event as it is recorded, in the record's order, with the sample for
    // sample events (null otherwise); also when bRecordSamples is FALSE. It runs under the
    // record lock, on whichever thread brought the event: it must not call the sink or the
    // graph, and should be quick (a blocked Receive cannot be released meanwhile).
    void SetEventObserver(std::function<void(const SinkEvent&, IMediaSample*)> observer);

    // The blocking switch, and a wait for a Receive to be blocked by it (FALSE on timeout).
    void SetBlocking(BOOL bBlocking);
    BOOL WaitUntilBlocked(DWORD msTimeout);

    // The start time the last Run passed (0 before any).
    REFERENCE_TIME LastRunStart();

    // Connection facts.
    BOOL UsingOwnAllocator();
    // The next sample the sink's own allocator hands out carries a copy of pmt. Fails with
    // VFW_E_NO_ALLOCATOR when the connection does not use the sink's allocator.
    HRESULT AttachMediaTypeToNextSample(const AM_MEDIA_TYPE* pmt);

private:
    friend class CSinkInputPin;
    explicit CSinkFilter(const SinkOptions& options);

    // From the pin.
    void RecordLocked(SinkEvent&& event, IMediaSample* pSample = nullptr);
    HRESULT OnReceive(IMediaSample* pSample);
    void OnEndOfStream();
    void OnBeginFlush();
    void OnEndFlush();
    void OnNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
    void ReportCompleteIfDue();
    void SetCuedLocked(BOOL bCued);

    const SinkOptions m_options;  // written before the pin exists, read-only after

    CCritSec m_csFilter;  // the filter state lock; also the pin's lock
    std::unique_ptr<CSinkInputPin> m_pPin;  // created in Create, read-only after

    CCritSec m_csRecord;
    // All below: guarded by m_csRecord.
    std::vector<SinkEvent> m_events;
    size_t m_cSamples = 0;
    size_t m_cEndOfStream = 0;
    std::function<HRESULT(IMediaSample*)> m_callback;
    std::function<void(const SinkEvent&, IMediaSample*)> m_observer;
    BOOL m_bBlocking = FALSE;
    BOOL m_bActive = FALSE;    // paused or running (set before the base state changes)
    BOOL m_bRunning = FALSE;
    BOOL m_bFlushing = FALSE;  // between BeginFlush and EndFlush
    BOOL m_bEosPending = FALSE;  // an end of stream not yet reported to the graph
    BOOL m_bCued = FALSE;        // a sample or an end arrived since the pause or last flush
    REFERENCE_TIME m_rtLastRunStart = 0;

    // Manual-reset events. Each waiter checks its condition and resets its event under
    // m_csRecord before waiting; whoever changes the condition sets the event under it.
    HANDLE m_hUnblock = nullptr;  // for a blocked Receive: blocking off, flush or stop
    HANDLE m_hRecorded = nullptr; // for the Wait* calls: something was recorded
    HANDLE m_hBlocked = nullptr;  // set while a Receive is blocked
    HANDLE m_hCued = nullptr;     // set while m_bCued
};

}  // namespace runtime
