#include "PinTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "runtime/runtime.h"

namespace pintest {

namespace {

// COM and the runtime's classes for the whole test binary.
class RuntimeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_TRUE(SUCCEEDED(RuntimeRegisterBuiltinClasses()));
    }
    void TearDown() override {
        RuntimeRevokeBuiltinClasses();
        CoUninitialize();
    }
};

const auto* const g_pEnvironment = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

}  // namespace

CScriptedMovieReader::CScriptedMovieReader() = default;

CScriptedMovieReader::~CScriptedMovieReader() {
    // The handles below are not QuickTime's: the QuickTime reader's teardown must not see them.
    m_AudioTrack = nullptr;
    m_VideoTrack = nullptr;
    m_SoundExporter = nullptr;
}

void CScriptedMovieReader::DescribeVideo(LONG lWidth, LONG lHeight, BOOL bDeepSource,
                                         std::vector<Frame> frames, LONG lRowBytes, LONG lScale,
                                         LONG lDurationTicks) {
    m_VideoTrack = reinterpret_cast<Track>(&m_dummyObject);
    m_lWidth = lWidth;
    m_lHeight = lHeight;
    m_bDeepSource = bDeepSource;
    m_frames = std::move(frames);
    m_lRowBytes = lRowBytes;
    m_pixels.assign(static_cast<size_t>(lRowBytes) * static_cast<size_t>(lHeight), 0);
    m_StreamTimeScale = lScale;
    m_MovieTimeScale = lScale;
    m_rtStreamUnit = 10000000 / lScale;
    m_rtMovieUnit = m_rtStreamUnit;
    m_VideoDuration = lDurationTicks;
    m_vih2.AvgTimePerFrame = m_frames.empty() ? 0 : m_frames.front().rtDuration;
    m_vih2.rcSource = RECT{0, 0, lWidth, lHeight};
    m_vih2.dwPictAspectRatioX = DWORD(lWidth);
    m_vih2.dwPictAspectRatioY = DWORD(lHeight);
    m_vih2.bmiHeader.biWidth = lWidth;
    m_vih2.bmiHeader.biHeight = lHeight;
}

std::vector<CScriptedMovieReader::Frame> CScriptedMovieReader::EvenFrames(int cFrames,
                                                                         REFERENCE_TIME rtFrame) {
    std::vector<Frame> frames;
    for (int i = 0; i < cFrames; ++i) frames.push_back({i * rtFrame, rtFrame});
    return frames;
}

void CScriptedMovieReader::DescribeAudio(DWORD dwSamplesPerSec, WORD nChannels,
                                         WORD wBitsPerSample, DWORD cFrames, LONG lBlockFrames) {
    m_AudioTrack = reinterpret_cast<Track>(&m_dummyObject);
    m_SoundExporter = reinterpret_cast<ComponentInstance>(&m_dummyObject);
    m_wfx.wFormatTag = WAVE_FORMAT_PCM;
    m_wfx.nChannels = nChannels;
    m_wfx.nSamplesPerSec = dwSamplesPerSec;
    m_wfx.wBitsPerSample = wBitsPerSample;
    m_wfx.nBlockAlign = static_cast<WORD>(nChannels * wBitsPerSample / 8);
    m_wfx.nAvgBytesPerSec = dwSamplesPerSec * m_wfx.nBlockAlign;
    m_wfx.cbSize = 0;
    m_lFramesPerBlock = lBlockFrames;
    m_cAudioFrames = cFrames;
    m_StreamTimeScale = static_cast<LONG>(dwSamplesPerSec);
    m_rtStreamUnit = static_cast<LONG>(10000000 / dwSamplesPerSec);
    m_AudioDuration = static_cast<LONG>(cFrames);
    if (m_VideoTrack == nullptr) m_VideoDuration = static_cast<LONG>(cFrames);
}

BYTE CScriptedMovieReader::PixelByte(size_t iFrame, LONG lRow, LONG lColumn) {
    return static_cast<BYTE>(iFrame * 31 + static_cast<size_t>(lRow) * 7 +
                             static_cast<size_t>(lColumn));
}

