// The filter graph manager with the sink filter and a small source: building the graph,
// connecting, streaming, seeking while the sink blocks, events, and references back to where
// they started.

#include <algorithm>
#include <cstring>

#include "runtime/filter_graph.h"
#include "runtime/sink_filter.h"
#include "tests/runtime/test_source.h"
#include "tests/runtime/test_support.h"

namespace runtime_test {
namespace {

using runtime::CSinkFilter;
using runtime::SinkEvent;
using runtime::SinkOptions;

constexpr DWORD kWaitMs = 10000;

Ref<CSinkFilter> MakeSink(const SinkOptions& options = SinkOptions())
{
    Ref<CSinkFilter> sink;
    EXPECT_EQ(S_OK, CSinkFilter::Create(options, sink.Out()));
    return sink;
}

Ref<CTestSource> MakeSource(const TestSourceConfig& config = TestSourceConfig())
{
    Ref<CTestSource> source;
    EXPECT_EQ(S_OK, CTestSource::Create(config, source.Out()));
    return source;
}

std::u16string FilterName(IBaseFilter* pFilter)
{
    FILTER_INFO info{};
    EXPECT_EQ(S_OK, pFilter->QueryFilterInfo(&info));
    if (info.pGraph) {
        info.pGraph->Release();
    }
    return std::u16string(info.achName);
}

class GraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_cObjectsAtStart = CBaseObject::ObjectsActive();
        ASSERT_EQ(S_OK, CreateBuiltin(CLSID_FilterGraph, IID_IFilterGraph, &m_graph));
        ASSERT_EQ(S_OK, m_graph->QueryInterface(IID_IMediaControl, m_control.OutVoid()));
        ASSERT_EQ(S_OK, m_graph->QueryInterface(IID_IMediaEventEx, m_events.OutVoid()));
    }
    void TearDown() override
    {
        m_events.Reset();
        m_control.Reset();
        m_graph.Reset();
        // Graph, clock, enumerators, filters and pins: every framework object is gone.
        EXPECT_EQ(m_cObjectsAtStart, CBaseObject::ObjectsActive());
    }

    // Source and sink in the graph, connected (pmt may be null).
    HRESULT Build(CTestSource* pSource, CSinkFilter* pSink, const AM_MEDIA_TYPE* pmt = nullptr)
    {
        EXPECT_EQ(S_OK, m_graph->AddFilter(pSource, u"Source"));
        EXPECT_EQ(S_OK, m_graph->AddFilter(pSink, u"Sink"));
        return m_graph->ConnectDirect(pSource->OutputPin(), pSink->InputPin(), pmt);
    }

    std::vector<LONG> DrainEvents(DWORD msFirst = 0)
    {
        std::vector<LONG> codes;
        LONG lCode;
        LONG_PTR l1, l2;
        DWORD msTimeout = msFirst;
        while (m_events->GetEvent(&lCode, &l1, &l2, (LONG)msTimeout) == S_OK) {
            codes.push_back(lCode);
            m_events->FreeEventParams(lCode, l1, l2);
            msTimeout = 0;
        }
        return codes;
    }

    LONG m_cObjectsAtStart = 0;
    Ref<IFilterGraph> m_graph;
    Ref<IMediaControl> m_control;
    Ref<IMediaEventEx> m_events;
};

TEST_F(GraphTest, NamesAreMadeUniqueAndFiltersFoundAndEnumerated)
{
    Ref<CSinkFilter> a = MakeSink(), b = MakeSink(), c = MakeSink();
    EXPECT_EQ(S_OK, m_graph->AddFilter(a.Get(), u"Sink"));
    EXPECT_EQ(VFW_S_DUPLICATE_NAME, m_graph->AddFilter(b.Get(), u"Sink"));
    EXPECT_EQ(S_OK, m_graph->AddFilter(c.Get(), nullptr));
    EXPECT_EQ(E_INVALIDARG, m_graph->AddFilter(a.Get(), u"Again"));
    EXPECT_EQ(E_POINTER, m_graph->AddFilter(nullptr, u"x"));
    EXPECT_EQ(u"Sink", FilterName(a.Get()));
    EXPECT_EQ(u"Sink 0001", FilterName(b.Get()));
    EXPECT_FALSE(FilterName(c.Get()).empty());

    Ref<IBaseFilter> found;
    EXPECT_EQ(S_OK, m_graph->FindFilterByName(u"Sink 0001", found.Out()));
    EXPECT_EQ(static_cast<IBaseFilter*>(b.Get()), found.Get());
    EXPECT_EQ(VFW_E_NOT_FOUND, m_graph->FindFilterByName(u"Nobody", found.Out()));
    EXPECT_EQ(nullptr, found.Get());

    Ref<IEnumFilters> e;
    ASSERT_EQ(S_OK, m_graph->EnumFilters(e.Out()));
    IBaseFilter* got[4] = {};
    ULONG cGot = 0;
    EXPECT_EQ(S_FALSE, e->Next(4, got, &cGot));
    ASSERT_EQ(3u, cGot);
    EXPECT_EQ(static_cast<IBaseFilter*>(a.Get()), got[0]);
    EXPECT_EQ(static_cast<IBaseFilter*>(c.Get()), got[2]);
    for (ULONG i = 0; i < cGot; ++i) {
        got[i]->Release();
    }

    EXPECT_EQ(S_OK, m_graph->RemoveFilter(b.Get()));
    EXPECT_EQ(VFW_E_NOT_FOUND, m_graph->RemoveFilter(b.Get()));
    FILTER_INFO info{};
    EXPECT_EQ(S_OK, b->QueryFilterInfo(&info));
    EXPECT_EQ(nullptr, info.pGraph);  // it has left the graph
    EXPECT_EQ(S_OK, e->Reset());
    EXPECT_EQ(S_OK, e->Skip(1));
    EXPECT_EQ(VFW_S_DUPLICATE_NAME, m_graph->AddFilter(b.Get(), u"Sink"));  // a still has it
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, e->Skip(1));
    EXPECT_EQ(S_OK, e->Reset());
    EXPECT_EQ(S_OK, e->Next(1, got, nullptr));
    got[0]->Release();
}

