// CBaseInputPin: allocator hand-over, the receive checks and flushing, samples that bring a
// new type, and a source pin connected to it and streaming through the framework on both
// ends.
#include "testsource.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using testsource::Rig;

[[maybe_unused]] auto* const g_com = ::testing::AddGlobalTestEnvironment(new testsource::ComEnvironment);

DEFINE_GUID(CLSID_TestSink, 0x7d2a40b3, 0x11c5, 0x4e8f, 0x8a, 0x61, 0x3f, 0x09, 0x2c, 0x77, 0x10, 0xe4);

class SinkPin : public CBaseInputPin {
public:
    SinkPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
        : CBaseInputPin(NAME("sink pin"), pFilter, pLock, phr, OLESTR("In"))
    {
    }
    // Video of any subtype except RGB24.
    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        if (*pmt->Type() != MEDIATYPE_Video || *pmt->Subtype() == MEDIASUBTYPE_RGB24) {
            return E_FAIL;
        }
        return S_OK;
    }
    STDMETHODIMP Receive(IMediaSample* pSample) override
    {
        HRESULT hr = CBaseInputPin::Receive(pSample);
        if (hr == S_OK) {
            ++m_cReceived;
        }
        return hr;
    }
    STDMETHODIMP EndOfStream() override
    {
        ++m_cEndOfStream;
        m_evEndOfStream.Set();
        return S_OK;
    }
    const AM_SAMPLE2_PROPERTIES& Props() const { return m_SampleProps; }

    std::atomic<int> m_cReceived{0};
    std::atomic<int> m_cEndOfStream{0};
    CAMEvent m_evEndOfStream;
};

class SinkFilter : public CBaseFilter {
public:
    SinkFilter() : CBaseFilter(NAME("sink"), NULL, &m_lock, CLSID_TestSink), m_pin(this, &m_lock, &m_hr) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : NULL; }

    CCritSec m_lock;
    HRESULT m_hr = S_OK;
    SinkPin m_pin;
};

// A sink on the stack, with CLSID_MemoryAllocator served by a fake.
class BaseclassesInputPin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_registration.Result(), S_OK);
        m_sink.AddRef();  // the test's reference; the sink lives on the stack
    }
    void TearDown() override
    {
        m_sink.Stop();
        m_sink.m_pin.Disconnect();
        m_sink.m_pin.BreakConnect();  // an allocator taken without a connection
        EXPECT_EQ(m_allocator.m_ref.Refs(), 1);
    }

    fakes::FakeAllocator m_allocator;
    fakes::FakeClassFactory m_factory{&m_allocator};
    fakes::ClassRegistration m_registration{CLSID_MemoryAllocator, &m_factory};
    fakes::FakeGraph m_graph;
    SinkFilter m_sink;
};

TEST_F(BaseclassesInputPin, GetAllocatorMakesOneMemoryAllocator)
{
    IMemInputPin* pMem = &m_sink.m_pin;
    IMemAllocator* pFirst = NULL;
    IMemAllocator* pSecond = NULL;
    ASSERT_EQ(pMem->GetAllocator(&pFirst), S_OK);
    ASSERT_EQ(pMem->GetAllocator(&pSecond), S_OK);
    EXPECT_EQ(pFirst, static_cast<IMemAllocator*>(&m_allocator));
    EXPECT_EQ(pFirst, pSecond);
    EXPECT_EQ(m_factory.m_cCreated, 1);
    pFirst->Release();
    pSecond->Release();

    // Another allocator replaces it, and the old one is let go.
    fakes::FakeAllocator other;
    ASSERT_EQ(pMem->NotifyAllocator(&other, TRUE), S_OK);
    EXPECT_TRUE(m_sink.m_pin.IsReadOnly());
    EXPECT_EQ(m_allocator.m_ref.Refs(), 1);
    EXPECT_EQ(other.m_ref.Refs(), 2);
    ASSERT_EQ(pMem->GetAllocator(&pFirst), S_OK);
    EXPECT_EQ(pFirst, static_cast<IMemAllocator*>(&other));
    pFirst->Release();
    EXPECT_EQ(pMem->NotifyAllocator(NULL, FALSE), E_POINTER);
    EXPECT_EQ(m_sink.m_pin.BreakConnect(), S_OK);  // releases (and decommits) it
    EXPECT_EQ(other.m_ref.Refs(), 1);
}