HRESULT CScriptedMovieReader::ReadVideoFrame(REFERENCE_TIME rtWanted, REFERENCE_TIME* prtStart,
                                             REFERENCE_TIME* prtDuration, BYTE** ppbTopRow,
                                             LONG* plRowBytes) {
    if (m_onReadVideo) m_onReadVideo();
    if (FAILED(m_hrVideoFailure)) return m_hrVideoFailure;
    auto it = std::find_if(m_frames.begin(), m_frames.end(),
                           [&](const Frame& f) { return f.rtStart >= rtWanted; });
    if (it == m_frames.end()) return S_FALSE;
    const size_t iFrame = static_cast<size_t>(it - m_frames.begin());
    for (LONG lRow = 0; lRow < m_lHeight; ++lRow)
        for (LONG lColumn = 0; lColumn < m_lRowBytes; ++lColumn)
            m_pixels[static_cast<size_t>(lRow) * m_lRowBytes + lColumn] =
                PixelByte(iFrame, lRow, lColumn);
    if (prtStart) *prtStart = it->rtStart;
    if (prtDuration) *prtDuration = it->rtDuration;
    if (ppbTopRow) *ppbTopRow = m_pixels.data();
    if (plRowBytes) *plRowBytes = m_lRowBytes;
    return S_OK;
}

HRESULT CScriptedMovieReader::FindVideoFrame(REFERENCE_TIME rtPosition, VideoFrameQuery query,
                                             REFERENCE_TIME* prtStart,
                                             REFERENCE_TIME* prtDuration) {
    const Frame* pFound = nullptr;
    for (const Frame& frame : m_frames) {
        if (frame.rtStart > rtPosition) break;
        if (query == VideoFrameQuery::ShownAt || frame.bKey) pFound = &frame;
    }
    if (pFound == nullptr) return S_FALSE;
    if (query == VideoFrameQuery::ShownAt && pFound->rtStart + pFound->rtDuration <= rtPosition)
        return S_FALSE;
    if (prtStart) *prtStart = pFound->rtStart;
    if (prtDuration) *prtDuration = pFound->rtDuration;
    return S_OK;
}

HRESULT CScriptedMovieReader::GetVideoFrameStarts(const std::vector<REFERENCE_TIME>** ppStarts,
                                                  const std::vector<REFERENCE_TIME>** ppKeyStarts) {
    // Built once, as the QuickTime reader's tables are.
    for (const Frame& frame : m_starts.empty() ? m_frames : std::vector<Frame>()) {
        m_starts.push_back(frame.rtStart);
        if (frame.bKey) m_keyStarts.push_back(frame.rtStart);
    }
    if (ppStarts) *ppStarts = &m_starts;
    if (ppKeyStarts) *ppKeyStarts = &m_keyStarts;
    return m_VideoTrack != nullptr ? S_OK : S_FALSE;
}

HRESULT CScriptedMovieReader::ReadAudio(DWORD dwStartFrame, DWORD* pdwStartFrame,
                                        DWORD* pcFrames, BYTE** ppbFrames) {
    if (m_onReadAudio) m_onReadAudio();
    if (pdwStartFrame) *pdwStartFrame = dwStartFrame;
    if (dwStartFrame >= m_cAudioFrames) {
        *pcFrames = 0;
        return S_FALSE;
    }
    const DWORD cFrames = std::min<DWORD>(*pcFrames, m_cAudioFrames - dwStartFrame);
    const size_t cbFrame = m_wfx.nBlockAlign;
    m_sound.assign(cFrames * cbFrame, 0);
    for (DWORD i = 0; i < cFrames; ++i) {
        const DWORD dwFrame = dwStartFrame + i;
        std::memcpy(&m_sound[i * cbFrame], &dwFrame, std::min<size_t>(cbFrame, sizeof(dwFrame)));
    }
    *pcFrames = cFrames;
    *ppbFrames = m_sound.data();
    return S_OK;
}