TEST_F(GraphTest, ReferenceCountsComeBackWhenTheGraphLetsGo)
{
    Ref<CTestSource> source = MakeSource();
    Ref<CSinkFilter> sink = MakeSink();
    const ULONG cSource = RefCount(static_cast<IBaseFilter*>(source.Get()));
    const ULONG cSink = RefCount(static_cast<IBaseFilter*>(sink.Get()));
    ASSERT_EQ(S_OK, Build(source.Get(), sink.Get()));
    EXPECT_GT(RefCount(static_cast<IBaseFilter*>(source.Get())), cSource);  // the graph and the connection hold some
    EXPECT_GT(RefCount(static_cast<IBaseFilter*>(sink.Get())), cSink);
    ASSERT_TRUE(SUCCEEDED(m_control->Run()));
    EXPECT_EQ(S_OK, m_control->Stop());
    m_events.Reset();
    m_control.Reset();
    m_graph.Reset();  // disconnects and removes everything
    EXPECT_EQ(cSource, RefCount(static_cast<IBaseFilter*>(source.Get())));
    EXPECT_EQ(cSink, RefCount(static_cast<IBaseFilter*>(sink.Get())));
    Ref<IPin> peer;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, sink->InputPin()->ConnectedTo(peer.Out()));
}

TEST_F(GraphTest, StateChangesReachRenderersBeforeTheirSources)
{
    Ref<CTestSource> source = MakeSource();
    Ref<CSinkFilter> sink = MakeSink();
    Ref<CSinkFilter> loose = MakeSink();
    // Added upstream first, so that list order alone would be wrong.
    ASSERT_EQ(S_OK, Build(source.Get(), sink.Get()));
    ASSERT_EQ(S_OK, m_graph->AddFilter(loose.Get(), u"Loose"));
    auto* pGraph = static_cast<runtime::CFilterGraph*>(m_graph.Get());
    const std::vector<IBaseFilter*> order = pGraph->StateChangeOrderForTest();
    ASSERT_EQ(3u, order.size());
    const auto at = [&](IBaseFilter* p) {
        return std::find(order.begin(), order.end(), p) - order.begin();
    };
    EXPECT_LT(at(sink.Get()), at(source.Get()));
    EXPECT_NE(order.end() - order.begin(), at(loose.Get()));
}

// A conformance walk through connection situations: {situation, expected result}.
TEST_F(GraphTest, ConnectionCases)
{
    const CMediaType rgb32 = VideoType(MEDIASUBTYPE_RGB32, 32);
    const CMediaType rgb24 = VideoType(MEDIASUBTYPE_RGB24, 24);
    CMediaType videoAnySubtype(&MEDIATYPE_Video);  // GUID_NULL subtype and format
    CMediaType partialRgb24(&MEDIATYPE_Video);
    partialRgb24.SetSubtype(&MEDIASUBTYPE_RGB24);
    CMediaType audioOnly(&MEDIATYPE_Audio);

    enum class Setup { Stopped, SourcePaused, GraphPaused };
    struct Case {
        const char* name;
        Setup setup;
        std::vector<CMediaType> sinkAccepts;  // empty: anything
        BOOL bSinkOffersAllocator;
        LONG cSinkRefusals;
        const CMediaType* pConnectType;  // null: let the pins agree
        HRESULT hr;
        const GUID* pSubtype;  // connection subtype when it succeeds
        int iOwnAllocator;     // -1 don't care, else whether the sink's allocator is used
    };
    const Case cases[] = {
        {"plain", Setup::Stopped, {}, TRUE, 0, nullptr, S_OK, &MEDIASUBTYPE_RGB32, 1},
        {"full type", Setup::Stopped, {}, TRUE, 0, &rgb24, S_OK, &MEDIASUBTYPE_RGB24, 1},
        {"source filter not stopped", Setup::SourcePaused, {}, TRUE, 0, nullptr,
         VFW_E_NOT_STOPPED, nullptr, -1},
        {"graph not stopped", Setup::GraphPaused, {}, TRUE, 0, nullptr, VFW_E_NOT_STOPPED,
         nullptr, -1},
        {"type refused", Setup::Stopped, {audioOnly}, TRUE, 0, &rgb32, VFW_E_TYPE_NOT_ACCEPTED,
         nullptr, -1},
        {"no acceptable type", Setup::Stopped, {audioOnly}, TRUE, 0, nullptr,
         VFW_E_NO_ACCEPTABLE_TYPES, nullptr, -1},
        {"GUID_NULL subtype in the connect type", Setup::Stopped, {}, TRUE, 0, &videoAnySubtype,
         S_OK, &MEDIASUBTYPE_RGB32, -1},
        {"partial type picks the matching offer", Setup::Stopped, {}, TRUE, 0, &partialRgb24,
         S_OK, &MEDIASUBTYPE_RGB24, -1},
        {"GUID_NULL subtype in the sink's pattern", Setup::Stopped, {videoAnySubtype}, TRUE, 0,
         nullptr, S_OK, &MEDIASUBTYPE_RGB32, -1},
        {"sink offers no allocator", Setup::Stopped, {}, FALSE, 0, nullptr, S_OK,
         &MEDIASUBTYPE_RGB32, 0},
        {"sink refuses its own allocator once", Setup::Stopped, {}, TRUE, 1, nullptr, S_OK,
         &MEDIASUBTYPE_RGB32, 0},
        {"sink refuses every allocator", Setup::Stopped, {}, TRUE, 2, &rgb32, E_FAIL, nullptr,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SinkOptions options;
        options.acceptedTypes = c.sinkAccepts;
        options.bOfferAllocator = c.bSinkOffersAllocator;
        options.cRefuseAllocators = c.cSinkRefusals;
        Ref<CTestSource> source = MakeSource();
        Ref<CSinkFilter> sink = MakeSink(options);
        ASSERT_EQ(S_OK, m_graph->AddFilter(source.Get(), u"Source"));
        ASSERT_EQ(S_OK, m_graph->AddFilter(sink.Get(), u"Sink"));
        IPin* pOut = source->OutputPin();
        IPin* pIn = sink->InputPin();

        HRESULT hr;
        if (c.setup == Setup::SourcePaused) {
            ASSERT_EQ(S_OK, source->Pause());
            hr = pOut->Connect(pIn, c.pConnectType);  // the pin's own check
            EXPECT_EQ(S_OK, source->Stop());
        } else if (c.setup == Setup::GraphPaused) {
            ASSERT_TRUE(SUCCEEDED(m_control->Pause()));
            hr = m_graph->ConnectDirect(pOut, pIn, c.pConnectType);
            EXPECT_EQ(S_OK, m_control->Stop());
        } else {
            hr = m_graph->ConnectDirect(pOut, pIn, c.pConnectType);
        }
        EXPECT_EQ(c.hr, hr);

        Ref<IPin> peer;
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(S_OK, pIn->ConnectedTo(peer.Out()));
            EXPECT_EQ(pOut, peer.Get());
            CMediaType mt;
            EXPECT_EQ(S_OK, pIn->ConnectionMediaType(&mt));
            EXPECT_EQ(*c.pSubtype, mt.subtype);
            if (c.iOwnAllocator >= 0) {
                EXPECT_EQ(c.iOwnAllocator == 1, sink->UsingOwnAllocator() != FALSE);
                EXPECT_NE(nullptr, source->Pin()->Allocator());
            }
            EXPECT_EQ(VFW_E_ALREADY_CONNECTED, m_graph->ConnectDirect(pOut, pIn, nullptr));
            // Each end is disconnected on its own; the second time there is nothing to do.
            EXPECT_EQ(S_OK, m_graph->Disconnect(pIn));
            EXPECT_EQ(S_FALSE, m_graph->Disconnect(pIn));
            EXPECT_EQ(S_OK, m_graph->Disconnect(pOut));
            EXPECT_EQ(S_FALSE, pOut->Disconnect());
        } else {
            EXPECT_EQ(VFW_E_NOT_CONNECTED, pIn->ConnectedTo(peer.Out()));
            EXPECT_EQ(VFW_E_NOT_CONNECTED, pOut->ConnectedTo(peer.Out()));
        }
        EXPECT_EQ(S_OK, m_graph->RemoveFilter(source.Get()));
        EXPECT_EQ(S_OK, m_graph->RemoveFilter(sink.Get()));
    }
}

