// The filter graph manager (CLSID_FilterGraph): holds filters, connects pins that the caller
// names (no automatic graph building), drives state changes and hands events to the
// application.
//
// Interfaces: IFilterGraph and IGraphBuilder, IMediaControl, IMediaFilter (with IPersist),
// IMediaEvent and IMediaEventEx, IMediaEventSink, IMediaSeeking. IGraphBuilder::Connect
// connects directly or not at all; Render, RenderFile and AddSourceFilter are not supported
// (E_NOTIMPL).
//
// IMediaSeeking is passed to the streams that end in a renderer: for each connected input pin
// of a renderer, the IMediaSeeking of the output pin that feeds it (the renderers here have no
// seeking of their own to pass it through). Without such a stream every call answers
// E_NOTIMPL. Capabilities are those every stream has; duration and stop position are the
// longest stream's, the current position the least advanced one's, other values the first
// stream's. Positions, rate and time format are set on every stream (the first failure is the
// answer); new positions while the graph runs begin a new round of EC_COMPLETE.
//
// A renderer is where data ends: a filter with a connected input pin and no connected output
// pin. The graph counts its renderers when a run begins (the first pause from stopped) and
// after new positions; EC_COMPLETE reaches the application once each of them has reported
// its own (see media_event_queue.h).
//
// State changes go to every filter, downstream filters before the filters that feed them
// (renderers first), so that no filter delivers into a neighbour that is not ready. Run from
// stopped pauses first. Run passes the start time: the clock's time now plus a short delay
// (after a pause, moved on by the time spent paused), or 0 with no clock. The first Pause from
// stopped chooses a default clock unless the application set one (SetSyncSource, where NULL
// means no clock: run as fast as possible). The clock changes only while the graph is stopped
// (VFW_E_NOT_STOPPED otherwise).
//
// Lock order: an enumerator's lock (enum_graph_filters.h), then m_csGraph, then
// CMediaEventQueue's lock (a leaf).
// - m_csGraph guards the filter list, the state, the clock and the start time. It is held
//   across the calls into filters that change state or connect pins; a filter's Stop waits for
//   its streaming threads there.
// - Streaming threads call IMediaEventSink::Notify, which takes only the queue's lock, so they
//   never wait for m_csGraph and a state change can always collect them.
// - IMediaEvent waits (GetEvent, WaitForCompletion), GetState's wait and the IMediaSeeking
//   calls (which wait for streaming threads when a stream restarts) hold neither lock while
//   they wait.
#pragma once

#include <string>
#include <vector>

#include "baseclasses/streams.h"
#include "runtime/media_event_queue.h"

namespace runtime {

class CFilterGraph final : public CUnknown,
                           public IFilterGraph2,
                           public IMediaControl,
                           public IMediaFilter,
                           public IMediaEventEx,
                           public IMediaEventSink,
                           public IMediaSeeking {
public:
    DECLARE_IUNKNOWN

    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr);

    explicit CFilterGraph(LPUNKNOWN pUnkOuter);
    ~CFilterGraph();

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFilterGraph. AddFilter makes the name unique (" 0001", " 0002"... appended, then
    // VFW_S_DUPLICATE_NAME); adding a filter twice gives E_INVALIDARG. RemoveFilter stops the
    // filter if the graph is not stopped and disconnects both ends of each of its connections;
    // VFW_E_NOT_FOUND for a filter not in the graph. ConnectDirect and Disconnect need a
    // stopped graph (VFW_E_NOT_STOPPED) and pins of filters in it (VFW_E_NOT_IN_GRAPH).
    // Reconnect is not supported (E_NOTIMPL).
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin* ppin) override;
    STDMETHODIMP SetDefaultSyncSource() override;

