// qtplay_graph_bench play <movie> rgb32|yuy2
//   Plays the whole movie the way an application does: COM, the runtime's classes, the source
//   filter loaded with the movie, the runtime's filter graph with no reference clock, the
//   video pin connected to a sink that accepts only the asked layout and the sound pin to a
//   sink of its own. Neither sink records or reads the data: what is measured is the filter
//   delivering samples (decode, conversion into the world, copy into the sample). Runs to
//   EC_COMPLETE and prints how many samples and bytes each sink took.
//
// qtplay_graph_bench copy rgb32|yuy2 <frames> <width> <height> [pairs]
//   Only the filter's last step: <frames> copies of one width × height world (4 bytes a pixel
//   for rgb32, 2 for yuy2, rows padded to 32 bytes as the world's are) into one sample buffer
//   (the video pin asks for a single buffer), row by row; RGB32 bottom-up, the row order of
//   the positive-height type the sink takes, YUY2 top-down. Two 720p buffers fit in a large
//   last-level cache, which the decoder's own traffic denies the filter's copy; with more
//   than one pair, each frame copies the next world into the next sample in turn, so that
//   enough pairs make every copy come from and go to memory, an upper bound.
//
// Both print a sparse checksum, so the work cannot be optimised away and runs can be compared.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter/MovieSourceFilter.h"
#include "runtime/runtime.h"
#include "runtime/sink_filter.h"

// The bench serves no COM class of its own, but the framework it links expects the module's
// factory table: an empty one.
CFactoryTemplate g_Templates[1] = {};
int g_cTemplates = 0;

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: qtplay_graph_bench play <movie> rgb32|yuy2\n"
                 "       qtplay_graph_bench copy rgb32|yuy2 <frames> <width> <height> [pairs]\n");
    return 2;
}

int Fail(const char* what, HRESULT hr)
{
    std::fprintf(stderr, "qtplay_graph_bench: %s (0x%08x)\n", what,
                 static_cast<unsigned>(static_cast<uint32_t>(hr)));
    return 1;
}

// What a sink took, counted on its streaming thread by its sample callback, which only asks
// the sample its length: the data itself is never touched.
struct Tally {
    std::atomic<uint64_t> cSamples{0};
    std::atomic<uint64_t> cBytes{0};
};

std::function<HRESULT(IMediaSample*)> Counting(Tally& tally)
{
    return [&tally](IMediaSample* pSample) {
        tally.cSamples.fetch_add(1, std::memory_order_relaxed);
        tally.cBytes.fetch_add(uint64_t(pSample->GetActualDataLength()),
                               std::memory_order_relaxed);
        return S_OK;
    };
}

// A sink that neither keeps samples nor copies their bytes, accepting only the given types
// (none: any type the output pin proposes).
runtime::SinkOptions QuietSink(const GUID* pSubtype)
{
    runtime::SinkOptions options;
    options.bRecordSamples = FALSE;
    options.bRecordData = FALSE;
    if (pSubtype != nullptr) {
        CMediaType pattern;
        pattern.SetType(&MEDIATYPE_Video);
        pattern.SetSubtype(pSubtype);
        pattern.SetFormatType(&GUID_NULL);
        options.acceptedTypes.push_back(pattern);
    }
    return options;
}

// The graph and everything in it, released in reverse order of creation.
class Player {
public:
    ~Player()
    {
        if (m_pControl != nullptr)
            m_pControl->Stop();
        for (IPin* pPin : {m_pVideoPin, m_pAudioPin})
            if (pPin != nullptr)
                pPin->Release();
        if (m_pEvents != nullptr)
            m_pEvents->Release();
        if (m_pControl != nullptr)
            m_pControl->Release();
        if (m_pGraph != nullptr)
            m_pGraph->Release();
        for (runtime::CSinkFilter* pSink : {m_pVideoSink, m_pAudioSink})
            if (pSink != nullptr)
                pSink->Release();
        if (m_pFilter != nullptr)
            m_pFilter->NonDelegatingRelease();
    }