TEST_F(GraphTest, ConnectDirectChecksDirectionsAndMembership)
{
    Ref<CTestSource> source = MakeSource();
    Ref<CSinkFilter> sink = MakeSink();
    Ref<CSinkFilter> outsider = MakeSink();
    ASSERT_EQ(S_OK, m_graph->AddFilter(source.Get(), u"Source"));
    ASSERT_EQ(S_OK, m_graph->AddFilter(sink.Get(), u"Sink"));
    EXPECT_EQ(VFW_E_INVALID_DIRECTION,
              m_graph->ConnectDirect(sink->InputPin(), source->OutputPin(), nullptr));
    EXPECT_EQ(VFW_E_NOT_IN_GRAPH,
              m_graph->ConnectDirect(source->OutputPin(), outsider->InputPin(), nullptr));
    EXPECT_EQ(E_POINTER, m_graph->ConnectDirect(nullptr, sink->InputPin(), nullptr));
    EXPECT_EQ(E_NOTIMPL, m_graph->Reconnect(sink->InputPin()));

    // IGraphBuilder, as most applications ask for it: Connect is direct, nothing is built.
    Ref<IGraphBuilder> builder;
    ASSERT_EQ(S_OK, m_graph->QueryInterface(IID_IGraphBuilder, builder.OutVoid()));
    EXPECT_EQ(E_NOTIMPL, builder->Render(source->OutputPin()));
    EXPECT_EQ(E_NOTIMPL, builder->RenderFile(u"movie.mov", nullptr));
    EXPECT_EQ(S_OK, builder->Connect(source->OutputPin(), sink->InputPin()));
    Ref<IPin> peer;
    EXPECT_EQ(S_OK, sink->InputPin()->ConnectedTo(peer.Out()));
    EXPECT_EQ(source->OutputPin(), peer.Get());
}

TEST_F(GraphTest, StreamsEverythingAndCompletes)
{
    TestSourceConfig config;
    config.cFrames = 6;
    Ref<CTestSource> source = MakeSource(config);
    Ref<CSinkFilter> sink = MakeSink();
    ASSERT_EQ(S_OK, Build(source.Get(), sink.Get()));
    LONG lCode = -1;
    EXPECT_EQ(VFW_E_WRONG_STATE, m_events->WaitForCompletion(0, &lCode));
    ASSERT_TRUE(SUCCEEDED(m_control->Run()));
    OAFilterState fs = -1;
    EXPECT_EQ(S_OK, m_control->GetState(1000, &fs));
    EXPECT_EQ(State_Running, fs);
    ASSERT_EQ(S_OK, m_events->WaitForCompletion((LONG)kWaitMs, &lCode));
    EXPECT_EQ(EC_COMPLETE, lCode);
    Ref<IReferenceClock> clock;
    Ref<IMediaFilter> mediaFilter;
    ASSERT_EQ(S_OK, m_graph->QueryInterface(IID_IMediaFilter, mediaFilter.OutVoid()));
    EXPECT_EQ(S_OK, mediaFilter->GetSyncSource(clock.Out()));
    EXPECT_TRUE(clock);  // the default clock, chosen by the first pause
    clock.Reset();
    EXPECT_EQ(S_OK, m_control->Stop());
    EXPECT_EQ(S_OK, m_control->GetState(0, &fs));
    EXPECT_EQ(State_Stopped, fs);

    const std::vector<SinkEvent> events = sink->Events();
    ASSERT_EQ((size_t)config.cFrames + 2, events.size());
    EXPECT_EQ(SinkEvent::Kind::NewSegment, events[0].kind);
    EXPECT_EQ(0, events[0].rtSegmentStart);
    EXPECT_EQ(config.cFrames * config.rtFrame, events[0].rtSegmentStop);
    EXPECT_EQ(1.0, events[0].dSegmentRate);
    for (LONG i = 0; i < config.cFrames; ++i) {
        SCOPED_TRACE(i);
        const SinkEvent& e = events[1 + (size_t)i];
        ASSERT_EQ(SinkEvent::Kind::Sample, e.kind);
        EXPECT_EQ(S_OK, e.sample.hrTime);
        EXPECT_EQ(i * config.rtFrame, e.sample.rtStart);
        EXPECT_EQ((i + 1) * config.rtFrame, e.sample.rtStop);
        EXPECT_EQ(S_OK, e.sample.hrMediaTime);
        EXPECT_EQ(i, e.sample.llMediaStart);
        EXPECT_EQ(i + 1, e.sample.llMediaStop);
        EXPECT_TRUE(e.sample.bSyncPoint);
        EXPECT_EQ(i == 0, e.sample.bDiscontinuity != FALSE);
        EXPECT_FALSE(e.sample.bTypeChanged);
        ASSERT_EQ((size_t)config.cbFrame, e.sample.data.size());
        EXPECT_EQ(FrameByte(i, 0), e.sample.data[0]);
        EXPECT_EQ(FrameByte(i, config.cbFrame - 1), e.sample.data.back());
    }
    EXPECT_EQ(SinkEvent::Kind::EndOfStream, events.back().kind);
}