    // IGraphBuilder. Connect is ConnectDirect without a media type: no filters are inserted.
    STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override;
    STDMETHODIMP Render(IPin* ppinOut) override;
    STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                 IBaseFilter** ppFilter) override;
    STDMETHODIMP SetLogFile(DWORD_PTR hFile) override;
    STDMETHODIMP Abort() override;
    STDMETHODIMP ShouldOperationContinue() override;

    // IFilterGraph2. ReconnectEx disconnects both ends of ppin's connection and connects them
    // again with pmt (null: negotiated), output to input, as ConnectDirect does: a stopped
    // graph (VFW_E_NOT_STOPPED), a pin of the graph (VFW_E_NOT_IN_GRAPH) that is connected
    // (VFW_E_NOT_CONNECTED). When the new connection fails both pins stay disconnected and its
    // error is returned. AddSourceFilterForMoniker and RenderEx: E_NOTIMPL.
    STDMETHODIMP AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx,
                                           LPCWSTR lpcwstrFilterName,
                                           IBaseFilter** ppFilter) override;
    STDMETHODIMP ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) override;

    // IDispatch (no automation here: E_NOTIMPL)
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                               DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                        DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                        UINT* puArgErr) override;

    // IMediaControl. Run, Pause and Stop answer S_FALSE when a filter has not finished its
    // transition yet; GetState then waits for it up to msTimeout and answers
    // VFW_S_STATE_INTERMEDIATE (or VFW_S_CANT_CUE) while it has not.
    STDMETHODIMP Run() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP GetState(LONG msTimeout, OAFilterState* pfs) override;
    STDMETHODIMP RenderFile(BSTR strFilename) override;
    STDMETHODIMP AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
    STDMETHODIMP get_FilterCollection(IDispatch** ppUnk) override;
    STDMETHODIMP get_RegFilterCollection(IDispatch** ppUnk) override;
    STDMETHODIMP StopWhenReady() override;

    // IMediaFilter (IPersist). Run(tStart) runs with the caller's start time.
    STDMETHODIMP GetClassID(CLSID* pClassID) override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

    // IMediaEvent / IMediaEventEx (see media_event_queue.h). WaitForCompletion needs a running
    // graph (VFW_E_WRONG_STATE). There are no windows: SetNotifyWindow accepts only 0.
    STDMETHODIMP GetEventHandle(OAEVENT* hEvent) override;
    STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                          LONG msTimeout) override;
    STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    STDMETHODIMP CancelDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP RestoreDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
    STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
    STDMETHODIMP SetNotifyFlags(LONG lNoNotifyFlags) override;
    STDMETHODIMP GetNotifyFlags(LONG* lplNoNotifyFlags) override;

    // IMediaEventSink: from any thread, including streaming threads; never waits on m_csGraph.
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // IMediaSeeking (filter_graph_seeking.cpp). The streams are taken under m_csGraph and
    // called without it: a seek waits for streaming threads.
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // Runtime-internal, for tests: the filters in the order state changes reach them.
    std::vector<IBaseFilter*> StateChangeOrderForTest();

private:
    struct Entry {
        IBaseFilter* pFilter;  // counted
        std::u16string name;
    };

    std::vector<Entry>::iterator FindLocked(IBaseFilter* pFilter);
    bool ContainsPinLocked(IPin* pPin);
    std::u16string UniqueNameLocked(LPCWSTR pName, bool* pbRenamed);
    // Filters downstream first; each pointer is borrowed from m_filters.
    std::vector<IBaseFilter*> OrderLocked();
    LONG CountRenderersLocked();
    REFERENCE_TIME ClockTimeLocked();
    HRESULT SetSyncSourceLocked(IReferenceClock* pClock);
    HRESULT SetDefaultSyncSourceLocked();
    HRESULT PauseLocked();
    HRESULT RunLocked(REFERENCE_TIME rtStart);
    HRESULT StopLocked();
    HRESULT WaitForState(DWORD msTimeout);
    // The IMediaSeeking of each output pin that feeds a renderer, counted.
    std::vector<IMediaSeeking*> SeekingStreams();
    // After new positions: a running graph counts its renderers' completions afresh.
    void RestartCompletion();
    void RemoveAllLocked();

    CCritSec m_csGraph;
    // All below: guarded by m_csGraph.
    std::vector<Entry> m_filters;  // in the order added
    DWORD m_dwVersion = 0;        // changes with every add and remove (for enumerators)
    FILTER_STATE m_state = State_Stopped;
    IReferenceClock* m_pClock = nullptr;  // counted; null: no clock
    BOOL m_bClockChosen = FALSE;          // SetSyncSource or SetDefaultSyncSource was called
    REFERENCE_TIME m_rtStart = 0;         // start time of the current run
    REFERENCE_TIME m_rtPausedAt = 0;      // clock time when a run was paused
    BOOL m_bResume = FALSE;               // paused from running: Run resumes m_rtStart

    CMediaEventQueue m_events;  // its own lock

    friend class CEnumGraphFilters;
    // For the enumerator: a counted copy of the list and its version.
    DWORD SnapshotFilters(std::vector<IBaseFilter*>* pFilters);
    DWORD Version();
};

}  // namespace runtime
