// The fixture of the runtime's graph tests: a filter graph through COM, sources and sinks to
// put in it, and a check that every framework object is gone when a test ends.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/filter_graph.h"
#include "runtime/sink_filter.h"
#include "tests/runtime/test_source.h"
#include "tests/runtime/test_support.h"

namespace runtime_test {

using runtime::CSinkFilter;
using runtime::SinkEvent;
using runtime::SinkOptions;

inline constexpr DWORD kWaitMs = 10000;

inline Ref<CSinkFilter> MakeSink(const SinkOptions& options = SinkOptions())
{
    Ref<CSinkFilter> sink;
    EXPECT_EQ(S_OK, CSinkFilter::Create(options, sink.Out()));
    return sink;
}

inline Ref<CTestSource> MakeSource(const TestSourceConfig& config = TestSourceConfig())
{
    Ref<CTestSource> source;
    EXPECT_EQ(S_OK, CTestSource::Create(config, source.Out()));
    return source;
}

inline std::u16string FilterName(IBaseFilter* pFilter)
{
    FILTER_INFO info{};
    EXPECT_EQ(S_OK, pFilter->QueryFilterInfo(&info));
    if (info.pGraph) {
        info.pGraph->Release();
    }
    return std::u16string(info.achName);
}

class GraphFixture : public ::testing::Test {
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

}  // namespace runtime_test
