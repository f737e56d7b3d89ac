#include "tools/PlaybackGraph.h"

#include "tools/MediaTypeText.h"
#include "tools/MovieSource.h"
#include "tools/ToolError.h"

PlaybackGraph::PlaybackGraph(const std::string& movie, const ComPtr<IBaseFilter>& source)
    : m_movie(movie), m_source(source)
{
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, m_graph.ReceiveVoid());
    if (FAILED(hr))
        Fail(m_movie, "the filter graph cannot be created: " + DescribeResult(hr));
    hr = m_graph->AddFilter(m_source.Get(), OLESTR("QuickTime source"));
    if (FAILED(hr))
        Fail(m_movie, "the source cannot join the graph: " + DescribeResult(hr));
    m_graph.QueryInto(IID_IMediaControl, &m_control);
    m_graph.QueryInto(IID_IMediaEvent, &m_events);
    ComPtr<IMediaFilter> timing;
    if (SUCCEEDED(m_graph.QueryInto(IID_IMediaFilter, &timing)))
        timing->SetSyncSource(nullptr);  // no clock: run as fast as the sinks take samples
}

PlaybackGraph::~PlaybackGraph()
{
    if (m_control)
        m_control->Stop();
    // The graph releases the filters when it goes; the sinks' own references go here.
    for (auto& pin : m_pins) {
        pin->pSink->SetEventObserver(nullptr);
        pin->pSink->Release();
    }
}

ConnectedPin& PlaybackGraph::Connect(
    IPin* pin, const GUID* pSubtype, const runtime::SinkOptions& options,
    std::function<void(const runtime::SinkEvent&, IMediaSample*)> observer)
{
    auto connected = std::make_unique<ConnectedPin>();
    connected->name = PinName(pin);
    connected->pin = ComPtr<IPin>::Share(pin);
    pin->QueryInterface(IID_IMediaSeeking, connected->seeking.ReceiveVoid());

    CMediaType wanted;
    bool bFound = pSubtype == nullptr;
    if (pSubtype != nullptr) {
        ComPtr<IEnumMediaTypes> types;
        AM_MEDIA_TYPE* pmt = nullptr;
        if (SUCCEEDED(pin->EnumMediaTypes(types.Receive()))) {
            while (!bFound && types->Next(1, &pmt, nullptr) == S_OK) {
                if (pmt->subtype == *pSubtype) {
                    wanted = *pmt;
                    bFound = true;
                }
                DeleteMediaType(pmt);
            }
        }
    }
    if (!bFound)
        Fail(m_movie, "the " + connected->name + " pin does not offer " + SubtypeName(*pSubtype));

    HRESULT hr = runtime::CSinkFilter::Create(options, &connected->pSink);
    if (FAILED(hr))
        Fail(m_movie, "a sink cannot be created: " + DescribeResult(hr));
    const std::u16string sinkName = Widen(connected->name + " sink");
    hr = m_graph->AddFilter(connected->pSink, sinkName.c_str());
    if (SUCCEEDED(hr))
        hr = m_graph->ConnectDirect(pin, connected->pSink->InputPin(),
                                    pSubtype != nullptr ? &wanted : nullptr);
    if (FAILED(hr)) {
        connected->pSink->Release();
        Fail(m_movie, "the " + connected->name + " pin cannot be connected: " + DescribeResult(hr));
    }
    pin->ConnectionMediaType(&connected->mt);
    connected->pSink->SetEventObserver(std::move(observer));
    m_pins.push_back(std::move(connected));
    return *m_pins.back();
}

REFERENCE_TIME PlaybackGraph::Seek(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, double dRate,
                                  DWORD dwStartFlags)
{
    REFERENCE_TIME rtUsed = rtStart;
    bool bFirst = true;
    for (auto& pin : m_pins) {
        if (!pin->seeking)
            continue;
        LONGLONG llStart = rtStart, llStop = rtStop;
        HRESULT hr = pin->seeking->SetPositions(
            &llStart, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime | dwStartFlags,
            &llStop, rtStop >= 0 ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
        if (SUCCEEDED(hr) && bFirst) {
            rtUsed = llStart;
            bFirst = false;
        }
        if (SUCCEEDED(hr) && dRate != 1.0)
            hr = pin->seeking->SetRate(dRate);
        if (FAILED(hr))
            Fail(m_movie, "the " + pin->name + " pin cannot seek there: " + DescribeResult(hr));
    }
    return rtUsed;
}

void PlaybackGraph::Run()
{
    const HRESULT hr = m_control->Run();
    if (FAILED(hr))
        Fail(m_movie, "the graph cannot run: " + DescribeResult(hr));
}

void PlaybackGraph::Stop()
{
    m_control->Stop();
}

void PlaybackGraph::RunToEnd(const std::function<bool()>& tick, HANDLE hWake, DWORD msTick)
{
    OAEVENT oaEvents = 0;
    const HRESULT hrHandle = m_events->GetEventHandle(&oaEvents);
    if (FAILED(hrHandle))
        Fail(m_movie, "the graph's events cannot be waited on: " + DescribeResult(hrHandle));
    const HANDLE handles[] = {reinterpret_cast<HANDLE>(oaEvents), hWake};
    Run();
    for (;;) {
        // Every event queued, then a wait for the next one or for the caller's wake.
        LONG lCode = 0;
        LONG_PTR lParam1 = 0, lParam2 = 0;
        const HRESULT hr = m_events->GetEvent(&lCode, &lParam1, &lParam2, 0);
        if (hr == E_ABORT) {
            const DWORD dwWait = WaitForMultipleObjects(2, handles, FALSE, msTick);
            if (dwWait == WAIT_OBJECT_0)
                continue;
            if (dwWait == WAIT_FAILED) {
                Stop();
                Fail(m_movie, "the graph's events cannot be waited on");
            }
            if (!tick())
                break;
            continue;
        }
        if (FAILED(hr)) {
            Stop();
            Fail(m_movie, "the graph's events cannot be read: " + DescribeResult(hr));
        }
        m_events->FreeEventParams(lCode, lParam1, lParam2);
        if (lCode == EC_COMPLETE)
            break;
        if (lCode == EC_ERRORABORT || lCode == EC_USERABORT) {
            Stop();
            Fail(m_movie, "playback stopped: " + DescribeResult(HRESULT(lParam1)));
        }
    }
    Stop();
}