TEST_F(BaseclassesInputPin, ReceiveChecksStateFlushingAndTypes)
{
    IMemInputPin* pMem = &m_sink.m_pin;
    fakes::FakeAllocator source;
    fakes::FakeSample& sample = source.m_sample;
    REFERENCE_TIME start = 10, stop = 20;
    sample.SetTime(&start, &stop);
    sample.SetActualDataLength(33);
    ASSERT_EQ(m_sink.JoinFilterGraph(&m_graph, OLESTR("sink")), S_OK);

    EXPECT_EQ(pMem->Receive(&sample), VFW_E_WRONG_STATE);  // stopped
    IMemAllocator* pAlloc = NULL;
    ASSERT_EQ(pMem->GetAllocator(&pAlloc), S_OK);  // Inactive needs one to decommit
    pAlloc->Release();
    ASSERT_EQ(m_sink.Pause(), S_OK);

    ASSERT_EQ(pMem->Receive(&sample), S_OK);
    const AM_SAMPLE2_PROPERTIES& props = m_sink.m_pin.Props();
    EXPECT_EQ(props.tStart, 10);
    EXPECT_EQ(props.tStop, 20);
    EXPECT_EQ(props.lActual, 33);
    EXPECT_EQ(props.cbBuffer, sample.GetSize());
    EXPECT_EQ(props.pbBuffer, sample.m_buffer);
    EXPECT_EQ(props.dwSampleFlags, (DWORD)(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_SPLICEPOINT));

    ASSERT_EQ(m_sink.m_pin.BeginFlush(), S_OK);
    EXPECT_TRUE(m_sink.m_pin.IsFlushing());
    EXPECT_EQ(pMem->Receive(&sample), S_FALSE);
    ASSERT_EQ(m_sink.m_pin.EndFlush(), S_OK);
    EXPECT_EQ(pMem->Receive(&sample), S_OK);

    // A new type it accepts passes.
    CMediaType accepted(&MEDIATYPE_Video);
    accepted.SetSubtype(&MEDIASUBTYPE_RGB32);
    sample.m_pType = &accepted;
    EXPECT_EQ(pMem->Receive(&sample), S_OK);
    EXPECT_TRUE(m_sink.m_pin.Props().dwSampleFlags & AM_SAMPLE_TYPECHANGED);
    EXPECT_TRUE(*static_cast<const CMediaType*>(m_sink.m_pin.Props().pMediaType) == accepted);

    // A new type it refuses is a runtime error until the next flush.
    CMediaType refused(&MEDIATYPE_Video);
    refused.SetSubtype(&MEDIASUBTYPE_RGB24);
    sample.m_pType = &refused;
    EXPECT_EQ(pMem->Receive(&sample), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(m_sink.m_pin.m_cEndOfStream, 1);
    const auto events = m_graph.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, EC_ERRORABORT);
    EXPECT_EQ((HRESULT)events[0].param1, VFW_E_TYPE_NOT_ACCEPTED);
    sample.m_pType = NULL;
    EXPECT_EQ(pMem->Receive(&sample), VFW_E_RUNTIME_ERROR);
    m_sink.m_pin.BeginFlush();
    m_sink.m_pin.EndFlush();
    EXPECT_EQ(pMem->Receive(&sample), S_OK);

    // A filter with no outputs, a renderer, may block in Receive.
    EXPECT_EQ(pMem->ReceiveCanBlock(), S_OK);

    // Several at once stop at the first that is not taken.
    IMediaSample* batch[3] = {&sample, &sample, &sample};
    LONG cDone = -1;
    EXPECT_EQ(pMem->ReceiveMultiple(batch, 3, &cDone), S_OK);
    EXPECT_EQ(cDone, 3);
    m_sink.m_pin.BeginFlush();
    EXPECT_EQ(pMem->ReceiveMultiple(batch, 3, &cDone), S_FALSE);
    EXPECT_EQ(cDone, 0);
    m_sink.m_pin.EndFlush();

    ASSERT_EQ(m_sink.Stop(), S_OK);
    EXPECT_EQ(pMem->Receive(&sample), VFW_E_WRONG_STATE);
    EXPECT_EQ(sample.m_ref.Refs(), 1);
    m_sink.JoinFilterGraph(NULL, NULL);
}

