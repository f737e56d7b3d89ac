// Fuzz target: the filter as an application drives it. The input is written to a file, the
// filter is created through COM by its class identifier (the registered qtsource.ax is loaded
// from the registry), the movie is loaded, its pins are connected to the runtime's sinks in a
// layout the input chooses (which pins, which video type, in which order), the graph plays a
// bounded number of samples, seeks once, plays a few more, stops, and everything is released.
//
// A play phase that takes longer than kPhaseSeconds is a hang: the process aborts with the
// phase named, which libFuzzer reports as a crash with the input. Crashes, sanitizer reports,
// leaks and allocations past libFuzzer's limit are findings as usual.
//
// The custom mutator knows atoms: besides libFuzzer's own byte mutations, it mutates inside
// one atom (a field set to an edge value, or the payload resized), then fixes the sizes of
// the atoms around it and the chunk offsets ('stco', 'co64', 'tfhd' base offsets) that point
// past the change, so that most mutants still parse as far as the change.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "baseclasses/streams.h"
#include "filter/MovieSourceGuids.h"
#include "runtime/runtime.h"
#include "runtime/sink_filter.h"

#ifdef QTSOURCE_LIBFUZZER
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);
#endif

namespace {

constexpr int kPhaseSeconds = 8;
constexpr size_t kSamplesPerPhase = 24;  // per connected pin
constexpr DWORD kPhaseWaitMs = 3000;     // what a phase waits for its samples, at most

// ---- The hang watchdog: one thread, armed for each play phase. ----

// Never destroyed: the watching thread still waits on them while the process exits.
struct Watchdog {
    std::mutex lock;
    std::condition_variable wake;
    const char* phase = nullptr;  // guarded by lock; null: not armed
    std::chrono::steady_clock::time_point deadline;
};
Watchdog& g_watch = *new Watchdog;

void Watch()
{
    std::unique_lock<std::mutex> lock(g_watch.lock);
    for (;;) {
        if (g_watch.phase == nullptr) {
            g_watch.wake.wait(lock);
            continue;
        }
        if (g_watch.wake.wait_until(lock, g_watch.deadline) == std::cv_status::timeout &&
            g_watch.phase != nullptr && std::chrono::steady_clock::now() >= g_watch.deadline) {
            std::fprintf(stderr, "com_graph_fuzz: the %s phase ran longer than %d s\n", g_watch.phase, kPhaseSeconds);
            std::abort();
        }
    }
}

class Phase {
public:
    explicit Phase(const char* name)
    {
        std::lock_guard<std::mutex> lock(g_watch.lock);
        g_watch.phase = name;
        g_watch.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kPhaseSeconds);
        g_watch.wake.notify_all();
    }
    ~Phase()
    {
        std::lock_guard<std::mutex> lock(g_watch.lock);
        g_watch.phase = nullptr;
        g_watch.wake.notify_all();
    }
};

// ---- Set-up: COM, the runtime's classes, the module registered in a registry of our own. ----

std::string g_moviePath;

bool SetUp()
{
    char dirTemplate[] = "/tmp/qtsource-com-fuzz-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (dir == nullptr)
        return false;
    const std::string registry = std::string(dir) + "/registry";
    setenv("QTSOURCE_REGISTRY", registry.c_str(), 1);
    g_moviePath = std::string(dir) + "/input.mov";
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) || FAILED(RuntimeRegisterBuiltinClasses()))
        return false;
    HMODULE hModule = LoadLibraryA(QTSOURCE_MODULE_PATH);
    if (hModule == nullptr)
        return false;
    using Register = HRESULT(STDAPICALLTYPE*)();
    const auto pfn = reinterpret_cast<Register>(reinterpret_cast<void*>(GetProcAddress(hModule, "DllRegisterServer")));
    const bool registered = pfn != nullptr && SUCCEEDED(pfn());
    // The module stays loaded for the whole run (this reference is never given back): COM may
    // unload it between inputs, and the codec libraries it brings in keep one-time state that
    // an unload would leave behind as leaks.
    std::thread(Watch).detach();
    return registered;
}

// ---- The layout an input chooses, from a hash of its bytes. ----

struct Layout {
    bool bVideo, bAudio, bAudioFirst;
    const GUID* pVideoSubtype;  // null: the pin's first type
    double dSeekFraction;       // of the duration
};