// Like a renderer, the sink completes a pause only once data has arrived.
TEST_F(GraphTest, PauseCompletesOnceTheSinkIsCued)
{
    Ref<CSinkFilter> unconnected = MakeSink();
    EXPECT_EQ(S_OK, unconnected->Pause());
    EXPECT_EQ(S_OK, unconnected->Stop());

    Ref<CTestSource> source = MakeSource();
    Ref<CSinkFilter> sink = MakeSink();
    ASSERT_EQ(S_OK, Build(source.Get(), sink.Get()));
    EXPECT_EQ(S_FALSE, sink->Pause());  // the source is still stopped: nothing comes
    FILTER_STATE fs = State_Stopped;
    EXPECT_EQ(VFW_S_STATE_INTERMEDIATE, sink->GetState(30, &fs));
    EXPECT_EQ(State_Paused, fs);
    ASSERT_EQ(S_OK, source->Pause());
    EXPECT_EQ(S_OK, sink->GetState(kWaitMs, &fs));
    EXPECT_EQ(S_OK, sink->Stop());
    EXPECT_EQ(S_OK, source->Stop());

    // Through the graph: the pause is under way until the sink is cued.
    sink->SetBlocking(TRUE);  // a sample held in Receive still cues the sink
    const HRESULT hrPause = m_control->Pause();
    EXPECT_TRUE(hrPause == S_OK || hrPause == S_FALSE);
    OAFilterState ofs = -1;
    EXPECT_EQ(S_OK, m_control->GetState((LONG)kWaitMs, &ofs));
    EXPECT_EQ(State_Paused, ofs);
    EXPECT_EQ(S_OK, m_control->Stop());
    sink->SetBlocking(FALSE);
}

TEST_F(GraphTest, RunsWithoutAClockWhenToldTo)
{
    Ref<CTestSource> source = MakeSource();
    Ref<CSinkFilter> sink = MakeSink();
    ASSERT_EQ(S_OK, Build(source.Get(), sink.Get()));
    Ref<IMediaFilter> mediaFilter;
    ASSERT_EQ(S_OK, m_graph->QueryInterface(IID_IMediaFilter, mediaFilter.OutVoid()));
    EXPECT_EQ(S_OK, mediaFilter->SetSyncSource(nullptr));
    ASSERT_TRUE(SUCCEEDED(m_control->Run()));
    Ref<IReferenceClock> clock;
    EXPECT_EQ(S_OK, mediaFilter->GetSyncSource(clock.Out()));
    EXPECT_FALSE(clock);
    EXPECT_EQ(VFW_E_NOT_STOPPED, mediaFilter->SetSyncSource(nullptr));
    LONG lCode = 0;
    EXPECT_EQ(S_OK, m_events->WaitForCompletion((LONG)kWaitMs, &lCode));
    EXPECT_EQ(S_OK, m_control->Stop());
    EXPECT_EQ(10u, sink->SampleCount());
}

TEST_F(GraphTest, RunStartsAheadOfTheClockAndResumesWhereItPaused)
{
    TestSourceConfig config;
    config.cFrames = 1;
    Ref<CTestSource> source = MakeSource(config);
    Ref<CSinkFilter> sink = MakeSink();
    ASSERT_EQ(S_OK, Build(source.Get(), sink.Get()));
    ASSERT_TRUE(SUCCEEDED(m_control->Pause()));
    Ref<IMediaFilter> mediaFilter;
    ASSERT_EQ(S_OK, m_graph->QueryInterface(IID_IMediaFilter, mediaFilter.OutVoid()));
    Ref<IReferenceClock> clock;
    ASSERT_EQ(S_OK, mediaFilter->GetSyncSource(clock.Out()));
    ASSERT_TRUE(clock);
    REFERENCE_TIME rtBefore = 0, rtAfter = 0;
    clock->GetTime(&rtBefore);
    ASSERT_TRUE(SUCCEEDED(m_control->Run()));
    clock->GetTime(&rtAfter);
    const REFERENCE_TIME rtStart = sink->LastRunStart();
    EXPECT_GT(rtStart, rtBefore);          // a little in the future of the clock...
    EXPECT_LT(rtStart, rtAfter + 10000000);  // ...not seconds away

    // Paused for at least 50 ms: the next run starts that much later.
    ASSERT_TRUE(SUCCEEDED(m_control->Pause()));
    Sleep(50);
    ASSERT_TRUE(SUCCEEDED(m_control->Run()));
    EXPECT_GE(sink->LastRunStart(), rtStart + 50 * 10000);
    EXPECT_EQ(S_OK, m_control->Stop());
    clock.Reset();

    // The clock the filters were given is the graph's.
    ASSERT_EQ(S_OK, m_graph->SetDefaultSyncSource());
    ASSERT_EQ(S_OK, mediaFilter->GetSyncSource(clock.Out()));
    Ref<IReferenceClock> sinkClock;
    ASSERT_EQ(S_OK, sink->GetSyncSource(sinkClock.Out()));
    EXPECT_EQ(clock.Get(), sinkClock.Get());
    ASSERT_TRUE(SUCCEEDED(m_control->Pause()));
    EXPECT_EQ(VFW_E_NOT_STOPPED, m_graph->SetDefaultSyncSource());
    EXPECT_EQ(S_OK, m_control->Stop());
}

TEST_F(GraphTest, SinkAllocatorRequirementsReachTheSourceAllocator)
{
    SinkOptions options;
    options.requirements = {4, 256, 16, 0};
    Ref<CTestSource> source = MakeSource();
    Ref<CSinkFilter> sink = MakeSink(options);
    ASSERT_EQ(S_OK, Build(source.Get(), sink.Get()));
    ASSERT_NE(nullptr, source->Pin()->Allocator());
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(S_OK, source->Pin()->Allocator()->GetProperties(&props));
    EXPECT_EQ(4, props.cBuffers);
    EXPECT_GE(props.cbBuffer, 256);
    EXPECT_EQ(16, props.cbAlign);
    EXPECT_TRUE(sink->UsingOwnAllocator());
}

