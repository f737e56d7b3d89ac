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
// qtplay_graph_bench seek <movie> rgb32|yuy2 <start s> <away s> <rounds>
//   The time from a seek to its first frame, timed inside the process: see SeekRounds.h.
// qtplay_graph_bench scrub <movie> rgb32|yuy2 <seeks> <seed> key|exact
//   Random seeks, to key frames or exact, timed the same way: see SeekRounds.h.
//
// The copy prints a sparse checksum, so the work cannot be optimised away and runs can be
// compared.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchGraph.h"
#include "SeekRounds.h"

// The bench serves no COM class of its own, but the framework it links expects the module's
// factory table: an empty one.
CFactoryTemplate g_Templates[1] = {};
int g_cTemplates = 0;

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: qtplay_graph_bench play <movie> rgb32|yuy2\n"
                 "       qtplay_graph_bench copy rgb32|yuy2 <frames> <width> <height> [pairs]\n"
                 "       qtplay_graph_bench seek <movie> rgb32|yuy2 <start s> <away s> <rounds>\n"
                 "       qtplay_graph_bench scrub <movie> rgb32|yuy2 <seeks> <seed> key|exact\n");
    return 2;
}

// The video subtype a layout names, or null.
const GUID* VideoSubtypeOf(const char* pszLayout)
{
    if (std::strcmp(pszLayout, "rgb32") == 0)
        return &MEDIASUBTYPE_RGB32;
    if (std::strcmp(pszLayout, "yuy2") == 0)
        return &MEDIASUBTYPE_YUY2;
    return nullptr;
}

// A time in seconds as 100-ns units; false unless the text is a number from 0 to a day.
bool ReferenceTimeOfSeconds(const char* pszSeconds, REFERENCE_TIME* prt)
{
    char* pszEnd = nullptr;
    const double dSeconds = std::strtod(pszSeconds, &pszEnd);
    if (pszEnd == pszSeconds || *pszEnd != '\0' || !(dSeconds >= 0.0 && dSeconds <= 86400.0))
        return false;
    *prt = REFERENCE_TIME(std::llround(dSeconds * 1e7));
    return true;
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

int Play(const char* pszMovie, const GUID& videoSubtype)
{
    Tally video, audio;  // outlive the sinks' callbacks: the graph goes first
    CBenchGraph graph;
    if (int rc = graph.Build(pszMovie, videoSubtype))
        return rc;
    graph.VideoSink()->SetSampleCallback(Counting(video));
    graph.AudioSink()->SetSampleCallback(Counting(audio));

    HRESULT hr = graph.Control()->Run();
    if (FAILED(hr))
        return BenchFail("the graph cannot run", hr);
    for (;;) {
        LONG lCode = 0;
        LONG_PTR lParam1 = 0, lParam2 = 0;
        hr = graph.Events()->GetEvent(&lCode, &lParam1, &lParam2, INFINITE);
        if (FAILED(hr))
            return BenchFail("the graph's events cannot be read", hr);
        graph.Events()->FreeEventParams(lCode, lParam1, lParam2);
        // The graph reports EC_COMPLETE once every sink has seen its end of stream.
        if (lCode == EC_COMPLETE)
            break;
        if (lCode == EC_ERRORABORT || lCode == EC_USERABORT)
            return BenchFail("playback stopped", HRESULT(lParam1));
    }
    graph.Control()->Stop();
    std::printf("video %llu samples %llu bytes, audio %llu samples %llu bytes\n",
                static_cast<unsigned long long>(video.cSamples.load()),
                static_cast<unsigned long long>(video.cBytes.load()),
                static_cast<unsigned long long>(audio.cSamples.load()),
                static_cast<unsigned long long>(audio.cBytes.load()));
    return video.cSamples.load() > 0 && audio.cSamples.load() > 0 ? 0 : 1;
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

int Seek(const char* pszMovie, const char* pszLayout, const char* pszStart, const char* pszAway,
         const char* pszRounds)
{
    const GUID* pSubtype = VideoSubtypeOf(pszLayout);
    REFERENCE_TIME rtStart = 0, rtAway = 0;
    const long cRounds = std::strtol(pszRounds, nullptr, 10);
    if (pSubtype == nullptr || !ReferenceTimeOfSeconds(pszStart, &rtStart) ||
        !ReferenceTimeOfSeconds(pszAway, &rtAway) || cRounds <= 0 || cRounds > 1000)
        return Usage();
    return WithRuntime(
        [&] { return SeekRounds(pszMovie, *pSubtype, rtStart, rtAway, int(cRounds)); });
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "play") == 0) {
        const GUID* pSubtype = VideoSubtypeOf(argv[3]);
        if (pSubtype == nullptr)
            return Usage();
        const char* pszMovie = argv[2];
        return WithRuntime([&] { return Play(pszMovie, *pSubtype); });
    }
    if (argc == 7 && std::strcmp(argv[1], "seek") == 0)
        return Seek(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (argc == 7 && std::strcmp(argv[1], "scrub") == 0) {
        const GUID* pSubtype = VideoSubtypeOf(argv[3]);
        const long cSeeks = std::strtol(argv[4], nullptr, 10);
        const unsigned long uSeed = std::strtoul(argv[5], nullptr, 10);
        const bool bKey = std::strcmp(argv[6], "key") == 0;
        if (pSubtype == nullptr || cSeeks <= 0 || cSeeks > 10000 ||
            (!bKey && std::strcmp(argv[6], "exact") != 0))
            return Usage();
        return WithRuntime([&] {
            return ScrubRounds(argv[2], *pSubtype, int(cSeeks), unsigned(uSeed), bKey);
        });
    }
    if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "copy") == 0)
        return Copy(argv[2], argv[3], argv[4], argv[5], argc == 7 ? argv[6] : "1");
    return Usage();
}