Layout ChooseLayout(const uint8_t* data, size_t size)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; i += 1 + size / 4096)
        h = (h ^ data[i]) * 1099511628211ull;
    static const GUID* const kSubtypes[] = {nullptr, &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24,
                                            &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB555};
    Layout layout;
    const unsigned pins = unsigned(h % 4);  // 0 and 3: both
    layout.bVideo = pins != 2;
    layout.bAudio = pins != 1;
    layout.bAudioFirst = ((h >> 8) & 1) != 0;
    layout.pVideoSubtype = kSubtypes[(h >> 9) % 6];
    layout.dSeekFraction = double((h >> 16) % 1000) / 1000.0;
    return layout;
}

// ---- One run through the graph. ----

template <typename T>
void Release(T*& p)
{
    if (p != nullptr)
        p->Release();
    p = nullptr;
}

struct Graph {
    IBaseFilter* pSource = nullptr;
    IGraphBuilder* pGraph = nullptr;
    IMediaControl* pControl = nullptr;
    IMediaSeeking* pSeeking = nullptr;
    std::vector<runtime::CSinkFilter*> sinks;

    ~Graph()
    {
        if (pControl != nullptr)
            pControl->Stop();
        Release(pSeeking);
        Release(pControl);
        Release(pGraph);
        for (runtime::CSinkFilter*& pSink : sinks)
            Release(pSink);
        Release(pSource);
    }
};

// The source's output pin named "Video" or "Audio", with a reference; null when it has none.
IPin* FindOutputPin(IBaseFilter* pFilter, bool bVideo)
{
    IEnumPins* pEnum = nullptr;
    if (FAILED(pFilter->EnumPins(&pEnum)) || pEnum == nullptr)
        return nullptr;
    IPin* pFound = nullptr;
    IPin* pPin = nullptr;
    while (pFound == nullptr && pEnum->Next(1, &pPin, nullptr) == S_OK) {
        PIN_INFO info{};
        if (SUCCEEDED(pPin->QueryPinInfo(&info))) {
            if (info.pFilter != nullptr)
                info.pFilter->Release();
            const std::u16string name(info.achName);
            if (info.dir == PINDIR_OUTPUT && name == (bVideo ? u"Video" : u"Audio")) {
                pFound = pPin;
                continue;
            }
        }
        pPin->Release();
    }
    pEnum->Release();
    return pFound;
}

void Connect(Graph& g, bool bVideo, const GUID* pSubtype)
{
    IPin* pPin = FindOutputPin(g.pSource, bVideo);
    if (pPin == nullptr)
        return;
    runtime::SinkOptions options;
    options.bRecordSamples = FALSE;
    options.bRecordData = FALSE;
    if (bVideo && pSubtype != nullptr) {
        CMediaType pattern;
        pattern.SetType(&MEDIATYPE_Video);
        pattern.SetSubtype(pSubtype);
        pattern.SetFormatType(&GUID_NULL);
        options.acceptedTypes.push_back(pattern);
    }
    runtime::CSinkFilter* pSink = nullptr;
    if (SUCCEEDED(runtime::CSinkFilter::Create(options, &pSink))) {
        g.sinks.push_back(pSink);
        if (SUCCEEDED(g.pGraph->AddFilter(pSink, bVideo ? u"Video sink" : u"Audio sink")))
            g.pGraph->ConnectDirect(pPin, pSink->InputPin(), nullptr);
    }
    pPin->Release();
}

// Waits until every sink has kSamplesPerPhase more samples than it had, or its end of stream.
void PlayBounded(Graph& g, const std::vector<size_t>& before)
{
    for (size_t i = 0; i < g.sinks.size(); ++i)
        g.sinks[i]->WaitForSamples(before[i] + kSamplesPerPhase, kPhaseWaitMs);
}

std::vector<size_t> Counts(const Graph& g)
{
    std::vector<size_t> counts;
    for (runtime::CSinkFilter* pSink : g.sinks)
        counts.push_back(pSink->SampleCount());
    return counts;
}