FilterUnderTest::FilterUnderTest() {
    HRESULT hr = S_OK;
    CUnknown* pUnknown = CMovieSourceFilter::CreateInstance(nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
    pFilter = static_cast<CMovieSourceFilter*>(pUnknown);
    pFilter->NonDelegatingAddRef();
    pReader = new CScriptedMovieReader;
    pFilter->m_pReader = pReader;
}

FilterUnderTest::~FilterUnderTest() {
    pFilter->NonDelegatingRelease();
}

GraphUnderTest::GraphUnderTest(CMovieSourceFilter* pFilter) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterGraph, reinterpret_cast<void**>(&m_pGraph));
    EXPECT_EQ(hr, S_OK);
    m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pControl));
    m_pGraph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&m_pEvent));
    IMediaFilter* pMediaFilter = nullptr;
    m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pMediaFilter));
    pMediaFilter->SetSyncSource(nullptr);
    pMediaFilter->Release();
    EXPECT_TRUE(SUCCEEDED(m_pGraph->AddFilter(static_cast<IBaseFilter*>(pFilter), u"Source")));
}

GraphUnderTest::~GraphUnderTest() {
    m_pControl->Stop();
    m_pEvent->Release();
    m_pControl->Release();
    m_pGraph->Release();
    for (runtime::CSinkFilter* pSink : m_sinks) pSink->Release();
}

runtime::CSinkFilter* GraphUnderTest::Connect(IPin* pPin, const AM_MEDIA_TYPE* pmt,
                                              const runtime::SinkOptions& options,
                                              HRESULT* phr) {
    runtime::CSinkFilter* pSink = nullptr;
    HRESULT hr = runtime::CSinkFilter::Create(options, &pSink);
    EXPECT_EQ(hr, S_OK);
    m_sinks.push_back(pSink);
    const std::string name = "Sink " + std::to_string(m_sinks.size());
    const std::u16string name16(name.begin(), name.end());
    EXPECT_TRUE(SUCCEEDED(m_pGraph->AddFilter(pSink, name16.c_str())));
    hr = m_pGraph->ConnectDirect(pPin, pSink->InputPin(), pmt);
    if (phr) {
        *phr = hr;
    } else {
        EXPECT_EQ(hr, S_OK);
    }
    return pSink;
}

HRESULT GraphUnderTest::Pause() { return m_pControl->Pause(); }
HRESULT GraphUnderTest::Run() { return m_pControl->Run(); }
HRESULT GraphUnderTest::Stop() { return m_pControl->Stop(); }

std::vector<LONG> GraphUnderTest::TakeEventCodes() {
    std::vector<LONG> codes;
    LONG lCode = 0;
    LONG_PTR lParam1 = 0, lParam2 = 0;
    while (m_pEvent->GetEvent(&lCode, &lParam1, &lParam2, 0) == S_OK) {
        codes.push_back(lCode);
        m_pEvent->FreeEventParams(lCode, lParam1, lParam2);
    }
    return codes;
}

std::vector<runtime::SinkSample> SamplesOf(const std::vector<runtime::SinkEvent>& events) {
    std::vector<runtime::SinkSample> samples;
    for (const auto& event : events)
        if (event.kind == runtime::SinkEvent::Kind::Sample) samples.push_back(event.sample);
    return samples;
}

std::vector<runtime::SinkEvent::Kind> KindsOf(const std::vector<runtime::SinkEvent>& events) {
    std::vector<runtime::SinkEvent::Kind> kinds;
    for (const auto& event : events) kinds.push_back(event.kind);
    return kinds;
}

LooseSample::LooseSample(LONG cbBuffer) {
    HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IMemAllocator, reinterpret_cast<void**>(&m_pAllocator));
    EXPECT_EQ(hr, S_OK);
    ALLOCATOR_PROPERTIES request{1, cbBuffer, 1, 0}, actual{};
    EXPECT_EQ(m_pAllocator->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(m_pAllocator->Commit(), S_OK);
    EXPECT_EQ(m_pAllocator->GetBuffer(&m_pSample, nullptr, nullptr, 0), S_OK);
}

LooseSample::~LooseSample() {
    if (m_pSample) m_pSample->Release();
    m_pAllocator->Decommit();
    m_pAllocator->Release();
}

BYTE* LooseSample::Data() const {
    BYTE* pb = nullptr;
    m_pSample->GetPointer(&pb);
    return pb;
}