TEST_F(GraphTest, EndOfStreamWhilePausedCompletesOnlyWhenRunning)
{
    TestSourceConfig config;
    config.cFrames = 2;
    Ref<CTestSource> source = MakeSource(config);
    Ref<CSinkFilter> sink = MakeSink();
    ASSERT_EQ(S_OK, Build(source.Get(), sink.Get()));
    ASSERT_TRUE(SUCCEEDED(m_control->Pause()));
    ASSERT_TRUE(sink->WaitForEndOfStream(kWaitMs));  // the source streams while paused
    EXPECT_TRUE(DrainEvents(50).empty());
    ASSERT_TRUE(SUCCEEDED(m_control->Run()));
    LONG lCode = 0;
    EXPECT_EQ(S_OK, m_events->WaitForCompletion((LONG)kWaitMs, &lCode));
    EXPECT_EQ(EC_COMPLETE, lCode);
    EXPECT_EQ(S_OK, m_control->Stop());
}

// The sink reports its own end of stream when run directly, not only through the graph's
// state changes; with default handling cancelled the graph passes the report on as it is.
TEST_F(GraphTest, SinkRunFromStoppedReportsItsOwnCompletion)
{
    TestSourceConfig config;
    config.cFrames = 2;
    Ref<CTestSource> source = MakeSource(config);
    Ref<CSinkFilter> sink = MakeSink();
    ASSERT_EQ(S_OK, Build(source.Get(), sink.Get()));
    ASSERT_EQ(S_OK, m_events->CancelDefaultHandling(EC_COMPLETE));
    ASSERT_TRUE(SUCCEEDED(sink->Run(0)));
    ASSERT_TRUE(SUCCEEDED(source->Run(0)));
    LONG lCode = 0;
    LONG_PTR l1 = -1, l2 = 0;
    ASSERT_EQ(S_OK, m_events->GetEvent(&lCode, &l1, &l2, (LONG)kWaitMs));
    EXPECT_EQ(EC_COMPLETE, lCode);
    EXPECT_EQ(S_OK, (HRESULT)l1);
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(sink.Get())), l2);
    EXPECT_EQ(S_OK, source->Stop());
    EXPECT_EQ(S_OK, sink->Stop());
    EXPECT_EQ(2u, sink->SampleCount());
}

TEST_F(GraphTest, CompleteWaitsForEveryRenderer)
{
    TestSourceConfig shortConfig, longConfig;
    shortConfig.cFrames = 1;
    longConfig.cFrames = 3;
    Ref<CTestSource> s1 = MakeSource(shortConfig), s2 = MakeSource(longConfig);
    Ref<CSinkFilter> k1 = MakeSink(), k2 = MakeSink();
    ASSERT_EQ(S_OK, Build(s1.Get(), k1.Get()));
    ASSERT_EQ(S_OK, m_graph->AddFilter(s2.Get(), u"Source 2"));
    ASSERT_EQ(S_OK, m_graph->AddFilter(k2.Get(), u"Sink 2"));
    ASSERT_EQ(S_OK, m_graph->ConnectDirect(s2->OutputPin(), k2->InputPin(), nullptr));
    k2->SetBlocking(TRUE);  // the second stream is held back
    ASSERT_TRUE(SUCCEEDED(m_control->Run()));
    ASSERT_TRUE(k1->WaitForEndOfStream(kWaitMs));
    ASSERT_TRUE(k2->WaitUntilBlocked(kWaitMs));
    LONG lCode = -1;
    EXPECT_EQ(E_ABORT, m_events->WaitForCompletion(50, &lCode));
    EXPECT_EQ(0, lCode);
    k2->SetBlocking(FALSE);
    EXPECT_EQ(S_OK, m_events->WaitForCompletion((LONG)kWaitMs, &lCode));
    EXPECT_EQ(EC_COMPLETE, lCode);
    EXPECT_EQ(S_OK, m_control->Stop());
}

TEST_F(GraphTest, FillBufferFailureEndsTheStreamWithErrorAbort)
{
    TestSourceConfig config;
    config.iFailAtFrame = 3;
    config.hrFail = E_OUTOFMEMORY;
    Ref<CTestSource> source = MakeSource(config);
    Ref<CSinkFilter> sink = MakeSink();
    ASSERT_EQ(S_OK, Build(source.Get(), sink.Get()));
    ASSERT_TRUE(SUCCEEDED(m_control->Run()));
    ASSERT_TRUE(sink->WaitForEndOfStream(kWaitMs));
    OAEVENT hEvent = 0;
    ASSERT_EQ(S_OK, m_events->GetEventHandle(&hEvent));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(reinterpret_cast<HANDLE>(hEvent), kWaitMs));
    bool bSawAbort = false;
    LONG lCode;
    LONG_PTR l1, l2;
    while (m_events->GetEvent(&lCode, &l1, &l2, 2000) == S_OK) {
        if (lCode == EC_ERRORABORT) {
            EXPECT_EQ(E_OUTOFMEMORY, (HRESULT)l1);
            bSawAbort = true;
            break;
        }
    }
    EXPECT_TRUE(bSawAbort);
    EXPECT_EQ(3u, sink->SampleCount());
    EXPECT_EQ(S_OK, m_control->Stop());
}

