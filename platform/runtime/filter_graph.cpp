#include "runtime/filter_graph.h"

#include <algorithm>
#include <functional>
#include <new>

#include "runtime/enum_graph_filters.h"
#include "runtime/system_clock.h"

namespace runtime {

namespace {

// Run starts the stream this far after the clock's present time, so that every filter has
// the start time before it is reached.
constexpr REFERENCE_TIME kRunDelay = 100000;  // 10 ms in 100 ns units

// The filter a pin belongs to, counted; null when the pin cannot say.
IBaseFilter* OwnerOf(IPin* pPin)
{
    PIN_INFO info{};
    if (FAILED(pPin->QueryPinInfo(&info))) {
        return nullptr;
    }
    return info.pFilter;
}

// Calls fn for each pin of the filter; fn receives a borrowed pointer.
void ForEachPin(IBaseFilter* pFilter, const std::function<void(IPin*)>& fn)
{
    IEnumPins* pEnum = nullptr;
    if (FAILED(pFilter->EnumPins(&pEnum)) || !pEnum) {
        return;
    }
    IPin* pPin = nullptr;
    while (pEnum->Next(1, &pPin, nullptr) == S_OK) {
        fn(pPin);
        pPin->Release();
    }
    pEnum->Release();
}

bool DirectionIs(IPin* pPin, PIN_DIRECTION dir)
{
    PIN_DIRECTION actual;
    return SUCCEEDED(pPin->QueryDirection(&actual)) && actual == dir;
}

// Combines the results of one state change over many filters: the first failure wins, then
// S_FALSE (a filter still on its way), then S_OK.
void Accumulate(HRESULT* phrTotal, HRESULT hr)
{
    if (FAILED(*phrTotal)) {
        return;
    }
    if (FAILED(hr) || hr == S_FALSE) {
        *phrTotal = hr;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

CUnknown* WINAPI CFilterGraph::CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr)
{
    auto* pGraph = new (std::nothrow) CFilterGraph(pUnkOuter);
    if (!pGraph || !pGraph->m_events.Valid()) {
        delete pGraph;
        if (phr) {
            *phr = E_OUTOFMEMORY;
        }
        return nullptr;
    }
    return pGraph;
}

CFilterGraph::CFilterGraph(LPUNKNOWN pUnkOuter) : CUnknown(NAME("Filter graph"), pUnkOuter) {}

CFilterGraph::~CFilterGraph()
{
    CAutoLock lock(&m_csGraph);
    StopLocked();
    RemoveAllLocked();
    if (m_pClock) {
        m_pClock->Release();
        m_pClock = nullptr;
    }
}

STDMETHODIMP CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    if (riid == IID_IFilterGraph || riid == IID_IGraphBuilder || riid == IID_IFilterGraph2) {
        return GetInterface(static_cast<IFilterGraph2*>(this), ppv);
    }
    if (riid == IID_IMediaControl) {
        return GetInterface(static_cast<IMediaControl*>(this), ppv);
    }
    if (riid == IID_IDispatch) {
        return GetInterface(static_cast<IDispatch*>(static_cast<IMediaControl*>(this)), ppv);
    }
    if (riid == IID_IMediaFilter) {
        return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    }
    if (riid == IID_IPersist) {
        return GetInterface(static_cast<IPersist*>(this), ppv);
    }
    if (riid == IID_IMediaEvent) {
        return GetInterface(static_cast<IMediaEvent*>(this), ppv);
    }
    if (riid == IID_IMediaEventEx) {
        return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
    }
    if (riid == IID_IMediaEventSink) {
        return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
    }
    if (riid == IID_IMediaSeeking) {
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// ---------------------------------------------------------------------------------------------
// Filters and connections

std::vector<CFilterGraph::Entry>::iterator CFilterGraph::FindLocked(IBaseFilter* pFilter)
{
    return std::find_if(m_filters.begin(), m_filters.end(),
                        [&](const Entry& e) { return e.pFilter == pFilter; });
}

bool CFilterGraph::ContainsPinLocked(IPin* pPin)
{
    IBaseFilter* pOwner = OwnerOf(pPin);
    if (!pOwner) {
        return false;
    }
    const bool bFound = FindLocked(pOwner) != m_filters.end();
    pOwner->Release();
    return bFound;
}

std::u16string CFilterGraph::UniqueNameLocked(LPCWSTR pName, bool* pbRenamed)
{
    *pbRenamed = false;
    // Room for the terminator and a " 0001" suffix inside FILTER_INFO's name.
    constexpr size_t cchMaxBase = MAX_FILTER_NAME - 1 - 5;
    std::u16string base = (pName && *pName) ? std::u16string(pName) : std::u16string(u"Filter");
    const auto taken = [&](const std::u16string& name) {
        return std::any_of(m_filters.begin(), m_filters.end(),
                           [&](const Entry& e) { return e.name == name; });
    };
    if (base.size() <= MAX_FILTER_NAME - 1 && !taken(base)) {
        return base;
    }
    if (base.size() > cchMaxBase) {
        base.resize(cchMaxBase);
    }
    for (int n = 1; n <= 9999; ++n) {
        std::u16string candidate = base + u" ";
        const int digits[4] = {n / 1000, n / 100 % 10, n / 10 % 10, n % 10};
        for (int d : digits) {
            candidate.push_back((char16_t)(u'0' + d));
        }
        if (!taken(candidate)) {
            *pbRenamed = pName && *pName;
            return candidate;
        }
    }
    return std::u16string();
}

STDMETHODIMP CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName)
{
    if (!pFilter) {
        return E_POINTER;
    }
    CAutoLock lock(&m_csGraph);
    if (FindLocked(pFilter) != m_filters.end()) {
        return E_INVALIDARG;
    }
    bool bRenamed = false;
    std::u16string name = UniqueNameLocked(pName, &bRenamed);
    if (name.empty()) {
        return VFW_E_DUPLICATE_NAME;
    }
    HRESULT hr = pFilter->JoinFilterGraph(this, name.c_str());
    if (FAILED(hr)) {
        return hr;
    }
    if (m_pClock) {
        pFilter->SetSyncSource(m_pClock);
    }
    try {
        m_filters.push_back(Entry{pFilter, std::move(name)});
    } catch (const std::bad_alloc&) {
        pFilter->JoinFilterGraph(nullptr, nullptr);
        return E_OUTOFMEMORY;
    }
    pFilter->AddRef();
    ++m_dwVersion;
    return bRenamed ? VFW_S_DUPLICATE_NAME : S_OK;
}

STDMETHODIMP CFilterGraph::RemoveFilter(IBaseFilter* pFilter)
{
    if (!pFilter) {
        return E_POINTER;
    }
    CAutoLock lock(&m_csGraph);
    auto it = FindLocked(pFilter);
    if (it == m_filters.end()) {
        return VFW_E_NOT_FOUND;
    }
    if (m_state != State_Stopped) {
        pFilter->Stop();
    }
    // Both ends of every connection: a pin holds a reference on its peer.
    ForEachPin(pFilter, [](IPin* pPin) {
        IPin* pPeer = nullptr;
        if (SUCCEEDED(pPin->ConnectedTo(&pPeer)) && pPeer) {
            pPeer->Disconnect();
            pPeer->Release();
            pPin->Disconnect();
        }
    });
    pFilter->SetSyncSource(nullptr);
    pFilter->JoinFilterGraph(nullptr, nullptr);
    m_filters.erase(it);
    ++m_dwVersion;
    pFilter->Release();
    return S_OK;
}

void CFilterGraph::RemoveAllLocked()
{
    while (!m_filters.empty()) {
        RemoveFilter(m_filters.back().pFilter);
    }
}

STDMETHODIMP CFilterGraph::EnumFilters(IEnumFilters** ppEnum)
{
    if (!ppEnum) {
        return E_POINTER;
    }
    *ppEnum = nullptr;
    auto* pEnum = new (std::nothrow) CEnumGraphFilters(this);
    if (!pEnum) {
        return E_OUTOFMEMORY;
    }
    return pEnum->NonDelegatingQueryInterface(IID_IEnumFilters, reinterpret_cast<void**>(ppEnum));
}

DWORD CFilterGraph::SnapshotFilters(std::vector<IBaseFilter*>* pFilters)
{
    CAutoLock lock(&m_csGraph);
    pFilters->clear();
    for (const Entry& e : m_filters) {
        e.pFilter->AddRef();
        pFilters->push_back(e.pFilter);
    }
    return m_dwVersion;
}

DWORD CFilterGraph::Version()
{
    CAutoLock lock(&m_csGraph);
    return m_dwVersion;
}

STDMETHODIMP CFilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter)
{
    if (!pName || !ppFilter) {
        return E_POINTER;
    }
    *ppFilter = nullptr;
    CAutoLock lock(&m_csGraph);
    for (const Entry& e : m_filters) {
        if (e.name == pName) {
            *ppFilter = e.pFilter;
            e.pFilter->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt)
{
    if (!ppinOut || !ppinIn) {
        return E_POINTER;
    }
    CAutoLock lock(&m_csGraph);
    if (m_state != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    if (!ContainsPinLocked(ppinOut) || !ContainsPinLocked(ppinIn)) {
        return VFW_E_NOT_IN_GRAPH;
    }
    if (!DirectionIs(ppinOut, PINDIR_OUTPUT) || !DirectionIs(ppinIn, PINDIR_INPUT)) {
        return VFW_E_INVALID_DIRECTION;
    }
    return ppinOut->Connect(ppinIn, pmt);
}

STDMETHODIMP CFilterGraph::Reconnect(IPin* ppin) { return ppin ? E_NOTIMPL : E_POINTER; }

STDMETHODIMP CFilterGraph::Connect(IPin* ppinOut, IPin* ppinIn)
{
    return ConnectDirect(ppinOut, ppinIn, nullptr);
}

STDMETHODIMP CFilterGraph::Render(IPin* ppinOut) { return ppinOut ? E_NOTIMPL : E_POINTER; }

STDMETHODIMP CFilterGraph::RenderFile(LPCWSTR, LPCWSTR) { return E_NOTIMPL; }

STDMETHODIMP CFilterGraph::AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter** ppFilter)
{
    if (ppFilter) {
        *ppFilter = nullptr;
    }
    return E_NOTIMPL;
}

// No log is kept and no graph building runs long enough to abort.
STDMETHODIMP CFilterGraph::SetLogFile(DWORD_PTR) { return S_OK; }

STDMETHODIMP CFilterGraph::Abort() { return S_OK; }

STDMETHODIMP CFilterGraph::ShouldOperationContinue() { return S_OK; }

STDMETHODIMP CFilterGraph::AddSourceFilterForMoniker(IMoniker*, IBindCtx*, LPCWSTR, IBaseFilter** ppFilter)
{
    if (ppFilter) {
        *ppFilter = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::RenderEx(IPin* pPinOut, DWORD, DWORD*) { return pPinOut ? E_NOTIMPL : E_POINTER; }

STDMETHODIMP CFilterGraph::ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt)
{
    if (!ppin) {
        return E_POINTER;
    }
    CAutoLock lock(&m_csGraph);
    if (m_state != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    if (!ContainsPinLocked(ppin)) {
        return VFW_E_NOT_IN_GRAPH;
    }
    IPin* pPeer = nullptr;
    if (FAILED(ppin->ConnectedTo(&pPeer)) || !pPeer) {
        return VFW_E_NOT_CONNECTED;
    }
    IPin* pOut = DirectionIs(ppin, PINDIR_OUTPUT) ? ppin : pPeer;
    IPin* pIn = pOut == ppin ? pPeer : ppin;
    pOut->Disconnect();
    pIn->Disconnect();
    const HRESULT hr = pOut->Connect(pIn, pmt);
    pPeer->Release();
    return hr;
}

STDMETHODIMP CFilterGraph::Disconnect(IPin* ppin)
{
    if (!ppin) {
        return E_POINTER;
    }
    CAutoLock lock(&m_csGraph);
    if (m_state != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    if (!ContainsPinLocked(ppin)) {
        return VFW_E_NOT_IN_GRAPH;
    }
    return ppin->Disconnect();
}

// ---------------------------------------------------------------------------------------------
// Order and clock

std::vector<IBaseFilter*> CFilterGraph::OrderLocked()
{
    const size_t n = m_filters.size();
    // downstream[i]: indices of the filters that filter i's output pins are connected to.
    std::vector<std::vector<size_t>> downstream(n);
    for (size_t i = 0; i < n; ++i) {
        ForEachPin(m_filters[i].pFilter, [&](IPin* pPin) {
            if (!DirectionIs(pPin, PINDIR_OUTPUT)) {
                return;
            }
            IPin* pPeer = nullptr;
            if (FAILED(pPin->ConnectedTo(&pPeer)) || !pPeer) {
                return;
            }
            if (IBaseFilter* pOwner = OwnerOf(pPeer)) {
                auto it = FindLocked(pOwner);
                if (it != m_filters.end()) {
                    downstream[i].push_back((size_t)(it - m_filters.begin()));
                }
                pOwner->Release();
            }
            pPeer->Release();
        });
    }
    // Depth first, each filter after everything downstream of it. A cycle (which a graph
    // should not have) is broken where the walk meets a filter already on its path.
    std::vector<int> mark(n, 0);  // 0 unvisited, 1 on the path, 2 placed
    std::vector<IBaseFilter*> order;
    std::function<void(size_t)> visit = [&](size_t i) {
        mark[i] = 1;
        for (size_t j : downstream[i]) {
            if (mark[j] == 0) {
                visit(j);
            }
        }
        mark[i] = 2;
        order.push_back(m_filters[i].pFilter);
    };
    for (size_t i = 0; i < n; ++i) {
        if (mark[i] == 0) {
            visit(i);
        }
    }
    return order;
}

std::vector<IBaseFilter*> CFilterGraph::StateChangeOrderForTest()
{
    CAutoLock lock(&m_csGraph);
    return OrderLocked();
}

namespace {

// A renderer is where data ends: a filter with a connected input pin and no connected output
// pin. Calls fn with each connected input pin of a renderer (borrowed) and answers whether the
// filter is one.
bool ForEachRendererInput(IBaseFilter* pFilter, const std::function<void(IPin*)>& fn)
{
    std::vector<IPin*> inputs;  // counted
    int cOutputs = 0;
    ForEachPin(pFilter, [&](IPin* pPin) {
        IPin* pPeer = nullptr;
        if (FAILED(pPin->ConnectedTo(&pPeer)) || !pPeer) {
            return;
        }
        pPeer->Release();
        if (DirectionIs(pPin, PINDIR_INPUT)) {
            pPin->AddRef();
            inputs.push_back(pPin);
        } else {
            ++cOutputs;
        }
    });
    const bool bRenderer = !inputs.empty() && cOutputs == 0;
    for (IPin* pPin : inputs) {
        if (bRenderer) {
            fn(pPin);
        }
        pPin->Release();
    }
    return bRenderer;
}

}  // namespace

LONG CFilterGraph::CountRenderersLocked()
{
    LONG cRenderers = 0;
    for (const Entry& e : m_filters) {
        if (ForEachRendererInput(e.pFilter, [](IPin*) {})) {
            ++cRenderers;
        }
    }
    return cRenderers;
}

std::vector<IMediaSeeking*> CFilterGraph::SeekingStreams()
{
    CAutoLock lock(&m_csGraph);
    std::vector<IMediaSeeking*> streams;
    for (const Entry& e : m_filters) {
        ForEachRendererInput(e.pFilter, [&](IPin* pInput) {
            IPin* pFeeder = nullptr;
            if (FAILED(pInput->ConnectedTo(&pFeeder)) || !pFeeder) {
                return;
            }
            IMediaSeeking* pSeeking = nullptr;
            if (SUCCEEDED(pFeeder->QueryInterface(IID_IMediaSeeking,
                                                  reinterpret_cast<void**>(&pSeeking)))) {
                streams.push_back(pSeeking);
            }
            pFeeder->Release();
        });
    }
    return streams;
}

void CFilterGraph::RestartCompletion()
{
    CAutoLock lock(&m_csGraph);
    if (m_state != State_Stopped) {
        m_events.BeginRun(CountRenderersLocked());
    }
}

REFERENCE_TIME CFilterGraph::ClockTimeLocked()
{
    REFERENCE_TIME rt = 0;
    if (m_pClock) {
        m_pClock->GetTime(&rt);
    }
    return rt;
}

HRESULT CFilterGraph::SetSyncSourceLocked(IReferenceClock* pClock)
{
    HRESULT hrTotal = S_OK;
    for (const Entry& e : m_filters) {
        const HRESULT hr = e.pFilter->SetSyncSource(pClock);
        if (FAILED(hr) && SUCCEEDED(hrTotal)) {
            hrTotal = hr;
        }
    }
    if (pClock) {
        pClock->AddRef();
    }
    if (m_pClock) {
        m_pClock->Release();
    }
    m_pClock = pClock;
    m_bClockChosen = TRUE;
    return hrTotal;
}

HRESULT CFilterGraph::SetDefaultSyncSourceLocked()
{
    // A filter that has a clock of its own provides it (renderers first, as they are first in
    // the state order); otherwise the system clock.
    IReferenceClock* pClock = nullptr;
    for (IBaseFilter* pFilter : OrderLocked()) {
        if (SUCCEEDED(pFilter->QueryInterface(IID_IReferenceClock,
                                              reinterpret_cast<void**>(&pClock)))) {
            break;
        }
        pClock = nullptr;
    }
    if (!pClock) {
        HRESULT hr = S_OK;
        CUnknown* pUnk = CSystemClock::CreateInstance(nullptr, &hr);
        if (!pUnk) {
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
        }
        pUnk->NonDelegatingAddRef();
        hr = pUnk->NonDelegatingQueryInterface(IID_IReferenceClock,
                                               reinterpret_cast<void**>(&pClock));
        pUnk->NonDelegatingRelease();
        if (FAILED(hr)) {
            return hr;
        }
    }
    const HRESULT hr = SetSyncSourceLocked(pClock);
    pClock->Release();
    return hr;
}

STDMETHODIMP CFilterGraph::SetDefaultSyncSource()
{
    CAutoLock lock(&m_csGraph);
    if (m_state != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    return SetDefaultSyncSourceLocked();
}

STDMETHODIMP CFilterGraph::SetSyncSource(IReferenceClock* pClock)
{
    CAutoLock lock(&m_csGraph);
    if (m_state != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    return SetSyncSourceLocked(pClock);
}

STDMETHODIMP CFilterGraph::GetSyncSource(IReferenceClock** pClock)
{
    if (!pClock) {
        return E_POINTER;
    }
    CAutoLock lock(&m_csGraph);
    *pClock = m_pClock;
    if (m_pClock) {
        m_pClock->AddRef();
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// State

HRESULT CFilterGraph::PauseLocked()
{
    if (m_state == State_Paused) {
        return S_OK;
    }
    if (m_state == State_Stopped) {
        if (!m_bClockChosen) {
            const HRESULT hr = SetDefaultSyncSourceLocked();
            if (FAILED(hr)) {
                return hr;
            }
        }
        m_events.BeginRun(CountRenderersLocked());
    } else {
        m_rtPausedAt = ClockTimeLocked();
        m_bResume = TRUE;
    }
    HRESULT hrTotal = S_OK;
    for (IBaseFilter* pFilter : OrderLocked()) {
        Accumulate(&hrTotal, pFilter->Pause());
    }
    m_state = State_Paused;
    if (FAILED(hrTotal)) {
        StopLocked();  // no filter is left paused when the graph could not pause
    }
    return hrTotal;
}

HRESULT CFilterGraph::RunLocked(REFERENCE_TIME rtStart)
{
    HRESULT hrTotal = S_OK;
    if (m_state == State_Running) {
        return S_OK;
    }
    if (m_state == State_Stopped) {
        Accumulate(&hrTotal, PauseLocked());
        if (FAILED(hrTotal)) {
            return hrTotal;
        }
    }
    m_rtStart = rtStart;
    m_bResume = FALSE;
    for (IBaseFilter* pFilter : OrderLocked()) {
        Accumulate(&hrTotal, pFilter->Run(rtStart));
    }
    m_state = State_Running;
    if (FAILED(hrTotal)) {
        StopLocked();
    }
    return hrTotal;
}

HRESULT CFilterGraph::StopLocked()
{
    if (m_state == State_Stopped) {
        return S_OK;
    }
    HRESULT hrTotal = S_OK;
    for (IBaseFilter* pFilter : OrderLocked()) {
        Accumulate(&hrTotal, pFilter->Stop());
    }
    m_state = State_Stopped;
    m_bResume = FALSE;
    m_events.EndRun();
    return hrTotal;
}

STDMETHODIMP CFilterGraph::Run()
{
    CAutoLock lock(&m_csGraph);
    if (m_state == State_Running) {
        return S_OK;
    }
    HRESULT hrTotal = S_OK;
    if (m_state == State_Stopped) {
        Accumulate(&hrTotal, PauseLocked());  // also chooses the default clock
        if (FAILED(hrTotal)) {
            return hrTotal;
        }
    }
    REFERENCE_TIME rtStart = 0;
    if (m_pClock) {
        // After a pause of a run, the stream time stood still while paused: move the start
        // on by that long. Otherwise start a little after now.
        const REFERENCE_TIME rtNow = ClockTimeLocked();
        rtStart = m_bResume ? m_rtStart + (rtNow - m_rtPausedAt) : rtNow + kRunDelay;
    }
    Accumulate(&hrTotal, RunLocked(rtStart));
    return hrTotal;
}

STDMETHODIMP CFilterGraph::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(&m_csGraph);
    return RunLocked(tStart);
}

STDMETHODIMP CFilterGraph::Pause()
{
    CAutoLock lock(&m_csGraph);
    return PauseLocked();
}

STDMETHODIMP CFilterGraph::Stop()
{
    CAutoLock lock(&m_csGraph);
    return StopLocked();
}

HRESULT CFilterGraph::WaitForState(DWORD msTimeout)
{
    std::vector<IBaseFilter*> filters;
    SnapshotFilters(&filters);
    // Each filter gets what is left of the caller's time; the first one that has not
    // finished its transition decides the answer.
    const DWORD dwStart = GetTickCount();
    HRESULT hrTotal = S_OK;
    for (IBaseFilter* pFilter : filters) {
        DWORD dwLeft = msTimeout;
        if (msTimeout != INFINITE) {
            const DWORD dwElapsed = GetTickCount() - dwStart;
            dwLeft = dwElapsed >= msTimeout ? 0 : msTimeout - dwElapsed;
        }
        FILTER_STATE fs;
        const HRESULT hr = pFilter->GetState(dwLeft, &fs);
        if (SUCCEEDED(hrTotal) && hr != S_OK) {
            hrTotal = hr;
        }
    }
    for (IBaseFilter* pFilter : filters) {
        pFilter->Release();
    }
    return hrTotal;
}

STDMETHODIMP CFilterGraph::GetState(LONG msTimeout, OAFilterState* pfs)
{
    if (!pfs) {
        return E_POINTER;
    }
    const HRESULT hr = WaitForState((DWORD)msTimeout);
    CAutoLock lock(&m_csGraph);
    *pfs = (OAFilterState)m_state;
    return hr;
}

STDMETHODIMP CFilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State)
{
    if (!State) {
        return E_POINTER;
    }
    const HRESULT hr = WaitForState(dwMilliSecsTimeout);
    CAutoLock lock(&m_csGraph);
    *State = m_state;
    return hr;
}

STDMETHODIMP CFilterGraph::StopWhenReady()
{
    HRESULT hr = Pause();
    if (FAILED(hr)) {
        return hr;
    }
    WaitForState(INFINITE);
    return Stop();
}

STDMETHODIMP CFilterGraph::RenderFile(BSTR) { return E_NOTIMPL; }

STDMETHODIMP CFilterGraph::AddSourceFilter(BSTR, IDispatch** ppUnk)
{
    if (ppUnk) {
        *ppUnk = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::get_FilterCollection(IDispatch** ppUnk)
{
    if (ppUnk) {
        *ppUnk = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::get_RegFilterCollection(IDispatch** ppUnk)
{
    if (ppUnk) {
        *ppUnk = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::GetClassID(CLSID* pClassID)
{
    if (!pClassID) {
        return E_POINTER;
    }
    *pClassID = CLSID_FilterGraph;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IDispatch

STDMETHODIMP CFilterGraph::GetTypeInfoCount(UINT* pctinfo)
{
    if (pctinfo) {
        *pctinfo = 0;
    }
    return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo)
{
    if (ppTInfo) {
        *ppTInfo = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                  UINT*)
{
    return E_NOTIMPL;
}

// ---------------------------------------------------------------------------------------------
// Events

STDMETHODIMP CFilterGraph::GetEventHandle(OAEVENT* hEvent)
{
    if (!hEvent) {
        return E_POINTER;
    }
    *hEvent = reinterpret_cast<OAEVENT>(m_events.EventHandle());
    return S_OK;
}

STDMETHODIMP CFilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                    LONG msTimeout)
{
    return m_events.GetEvent(lEventCode, lParam1, lParam2, (DWORD)msTimeout);
}

STDMETHODIMP CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode)
{
    if (!pEvCode) {
        return E_POINTER;
    }
    *pEvCode = 0;
    {
        CAutoLock lock(&m_csGraph);
        if (m_state != State_Running) {
            return VFW_E_WRONG_STATE;
        }
    }
    return m_events.WaitForCompletion((DWORD)msTimeout, pEvCode);
}

STDMETHODIMP CFilterGraph::CancelDefaultHandling(LONG lEvCode)
{
    return m_events.CancelDefaultHandling(lEvCode);
}

STDMETHODIMP CFilterGraph::RestoreDefaultHandling(LONG lEvCode)
{
    return m_events.RestoreDefaultHandling(lEvCode);
}

STDMETHODIMP CFilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR)
{
    // No event this graph queues carries allocated parameters.
    return S_OK;
}

STDMETHODIMP CFilterGraph::SetNotifyWindow(OAHWND hwnd, LONG, LONG_PTR)
{
    return hwnd == 0 ? S_OK : E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::SetNotifyFlags(LONG lNoNotifyFlags)
{
    return m_events.SetNotifyFlags(lNoNotifyFlags);
}

STDMETHODIMP CFilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags)
{
    if (!lplNoNotifyFlags) {
        return E_POINTER;
    }
    *lplNoNotifyFlags = m_events.NotifyFlags();
    return S_OK;
}

STDMETHODIMP CFilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2)
{
    return m_events.Notify(EventCode, EventParam1, EventParam2);
}

}  // namespace runtime
