// What the pin tests share: a movie reader whose streams the test describes (so that frame
// times, block sizes and formats are exact and known), a filter that owns such a reader, pins
// with their protected hooks opened for direct calls, and a graph that connects a pin to the
// runtime's sink filter.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "baseclasses/streams.h"
#include "filter/MovieSourceFilter.h"
#include "pins/AudioStreamPin.h"
#include "pins/VideoStreamPin.h"
#include "runtime/sink_filter.h"

namespace pintest {

// A reader over a movie that exists only as a description: video frames with given start
// times and durations whose pixels say which frame and row they are, and sound whose every
// sample frame holds its own index. It stands in for the QuickTime reader behind the filter.
class CScriptedMovieReader final : public CQuickTimeMovieReader {
public:
    struct Frame {
        REFERENCE_TIME rtStart;
        REFERENCE_TIME rtDuration;
        bool bKey = true;  // a sync frame
    };

    CScriptedMovieReader();
    ~CScriptedMovieReader() override;

    // A video track of lWidth x lHeight with the given frames; each rendered row is
    // lRowBytes long. The stream clock is lScale ticks per second and the movie lasts
    // lDurationTicks of it.
    void DescribeVideo(LONG lWidth, LONG lHeight, BOOL bDeepSource, std::vector<Frame> frames,
                       LONG lRowBytes, LONG lScale, LONG lDurationTicks);
    // Evenly spaced frames: cFrames of rtFrame each, from 0.
    static std::vector<Frame> EvenFrames(int cFrames, REFERENCE_TIME rtFrame);
    // A PCM sound track of cFrames sample frames; the reader converts lBlockFrames at a time.
    // The stream clock becomes the sample rate and, without video, the duration cFrames.
    void DescribeAudio(DWORD dwSamplesPerSec, WORD nChannels, WORD wBitsPerSample,
                       DWORD cFrames, LONG lBlockFrames);

    HRESULT ReadVideoFrame(REFERENCE_TIME rtWanted, REFERENCE_TIME* prtStart,
                           REFERENCE_TIME* prtDuration, BYTE** ppbTopRow,
                           LONG* plRowBytes) override;
    HRESULT ReadAudio(DWORD dwStartFrame, DWORD* pdwStartFrame, DWORD* pcFrames,
                      BYTE** ppbFrames) override;
    // Over the described frames, as the QuickTime reader answers over its tables.
    HRESULT FindVideoFrame(REFERENCE_TIME rtPosition, VideoFrameQuery query,
                           REFERENCE_TIME* prtStart, REFERENCE_TIME* prtDuration) override;
    HRESULT GetVideoFrameStarts(const std::vector<REFERENCE_TIME>** ppStarts,
                                const std::vector<REFERENCE_TIME>** ppKeyStarts) override;

    // Runs on the streaming thread at the start of every ReadVideoFrame / ReadAudio.
    std::function<void()> m_onReadVideo;
    std::function<void()> m_onReadAudio;
    // Makes ReadVideoFrame fail with this error when set.
    HRESULT m_hrVideoFailure = S_OK;

    // The byte at (row, column) of frame iFrame's rendering.
    static BYTE PixelByte(size_t iFrame, LONG lRow, LONG lColumn);

private:
    std::vector<Frame> m_frames;
    std::vector<REFERENCE_TIME> m_starts, m_keyStarts;  // of m_frames, for GetVideoFrameStarts
    std::vector<BYTE> m_pixels;  // one frame's rows, rewritten by each ReadVideoFrame
    LONG m_lRowBytes = 0;
    DWORD m_cAudioFrames = 0;
    std::vector<BYTE> m_sound;   // the frames handed out by the last ReadAudio
    int m_dummyObject = 0;       // what the fake track and exporter handles point at
};

// The filter, with one reference, and the reader it owns.
struct FilterUnderTest {
    CMovieSourceFilter* pFilter = nullptr;
    CScriptedMovieReader* pReader = nullptr;

