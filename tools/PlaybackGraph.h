// The graph the tool runs: the loaded source filter and, for each pin it plays, one of the
// runtime's sink filters connected to it, in the runtime's filter graph with no reference
// clock (samples flow as fast as the sinks take them).
//
// Threads: the tool's main thread builds, seeks, runs and stops the graph and waits for its
// events. Each sink calls its observer on the streaming thread of the pin feeding it (and on
// the seeking thread for flushes), under the sink's record lock: observers must not call into
// the graph.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "baseclasses/streams.h"
#include "runtime/sink_filter.h"
#include "tools/ComPtr.h"

class Progress;

struct ConnectedPin {
    std::string name;
    ComPtr<IPin> pin;
    ComPtr<IMediaSeeking> seeking;  // empty when the pin does not seek
    runtime::CSinkFilter* pSink = nullptr;  // one reference, released by the graph
    CMediaType mt;                          // the connection's type
};

class PlaybackGraph {
public:
    // The movie's name is the subject of every failure.
    PlaybackGraph(const std::string& movie, const ComPtr<IBaseFilter>& source);
    ~PlaybackGraph();
    PlaybackGraph(const PlaybackGraph&) = delete;
    PlaybackGraph& operator=(const PlaybackGraph&) = delete;

    // Connects pin to a new sink with the pin's own type of that subtype (pSubtype null: the
    // first type both accept). The observer sees every event the sink records.
    ConnectedPin& Connect(IPin* pin, const GUID* pSubtype, const runtime::SinkOptions& options,
                          std::function<void(const runtime::SinkEvent&, IMediaSample*)> observer);
    std::vector<std::unique_ptr<ConnectedPin>>& Pins() { return m_pins; }

    // Start and stop (100 ns; stop < 0: the end) and rate on every connected pin that seeks.
    // Seeks every pin (dwStartFlags: AM_SEEKING_SeekToKeyFrame or 0 besides the absolute
    // start) and returns the start the first pin used (the key frame's with that flag).
    REFERENCE_TIME Seek(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, double dRate,
                        DWORD dwStartFlags = 0);

    // Runs until every sink has reported the end of its stream (EC_COMPLETE), then stops.
    // The wait is on the graph's event handle and on hWake, an auto-reset event the caller
    // sets (from any thread) when what it waits for may have happened: an output complete, a
    // stream ended, a write failed. tick is called at every hWake and every msTick
    // milliseconds besides (the progress bar, a look for Ctrl-C); when it answers false the
    // run is stopped early. Throws when the graph reports an error.
    void RunToEnd(const std::function<bool()>& tick, HANDLE hWake, DWORD msTick = kTickMs);
    static constexpr DWORD kTickMs = 100;

    void Run();
    void Stop();

private:
    std::string m_movie;
    ComPtr<IBaseFilter> m_source;
    ComPtr<IGraphBuilder> m_graph;
    ComPtr<IMediaControl> m_control;
    ComPtr<IMediaEvent> m_events;
    std::vector<std::unique_ptr<ConnectedPin>> m_pins;
};