// The seek protocol while the sink holds the streaming thread in Receive: begin flush (which
// lets the sink go), stop the thread, reposition, end flush, restart with a new segment.
TEST_F(GraphTest, SeekWhileTheSinkBlocksFlushesAndRestarts)
{
    TestSourceConfig config;
    config.cFrames = 8;
    Ref<CTestSource> source = MakeSource(config);
    Ref<CSinkFilter> sink = MakeSink();
    ASSERT_EQ(S_OK, Build(source.Get(), sink.Get()));
    sink->SetBlocking(TRUE);
    ASSERT_TRUE(SUCCEEDED(m_control->Run()));
    ASSERT_TRUE(sink->WaitUntilBlocked(kWaitMs));

    Ref<IMediaSeeking> seeking;
    ASSERT_EQ(S_OK, source->OutputPin()->QueryInterface(IID_IMediaSeeking, seeking.OutVoid()));
    LONGLONG llStart = 5 * config.rtFrame;
    ASSERT_EQ(S_OK, seeking->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                          AM_SEEKING_NoPositioning));
    // The restarted thread is blocked again on the first frame after the seek.
    ASSERT_TRUE(sink->WaitUntilBlocked(kWaitMs));
    sink->SetBlocking(FALSE);
    LONG lCode = 0;
    ASSERT_EQ(S_OK, m_events->WaitForCompletion((LONG)kWaitMs, &lCode));
    EXPECT_EQ(EC_COMPLETE, lCode);
    EXPECT_EQ(S_OK, m_control->Stop());

    const std::vector<SinkEvent> events = sink->Events();
    std::vector<SinkEvent::Kind> kinds;
    for (const SinkEvent& e : events) {
        kinds.push_back(e.kind);
    }
    using K = SinkEvent::Kind;
    const std::vector<K> expected = {K::NewSegment, K::BeginFlush, K::EndFlush, K::NewSegment,
                                     K::Sample,     K::Sample,     K::Sample,   K::EndOfStream};
    ASSERT_EQ(expected, kinds);  // the blocked sample of frame 0 was refused, not recorded
    EXPECT_EQ(llStart, events[3].rtSegmentStart);
    EXPECT_EQ(config.cFrames * config.rtFrame, events[3].rtSegmentStop);
    for (int i = 0; i < 3; ++i) {
        const auto& s = events[4 + (size_t)i].sample;
        EXPECT_EQ(5 + i, s.llMediaStart);
        EXPECT_EQ(i * config.rtFrame, s.rtStart);  // stream time starts again from 0
        EXPECT_EQ(i == 0, s.bDiscontinuity != FALSE);
        EXPECT_EQ(FrameByte(5 + i, 1), s.data[1]);
    }
}

// Seek after seek, each while the sink holds the first sample of the segment, then a rate
// change: every restart is one flush pair and one new segment, and only the last segment's
// samples get through.
TEST_F(GraphTest, RepeatedSeeksWhileBlockedEachRestartOnce)
{
    TestSourceConfig config;
    config.cFrames = 40;
    Ref<CTestSource> source = MakeSource(config);
    Ref<CSinkFilter> sink = MakeSink();
    ASSERT_EQ(S_OK, Build(source.Get(), sink.Get()));
    Ref<IMediaSeeking> seeking;
    ASSERT_EQ(S_OK, source->OutputPin()->QueryInterface(IID_IMediaSeeking, seeking.OutVoid()));
    sink->SetBlocking(TRUE);
    ASSERT_TRUE(SUCCEEDED(m_control->Run()));
    const LONG frames[] = {30, 3, 17, 17, 0, 25, 38, 12};
    for (LONG iFrame : frames) {
        ASSERT_TRUE(sink->WaitUntilBlocked(kWaitMs)) << "before the seek to " << iFrame;
        LONGLONG llStart = iFrame * config.rtFrame;
        ASSERT_EQ(S_OK, seeking->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                              AM_SEEKING_NoPositioning));
    }
    ASSERT_TRUE(sink->WaitUntilBlocked(kWaitMs));
    ASSERT_EQ(S_OK, seeking->SetRate(2.0));
    ASSERT_TRUE(sink->WaitUntilBlocked(kWaitMs));
    sink->SetBlocking(FALSE);
    LONG lCode = 0;
    ASSERT_EQ(S_OK, m_events->WaitForCompletion((LONG)kWaitMs, &lCode));
    EXPECT_EQ(S_OK, m_control->Stop());

    using K = SinkEvent::Kind;
    const std::vector<SinkEvent> events = sink->Events();
    const size_t cRestarts = sizeof(frames) / sizeof(frames[0]) + 1;
    ASSERT_GE(events.size(), 1 + 3 * cRestarts);
    EXPECT_EQ(K::NewSegment, events[0].kind);
    for (size_t r = 0; r < cRestarts; ++r) {
        SCOPED_TRACE(r);
        const size_t i = 1 + 3 * r;
        EXPECT_EQ(K::BeginFlush, events[i].kind);
        EXPECT_EQ(K::EndFlush, events[i + 1].kind);
        ASSERT_EQ(K::NewSegment, events[i + 2].kind);
        const LONG iFrame = r < cRestarts - 1 ? frames[r] : frames[cRestarts - 2];
        EXPECT_EQ(iFrame * config.rtFrame, events[i + 2].rtSegmentStart);
        EXPECT_EQ(r < cRestarts - 1 ? 1.0 : 2.0, events[i + 2].dSegmentRate);
    }
    // The test source restarts every segment from the stored start, the rate change too.
    const LONG iLast = frames[cRestarts - 2];
    const size_t iFirstSample = 1 + 3 * cRestarts;
    ASSERT_EQ(events.size(), iFirstSample + (size_t)(config.cFrames - iLast) + 1);
    for (LONG f = iLast; f < config.cFrames; ++f) {
        const SinkEvent& e = events[iFirstSample + (size_t)(f - iLast)];
        ASSERT_EQ(K::Sample, e.kind);
        EXPECT_EQ(f, e.sample.llMediaStart);
    }
    EXPECT_EQ(K::EndOfStream, events.back().kind);
}

// The streaming thread reports an event with every frame while the graph stops: the stop
// holds the graph's lock and waits for that thread, so the report must not need the lock.
TEST_F(GraphTest, EventsFromTheStreamingThreadNeverBlockAStop)
{
    TestSourceConfig config;
    config.cFrames = 1000000;  // streams until stopped
    config.rtFrame = 1;
    config.bNotifyEachFrame = TRUE;
    Ref<CTestSource> source = MakeSource(config);
    SinkOptions options;
    options.bRecordSamples = FALSE;
    Ref<CSinkFilter> sink = MakeSink(options);
    ASSERT_EQ(S_OK, Build(source.Get(), sink.Get()));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        sink->ClearEvents();
        ASSERT_TRUE(SUCCEEDED(m_control->Run()));
        ASSERT_TRUE(sink->WaitForSamples(50, kWaitMs));
        EXPECT_EQ(S_OK, m_control->Stop());
        const std::vector<LONG> codes = DrainEvents();
        EXPECT_GE(codes.size(), 50u);
        EXPECT_EQ(codes.size(), (size_t)std::count(codes.begin(), codes.end(), EC_USER));
    }
}