    FilterUnderTest();
    ~FilterUnderTest();
    FilterUnderTest(const FilterUnderTest&) = delete;
    FilterUnderTest& operator=(const FilterUnderTest&) = delete;
};

// The pins with their hooks callable from a test. They register with the filter like the
// filter's own pins and are destroyed by it.
class CVideoPinProbe : public CVideoStreamPin {
public:
    using CVideoStreamPin::CVideoStreamPin;
    using CVideoStreamPin::BreakConnect;
    using CVideoStreamPin::CheckMediaType;
    using CVideoStreamPin::DecideBufferSize;
    using CVideoStreamPin::FillBuffer;
    using CVideoStreamPin::GetMediaType;
    using CVideoStreamPin::SetMediaType;
    // The connection type as the pin stored it.
    const CMediaType& ConnectionType() const { return m_mt; }
};

class CAudioPinProbe : public CAudioStreamPin {
public:
    using CAudioStreamPin::CAudioStreamPin;
    using CAudioStreamPin::CheckMediaType;
    using CAudioStreamPin::DecideBufferSize;
    using CAudioStreamPin::FillBuffer;
    using CAudioStreamPin::GetMediaType;
};

// A graph of the filter and one sink per connected pin, running without a clock (as fast as
// the sinks take samples).
class GraphUnderTest {
public:
    explicit GraphUnderTest(CMovieSourceFilter* pFilter);
    ~GraphUnderTest();
    GraphUnderTest(const GraphUnderTest&) = delete;
    GraphUnderTest& operator=(const GraphUnderTest&) = delete;

    // A new sink in the graph, connected to pPin with pmt (null: negotiated). Borrowed.
    runtime::CSinkFilter* Connect(IPin* pPin, const AM_MEDIA_TYPE* pmt,
                                  const runtime::SinkOptions& options = {},
                                  HRESULT* phr = nullptr);

    HRESULT Pause();
    HRESULT Run();
    HRESULT Stop();
    // The event codes queued so far, taken from the queue.
    std::vector<LONG> TakeEventCodes();

    IFilterGraph* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEventEx* m_pEvent = nullptr;

private:
    std::vector<runtime::CSinkFilter*> m_sinks;  // one reference each
};

// The samples among a sink's events.
std::vector<runtime::SinkSample> SamplesOf(const std::vector<runtime::SinkEvent>& events);
// The kinds of a sink's events, in order.
std::vector<runtime::SinkEvent::Kind> KindsOf(const std::vector<runtime::SinkEvent>& events);

// A media sample of cbBuffer bytes from a memory allocator of the runtime, for direct calls of
// FillBuffer. Holds the allocator until released.
class LooseSample {
public:
    explicit LooseSample(LONG cbBuffer);
    ~LooseSample();
    LooseSample(const LooseSample&) = delete;
    LooseSample& operator=(const LooseSample&) = delete;
    IMediaSample* get() const { return m_pSample; }
    BYTE* Data() const;

private:
    IMemAllocator* m_pAllocator = nullptr;
    IMediaSample* m_pSample = nullptr;
};

// An allocator that records the request it is given and grants cbBuffer + m_lGrantDelta bytes
// (or fails with m_hrSetProperties). Lives on the test's stack; its references are not counted.
class CRecordingAllocator final : public IMemAllocator {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                               ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Commit() override { return S_OK; }
    STDMETHODIMP Decommit() override { return S_OK; }
    STDMETHODIMP GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP ReleaseBuffer(IMediaSample*) override { return E_NOTIMPL; }

    LONG m_lGrantDelta = 0;
    HRESULT m_hrSetProperties = S_OK;
    int m_cSetProperties = 0;
    ALLOCATOR_PROPERTIES m_request{};
    ALLOCATOR_PROPERTIES m_granted{};
};

// Video format blocks as a downstream pin would propose them.
CMediaType VideoInfoType(const GUID& subtype, LONG lWidth, LONG lHeight, WORD wBitCount,
                         DWORD dwCompression, DWORD cbImage);
CMediaType VideoInfo2Type(const GUID& subtype, LONG lWidth, LONG lHeight, WORD wBitCount,
                          DWORD dwCompression, DWORD cbImage);
BITMAPINFOHEADER* HeaderOf(const AM_MEDIA_TYPE& mt);

// Movies written by the tests of this binary go into one folder of the process's own.
std::filesystem::path ScratchFolder();
// An ASCII (or test-chosen) path in UTF-16, for Load.
std::u16string Utf16(const std::string& utf8);

// The filter as the class factory makes it, with its first reference; the destructor checks
// that it is the last one.
struct LoadedFilter {
    CMovieSourceFilter* pFilter = nullptr;
    LoadedFilter();
    ~LoadedFilter();
    LoadedFilter(const LoadedFilter&) = delete;
    LoadedFilter& operator=(const LoadedFilter&) = delete;
};

// The filter's pin with identifier pszId, borrowed (the filter keeps it).
IPin* PinNamed(CMovieSourceFilter* pFilter, const char16_t* pszId);

}  // namespace pintest