void PlayMovie(Graph& g, const Layout& layout)
{
    {
        Phase phase("load");
        if (FAILED(CoCreateInstance(CLSID_QTSourceFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void**>(&g.pSource))))
            return;
        IFileSourceFilter* pFile = nullptr;
        if (FAILED(g.pSource->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&pFile))))
            return;
        const std::u16string path(g_moviePath.begin(), g_moviePath.end());
        const HRESULT hr = pFile->Load(path.c_str(), nullptr);
        pFile->Release();
        if (FAILED(hr))
            return;
    }
    {
        Phase phase("connect");
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(&g.pGraph))))
            return;
        g.pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&g.pControl));
        g.pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&g.pSeeking));
        IMediaFilter* pTiming = nullptr;
        if (SUCCEEDED(g.pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pTiming)))) {
            pTiming->SetSyncSource(nullptr);  // as fast as the sinks take samples
            pTiming->Release();
        }
        if (g.pControl == nullptr || FAILED(g.pGraph->AddFilter(g.pSource, u"QuickTime source")))
            return;
        for (int i = 0; i < 2; ++i) {
            const bool bVideo = (i == 0) != layout.bAudioFirst;
            if (bVideo ? layout.bVideo : layout.bAudio)
                Connect(g, bVideo, layout.pVideoSubtype);
        }
    }
    {
        Phase phase("play");
        const std::vector<size_t> before = Counts(g);
        if (FAILED(g.pControl->Run()))
            return;
        PlayBounded(g, before);
    }
    {
        Phase phase("seek");
        LONGLONG llDuration = 0;
        if (g.pSeeking != nullptr && SUCCEEDED(g.pSeeking->GetDuration(&llDuration)) && llDuration > 0) {
            LONGLONG llStart = LONGLONG(double(llDuration) * layout.dSeekFraction);
            const std::vector<size_t> before = Counts(g);
            if (SUCCEEDED(g.pSeeking->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                                   AM_SEEKING_NoPositioning)))
                PlayBounded(g, before);
        }
    }
    Phase phase("stop");
    g.pControl->Stop();
    // What the input played, for a person checking that the target reaches the pins.
    if (std::getenv("QTSOURCE_COM_FUZZ_VERBOSE") != nullptr) {
        std::fprintf(stderr, "com_graph_fuzz: %zu sink%s:", g.sinks.size(), g.sinks.size() == 1 ? "" : "s");
        for (runtime::CSinkFilter* pSink : g.sinks)
            std::fprintf(stderr, " %zu samples%s", pSink->SampleCount(), pSink->EndOfStreamCount() ? " (ended)" : "");
        std::fprintf(stderr, "\n");
    }
}

#ifdef QTSOURCE_LIBFUZZER
// ---- The atom-aware mutator. ----

struct AtomSpan {
    size_t offset, header, size;  // size: the whole atom
    uint32_t type;
    std::vector<size_t> ancestors;  // offsets of the atoms that hold it, outermost first
};

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint64_t Be64(const uint8_t* p) { return (uint64_t(Be32(p)) << 32) | Be32(p + 4); }
void Put32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v); }
void Put64(uint8_t* p, uint64_t v) { Put32(p, uint32_t(v >> 32)); Put32(p + 4, uint32_t(v)); }
constexpr uint32_t Code(const char (&c)[5]) { return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) | uint8_t(c[3]); }

bool IsContainer(uint32_t type)
{
    for (uint32_t c : {Code("moov"), Code("trak"), Code("mdia"), Code("minf"), Code("stbl"), Code("edts"),
                       Code("dinf"), Code("udta"), Code("mvex"), Code("moof"), Code("traf"), Code("mfra")})
        if (type == c)
            return true;
    return false;
}

void ListAtoms(const uint8_t* data, size_t begin, size_t end, std::vector<size_t>& ancestors, std::vector<AtomSpan>& out,
               int depth)
{
    size_t pos = begin;
    while (end - pos >= 8 && out.size() < 4096) {
        uint64_t size = Be32(data + pos);
        size_t header = 8;
        if (size == 1) {
            if (end - pos < 16)
                return;
            size = Be64(data + pos + 8);
            header = 16;
        } else if (size == 0) {
            size = end - pos;
        }
        if (size < header || size > end - pos)
            return;
        AtomSpan atom{pos, header, size_t(size), Be32(data + pos + 4), ancestors};
        out.push_back(atom);
        if (IsContainer(atom.type) && depth < 8) {
            ancestors.push_back(pos);
            ListAtoms(data, pos + header, pos + size_t(size), ancestors, out, depth + 1);
            ancestors.pop_back();
        }
        pos += size_t(size);
    }
}

