// The graph every mode of qtplay_graph_bench plays through, built the way an application
// builds it: the source filter loaded with the movie, the runtime's filter graph with no
// reference clock, the video pin ("1") connected to a sink that accepts only the asked layout
// and the sound pin ("2") to a sink of its own. Neither sink records samples or copies their
// bytes; what a mode wants to see of them it sees through the sinks' callbacks and observers.
//
// Threads: one caller drives the graph (Build, the interfaces handed out, the destructor); the
// sinks' callbacks run on the pins' streaming threads.
#pragma once

#include "filter/MovieSourceFilter.h"
#include "runtime/runtime.h"
#include "runtime/sink_filter.h"

// Reports a failure on stderr; the exit status the bench then returns (1).
int BenchFail(const char* pszWhat, HRESULT hr);

// Runs body inside COM with the runtime's classes registered; body's result, or 1 when the
// runtime cannot be set up.
template <class Body>
int WithRuntime(Body body)
{
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr))
        return BenchFail("COM cannot be initialised", hr);
    hr = RuntimeRegisterBuiltinClasses();
    int rc = 0;
    if (FAILED(hr)) {
        rc = BenchFail("the runtime's classes cannot be registered", hr);
    } else {
        rc = body();
        RuntimeRevokeBuiltinClasses();
    }
    CoUninitialize();
    return rc;
}

class CBenchGraph {
public:
    CBenchGraph() = default;
    // Stops the graph, then releases everything in reverse order of creation. Whatever the
    // sinks' callbacks refer to must outlive this.
    ~CBenchGraph();
    CBenchGraph(const CBenchGraph&) = delete;
    CBenchGraph& operator=(const CBenchGraph&) = delete;

    // Builds and connects the graph, stopped. 0, or the exit status of a failure already
    // reported.
    int Build(const char* pszMovie, const GUID& videoSubtype);

    // Borrowed: valid from a successful Build until the destructor.
    runtime::CSinkFilter* VideoSink() const { return m_pVideoSink; }
    runtime::CSinkFilter* AudioSink() const { return m_pAudioSink; }
    IMediaControl* Control() const { return m_pControl; }
    IMediaEvent* Events() const { return m_pEvents; }
    IMediaSeeking* Seeking() const { return m_pSeeking; }  // the graph's

private:
    int Connect(IPin* pPin, const GUID* pSubtype, LPCWSTR pszName, runtime::CSinkFilter** ppSink);

    CMovieSourceFilter* m_pFilter = nullptr;  // one reference, ours
    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEvent* m_pEvents = nullptr;
    IMediaSeeking* m_pSeeking = nullptr;
    IPin* m_pVideoPin = nullptr;
    IPin* m_pAudioPin = nullptr;
    runtime::CSinkFilter* m_pVideoSink = nullptr;
    runtime::CSinkFilter* m_pAudioSink = nullptr;
};
