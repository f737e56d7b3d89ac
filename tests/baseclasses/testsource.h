// A push source built on CSource/CSourceStream whose every hook can be scripted and
// observed, and a rig that connects it to a fake downstream pin.
#pragma once

#include "fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace testsource {

DEFINE_GUID(CLSID_TestSource, 0x6a1f0c20, 0x7e51, 0x4c3a, 0x9d, 0x11, 0x0b, 0x2e, 0x44, 0x5f, 0x60, 0x71);

class TestSource : public CSource {
public:
    explicit TestSource(HRESULT* phr) : CSource(NAME("test source"), NULL, CLSID_TestSource, phr) {}
};

// The type every TestStream offers: RGB32 video with a VIDEOINFOHEADER.
inline void BuildOfferedType(CMediaType* pmt)
{
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&MEDIASUBTYPE_RGB32);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER* pvih = (VIDEOINFOHEADER*)pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
    ZeroMemory(pvih, sizeof(VIDEOINFOHEADER));
    pvih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    pvih->bmiHeader.biWidth = 4;
    pvih->bmiHeader.biHeight = 4;
    pvih->bmiHeader.biBitCount = 32;
    pmt->SetSampleSize(64);
}

class TestStream : public CSourceStream {
public:
    TestStream(HRESULT* phr, CSource* pFilter, LPCWSTR pName, std::vector<TestStream*>* pDestroyed = NULL)
        : CSourceStream(NAME("test stream"), phr, pFilter, pName), m_pDestroyed(pDestroyed)
    {
    }
    ~TestStream() override
    {
        if (m_pDestroyed != NULL) {
            m_pDestroyed->push_back(this);
        }
    }

    // Scripted results.
    HRESULT m_hrCreate = S_OK;
    HRESULT m_hrDestroy = S_OK;
    std::atomic<HRESULT> m_hrFill{S_OK};   // once m_cFillsUntilResult fills have passed
    std::atomic<int> m_cFillsUntilResult{0};
    HRESULT m_hrDecideBufferSize = S_OK;

    // Observations.
    std::atomic<int> m_cCreate{0};
    std::atomic<int> m_cDestroy{0};
    std::atomic<int> m_cStartPlay{0};
    std::atomic<int> m_cFills{0};
    std::atomic<HRESULT> m_hrLoop{S_OK};
    std::vector<ALLOCATOR_PROPERTIES> m_decideRequests;
    std::vector<IMemAllocator*> m_decideAllocators;
    CAMEvent m_evFilled;      // set after every FillBuffer
    CAMEvent m_evLoopEnded;   // set when DoBufferProcessingLoop returns

    DWORD Send(DWORD dwCommand) { return CallWorker(dwCommand); }
    HANDLE ThreadHandle() const { return m_hThread.load(); }

    // Waits for the worker to end and gives its exit code.
    DWORD JoinThread()
    {
        HANDLE h = m_hThread.load();
        DWORD dwExit = 0xDEAD;
        if (h != NULL) {
            WaitForSingleObject(h, INFINITE);
            GetExitCodeThread(h, &dwExit);
        }
        Close();
        return dwExit;
    }

    HRESULT FillBuffer(IMediaSample* pSample) override
    {
        (void)pSample;
        ++m_cFills;
        HRESULT hr = S_OK;
        if (m_cFillsUntilResult > 0) {
            --m_cFillsUntilResult;
        } else {
            hr = m_hrFill;
        }
        m_evFilled.Set();
        return hr;
    }
    HRESULT OnThreadCreate() override
    {
        ++m_cCreate;
        return m_hrCreate;
    }
    HRESULT OnThreadDestroy() override
    {
        ++m_cDestroy;
        return m_hrDestroy;
    }
    HRESULT OnThreadStartPlay() override
    {
        ++m_cStartPlay;
        return S_OK;
    }
    HRESULT DoBufferProcessingLoop() override
    {
        HRESULT hr = CSourceStream::DoBufferProcessingLoop();
        m_hrLoop = hr;
        m_evLoopEnded.Set();
        return hr;
    }
    using CSourceStream::GetMediaType;
    HRESULT GetMediaType(CMediaType* pmt) override
    {
        BuildOfferedType(pmt);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override
    {
        m_decideRequests.push_back(*pRequest);
        m_decideAllocators.push_back(pAlloc);
        if (FAILED(m_hrDecideBufferSize)) {
            return m_hrDecideBufferSize;
        }
        ALLOCATOR_PROPERTIES want = *pRequest;
        want.cBuffers = want.cBuffers > 0 ? want.cBuffers : 1;
        want.cbBuffer = 64;
        ALLOCATOR_PROPERTIES got;
        return pAlloc->SetProperties(&want, &got);
    }

private:
    std::vector<TestStream*>* m_pDestroyed;
};

// A TestSource with one TestStream connected to a FakeInputPin, inside a FakeGraph.
struct Rig {
    fakes::FakeGraph graph;
    fakes::FakeInputPin downstream;
    fakes::FakeInputPin second;  // another pin to connect to
    TestSource* pFilter = NULL;
    TestStream* pPin = NULL;
    LONG cObjectsBefore = 0;

    explicit Rig(bool bConnect = true)
    {
        cObjectsBefore = CBaseObject::ObjectsActive();
        HRESULT hr = S_OK;
        pFilter = new TestSource(&hr);
        pFilter->AddRef();
        pPin = new TestStream(&hr, pFilter, OLESTR("Out"));
        EXPECT_EQ(hr, S_OK);
        pFilter->JoinFilterGraph(&graph, OLESTR("source"));
        if (bConnect) {
            EXPECT_EQ(pPin->Connect(&downstream, NULL), S_OK);
        }
    }

    ~Rig()
    {
        if (pPin->ThreadExists()) {
            pPin->Stop();
            pPin->Exit();
            pPin->Close();
        }
        pFilter->Stop();
        pPin->Disconnect();
        downstream.Disconnect();
        second.Disconnect();
        pFilter->JoinFilterGraph(NULL, NULL);
        EXPECT_EQ(pFilter->Release(), 0u);
        // Every reference the framework took on the fakes has been given back.
        EXPECT_EQ(downstream.m_ref.Refs(), 1);
        EXPECT_EQ(second.m_ref.Refs(), 1);
        EXPECT_EQ(downstream.m_allocator.m_ref.Refs(), 1);
        EXPECT_EQ(downstream.m_allocator.m_sample.m_ref.Refs(), 1);
        EXPECT_EQ(graph.m_ref.Refs(), 1);
        EXPECT_EQ(CBaseObject::ObjectsActive(), cObjectsBefore);
    }
};

// COM on the test's main thread, for CoCreateInstance.
class ComEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(NULL))); }
    void TearDown() override { CoUninitialize(); }
};

}  // namespace testsource