    int Play(const char* pszMovie, const GUID& videoSubtype)
    {
        HRESULT hr = S_OK;
        m_pFilter = static_cast<CMovieSourceFilter*>(CMovieSourceFilter::CreateInstance(nullptr, &hr));
        if (m_pFilter == nullptr || FAILED(hr))
            return Fail("the source filter cannot be created", hr);
        m_pFilter->NonDelegatingAddRef();
        const std::string movie(pszMovie);
        const std::u16string name(movie.begin(), movie.end());
        hr = m_pFilter->Load(name.c_str(), nullptr);
        if (FAILED(hr))
            return Fail("the movie cannot be loaded", hr);

        hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&m_pGraph));
        if (FAILED(hr))
            return Fail("the filter graph cannot be created", hr);
        m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pControl));
        m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pEvents));
        if (m_pControl == nullptr || m_pEvents == nullptr)
            return Fail("the graph has no control or event interface", E_NOINTERFACE);
        IMediaFilter* pTiming = nullptr;
        if (SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaFilter,
                                               reinterpret_cast<void**>(&pTiming)))) {
            pTiming->SetSyncSource(nullptr);  // no clock: as fast as the sinks take samples
            pTiming->Release();
        }
        hr = m_pGraph->AddFilter(static_cast<IBaseFilter*>(m_pFilter), u"QuickTime source");
        if (FAILED(hr))
            return Fail("the source cannot join the graph", hr);

        // Pin identifiers: "1" is the video pin of a movie with pictures, "2" its sound.
        m_pFilter->FindPin(u"1", &m_pVideoPin);
        m_pFilter->FindPin(u"2", &m_pAudioPin);
        if (m_pVideoPin == nullptr || m_pAudioPin == nullptr)
            return Fail("the movie needs both a video and a sound track", E_FAIL);
        if (int rc = Connect(m_pVideoPin, &videoSubtype, m_video, u"Video sink", &m_pVideoSink))
            return rc;
        if (int rc = Connect(m_pAudioPin, nullptr, m_audio, u"Audio sink", &m_pAudioSink))
            return rc;

        hr = m_pControl->Run();
        if (FAILED(hr))
            return Fail("the graph cannot run", hr);
        for (;;) {
            LONG lCode = 0;
            LONG_PTR lParam1 = 0, lParam2 = 0;
            hr = m_pEvents->GetEvent(&lCode, &lParam1, &lParam2, INFINITE);
            if (FAILED(hr))
                return Fail("the graph's events cannot be read", hr);
            m_pEvents->FreeEventParams(lCode, lParam1, lParam2);
            // The graph reports EC_COMPLETE once every sink has seen its end of stream.
            if (lCode == EC_COMPLETE)
                break;
            if (lCode == EC_ERRORABORT || lCode == EC_USERABORT)
                return Fail("playback stopped", HRESULT(lParam1));
        }
        m_pControl->Stop();
        std::printf("video %llu samples %llu bytes, audio %llu samples %llu bytes\n",
                    static_cast<unsigned long long>(m_video.cSamples.load()),
                    static_cast<unsigned long long>(m_video.cBytes.load()),
                    static_cast<unsigned long long>(m_audio.cSamples.load()),
                    static_cast<unsigned long long>(m_audio.cBytes.load()));
        return m_video.cSamples.load() > 0 && m_audio.cSamples.load() > 0 ? 0 : 1;
    }

private:
    int Connect(IPin* pPin, const GUID* pSubtype, Tally& tally, LPCWSTR pszName,
                runtime::CSinkFilter** ppSink)
    {
        HRESULT hr = runtime::CSinkFilter::Create(QuietSink(pSubtype), ppSink);
        if (FAILED(hr))
            return Fail("a sink cannot be created", hr);
        (*ppSink)->SetSampleCallback(Counting(tally));
        hr = m_pGraph->AddFilter(*ppSink, pszName);
        if (SUCCEEDED(hr))
            hr = m_pGraph->ConnectDirect(pPin, (*ppSink)->InputPin(), nullptr);
        if (FAILED(hr))
            return Fail("a pin cannot be connected to its sink", hr);
        return 0;
    }

    CMovieSourceFilter* m_pFilter = nullptr;  // one reference, ours
    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEvent* m_pEvents = nullptr;
    IPin* m_pVideoPin = nullptr;
    IPin* m_pAudioPin = nullptr;
    runtime::CSinkFilter* m_pVideoSink = nullptr;
    runtime::CSinkFilter* m_pAudioSink = nullptr;
    Tally m_video, m_audio;  // outlive the sinks' callbacks: the graph is stopped first
};