STDMETHODIMP CRecordingAllocator::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IMemAllocator) {
        *ppv = static_cast<IMemAllocator*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CRecordingAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                                ALLOCATOR_PROPERTIES* pActual) {
    ++m_cSetProperties;
    m_request = *pRequest;
    if (FAILED(m_hrSetProperties)) return m_hrSetProperties;
    m_granted = *pRequest;
    m_granted.cbBuffer += m_lGrantDelta;
    *pActual = m_granted;
    return S_OK;
}

STDMETHODIMP CRecordingAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    *pProps = m_granted;
    return S_OK;
}

namespace {

template <typename Info>
CMediaType MakeVideoType(const GUID& formattype, const GUID& subtype, LONG lWidth, LONG lHeight,
                         WORD wBitCount, DWORD dwCompression, DWORD cbImage, ULONG cbFormat) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&formattype);
    mt.SetSampleSize(cbImage ? cbImage : 1);
    BYTE* pb = mt.AllocFormatBuffer(cbFormat);
    std::memset(pb, 0, cbFormat);
    auto* pInfo = reinterpret_cast<Info*>(pb);
    pInfo->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    pInfo->bmiHeader.biWidth = lWidth;
    pInfo->bmiHeader.biHeight = lHeight;
    pInfo->bmiHeader.biPlanes = 1;
    pInfo->bmiHeader.biBitCount = wBitCount;
    pInfo->bmiHeader.biCompression = dwCompression;
    pInfo->bmiHeader.biSizeImage = cbImage;
    if (dwCompression == BI_BITFIELDS) {
        auto* pMasks = reinterpret_cast<DWORD*>(&pInfo->bmiHeader + 1);
        const bool b565 = subtype == MEDIASUBTYPE_RGB565;
        pMasks[0] = b565 ? 0xF800 : 0x7C00;
        pMasks[1] = b565 ? 0x07E0 : 0x03E0;
        pMasks[2] = 0x001F;
    }
    return mt;
}

}  // namespace

CMediaType VideoInfoType(const GUID& subtype, LONG lWidth, LONG lHeight, WORD wBitCount,
                         DWORD dwCompression, DWORD cbImage) {
    return MakeVideoType<VIDEOINFOHEADER>(FORMAT_VideoInfo, subtype, lWidth, lHeight, wBitCount,
                                          dwCompression, cbImage, sizeof(VIDEOINFO));
}

CMediaType VideoInfo2Type(const GUID& subtype, LONG lWidth, LONG lHeight, WORD wBitCount,
                          DWORD dwCompression, DWORD cbImage) {
    return MakeVideoType<VIDEOINFOHEADER2>(FORMAT_VideoInfo2, subtype, lWidth, lHeight,
                                           wBitCount, dwCompression, cbImage,
                                           sizeof(VIDEOINFOHEADER2) + 1024);
}

BITMAPINFOHEADER* HeaderOf(const AM_MEDIA_TYPE& mt) {
    if (mt.formattype == FORMAT_VideoInfo2)
        return &reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    return &reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
}

std::filesystem::path ScratchFolder() {
    static const std::filesystem::path folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::filesystem::path p = std::filesystem::path(base != nullptr ? base : "/tmp") /
                                  ("qtsource-pins-tests-" + std::to_string(::getpid()));
        std::filesystem::remove_all(p);
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

std::u16string Utf16(const std::string& utf8) {
    // The scratch paths are ASCII but for the names the tests choose; those are written here
    // in UTF-16 directly.
    return std::u16string(utf8.begin(), utf8.end());
}

LoadedFilter::LoadedFilter() {
    HRESULT hr = S_OK;
    pFilter = static_cast<CMovieSourceFilter*>(CMovieSourceFilter::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    pFilter->NonDelegatingAddRef();
}

LoadedFilter::~LoadedFilter() {
    EXPECT_EQ(pFilter->NonDelegatingRelease(), 0u);
}

IPin* PinNamed(CMovieSourceFilter* pFilter, const char16_t* pszId) {
    IPin* pPin = nullptr;
    EXPECT_EQ(pFilter->FindPin(pszId, &pPin), S_OK);
    if (pPin) pPin->Release();  // the filter keeps it; borrowed from here on
    return pPin;
}

}  // namespace pintest
