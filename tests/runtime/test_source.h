// A small push source for the runtime's end-to-end tests, built on CSource, CSourceStream and
// CSourceSeeking the way a real source filter is: one pin "Out" that offers a list of media
// types and delivers numbered frames of a fixed size, with stream times, media times (frame
// numbers), sync points and a discontinuity at each start of streaming, and that seeks with
// the flush-and-restart sequence.
//
// Frame n carries bytes (n * 7 + i) & 0xff, so a test can tell which frame arrived.
//
// Threads and locks: the pin's streaming thread runs FillBuffer and OnThreadStartPlay; the
// test's thread seeks. m_csPosition guards the seeking values (as CSourceSeeking's lock) and
// the delivery position; FillBuffer holds it for the whole fill. The restart sequence holds no
// lock of the pin while it waits for the thread. Lock order: the filter state lock, then
// m_csPosition.
#pragma once

#include <vector>

#include "baseclasses/streams.h"

namespace runtime_test {

struct TestSourceConfig {
    std::vector<CMediaType> types;   // offered in this order; see DefaultVideoTypes
    LONG cFrames = 10;
    REFERENCE_TIME rtFrame = 400000;  // 40 ms
    LONG cbFrame = 8 * 4 * 4;
    LONG cBuffers = 2;
    LONG iFailAtFrame = -1;           // FillBuffer answers hrFail when it reaches this frame
    HRESULT hrFail = E_FAIL;
    BOOL bNotifyEachFrame = FALSE;    // FillBuffer sends EC_USER (frame, 0) to the graph
};

// RGB32 and RGB24 at 8 x 4, with VIDEOINFOHEADER formats.
CMediaType VideoType(const GUID& subtype, WORD wBitCount);
std::vector<CMediaType> DefaultVideoTypes();
BYTE FrameByte(LONG iFrame, LONG iByte);

// {7B2E4C10-95A3-4F6D-8E21-3C4B5A697D80}: the test source's class, for a factory table.
DEFINE_GUID(CLSID_RuntimeTestSource, 0x7b2e4c10, 0x95a3, 0x4f6d, 0x8e, 0x21, 0x3c, 0x4b, 0x5a,
            0x69, 0x7d, 0x80);

class CTestSource;

class CTestSourcePin final : public CSourceStream, public CSourceSeeking {
public:
    CTestSourcePin(HRESULT* phr, CTestSource* pFilter, const TestSourceConfig& config);

    // One identity: IMediaSeeking shares the pin's IUnknown and reference count.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        return CSourceStream::GetOwner()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CSourceStream::GetOwner()->Release(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Media types: the configured list.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CheckMediaType(const CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

    // Streaming starts from the stored start position each time the filter leaves stopped.
    HRESULT Active() override;

    // For the tests: the allocator the connection settled on (borrowed, may be null).
    IMemAllocator* Allocator() const { return m_pAllocator; }

protected:
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT OnThreadStartPlay() override;
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override;
    HRESULT ChangeRate() override;

private:
    HRESULT RestartStream();
    void ApplyPosition();

    const TestSourceConfig m_config;  // fixed at construction
    CCritSec m_csPosition;
    LONG m_iFrame = 0;                 // next frame; guarded by m_csPosition
    REFERENCE_TIME m_rtOffset = 0;     // stream time = media time - offset; m_csPosition
    BOOL m_bDiscontinuity = FALSE;     // guarded by m_csPosition
};

class CTestSource final : public CSource {
public:
    // A new source with one reference.
    static HRESULT Create(const TestSourceConfig& config, CTestSource** ppSource);
    // For a CFactoryTemplate: the default configuration, no reference yet.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr);
    CTestSourcePin* Pin() { return m_pPin; }
    IPin* OutputPin() { return m_pPin; }

private:
    explicit CTestSource(HRESULT* phr);
    // A new source and its pin, no reference yet; null with *phr on failure.
    static CTestSource* Construct(const TestSourceConfig& config, HRESULT* phr);
    CTestSourcePin* m_pPin = nullptr;  // owned by CSource's pin list
};

}  // namespace runtime_test