// Seeking through the graph: the streams that end in a renderer do the work.
TEST_F(GraphTest, SeekingThroughTheGraphReachesEveryStream)
{
    Ref<IMediaSeeking> graphSeeking;
    ASSERT_EQ(S_OK, m_graph->QueryInterface(IID_IMediaSeeking, graphSeeking.OutVoid()));
    LONGLONG llDuration = 0;
    EXPECT_EQ(E_NOTIMPL, graphSeeking->GetDuration(&llDuration));  // no stream yet

    TestSourceConfig shortConfig, longConfig;
    shortConfig.cFrames = 4;
    longConfig.cFrames = 6;
    Ref<CTestSource> s1 = MakeSource(shortConfig), s2 = MakeSource(longConfig);
    Ref<CSinkFilter> k1 = MakeSink(), k2 = MakeSink();
    ASSERT_EQ(S_OK, Build(s1.Get(), k1.Get()));
    ASSERT_EQ(S_OK, m_graph->AddFilter(s2.Get(), u"Source 2"));
    ASSERT_EQ(S_OK, m_graph->AddFilter(k2.Get(), u"Sink 2"));
    ASSERT_EQ(S_OK, m_graph->ConnectDirect(s2->OutputPin(), k2->InputPin(), nullptr));
    Ref<IMediaSeeking> pin1, pin2;
    ASSERT_EQ(S_OK, s1->OutputPin()->QueryInterface(IID_IMediaSeeking, pin1.OutVoid()));
    ASSERT_EQ(S_OK, s2->OutputPin()->QueryInterface(IID_IMediaSeeking, pin2.OutVoid()));

    EXPECT_EQ(S_OK, graphSeeking->GetDuration(&llDuration));
    EXPECT_EQ(longConfig.cFrames * longConfig.rtFrame, llDuration);  // the longest stream
    DWORD dwPinCaps = 0, dwGraphCaps = 0;
    ASSERT_EQ(S_OK, pin1->GetCapabilities(&dwPinCaps));
    ASSERT_EQ(S_OK, graphSeeking->GetCapabilities(&dwGraphCaps));
    EXPECT_EQ(dwPinCaps, dwGraphCaps);
    ASSERT_EQ(0u, dwPinCaps & AM_SEEKING_CanGetCurrentPos);  // the test pins lack it
    DWORD dwAsk = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetCurrentPos;
    EXPECT_EQ(S_FALSE, graphSeeking->CheckCapabilities(&dwAsk));
    EXPECT_EQ((DWORD)AM_SEEKING_CanSeekAbsolute, dwAsk);
    dwAsk = AM_SEEKING_CanGetCurrentPos;
    EXPECT_EQ(E_FAIL, graphSeeking->CheckCapabilities(&dwAsk));
    LONGLONG llCurrent = 0;
    EXPECT_EQ(E_NOTIMPL, graphSeeking->GetCurrentPosition(&llCurrent));  // no stream answers

    ASSERT_EQ(S_OK, graphSeeking->SetRate(2.0));
    double dRate = 0;
    EXPECT_EQ(S_OK, pin1->GetRate(&dRate));
    EXPECT_EQ(2.0, dRate);
    EXPECT_EQ(S_OK, pin2->GetRate(&dRate));
    EXPECT_EQ(2.0, dRate);
    ASSERT_EQ(S_OK, graphSeeking->SetRate(1.0));

    // A seek while both sinks hold their first sample: each stream flushes and restarts.
    k1->SetBlocking(TRUE);
    k2->SetBlocking(TRUE);
    ASSERT_TRUE(SUCCEEDED(m_control->Run()));
    ASSERT_TRUE(k1->WaitUntilBlocked(kWaitMs));
    ASSERT_TRUE(k2->WaitUntilBlocked(kWaitMs));
    LONGLONG llStart = 2 * shortConfig.rtFrame;
    ASSERT_EQ(S_OK, graphSeeking->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                               AM_SEEKING_NoPositioning));
    k1->SetBlocking(FALSE);
    k2->SetBlocking(FALSE);
    LONG lCode = 0;
    ASSERT_EQ(S_OK, m_events->WaitForCompletion((LONG)kWaitMs, &lCode));
    EXPECT_EQ(EC_COMPLETE, lCode);
    EXPECT_EQ(S_OK, m_control->Stop());
    for (CSinkFilter* pSink : {k1.Get(), k2.Get()}) {
        const std::vector<SinkEvent> events = pSink->Events();
        ASSERT_GE(events.size(), 5u);
        EXPECT_EQ(SinkEvent::Kind::BeginFlush, events[1].kind);
        EXPECT_EQ(SinkEvent::Kind::EndFlush, events[2].kind);
        ASSERT_EQ(SinkEvent::Kind::NewSegment, events[3].kind);
        EXPECT_EQ(llStart, events[3].rtSegmentStart);
        ASSERT_EQ(SinkEvent::Kind::Sample, events[4].kind);
        EXPECT_EQ(2, events[4].sample.llMediaStart);
    }
    EXPECT_EQ((size_t)shortConfig.cFrames - 2, k1->SampleCount());
    EXPECT_EQ((size_t)longConfig.cFrames - 2, k2->SampleCount());
}

TEST_F(GraphTest, StopReleasesABlockedReceive)
{
    Ref<CTestSource> source = MakeSource();
    Ref<CSinkFilter> sink = MakeSink();
    ASSERT_EQ(S_OK, Build(source.Get(), sink.Get()));
    sink->SetBlocking(TRUE);
    ASSERT_TRUE(SUCCEEDED(m_control->Run()));
    ASSERT_TRUE(sink->WaitUntilBlocked(kWaitMs));
    EXPECT_EQ(S_OK, m_control->Stop());  // must not hang on the blocked streaming thread
    EXPECT_EQ(0u, sink->SampleCount());
    sink->SetBlocking(FALSE);
    sink->ClearEvents();
    ASSERT_TRUE(SUCCEEDED(m_control->Run()));  // and it streams again from the start
    ASSERT_TRUE(sink->WaitForEndOfStream(kWaitMs));
    EXPECT_EQ(10u, sink->SampleCount());
    EXPECT_EQ(S_OK, m_control->Stop());
}