// After delta bytes were inserted (or removed, delta < 0) at `at`, fixes the enclosing sizes
// and the file offsets that point past it.
void FixUp(uint8_t* data, size_t size, const AtomSpan& changed, size_t at, long delta)
{
    for (size_t holder : changed.ancestors) {
        if (Be32(data + holder) == 1)
            Put64(data + holder + 8, Be64(data + holder + 8) + uint64_t(delta));
        else
            Put32(data + holder, Be32(data + holder) + uint32_t(delta));
    }
    if (Be32(data + changed.offset) == 1)
        Put64(data + changed.offset + 8, Be64(data + changed.offset + 8) + uint64_t(delta));
    else
        Put32(data + changed.offset, Be32(data + changed.offset) + uint32_t(delta));
    std::vector<size_t> none;
    std::vector<AtomSpan> atoms;
    ListAtoms(data, 0, size, none, atoms, 0);
    for (const AtomSpan& a : atoms) {
        const size_t body = a.offset + a.header;
        if ((a.type == Code("stco") || a.type == Code("co64")) && a.size >= a.header + 8) {
            const bool wide = a.type == Code("co64");
            const size_t count = std::min<size_t>(Be32(data + body + 4), (a.size - a.header - 8) / (wide ? 8 : 4));
            for (size_t i = 0; i < count; ++i) {
                uint8_t* p = data + body + 8 + i * (wide ? 8 : 4);
                const uint64_t v = wide ? Be64(p) : Be32(p);
                if (v > at) {
                    if (wide)
                        Put64(p, v + uint64_t(delta));
                    else
                        Put32(p, uint32_t(v + uint64_t(delta)));
                }
            }
        } else if (a.type == Code("tfhd") && a.size >= a.header + 16 && (data[body + 3] & 1)) {
            const uint64_t v = Be64(data + body + 8);
            if (v > at)
                Put64(data + body + 8, v + uint64_t(delta));
        }
    }
}

size_t MutateAtom(uint8_t* data, size_t size, size_t maxSize, unsigned seed)
{
    std::vector<size_t> none;
    std::vector<AtomSpan> atoms;
    ListAtoms(data, 0, size, none, atoms, 0);
    if (atoms.empty())
        return LLVMFuzzerMutate(data, size, maxSize);
    const AtomSpan atom = atoms[seed % atoms.size()];
    const size_t body = atom.offset + atom.header;
    const size_t bodySize = atom.size - atom.header;
    if (IsContainer(atom.type) || (seed >> 12) % 3 == 0) {
        // Resize the atom's body with libFuzzer's own mutations of it, the file after it moved.
        if (bodySize == 0 || IsContainer(atom.type))
            return LLVMFuzzerMutate(data, size, maxSize);
        std::vector<uint8_t> piece(data + body, data + body + bodySize);
        const size_t room = maxSize - size + bodySize;
        piece.resize(std::min(room, bodySize * 2 + 16));
        const size_t newBody = LLVMFuzzerMutate(piece.data(), bodySize, piece.size());
        const long delta = long(newBody) - long(bodySize);
        if (size + size_t(std::max(delta, 0L)) > maxSize)
            return size;
        std::memmove(data + body + newBody, data + body + bodySize, size - body - bodySize);
        std::memcpy(data + body, piece.data(), newBody);
        const size_t newSize = size_t(long(size) + delta);
        FixUp(data, newSize, atom, body + std::min(bodySize, newBody), delta);
        return newSize;
    }
    // A field of the body set to an edge value: counts, sizes, times, scales, offsets.
    static const uint32_t kEdges[] = {0, 1, 2, 0x7F, 0xFF, 0x100, 0x7FFF, 0xFFFF, 0x10000, 0x7FFFFFFF,
                                      0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    if (bodySize < 4)
        return LLVMFuzzerMutate(data, size, maxSize);
    const size_t field = body + ((seed >> 4) % ((bodySize - 2) / 2)) * 2;
    const uint32_t edge = kEdges[(seed >> 20) % (sizeof(kEdges) / sizeof(kEdges[0]))];
    if ((seed >> 28) & 1 || field + 4 > body + bodySize) {
        data[field] = uint8_t(edge >> 8);
        data[field + 1] = uint8_t(edge);
    } else {
        Put32(data + field, edge);
    }
    return size;
}
#endif

void SetUpOnce()
{
    static const bool s_ready = SetUp();
    if (!s_ready) {
        std::fprintf(stderr, "com_graph_fuzz: the filter cannot be registered from %s\n", QTSOURCE_MODULE_PATH);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetUpOnce();
    return 0;
}

#ifdef QTSOURCE_LIBFUZZER
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    if (seed % 4 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    return MutateAtom(data, size, maxSize, seed / 4);
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpOnce();  // the replay driver has no initialisation hook of libFuzzer's
    FILE* file = std::fopen(g_moviePath.c_str(), "wb");
    if (file == nullptr)
        return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!written)
        return 0;
    auto graph = std::make_unique<Graph>();
    PlayMovie(*graph, ChooseLayout(data, size));
    Phase phase("release");
    graph.reset();
    return 0;
}