int Play(const char* pszMovie, const char* pszLayout)
{
    const GUID* pSubtype = nullptr;
    if (std::strcmp(pszLayout, "rgb32") == 0)
        pSubtype = &MEDIASUBTYPE_RGB32;
    else if (std::strcmp(pszLayout, "yuy2") == 0)
        pSubtype = &MEDIASUBTYPE_YUY2;
    else
        return Usage();

    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr))
        return Fail("COM cannot be initialised", hr);
    hr = RuntimeRegisterBuiltinClasses();
    int rc = 0;
    if (FAILED(hr)) {
        rc = Fail("the runtime's classes cannot be registered", hr);
    } else {
        rc = Player().Play(pszMovie, *pSubtype);
        RuntimeRevokeBuiltinClasses();
    }
    CoUninitialize();
    return rc;
}

int Copy(const char* pszLayout, const char* pszFrames, const char* pszWidth, const char* pszHeight,
         const char* pszPairs)
{
    size_t cbPixel = 0;
    bool bBottomUp = false;
    if (std::strcmp(pszLayout, "rgb32") == 0) {
        cbPixel = 4;
        bBottomUp = true;
    } else if (std::strcmp(pszLayout, "yuy2") == 0) {
        cbPixel = 2;
    } else {
        return Usage();
    }
    const long cFrames = std::strtol(pszFrames, nullptr, 10);
    const long lWidth = std::strtol(pszWidth, nullptr, 10);
    const long lHeight = std::strtol(pszHeight, nullptr, 10);
    const long cPairs = std::strtol(pszPairs, nullptr, 10);
    if (cFrames <= 0 || lWidth <= 0 || lHeight <= 0 || lWidth > 16384 || lHeight > 16384 ||
        cPairs <= 0 || cPairs > 64)
        return Usage();

    // The world's rows are padded to 32 bytes; the sample's stride is the bare row.
    const size_t cbRow = size_t(lWidth) * cbPixel;
    const size_t cbWorldRow = (cbRow + 31) & ~size_t(31);
    const size_t cRows = size_t(lHeight);
    std::vector<std::vector<unsigned char>> worlds, samples;
    for (long iPair = 0; iPair < cPairs; ++iPair) {
        std::vector<unsigned char> world(cbWorldRow * cRows);
        for (size_t i = 0; i < world.size(); ++i)
            world[i] = static_cast<unsigned char>(i * 7 + (i >> 12) + size_t(iPair));
        worlds.push_back(std::move(world));
        samples.emplace_back(cbRow * cRows, static_cast<unsigned char>(0));
    }

    uint64_t sum = 0;
    for (long iFrame = 0; iFrame < cFrames; ++iFrame) {
        std::vector<unsigned char>& world = worlds[size_t(iFrame % cPairs)];
        std::vector<unsigned char>& sample = samples[size_t(iFrame % cPairs)];
        // A new picture each time, as the decoder leaves one, at the cost of a byte.
        world[size_t(iFrame) % world.size()] ^= 0x5a;
        unsigned char* pbRow = bBottomUp ? sample.data() + (cRows - 1) * cbRow : sample.data();
        const ptrdiff_t step = bBottomUp ? -ptrdiff_t(cbRow) : ptrdiff_t(cbRow);
        const unsigned char* pbSource = world.data();
        for (size_t iRow = 0; iRow < cRows; ++iRow) {
            std::memcpy(pbRow, pbSource, cbRow);
            pbSource += cbWorldRow;
            pbRow += step;
        }
        // A sparse checksum: reading every byte would add a pass the filter does not make.
        sum = sum * 1099511628211ull + sample[(size_t(iFrame) * 4099) % sample.size()];
    }
    std::printf("copied %ld frames of %zu bytes through %ld pairs, checksum %016llx\n", cFrames,
                samples.front().size(), cPairs, static_cast<unsigned long long>(sum));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "play") == 0)
        return Play(argv[2], argv[3]);
    if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "copy") == 0)
        return Copy(argv[2], argv[3], argv[4], argv[5], argc == 7 ? argv[6] : "1");
    return Usage();
}