// A format change: the sink's allocator attaches a new type to the next sample it hands out.
TEST_F(GraphTest, SampleWithANewMediaTypeIsCheckedAndAdopted)
{
    struct Case {
        const char* name;
        bool bSinkTakesRgb24;
    };
    for (const Case c : {Case{"accepted", true}, Case{"refused", false}}) {
        SCOPED_TRACE(c.name);
        const CMediaType rgb32 = VideoType(MEDIASUBTYPE_RGB32, 32);
        const CMediaType rgb24 = VideoType(MEDIASUBTYPE_RGB24, 24);
        SinkOptions options;
        options.acceptedTypes = {rgb32};
        if (c.bSinkTakesRgb24) {
            options.acceptedTypes.push_back(rgb24);
        }
        TestSourceConfig config;
        config.cFrames = 3;
        Ref<CTestSource> source = MakeSource(config);
        Ref<CSinkFilter> sink = MakeSink(options);
        ASSERT_EQ(S_OK, Build(source.Get(), sink.Get(), &rgb32));
        ASSERT_TRUE(sink->UsingOwnAllocator());
        // Before streaming starts, so that the first sample carries it.
        ASSERT_EQ(S_OK, sink->AttachMediaTypeToNextSample(&rgb24));
        ASSERT_TRUE(SUCCEEDED(m_control->Run()));
        if (c.bSinkTakesRgb24) {
            LONG lCode = 0;
            ASSERT_EQ(S_OK, m_events->WaitForCompletion((LONG)kWaitMs, &lCode));
            std::vector<bool> changed;
            for (const SinkEvent& e : sink->Events()) {
                if (e.kind == SinkEvent::Kind::Sample) {
                    changed.push_back(e.sample.bTypeChanged != FALSE);
                    if (e.sample.bTypeChanged) {
                        EXPECT_TRUE(e.sample.mediaType == rgb24);
                    }
                }
            }
            EXPECT_EQ((std::vector<bool>{true, false, false}), changed);
            CMediaType now;
            EXPECT_EQ(S_OK, sink->InputPin()->ConnectionMediaType(&now));
            EXPECT_TRUE(now == rgb24);
        } else {
            // Refused: the sink reports the error and takes nothing more.
            bool bSawAbort = false;
            LONG lCode;
            LONG_PTR l1, l2;
            while (!bSawAbort && m_events->GetEvent(&lCode, &l1, &l2, 5000) == S_OK) {
                bSawAbort = lCode == EC_ERRORABORT;
                if (bSawAbort) {
                    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, (HRESULT)l1);
                }
            }
            EXPECT_TRUE(bSawAbort);
            for (const SinkEvent& e : sink->Events()) {
                EXPECT_FALSE(e.kind == SinkEvent::Kind::Sample && e.sample.bTypeChanged);
            }
        }
        EXPECT_EQ(S_OK, m_control->Stop());
        EXPECT_EQ(S_OK, m_graph->RemoveFilter(source.Get()));
        EXPECT_EQ(S_OK, m_graph->RemoveFilter(sink.Get()));
    }
}

TEST_F(GraphTest, SampleCallbackSeesEverySampleAndItsResultStopsDelivery)
{
    TestSourceConfig config;
    config.cFrames = 5;
    Ref<CTestSource> source = MakeSource(config);
    SinkOptions options;
    options.bRecordData = FALSE;
    Ref<CSinkFilter> sink = MakeSink(options);
    std::vector<LONGLONG> seen;  // written on the streaming thread, read after Stop
    sink->SetSampleCallback([&](IMediaSample* pSample) {
        LONGLONG a = 0, b = 0;
        pSample->GetMediaTime(&a, &b);
        seen.push_back(a);
        return a == 2 ? S_FALSE : S_OK;  // refuse from the third frame on
    });
    ASSERT_EQ(S_OK, Build(source.Get(), sink.Get()));
    ASSERT_TRUE(SUCCEEDED(m_control->Run()));
    ASSERT_TRUE(sink->WaitForSamples(3, kWaitMs));
    EXPECT_EQ(S_OK, m_control->Stop());
    EXPECT_EQ((std::vector<LONGLONG>{0, 1, 2}), seen);  // delivery ended at the refusal
    size_t cRecorded = 0;
    for (const SinkEvent& e : sink->Events()) {
        if (e.kind == SinkEvent::Kind::Sample) {
            EXPECT_TRUE(e.sample.data.empty());
            EXPECT_EQ(config.cbFrame, e.sample.lActual);
            ++cRecorded;
        }
    }
    EXPECT_EQ(3u, cRecorded);
}

TEST_F(GraphTest, SinkCanCountSamplesWithoutKeepingThem)
{
    SinkOptions options;
    options.bRecordSamples = FALSE;
    Ref<CTestSource> source = MakeSource();
    Ref<CSinkFilter> sink = MakeSink(options);
    ASSERT_EQ(S_OK, Build(source.Get(), sink.Get()));
    ASSERT_TRUE(SUCCEEDED(m_control->Run()));
    LONG lCode = 0;
    ASSERT_EQ(S_OK, m_events->WaitForCompletion((LONG)kWaitMs, &lCode));
    EXPECT_EQ(S_OK, m_control->Stop());
    EXPECT_EQ(10u, sink->SampleCount());
    std::vector<SinkEvent::Kind> kinds;
    for (const SinkEvent& e : sink->Events()) {
        kinds.push_back(e.kind);
    }
    EXPECT_EQ((std::vector<SinkEvent::Kind>{SinkEvent::Kind::NewSegment,
                                            SinkEvent::Kind::EndOfStream}),
              kinds);
    // StopWhenReady: pause until cued, then stop.
    std::vector<SinkEvent::Kind> observed;
    size_t cWithSample = 0;
    sink->SetEventObserver([&](const SinkEvent& e, IMediaSample* pSample) {
        observed.push_back(e.kind);
        cWithSample += (pSample != nullptr) == (e.kind == SinkEvent::Kind::Sample) ? 1 : 0;
    });
    EXPECT_EQ(S_OK, m_control->StopWhenReady());
    OAFilterState fs = -1;
    EXPECT_EQ(S_OK, m_control->GetState(0, &fs));
    EXPECT_EQ(State_Stopped, fs);
    sink->SetEventObserver(nullptr);
    // The observer saw the second run's events, samples included, each with its sample.
    ASSERT_FALSE(observed.empty());
    EXPECT_EQ(SinkEvent::Kind::NewSegment, observed[0]);
    EXPECT_EQ(observed.size(), cWithSample);
    EXPECT_EQ(sink->Events().size(), 2 + observed.size() -
                                         (size_t)std::count(observed.begin(), observed.end(),
                                                            SinkEvent::Kind::Sample));
}

}  // namespace
}  // namespace runtime_test
