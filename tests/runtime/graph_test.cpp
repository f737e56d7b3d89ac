// The filter graph manager with the sink filter and a small source: building the graph,
// connecting (a table of connection cases), state changes and clocks, completion and error
// events, and references back to where they started.

#include "tests/runtime/graph_fixture.h"

namespace runtime_test {
namespace {

class GraphTest : public GraphFixture {};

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

}  // namespace
}  // namespace runtime_test