TEST_F(BaseclassesInputPin, ReceiveConnectionChecksTheType)
{
    fakes::FakeInputPin upstream;  // stands in for an output pin
    upstream.m_dir = PINDIR_OUTPUT;
    CMediaType refused(&MEDIATYPE_Video);
    refused.SetSubtype(&MEDIASUBTYPE_RGB24);
    CMediaType accepted(&MEDIATYPE_Video);
    accepted.SetSubtype(&MEDIASUBTYPE_YUY2);

    EXPECT_EQ(m_sink.m_pin.ReceiveConnection(&upstream, &refused), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(m_sink.m_pin.ReceiveConnection(&upstream, NULL), E_POINTER);
    ASSERT_EQ(m_sink.m_pin.ReceiveConnection(&upstream, &accepted), S_OK);
    EXPECT_EQ(m_sink.m_pin.ReceiveConnection(&upstream, &accepted), VFW_E_ALREADY_CONNECTED);
    AM_MEDIA_TYPE mt;
    ASSERT_EQ(m_sink.m_pin.ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_YUY2);
    FreeMediaType(mt);
    EXPECT_EQ(m_sink.m_pin.Disconnect(), S_OK);
    EXPECT_EQ(upstream.m_ref.Refs(), 1);

    fakes::FakeInputPin sameDirection;
    EXPECT_EQ(m_sink.m_pin.ReceiveConnection(&sameDirection, &accepted), VFW_E_INVALID_DIRECTION);
}

// An output pin that takes any type, for a filter that passes samples on.
class PassOnPin : public CBaseOutputPin {
public:
    PassOnPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
        : CBaseOutputPin(NAME("pass-on pin"), pFilter, pLock, phr, OLESTR("Out"))
    {
    }
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override
    {
        if (iPosition != 0) {
            return VFW_S_NO_MORE_ITEMS;
        }
        pmt->SetType(&MEDIATYPE_Video);
        pmt->SetFormatType(&FORMAT_None);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override
    {
        ALLOCATOR_PROPERTIES actual;
        return pAlloc->SetProperties(pRequest, &actual);
    }
};

class PassOnFilter : public CBaseFilter {
public:
    PassOnFilter()
        : CBaseFilter(NAME("pass-on"), NULL, &m_lock, CLSID_TestSink), m_in(this, &m_lock, &m_hr), m_out(this, &m_lock, &m_hr)
    {
    }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? (CBasePin*)&m_in : n == 1 ? (CBasePin*)&m_out : NULL; }

    CCritSec m_lock;
    HRESULT m_hr = S_OK;
    SinkPin m_in;
    PassOnPin m_out;
};

TEST(BaseclassesInputPinBlocking, FollowsTheDownstreamPins)
{
    const struct {
        const char* situation;
        bool bConnect;
        HRESULT hrDownstream;
        HRESULT expected;
    } cases[] = {
        {"output not connected", false, S_OK, S_OK},
        {"downstream cannot block", true, S_FALSE, S_FALSE},
        {"downstream may block", true, S_OK, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        PassOnFilter filter;
        filter.AddRef();
        fakes::FakeInputPin downstream;
        downstream.m_hrCanBlock = c.hrDownstream;
        if (c.bConnect) {
            ASSERT_EQ(filter.m_out.Connect(&downstream, NULL), S_OK);
        }
        EXPECT_EQ(filter.m_in.ReceiveCanBlock(), c.expected);
        filter.m_out.Disconnect();
        downstream.Disconnect();
        EXPECT_EQ(downstream.m_ref.Refs(), 1);
    }
}

TEST_F(BaseclassesInputPin, SourceStreamsIntoIt)
{
    Rig rig(false);
    rig.pPin->m_cFillsUntilResult = 3;
    rig.pPin->m_hrFill = S_FALSE;
    ASSERT_EQ(rig.pPin->Connect(&m_sink.m_pin, NULL), S_OK);
    IPin* pConnected = NULL;
    ASSERT_EQ(m_sink.m_pin.ConnectedTo(&pConnected), S_OK);
    EXPECT_EQ(pConnected, static_cast<IPin*>(rig.pPin));
    pConnected->Release();
    // The input pin had no allocator of its own, so it made one and the source took it.
    EXPECT_EQ(m_factory.m_cCreated, 1);
    EXPECT_EQ(rig.pPin->m_decideAllocators.front(), static_cast<IMemAllocator*>(&m_allocator));

    ASSERT_EQ(m_sink.Pause(), S_OK);
    ASSERT_EQ(rig.pFilter->Pause(), S_OK);
    ASSERT_TRUE(m_sink.m_pin.m_evEndOfStream.Wait(10000));
    EXPECT_EQ(m_sink.m_pin.m_cReceived, 3);
    EXPECT_EQ(m_sink.m_pin.m_cEndOfStream, 1);
    ASSERT_EQ(rig.pFilter->Stop(), S_OK);
    ASSERT_EQ(m_sink.Stop(), S_OK);
    EXPECT_EQ(rig.pPin->Disconnect(), S_OK);
    EXPECT_EQ(m_sink.m_pin.Disconnect(), S_OK);
}

}  // namespace
