#include "BenchGraph.h"

#include <cstdio>
#include <string>

namespace {

// A sink that neither keeps samples nor copies their bytes, accepting only the given types
// (none: any type the output pin proposes).
runtime::SinkOptions QuietSink(const GUID* pSubtype)
{
    runtime::SinkOptions options;
    options.bRecordSamples = FALSE;
    options.bRecordData = FALSE;
    if (pSubtype != nullptr) {
        CMediaType pattern;
        pattern.SetType(&MEDIATYPE_Video);
        pattern.SetSubtype(pSubtype);
        pattern.SetFormatType(&GUID_NULL);
        options.acceptedTypes.push_back(pattern);
    }
    return options;
}

}  // namespace

int BenchFail(const char* pszWhat, HRESULT hr)
{
    std::fprintf(stderr, "qtplay_graph_bench: %s (0x%08x)\n", pszWhat,
                 static_cast<unsigned>(static_cast<uint32_t>(hr)));
    return 1;
}

CBenchGraph::~CBenchGraph()
{
    if (m_pControl != nullptr)
        m_pControl->Stop();
    for (IPin* pPin : {m_pVideoPin, m_pAudioPin})
        if (pPin != nullptr)
            pPin->Release();
    if (m_pSeeking != nullptr)
        m_pSeeking->Release();
    if (m_pEvents != nullptr)
        m_pEvents->Release();
    if (m_pControl != nullptr)
        m_pControl->Release();
    if (m_pGraph != nullptr)
        m_pGraph->Release();
    for (runtime::CSinkFilter* pSink : {m_pVideoSink, m_pAudioSink})
        if (pSink != nullptr)
            pSink->Release();
    if (m_pFilter != nullptr)
        m_pFilter->NonDelegatingRelease();
}

int CBenchGraph::Build(const char* pszMovie, const GUID& videoSubtype)
{
    HRESULT hr = S_OK;
    m_pFilter = static_cast<CMovieSourceFilter*>(CMovieSourceFilter::CreateInstance(nullptr, &hr));
    if (m_pFilter == nullptr || FAILED(hr))
        return BenchFail("the source filter cannot be created", hr);
    m_pFilter->NonDelegatingAddRef();
    const std::string movie(pszMovie);
    const std::u16string name(movie.begin(), movie.end());
    hr = m_pFilter->Load(name.c_str(), nullptr);
    if (FAILED(hr))
        return BenchFail("the movie cannot be loaded", hr);

    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          reinterpret_cast<void**>(&m_pGraph));
    if (FAILED(hr))
        return BenchFail("the filter graph cannot be created", hr);
    m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pControl));
    m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pEvents));
    m_pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pSeeking));
    if (m_pControl == nullptr || m_pEvents == nullptr || m_pSeeking == nullptr)
        return BenchFail("the graph has no control, event or seeking interface", E_NOINTERFACE);
    IMediaFilter* pTiming = nullptr;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pTiming)))) {
        pTiming->SetSyncSource(nullptr);  // no clock: as fast as the sinks take samples
        pTiming->Release();
    }
    hr = m_pGraph->AddFilter(static_cast<IBaseFilter*>(m_pFilter), u"QuickTime source");
    if (FAILED(hr))
        return BenchFail("the source cannot join the graph", hr);

    // Pin identifiers: "1" is the video pin of a movie with pictures, "2" its sound.
    m_pFilter->FindPin(u"1", &m_pVideoPin);
    m_pFilter->FindPin(u"2", &m_pAudioPin);
    if (m_pVideoPin == nullptr || m_pAudioPin == nullptr)
        return BenchFail("the movie needs both a video and a sound track", E_FAIL);
    if (int rc = Connect(m_pVideoPin, &videoSubtype, u"Video sink", &m_pVideoSink))
        return rc;
    return Connect(m_pAudioPin, nullptr, u"Audio sink", &m_pAudioSink);
}

int CBenchGraph::Connect(IPin* pPin, const GUID* pSubtype, LPCWSTR pszName,
                         runtime::CSinkFilter** ppSink)
{
    HRESULT hr = runtime::CSinkFilter::Create(QuietSink(pSubtype), ppSink);
    if (FAILED(hr))
        return BenchFail("a sink cannot be created", hr);
    hr = m_pGraph->AddFilter(*ppSink, pszName);
    if (SUCCEEDED(hr))
        hr = m_pGraph->ConnectDirect(pPin, (*ppSink)->InputPin(), nullptr);
    if (FAILED(hr))
        return BenchFail("a pin cannot be connected to its sink", hr);
    return 0;
}
