// Streaming through the graph into the sink: seeking with the flush-and-restart sequence while
// the sink blocks in Receive, seeking through the graph, stopping a blocked stream, format
// changes, the sample callback and the event observer, and the sink's renderer-like pause.

#include "tests/runtime/graph_fixture.h"

// This binary is a module of its own as far as the framework knows: it serves the test source
// through the framework's class factory, and DllCanUnloadNow counts its live objects.
CFactoryTemplate g_Templates[] = {
    {u"Runtime test source", &runtime_test::CLSID_RuntimeTestSource,
     runtime_test::CTestSource::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

namespace runtime_test {
namespace {

class StreamingTest : public GraphFixture {};

// A source made through the framework's class factory streams into the sink; the module can
// unload only once the graph, the filters, their pins and the factory are gone and no lock
// is held.
TEST_F(StreamingTest, ModuleCanUnloadOnlyWhenEveryObjectIsGone)
{
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());  // the fixture's graph lives
    Ref<IClassFactory> factory;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_RuntimeTestSource, IID_IClassFactory,
                                      factory.OutVoid()));
    Ref<IBaseFilter> source;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBaseFilter, source.OutVoid()));
    Ref<CSinkFilter> sink = MakeSink();
    ASSERT_EQ(S_OK, m_graph->AddFilter(source.Get(), u"Source"));
    ASSERT_EQ(S_OK, m_graph->AddFilter(sink.Get(), u"Sink"));
    Ref<IPin> out;
    ASSERT_EQ(S_OK, source->FindPin(u"1", out.Out()));
    ASSERT_EQ(S_OK, m_graph->ConnectDirect(out.Get(), sink->InputPin(), nullptr));
    ASSERT_TRUE(SUCCEEDED(m_control->Run()));
    LONG lCode = 0;
    ASSERT_EQ(S_OK, m_events->WaitForCompletion((LONG)kWaitMs, &lCode));
    EXPECT_EQ(10u, sink->SampleCount());
    EXPECT_EQ(S_OK, m_control->Stop());

    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    out.Reset();
    source.Reset();
    sink.Reset();
    factory.Reset();
    m_events.Reset();
    m_control.Reset();
    m_graph.Reset();
    EXPECT_EQ(0, CBaseObject::ObjectsActive());
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());  // nothing alive, but the server is locked
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_RuntimeTestSource, IID_IClassFactory,
                                      factory.OutVoid()));
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());  // the factory itself is alive
    factory.Reset();
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

// Like a renderer, the sink completes a pause only once data has arrived.
TEST_F(StreamingTest, PauseCompletesOnceTheSinkIsCued)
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

TEST_F(StreamingTest, SinkAllocatorRequirementsReachTheSourceAllocator)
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

// The sink reports its own end of stream when run directly, not only through the graph's
// state changes; with default handling cancelled the graph passes the report on as it is.
TEST_F(StreamingTest, SinkRunFromStoppedReportsItsOwnCompletion)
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

// The seek protocol while the sink holds the streaming thread in Receive: begin flush (which
// lets the sink go), stop the thread, reposition, end flush, restart with a new segment.
TEST_F(StreamingTest, SeekWhileTheSinkBlocksFlushesAndRestarts)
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
TEST_F(StreamingTest, RepeatedSeeksWhileBlockedEachRestartOnce)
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

// Seeking through the graph: the streams that end in a renderer do the work.
TEST_F(StreamingTest, SeekingThroughTheGraphReachesEveryStream)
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

TEST_F(StreamingTest, StopReleasesABlockedReceive)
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
TEST_F(StreamingTest, SampleWithANewMediaTypeIsCheckedAndAdopted)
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

TEST_F(StreamingTest, SampleCallbackSeesEverySampleAndItsResultStopsDelivery)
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

TEST_F(StreamingTest, SinkCanCountSamplesWithoutKeepingThem)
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
