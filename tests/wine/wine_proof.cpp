// The movie source filter driven by a DirectShow runtime we did not write. Built with mingw-w64
// against the Windows headers and run under Wine: Wine's filter graph manager, Sample Grabber and
// Null Renderer take the place of everything our Linux stand-ins do.
//
//   wine_proof play MOVIE [options]   one graph, one scenario, checked against the Linux build
//   wine_proof unload MOVIE --control DLL [--cycles N]   loads the movie through the filter and
//                       lets COM unload the module, N times; what stays behind (handles of each
//                       type, threads, private bytes) may not exceed what N loads of the control
//                       module leave (built as the module is, with nothing of the filter in it),
//                       by no handle of any type, no thread and at most 8 KB a cycle
//   wine_proof absent                 the class is not registered
//
// play options:
//   --format yuy2|rgb32|rgb24|rgb565|rgb555|p010|argb32   the Video pin's layout (default rgb32)
//   --no-clock          the graph runs without a reference clock (as fast as it goes)
//   --seek-paused S     pause, seek to S seconds, run to the end
//   --seek-running S    run with the clock for a moment, seek to S seconds, run to the end
//   --rerun             after the end: stop, rewind to the start and run to the end again
//   --source-file       debugging without the filter: the movie goes through the graph's own
//                       source (AddSourceFilter) and intelligent connection; its one stream is
//                       treated as --role's pin
//   --role video|audio  with --source-file
//   --ref-video LOG RAW, --ref-audio LOG RAW   the Linux build's framemd5 log and raw samples of
//                       the same movie, layout and start position
//   --dump-video LOG RAW, --dump-audio LOG RAW   writes what arrived in the first run (or after
//                       its seek) in the same form
//   --min-psnr DB       decoded video: the lowest PSNR per frame (0, the default: bytes equal)
//   --max-diff N        decoded sound: the largest 16-bit sample difference (0: bytes equal)
//   --channel-mask M    the Audio pin must connect with a WAVEFORMATEXTENSIBLE (cbSize 22, PCM)
//                       whose dwChannelMask is M (hex)
//   --clsid {…}         the filter's class (default the movie source filter's)
//   --stop S            a stop position, set before the run: checked on both pins
//   --stop-running S    run with the clock for a moment, then set a stop of S seconds (and
//                       no start) through the graph's IMediaSeeking: the graph must keep
//                       running, and both pins play from the start up to that stop
//   --seek-frame N T    the Video pin's time format set to frames while stopped, then paused
//                       and the Video pin seeked to frame N (the Audio pin to the time the
//                       Video pin converts N to): the first frame delivered must start at T
//                       seconds (the movie's frame N as the script computes it), and the
//                       pin's current position read back in frames must be N
//   --rate R            a playback rate, set before the run: the video's stream times checked
//   --videoinfo         the Video grabber takes only FORMAT_VideoInfo
//   --copy-as NAME      the movie is copied to NAME (any length; "{unicode}" in it stands for a
//                       Cyrillic and Japanese name) and loaded there; GetCurFile must give NAME
//                       back
//
// Exit status 0 when everything agreed, 1 for a finding, 2 for a usage error. Every finding is
// printed on its own line starting "FAIL".
#define STRSAFE_NO_DEPRECATE
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>
#include <dshow.h>
#include <mmreg.h>
#include <qedit.h>
#include <qnetwork.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Reference.h"

// mingw's qedit.h names the Sample Grabber's interfaces but not the two classes; the values are
// the documented ones (libstrmiids also carries them).
static const CLSID kClsidSampleGrabber = {
    0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
static const CLSID kClsidNullRenderer = {
    0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
// The movie source filter, {EB1A1DD4-ACCA-4FBF-931C-01297456B288}.
static const CLSID kClsidMovieSource = {
    0xeb1a1dd4, 0xacca, 0x4fbf, {0x93, 0x1c, 0x01, 0x29, 0x74, 0x56, 0xb2, 0x88}};

// KSDATAFORMAT_SUBTYPE_PCM, {00000001-0000-0010-8000-00aa00389b71} (mingw declares it through
// __uuidof, which this plain build avoids).
static const GUID KSDATAFORMAT_SUBTYPE_PCM_VALUE = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

namespace {

int g_cFindings = 0;

void Finding(const std::string& text)
{
    ++g_cFindings;
    std::printf("FAIL %s\n", text.c_str());
    std::fflush(stdout);
}

void Note(const std::string& text)
{
    std::printf("     %s\n", text.c_str());
    std::fflush(stdout);
}

std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

// Fails the run with the call's name when hr is a failure; returns whether it succeeded.
bool Check(HRESULT hr, const char* what)
{
    if (SUCCEEDED(hr))
        return true;
    Finding(std::string(what) + " failed: " + Hex(hr));
    return false;
}

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ~ComPtr() { Reset(); }
    void Reset()
    {
        if (m_p != nullptr)
            m_p->Release();
        m_p = nullptr;
    }
    T** Out()
    {
        Reset();
        return &m_p;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

std::wstring Widen(const std::string& s)
{
    const int cch = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(size_t(cch > 0 ? cch : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], cch);
    w.resize(w.size() - 1);
    return w;
}

std::string Narrow(const WCHAR* w)
{
    const int cb = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(size_t(cb > 0 ? cb : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], cb, nullptr, nullptr);
    s.resize(s.size() - 1);
    return s;
}

// Collects what one Sample Grabber passes on. SampleCB runs on the upstream pin's streaming
// thread; everything else on the main thread. m_cs guards m_samples.
class Collector : public ISampleGrabberCB {
public:
    Collector() { InitializeCriticalSection(&m_cs); }
    ~Collector() { DeleteCriticalSection(&m_cs); }

    // The grabber holds a reference while it is connected to us; this object lives on the
    // stack of the scenario and outlives the graph, so the count is informational.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&m_cRef)); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(InterlockedDecrement(&m_cRef)); }

    STDMETHODIMP SampleCB(double, IMediaSample* pSample) override
    {
        DeliveredSample s;
        REFERENCE_TIME rtStart = 0, rtStop = 0;
        const HRESULT hrTime = pSample->GetTime(&rtStart, &rtStop);
        s.bTime = SUCCEEDED(hrTime);
        s.bStop = s.bTime && hrTime != VFW_S_NO_STOP_TIME;
        s.rtStart = s.bTime ? rtStart : 0;
        s.rtStop = s.bStop ? rtStop : 0;
        LONGLONG llStart = 0, llStop = 0;
        s.bMediaTime = SUCCEEDED(pSample->GetMediaTime(&llStart, &llStop));
        s.llMediaStart = s.bMediaTime ? llStart : 0;
        s.llMediaStop = s.bMediaTime ? llStop : 0;
        s.bSyncPoint = pSample->IsSyncPoint() == S_OK;
        s.bDiscontinuity = pSample->IsDiscontinuity() == S_OK;
        BYTE* pb = nullptr;
        const long cb = pSample->GetActualDataLength();
        if (SUCCEEDED(pSample->GetPointer(&pb)) && cb > 0)
            s.data.assign(pb, pb + cb);
        EnterCriticalSection(&m_cs);
        m_samples.push_back(std::move(s));
        LeaveCriticalSection(&m_cs);
        return S_OK;
    }
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

    // Every sample so far.
    std::vector<DeliveredSample> All()
    {
        EnterCriticalSection(&m_cs);
        std::vector<DeliveredSample> all = m_samples;
        LeaveCriticalSection(&m_cs);
        return all;
    }

    // Where the next sample will go; a scenario keeps what arrives from a mark on.
    size_t Mark()
    {
        EnterCriticalSection(&m_cs);
        const size_t n = m_samples.size();
        LeaveCriticalSection(&m_cs);
        return n;
    }

    // The samples of the last stream that began at or after iMark: from the first sample at or
    // after the mark with the discontinuity flag that starts a run holding as many discontinuity
    // flags as the reference (a stream flags its first sample; a seek's flush can let a sample of
    // the old stream through before the new one starts).
    std::vector<DeliveredSample> StreamFrom(size_t iMark, size_t cReferenceDiscontinuities)
    {
        EnterCriticalSection(&m_cs);
        std::vector<DeliveredSample> all(m_samples.begin() + LONG_PTR(std::min(iMark, m_samples.size())),
                                         m_samples.end());
        LeaveCriticalSection(&m_cs);
        size_t cSeen = 0, iStart = 0;
        for (size_t i = all.size(); i-- > 0;) {
            if (!all[i].bDiscontinuity)
                continue;
            iStart = i;
            if (++cSeen == std::max<size_t>(cReferenceDiscontinuities, 1))
                break;
        }
        return std::vector<DeliveredSample>(all.begin() + LONG_PTR(iStart), all.end());
    }

private:
    CRITICAL_SECTION m_cs;
    std::vector<DeliveredSample> m_samples;  // guarded by m_cs
    LONG m_cRef = 1;
};

struct Options {
    std::string movie;
    std::string format = "rgb32";
    bool bNoClock = false;
    double dSeekPaused = -1;
    double dSeekRunning = -1;
    bool bRerun = false;
    bool bSourceFile = false;
    std::string role = "video";
    std::string refVideoLog, refVideoRaw, refAudioLog, refAudioRaw;
    std::string dumpVideoLog, dumpVideoRaw, dumpAudioLog, dumpAudioRaw;
    double dMinPsnr = 0;
    int nMaxDiff = 0;
    long lChannelMask = -1;  // -1: the Audio pin's format is not checked
    CLSID clsid = kClsidMovieSource;
    double dStop = -1;          // --stop: a stop position set before the run
    double dStopRunning = -1;   // --stop-running: a stop position set while running
    LONGLONG llSeekFrame = -1;  // --seek-frame: the frame to seek the Video pin to, in frames
    double dSeekFrameTime = -1; // --seek-frame: that frame's start in seconds
    double dRate = 0;           // --rate: a playback rate set before the run
    bool bVideoInfo = false;    // --videoinfo: the grabber takes only FORMAT_VideoInfo
    std::string copyAs;         // --copy-as: the movie is copied to this name and loaded there
    int cCycles = 20;           // unload: module unload/reload cycles
    std::string control;        // unload: a module built as the filter's, the runtime's own share
};

// Subtypes mingw's headers do not name: 'P010' on the FOURCC base, and ARGB32.
const GUID kSubtypeP010 = {0x30313050, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID kSubtypeARGB32 = {0x773c9ac0, 0x3274, 0x11d0, {0xb7, 0x24, 0x00, 0xaa, 0x00, 0x6c, 0x1a, 0x01}};

bool SubtypeFor(const std::string& format, GUID* pSubtype)
{
    static const struct {
        const char* name;
        const GUID* subtype;
    } kFormats[] = {{"yuy2", &MEDIASUBTYPE_YUY2},     {"rgb32", &MEDIASUBTYPE_RGB32},
                    {"rgb24", &MEDIASUBTYPE_RGB24},   {"rgb565", &MEDIASUBTYPE_RGB565},
                    {"rgb555", &MEDIASUBTYPE_RGB555}, {"p010", &kSubtypeP010},
                    {"argb32", &kSubtypeARGB32}};
    for (const auto& f : kFormats) {
        if (format == f.name) {
            *pSubtype = *f.subtype;
            return true;
        }
    }
    return false;
}

// One pin's chain: Sample Grabber → Null Renderer, and what the grabber saw.
struct Chain {
    std::string pin;  // "Video" or "Audio"
    ComPtr<IBaseFilter> grabberFilter;
    ComPtr<ISampleGrabber> grabber;
    ComPtr<IBaseFilter> nullRenderer;
    Collector collector;
    AM_MEDIA_TYPE mt = {};  // the connected type, freed by the chain
    std::vector<DeliveredSample> reference;
    size_t cReferenceDiscontinuities = 0;
    bool bHasReference = false;

    ~Chain()
    {
        if (mt.cbFormat != 0)
            CoTaskMemFree(mt.pbFormat);
        if (mt.pUnk != nullptr)
            mt.pUnk->Release();
    }
};

ComPtr<IPin> FindPin(IBaseFilter* pFilter, PIN_DIRECTION direction, const wchar_t* pName)
{
    ComPtr<IPin> result;
    ComPtr<IEnumPins> pins;
    if (FAILED(pFilter->EnumPins(pins.Out())))
        return result;
    IPin* pPin = nullptr;
    while (pins->Next(1, &pPin, nullptr) == S_OK) {
        PIN_INFO info = {};
        pPin->QueryPinInfo(&info);
        if (info.pFilter != nullptr)
            info.pFilter->Release();
        if (info.dir == direction && (pName == nullptr || wcscmp(info.achName, pName) == 0)) {
            *result.Out() = pPin;
            return result;
        }
        pPin->Release();
    }
    return result;
}

std::vector<std::string> OutputPinNames(IBaseFilter* pFilter)
{
    std::vector<std::string> names;
    ComPtr<IEnumPins> pins;
    if (FAILED(pFilter->EnumPins(pins.Out())))
        return names;
    IPin* pPin = nullptr;
    while (pins->Next(1, &pPin, nullptr) == S_OK) {
        PIN_INFO info = {};
        pPin->QueryPinInfo(&info);
        if (info.pFilter != nullptr)
            info.pFilter->Release();
        if (info.dir == PINDIR_OUTPUT)
            names.push_back(Narrow(info.achName));
        pPin->Release();
    }
    return names;
}

// Adds a grabber and a null renderer to the graph, the grabber asking for majortype/subtype.
bool AddChain(IGraphBuilder* pGraph, Chain* pChain, const GUID& majortype, const GUID* pSubtype,
              const GUID* pFormattype = nullptr)
{
    if (!Check(CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IBaseFilter, pChain->grabberFilter.OutVoid()),
               "creating the Sample Grabber"))
        return false;
    if (!Check(pChain->grabberFilter->QueryInterface(IID_ISampleGrabber,
                                                      pChain->grabber.OutVoid()),
               "ISampleGrabber"))
        return false;
    AM_MEDIA_TYPE want = {};
    want.majortype = majortype;
    if (pSubtype != nullptr)
        want.subtype = *pSubtype;
    if (pFormattype != nullptr)
        want.formattype = *pFormattype;
    if (!Check(pChain->grabber->SetMediaType(&want), "ISampleGrabber::SetMediaType") ||
        !Check(pChain->grabber->SetOneShot(FALSE), "ISampleGrabber::SetOneShot") ||
        !Check(pChain->grabber->SetBufferSamples(FALSE), "ISampleGrabber::SetBufferSamples") ||
        !Check(pChain->grabber->SetCallback(&pChain->collector, 0), "ISampleGrabber::SetCallback"))
        return false;
    if (!Check(CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IBaseFilter, pChain->nullRenderer.OutVoid()),
               "creating the Null Renderer"))
        return false;
    const std::wstring grabberName = Widen(pChain->pin + " grabber");
    const std::wstring nullName = Widen(pChain->pin + " null renderer");
    return Check(pGraph->AddFilter(pChain->grabberFilter.Get(), grabberName.c_str()),
                 "adding the Sample Grabber") &&
           Check(pGraph->AddFilter(pChain->nullRenderer.Get(), nullName.c_str()),
                 "adding the Null Renderer");
}

// Connects pOut into the chain. bDirect: straight into the grabber (our pins offer the layouts
// themselves); otherwise through intelligent connection (the graph's own demuxers).
bool ConnectChain(IGraphBuilder* pGraph, IPin* pOut, Chain* pChain, bool bDirect)
{
    ComPtr<IPin> grabberIn = FindPin(pChain->grabberFilter.Get(), PINDIR_INPUT, nullptr);
    ComPtr<IPin> grabberOut = FindPin(pChain->grabberFilter.Get(), PINDIR_OUTPUT, nullptr);
    ComPtr<IPin> nullIn = FindPin(pChain->nullRenderer.Get(), PINDIR_INPUT, nullptr);
    if (!grabberIn || !grabberOut || !nullIn) {
        Finding(pChain->pin + ": the grabber or null renderer has no pins");
        return false;
    }
    const HRESULT hr = bDirect ? pGraph->ConnectDirect(pOut, grabberIn.Get(), nullptr)
                               : pGraph->Connect(pOut, grabberIn.Get());
    if (!Check(hr, (pChain->pin + ": connecting into the Sample Grabber").c_str()))
        return false;
    if (!Check(pGraph->ConnectDirect(grabberOut.Get(), nullIn.Get(), nullptr),
               (pChain->pin + ": connecting the Sample Grabber to the Null Renderer").c_str()))
        return false;
    return Check(pChain->grabber->GetConnectedMediaType(&pChain->mt),
                 (pChain->pin + ": ISampleGrabber::GetConnectedMediaType").c_str());
}

// The Audio pin's connection is the extensible form Windows' renderers take for many
// channels or deep samples, with the expected speakers.
void CheckExtensibleFormat(const AM_MEDIA_TYPE& mt, DWORD dwChannelMask)
{
    if (mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(WAVEFORMATEXTENSIBLE) ||
        mt.pbFormat == nullptr) {
        Finding("Audio: the connection's format is not a WAVEFORMATEXTENSIBLE (" +
                std::to_string(mt.cbFormat) + " bytes)");
        return;
    }
    WAVEFORMATEXTENSIBLE wfex;
    std::memcpy(&wfex, mt.pbFormat, sizeof(wfex));
    if (wfex.Format.wFormatTag != WAVE_FORMAT_EXTENSIBLE || wfex.Format.cbSize != 22 ||
        wfex.SubFormat != KSDATAFORMAT_SUBTYPE_PCM_VALUE || wfex.dwChannelMask != dwChannelMask)
        Finding("Audio: format tag " + Hex(HRESULT(wfex.Format.wFormatTag)) + ", cbSize " +
                std::to_string(wfex.Format.cbSize) + ", mask " + Hex(HRESULT(wfex.dwChannelMask)) +
                " instead of an extensible PCM format with mask " + Hex(HRESULT(dwChannelMask)));
    else
        Note("Audio: WAVEFORMATEXTENSIBLE, " + std::to_string(wfex.Format.nChannels) +
             " channels, mask " + Hex(HRESULT(dwChannelMask)) + ", " +
             std::to_string(wfex.Samples.wValidBitsPerSample) + " valid bits");
}

// Takes every event still queued, so that the next wait sees only the next run's events.
void DrainEvents(IMediaEvent* pEvents)
{
    long evCode = 0;
    LONG_PTR lParam1 = 0, lParam2 = 0;
    while (pEvents->GetEvent(&evCode, &lParam1, &lParam2, 0) == S_OK)
        pEvents->FreeEventParams(evCode, lParam1, lParam2);
}

// Waits for the end of the run, reading the events one by one. GetEvent can answer E_ABORT
// well before its timeout, so the wait runs to a deadline of its own. (WaitForCompletion is not
// used: after a stop and a new run, Wine's returns at once with the previous run's EC_COMPLETE.)
bool WaitForEnd(IMediaEvent* pEvents, const std::string& what)
{
    const DWORD dwDeadline = GetTickCount() + 60000;
    while (LONG(dwDeadline - GetTickCount()) > 0) {
        long evCode = 0;
        LONG_PTR lParam1 = 0, lParam2 = 0;
        if (pEvents->GetEvent(&evCode, &lParam1, &lParam2, 200) != S_OK)
            continue;
        pEvents->FreeEventParams(evCode, lParam1, lParam2);
        if (evCode == EC_COMPLETE)
            return true;
        if (evCode == EC_ERRORABORT || evCode == EC_USERABORT || evCode == EC_STREAM_ERROR_STOPPED) {
            Finding(what + ": the run ended with event " + std::to_string(evCode) + " (" +
                    Hex(HRESULT(lParam1)) + ") instead of EC_COMPLETE");
            return false;
        }
    }
    Finding(what + ": no EC_COMPLETE within 60 s");
    return false;
}

bool WaitForState(IMediaControl* pControl, OAFilterState want, const char* what)
{
    OAFilterState state = State_Stopped;
    const HRESULT hr = pControl->GetState(10000, &state);
    if (hr != S_OK || state != want) {
        Finding(std::string(what) + ": the graph did not reach its state (" + Hex(hr) + ")");
        return false;
    }
    return true;
}

REFERENCE_TIME Seconds(double d)
{
    return REFERENCE_TIME(std::llround(d * 1e7));
}

void DumpChain(Chain& chain, size_t iMark, const std::string& log, const std::string& raw)
{
    if (log.empty())
        return;
    const std::vector<DeliveredSample> got = chain.collector.StreamFrom(iMark, 1);
    if (!WriteReference(log, raw, chain.pin, got))
        Finding(log + ": cannot be written");
}

void CompareChain(Chain& chain, size_t iMark, const Options& options, const std::string& what)
{
    if (!chain.bHasReference)
        return;
    std::vector<DeliveredSample> got = chain.collector.StreamFrom(iMark, chain.cReferenceDiscontinuities);
    // A sample of the old position can pass the grabber just before a seek's flush and be
    // dropped by the renderer after it; the video pin does not mark its first sample after a
    // seek as a discontinuity, so the new stream is found by where it starts: the last sample
    // carrying the reference's first media time.
    if (!chain.reference.empty() && chain.reference.front().bMediaTime) {
        for (size_t i = got.size(); i-- > 0;) {
            if (got[i].bMediaTime && got[i].llMediaStart == chain.reference.front().llMediaStart) {
                got.erase(got.begin(), got.begin() + LONG_PTR(i));
                break;
            }
        }
    }
    const bool bVideo = chain.pin == "Video";
    Tolerance tolerance;
    tolerance.dMinPsnr = options.dMinPsnr;
    tolerance.nMaxSampleDiff = options.nMaxDiff;
    if (!bVideo && chain.mt.formattype == FORMAT_WaveFormatEx && chain.mt.pbFormat != nullptr)
        tolerance.wBitsPerSample = reinterpret_cast<WAVEFORMATEX*>(chain.mt.pbFormat)->wBitsPerSample;
    double dWorst = 0;
    const std::vector<std::string> findings =
        CompareSamples(got, chain.reference, tolerance, bVideo, &dWorst);
    for (const std::string& f : findings)
        Finding(what + ", " + chain.pin + ": " + f);
    char text[128];
    if (bVideo)
        std::snprintf(text, sizeof(text), std::isinf(dWorst) ? "%s, Video: %zu frames, bytes equal"
                                                             : "%s, Video: %zu frames, lowest PSNR %.2f dB",
                      what.c_str(), got.size(), dWorst);
    else
        std::snprintf(text, sizeof(text), "%s, Audio: %zu buffers, largest difference %.0f",
                      what.c_str(), got.size(), dWorst);
    Note(text);
}

// The module's own answer, asked directly; E_NOTIMPL when it exports no DllCanUnloadNow.
HRESULT CallCanUnloadNow(HMODULE hModule)
{
    typedef HRESULT(STDAPICALLTYPE * CanUnloadNow)();
    const FARPROC pProc = GetProcAddress(hModule, "DllCanUnloadNow");
    if (pProc == nullptr)
        return E_NOTIMPL;
    return reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(pProc))();
}

bool LoadReference(Chain* pChain, const std::string& log, const std::string& raw)
{
    if (log.empty())
        return true;
    std::string error;
    if (!ReadReference(log, raw, pChain->pin, &pChain->reference, &error)) {
        Finding(error);
        return false;
    }
    for (const DeliveredSample& s : pChain->reference)
        pChain->cReferenceDiscontinuities += s.bDiscontinuity ? 1 : 0;
    pChain->bHasReference = true;
    return true;
}

// Copies the movie to a name of the scenario's (its folders made first). A name past MAX_PATH
// is reached through its \\?\ form here; the filter is given the plain name.
bool CopyMovie(const std::wstring& from, const std::wstring& to)
{
    const std::wstring extended = to.size() >= MAX_PATH ? L"\\\\?\\" + to : to;
    for (size_t i = extended.find(L'\\', extended.size() > 4 && extended[3] == L'\\' ? 7 : 3);
         i != std::wstring::npos; i = extended.find(L'\\', i + 1))
        CreateDirectoryW(extended.substr(0, i).c_str(), nullptr);
    if (!CopyFileW(from.c_str(), extended.c_str(), FALSE)) {
        Finding("the movie cannot be copied to " + Narrow(to.c_str()) + " (error " +
                std::to_string(GetLastError()) + ")");
        return false;
    }
    Note("loaded as a name of " + std::to_string(to.size()) + " UTF-16 units: " + Narrow(to.c_str()));
    return true;
}

// GetCurFile gives back exactly the name Load was given.
void CheckCurFile(IFileSourceFilter* pFile, const std::wstring& given)
{
    LPOLESTR pName = nullptr;
    if (!Check(pFile->GetCurFile(&pName, nullptr), "IFileSourceFilter::GetCurFile"))
        return;
    if (pName == nullptr || given != pName)
        Finding("GetCurFile gives another name than the one loaded");
    else
        Note("GetCurFile gives the name exactly as given");
    CoTaskMemFree(pName);
}

// With --stop: no video frame starts at or after the stop, the last one reaches it, and the
// sound ends at the first sample frame at or after it. With --rate: the video's stream times
// are its media times divided by the rate (the run starts at 0).
void CheckStopAndRate(Chain& chain, const Options& options)
{
    const std::vector<DeliveredSample> got = chain.collector.StreamFrom(0, 1);
    const double dStop = options.dStop >= 0 ? options.dStop : options.dStopRunning;
    if (got.empty() && options.dStopRunning >= 0)
        Finding(chain.pin + ": nothing delivered");
    if (got.empty() || (dStop < 0 && options.dRate <= 0))
        return;
    const bool bVideo = chain.pin == "Video";
    if (options.dStopRunning >= 0) {
        // Set while running: the stop changes nothing before it, so the pin's media times run
        // from the start without a gap or a repeat.
        if (got.front().llMediaStart != 0)
            Finding(chain.pin + ": the stream starts at media time " +
                    std::to_string(got.front().llMediaStart) + ", not at 0");
        for (size_t i = 1; i < got.size(); ++i)
            if (got[i].llMediaStart != got[i - 1].llMediaStop) {
                Finding(chain.pin + ": a gap or a repeat at media time " +
                        std::to_string(got[i].llMediaStart));
                break;
            }
    }
    if (dStop >= 0) {
        const REFERENCE_TIME rtStop = Seconds(dStop);
        if (bVideo) {
            for (const DeliveredSample& s : got)
                if (s.llMediaStart >= rtStop)
                    Finding("Video: a frame starts at " + std::to_string(s.llMediaStart) +
                            ", at or after the stop");
            if (got.back().llMediaStop < rtStop)
                Finding("Video: the last frame ends before the stop");
            Note("Video: " + std::to_string(got.size()) + " frames before the stop");
        } else if (chain.mt.pbFormat != nullptr) {
            const DWORD dwRate = reinterpret_cast<WAVEFORMATEX*>(chain.mt.pbFormat)->nSamplesPerSec;
            const LONGLONG llStopFrame = (rtStop * LONGLONG(dwRate) + 9999999) / 10000000;
            if (got.back().llMediaStop != llStopFrame)
                Finding("Audio: the sound ends at frame " + std::to_string(got.back().llMediaStop) +
                        ", not at the stop's frame " + std::to_string(llStopFrame));
            else
                Note("Audio: cut at frame " + std::to_string(llStopFrame) + ", the stop's");
        }
    }
    if (options.dRate > 0 && bVideo) {
        size_t cWrong = 0;
        for (const DeliveredSample& s : got) {
            const REFERENCE_TIME rtStart = REFERENCE_TIME(std::nearbyint(double(s.llMediaStart) / options.dRate));
            const REFERENCE_TIME rtStop = REFERENCE_TIME(std::nearbyint(double(s.llMediaStop) / options.dRate));
            if (s.rtStart != rtStart || s.rtStop != rtStop)
                ++cWrong;
        }
        if (cWrong != 0)
            Finding("Video: " + std::to_string(cWrong) + " frames whose stream times are not their "
                    "media times divided by the rate");
        else
            Note("Video: stream times are media times / " + std::to_string(options.dRate));
    }
}

// The markers interface players use for chapters, from its documentation (mingw's headers
// have none), and the subtitle renderers' type.
struct IAMExtendedSeekingClient : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_ExSeekCapabilities(long* pExCapabilities) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MarkerCount(long* pMarkerCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentMarker(long* pCurrentMarker) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMarkerTime(long MarkerNum, double* pMarkerTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMarkerName(long MarkerNum, BSTR* pbstrMarkerName) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PlaybackSpeed(double Speed) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PlaybackSpeed(double* pSpeed) = 0;
};
const IID kIidAMExtendedSeeking = {0xfa2aa8f9, 0x8b62, 0x11d0, {0xa5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
const IID kIidAMMediaContent = {0xfa2aa8f4, 0x8b62, 0x11d0, {0xa5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
const GUID kMediatypeSubtitle = {0xe487eb08, 0x6b26, 0x4be9, {0x9d, 0xd3, 0x99, 0x34, 0x34, 0xd3, 0x13, 0xfd}};

std::string FromBstr(BSTR bstr)
{
    return bstr != nullptr ? Narrow(bstr) : std::string();
}

// The name IAMStreamSelect gives stream i, and its flags and group.
std::string StreamName(IAMStreamSelect* pSelect, long i, DWORD* pdwFlags, DWORD* pdwGroup)
{
    WCHAR* pszName = nullptr;
    LCID lcid = 0;
    if (FAILED(pSelect->Info(i, nullptr, pdwFlags, &lcid, pdwGroup, &pszName, nullptr, nullptr)))
        return std::string();
    const std::string name = pszName != nullptr ? Narrow(pszName) : std::string();
    CoTaskMemFree(pszName);
    return name;
}

// A movie with video (64x48), English and French sound (44.1 kHz mono, 48 kHz stereo), SubRip
// cues "Hello" (0.5-1.0 s) and "World" (1.2-1.8 s), a second video track (32x24, disabled),
// chapters "First" (0 s) and "Second" (0.8 s) and the title "Two Voices": the title and markers
// as players read them; the French and the second video chosen while stopped (the Audio pin
// then connects in its 48 kHz type and its sound matches the Linux build's for that track, the
// Video pin in 32x24 with its 20 frames), the cues through a grabber on the Subtitle pin; the
// English chosen again while running, which flushes and goes on in the English type to the
// end, and the first video refused while running (its frames do not fit the buffers).
int Tracks(const Options& options)
{
    Chain audio, subtitles, video;
    audio.pin = "Audio";
    subtitles.pin = "Subtitle";
    video.pin = "Video";
    if (!LoadReference(&audio, options.refAudioLog, options.refAudioRaw))
        return 1;
    ComPtr<IGraphBuilder> graph;
    if (!Check(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid()),
               "creating the filter graph"))
        return 1;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<IMediaFilter> mediaFilter;
    if (!Check(graph->QueryInterface(IID_IMediaControl, control.OutVoid()), "IMediaControl") ||
        !Check(graph->QueryInterface(IID_IMediaEvent, events.OutVoid()), "IMediaEvent") ||
        !Check(graph->QueryInterface(IID_IMediaFilter, mediaFilter.OutVoid()), "IMediaFilter"))
        return 1;
    mediaFilter->SetSyncSource(nullptr);
    ComPtr<IBaseFilter> source;
    ComPtr<IFileSourceFilter> file;
    const std::wstring movie = Widen(options.movie);
    if (!Check(CoCreateInstance(options.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, source.OutVoid()),
               "creating the movie source filter") ||
        !Check(graph->AddFilter(source.Get(), L"movie source"), "adding the filter") ||
        !Check(source->QueryInterface(IID_IFileSourceFilter, file.OutVoid()), "IFileSourceFilter") ||
        !Check(file->Load(movie.c_str(), nullptr), "IFileSourceFilter::Load"))
        return 1;

    // The title and the markers.
    ComPtr<IAMMediaContent> content;
    BSTR bstr = nullptr;
    if (Check(source->QueryInterface(kIidAMMediaContent, content.OutVoid()), "IAMMediaContent") &&
        Check(content->get_Title(&bstr), "IAMMediaContent::get_Title")) {
        if (FromBstr(bstr) != "Two Voices")
            Finding("the title is '" + FromBstr(bstr) + "', not 'Two Voices'");
        SysFreeString(bstr);
    }
    ComPtr<IAMExtendedSeekingClient> markers;
    if (Check(source->QueryInterface(kIidAMExtendedSeeking, markers.OutVoid()), "IAMExtendedSeeking")) {
        long cMarkers = 0, lCaps = 0;
        markers->get_MarkerCount(&cMarkers);
        markers->get_ExSeekCapabilities(&lCaps);
        if (cMarkers != 2 || lCaps != 5)
            Finding("markers " + std::to_string(cMarkers) + ", capabilities " + std::to_string(lCaps) +
                    "; expected 2 and 5 (can seek, marker seek)");
        const char* kNames[] = {"First", "Second"};
        const double kTimes[] = {0.0, 0.8};
        for (long n = 1; n <= 2 && cMarkers == 2; ++n) {
            double dTime = -1;
            bstr = nullptr;
            markers->GetMarkerTime(n, &dTime);
            markers->GetMarkerName(n, &bstr);
            if (std::fabs(dTime - kTimes[n - 1]) > 1e-6 || FromBstr(bstr) != kNames[n - 1])
                Finding("marker " + std::to_string(n) + " is '" + FromBstr(bstr) + "' at " + std::to_string(dTime));
            SysFreeString(bstr);
        }
        double dTime = 0;
        if (markers->GetMarkerTime(0, &dTime) != E_INVALIDARG || markers->GetMarkerTime(3, &dTime) != E_INVALIDARG)
            Finding("markers 0 and 3 are not refused with E_INVALIDARG");
    }

    // The streams, and the French chosen while stopped.
    ComPtr<IAMStreamSelect> select;
    if (!Check(source->QueryInterface(IID_IAMStreamSelect, select.OutVoid()), "IAMStreamSelect"))
        return 1;
    DWORD cStreams = 0;
    select->Count(&cStreams);
    if (cStreams != 5)
        Finding("IAMStreamSelect counts " + std::to_string(cStreams) + " streams, not 5");
    DWORD dwFlags = 0, dwGroup = 0;
    const std::string french = StreamName(select.Get(), 2, &dwFlags, &dwGroup);
    Note("stream 2: " + french);
    if (french.find("French") == std::string::npos || dwGroup != 1 || dwFlags != 0)
        Finding("stream 2 is '" + french + "' in group " + std::to_string(dwGroup) + " with flags " +
                std::to_string(dwFlags));
    if (!Check(select->Enable(2, AMSTREAMSELECTENABLE_ENABLE), "IAMStreamSelect::Enable while stopped"))
        return 1;
    StreamName(select.Get(), 2, &dwFlags, &dwGroup);
    if (dwFlags != (AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE))
        Finding("the French does not play after Enable");
    const std::string secondVideo = StreamName(select.Get(), 4, &dwFlags, &dwGroup);
    Note("stream 4: " + secondVideo);
    if (dwGroup != 0 || dwFlags != 0)
        Finding("stream 4 is '" + secondVideo + "' in group " + std::to_string(dwGroup) + " with flags " +
                std::to_string(dwFlags));
    if (!Check(select->Enable(4, AMSTREAMSELECTENABLE_ENABLE), "IAMStreamSelect::Enable of the video while stopped"))
        return 1;
    StreamName(select.Get(), 4, &dwFlags, &dwGroup);
    if (dwFlags != (AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE))
        Finding("the second video does not play after Enable");

    ComPtr<IPin> audioOut = FindPin(source.Get(), PINDIR_OUTPUT, L"Audio");
    ComPtr<IPin> subtitleOut = FindPin(source.Get(), PINDIR_OUTPUT, L"Subtitle");
    ComPtr<IPin> videoOut = FindPin(source.Get(), PINDIR_OUTPUT, L"Video");
    if (!audioOut || !subtitleOut || !videoOut) {
        Finding("the filter has no Audio, Subtitle or Video pin");
        return 1;
    }
    GUID rgb32;
    SubtypeFor("rgb32", &rgb32);
    if (!AddChain(graph.Get(), &video, MEDIATYPE_Video, &rgb32) || !ConnectChain(graph.Get(), videoOut.Get(), &video, true))
        return 1;
    constexpr LONG kSecondWidth = 32, kSecondHeight = 24;
    const auto* pvih = reinterpret_cast<const VIDEOINFOHEADER*>(video.mt.pbFormat);
    if (video.mt.formattype != FORMAT_VideoInfo || video.mt.cbFormat < sizeof(VIDEOINFOHEADER) ||
        pvih->bmiHeader.biWidth != kSecondWidth || std::labs(pvih->bmiHeader.biHeight) != kSecondHeight)
        Finding("the Video pin is not connected in the second video track's 32x24 RGB32");
    if (!AddChain(graph.Get(), &audio, MEDIATYPE_Audio, nullptr) ||
        !ConnectChain(graph.Get(), audioOut.Get(), &audio, true) ||
        !AddChain(graph.Get(), &subtitles, kMediatypeSubtitle, nullptr) ||
        !ConnectChain(graph.Get(), subtitleOut.Get(), &subtitles, true))
        return 1;
    const auto* pwfx = reinterpret_cast<const WAVEFORMATEX*>(audio.mt.pbFormat);
    if (audio.mt.cbFormat < sizeof(WAVEFORMATEX) || pwfx->nSamplesPerSec != 48000 || pwfx->nChannels != 2)
        Finding("the Audio pin is not connected in the French track's 48 kHz stereo");
    if (!Check(control->Run(), "IMediaControl::Run") || !WaitForEnd(events.Get(), "the French run"))
        return 1;
    CompareChain(audio, 0, options, "the French chosen while stopped");
    const std::vector<DeliveredSample> frames = video.collector.All();
    size_t cWrongSize = 0;
    for (const DeliveredSample& frame : frames)
        cWrongSize += frame.data.size() != size_t(kSecondWidth * kSecondHeight * 4) ? 1 : 0;
    Note("second video: " + std::to_string(frames.size()) + " frames");
    if (frames.size() != 20 || cWrongSize != 0)
        Finding("the second video delivered " + std::to_string(frames.size()) + " frames (" +
                std::to_string(cWrongSize) + " not of 32x24 RGB32), not 20");
    const std::vector<DeliveredSample> cues = subtitles.collector.All();
    const struct {
        const char* text;
        REFERENCE_TIME rtStart, rtStop;
    } kCues[] = {{"Hello", 5000000, 10000000}, {"World", 12000000, 18000000}};
    if (cues.size() != 2) {
        Finding("the Subtitle pin delivered " + std::to_string(cues.size()) + " cues, not 2");
    } else {
        for (size_t i = 0; i < 2; ++i) {
            const std::string text(cues[i].data.begin(), cues[i].data.end());
            Note("cue " + std::to_string(i + 1) + ": " + text + " " + std::to_string(cues[i].rtStart) + "-" +
                 std::to_string(cues[i].rtStop));
            if (text != kCues[i].text || cues[i].rtStart != kCues[i].rtStart || cues[i].rtStop != kCues[i].rtStop)
                Finding("cue " + std::to_string(i + 1) + " is '" + text + "' at " + std::to_string(cues[i].rtStart));
        }
    }
    control->Stop();

    // The English again while running: the pin flushes and goes on in its type.
    const size_t iMark = audio.collector.Mark();
    if (!Check(control->Run(), "IMediaControl::Run again"))
        return 1;
    const HRESULT hrRunning = select->Enable(1, AMSTREAMSELECTENABLE_ENABLE);
    if (hrRunning != S_OK && hrRunning != VFW_E_NOT_STOPPED)
        Finding("IAMStreamSelect::Enable while running: " + std::to_string(long(hrRunning)));
    Note(std::string("Enable while running: ") + (hrRunning == S_OK ? "switched" : "not stopped (the grabber refuses the type)"));
    // The first video's frames are larger than the buffers the grabber's connection made.
    const HRESULT hrVideo = select->Enable(0, AMSTREAMSELECTENABLE_ENABLE);
    if (hrVideo != VFW_E_NOT_STOPPED)
        Finding("IAMStreamSelect::Enable of the first video while running: " + std::to_string(long(hrVideo)) +
                ", not VFW_E_NOT_STOPPED");
    if (!WaitForEnd(events.Get(), "the run with the English chosen while running"))
        return 1;
    control->Stop();
    StreamName(select.Get(), 1, &dwFlags, &dwGroup);
    const bool bEnglish = dwFlags == (AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE);
    if (bEnglish != (hrRunning == S_OK))
        Finding("Enable while running answered one thing and did another");
    StreamName(select.Get(), 4, &dwFlags, &dwGroup);
    if (dwFlags != (AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE))
        Finding("the second video no longer plays after the refused switch");
    const size_t cAfter = audio.collector.All().size() - iMark;
    if (cAfter == 0)
        Finding("no sound after the switch while running");
    return g_cFindings == 0 ? 0 : 1;
}

int Play(const Options& options)
{
    GUID subtype;
    if (!SubtypeFor(options.format, &subtype)) {
        std::fprintf(stderr, "wine_proof: unknown format '%s'\n", options.format.c_str());
        return 2;
    }
    Chain video, audio;
    video.pin = "Video";
    audio.pin = "Audio";
    if (!LoadReference(&video, options.refVideoLog, options.refVideoRaw) ||
        !LoadReference(&audio, options.refAudioLog, options.refAudioRaw))
        return 1;

    HMODULE hModule = nullptr;
    std::wstring moduleName;  // the module's file name, to ask the loader whether it is still there
    {
        ComPtr<IGraphBuilder> graph;
        if (!Check(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IGraphBuilder, graph.OutVoid()),
                   "creating the filter graph"))
            return 1;
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        ComPtr<IMediaSeeking> seeking;
        ComPtr<IMediaFilter> mediaFilter;
        if (!Check(graph->QueryInterface(IID_IMediaControl, control.OutVoid()), "IMediaControl") ||
            !Check(graph->QueryInterface(IID_IMediaEvent, events.OutVoid()), "IMediaEvent") ||
            !Check(graph->QueryInterface(IID_IMediaSeeking, seeking.OutVoid()), "IMediaSeeking") ||
            !Check(graph->QueryInterface(IID_IMediaFilter, mediaFilter.OutVoid()), "IMediaFilter"))
            return 1;

        std::wstring movie = Widen(options.movie);
        if (!options.copyAs.empty()) {
            // The command line reaches main in the ANSI code page: a name in other scripts
            // is written "{unicode}" there and made here.
            std::wstring copy = Widen(options.copyAs);
            const size_t iToken = copy.find(L"{unicode}");
            if (iToken != std::wstring::npos)
                copy.replace(iToken, 9, L"\u0424\u0438\u043b\u044c\u043c-\u6620\u753b");
            if (!CopyMovie(movie, copy))
                return 1;
            movie = copy;
        }
        ComPtr<IBaseFilter> source;
        if (options.bSourceFile) {
            if (!Check(graph->AddSourceFilter(movie.c_str(), L"source", source.Out()),
                       "IGraphBuilder::AddSourceFilter"))
                return 1;
        } else {
            if (!Check(CoCreateInstance(options.clsid, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IBaseFilter, source.OutVoid()),
                       "creating the movie source filter"))
                return 1;
            if (!Check(graph->AddFilter(source.Get(), L"movie source"), "adding the filter"))
                return 1;
            ComPtr<IFileSourceFilter> file;
            if (!Check(source->QueryInterface(IID_IFileSourceFilter, file.OutVoid()),
                       "IFileSourceFilter") ||
                !Check(file->Load(movie.c_str(), nullptr), "IFileSourceFilter::Load"))
                return 1;
            if (!options.copyAs.empty())
                CheckCurFile(file.Get(), movie);
            // The module that serves the class: the one holding the filter's code.
            if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                        GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                    *reinterpret_cast<LPCWSTR*>(source.Get()), &hModule)) {
                Finding("the filter's code is in no module");
                return 1;
            }
            WCHAR szPath[MAX_PATH] = {};
            GetModuleFileNameW(hModule, szPath, MAX_PATH);
            const WCHAR* pName = wcsrchr(szPath, L'\\');
            moduleName = pName != nullptr ? pName + 1 : szPath;
        }

        // Each output pin of the source into its chain.
        std::vector<Chain*> chains;
        if (options.bSourceFile) {
            Chain* pChain = options.role == "audio" ? &audio : &video;
            ComPtr<IPin> out = FindPin(source.Get(), PINDIR_OUTPUT, nullptr);
            const bool bVideo = pChain == &video;
            if (!out || !AddChain(graph.Get(), pChain, bVideo ? MEDIATYPE_Video : MEDIATYPE_Audio,
                                  bVideo ? &subtype : &MEDIASUBTYPE_PCM) ||
                !ConnectChain(graph.Get(), out.Get(), pChain, false))
                return 1;
            chains.push_back(pChain);
        } else {
            for (const std::string& name : OutputPinNames(source.Get())) {
                Chain* pChain = name == "Video" ? &video : name == "Audio" ? &audio : nullptr;
                if (pChain == nullptr) {
                    Finding("the filter has an output pin named '" + name + "'");
                    return 1;
                }
                const bool bVideo = pChain == &video;
                const std::wstring wname = Widen(name);
                ComPtr<IPin> out = FindPin(source.Get(), PINDIR_OUTPUT, wname.c_str());
                const GUID* pFormattype = bVideo && options.bVideoInfo ? &FORMAT_VideoInfo : nullptr;
                if (!AddChain(graph.Get(), pChain, bVideo ? MEDIATYPE_Video : MEDIATYPE_Audio,
                              bVideo ? &subtype : &MEDIASUBTYPE_PCM, pFormattype) ||
                    !ConnectChain(graph.Get(), out.Get(), pChain, true))
                    return 1;
                if (pFormattype != nullptr && pChain->mt.formattype != FORMAT_VideoInfo)
                    Finding("Video: connected with another format type than FORMAT_VideoInfo");
                else if (pFormattype != nullptr)
                    Note("Video: connected in a VIDEOINFOHEADER");
                chains.push_back(pChain);
            }
        }
        for (Chain* pChain : {&video, &audio}) {
            const bool bConnected = std::find(chains.begin(), chains.end(), pChain) != chains.end();
            if (pChain->bHasReference && !bConnected)
                Finding(pChain->pin + ": the Linux build delivered on this pin, there is none here");
            if (bConnected && pChain->pin == "Video" && pChain->mt.subtype != subtype)
                Finding("Video: connected with another subtype than asked for");
            if (bConnected && pChain->pin == "Audio" && options.lChannelMask >= 0)
                CheckExtensibleFormat(pChain->mt, DWORD(options.lChannelMask));
        }

        if (options.bNoClock && !Check(mediaFilter->SetSyncSource(nullptr),
                                       "IMediaFilter::SetSyncSource(NULL)"))
            return 1;

        // Stop and rate go to each pin's own IMediaSeeking (Wine's graph refuses a stop without
        // a start, and keeps a rate to itself).
        for (const std::string& name : OutputPinNames(source.Get())) {
            if (options.dStop < 0 && options.dRate <= 0)
                break;
            const std::wstring wname = Widen(name);
            ComPtr<IPin> out = FindPin(source.Get(), PINDIR_OUTPUT, wname.c_str());
            ComPtr<IMediaSeeking> pinSeeking;
            if (!out || !Check(out->QueryInterface(IID_IMediaSeeking, pinSeeking.OutVoid()),
                               "the pin's IMediaSeeking"))
                return 1;
            REFERENCE_TIME rtStop = Seconds(options.dStop);
            if (options.dStop >= 0 &&
                !Check(pinSeeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &rtStop,
                                                AM_SEEKING_AbsolutePositioning),
                       "the pin's IMediaSeeking::SetPositions (stop)"))
                return 1;
            if (options.dRate > 0 &&
                !Check(pinSeeking->SetRate(options.dRate), "the pin's IMediaSeeking::SetRate"))
                return 1;
        }

        // Frames as the Video pin's time format, chosen while stopped.
        ComPtr<IMediaSeeking> videoSeeking, audioSeeking;
        if (options.llSeekFrame >= 0) {
            for (const std::string& name : OutputPinNames(source.Get())) {
                const std::wstring wname = Widen(name);
                ComPtr<IPin> out = FindPin(source.Get(), PINDIR_OUTPUT, wname.c_str());
                ComPtr<IMediaSeeking>& pinSeeking = name == "Video" ? videoSeeking : audioSeeking;
                if (!out || !Check(out->QueryInterface(IID_IMediaSeeking, pinSeeking.OutVoid()),
                                   "the pin's IMediaSeeking"))
                    return 1;
            }
            if (!videoSeeking) {
                Finding("--seek-frame: the filter has no Video pin");
                return 1;
            }
            if (videoSeeking->IsFormatSupported(&TIME_FORMAT_FRAME) != S_OK)
                Finding("Video: IsFormatSupported(TIME_FORMAT_FRAME) is not S_OK");
            if (!Check(videoSeeking->SetTimeFormat(&TIME_FORMAT_FRAME),
                       "the Video pin's SetTimeFormat(TIME_FORMAT_FRAME)"))
                return 1;
        }

        const char* kClockText = options.bNoClock ? "no clock" : "clock";
        std::vector<size_t> marks;
        for (Chain* pChain : chains)
            marks.push_back(pChain->collector.Mark());
        std::string what = std::string("run, ") + kClockText;
        if (options.llSeekFrame >= 0) {
            if (!Check(control->Pause(), "IMediaControl::Pause") ||
                !WaitForState(control.Get(), State_Paused, "pause"))
                return 1;
            marks.clear();
            for (Chain* pChain : chains)
                marks.push_back(pChain->collector.Mark());
            // The sound goes where the pictures do: to the time the Video pin gives the frame.
            LONGLONG llFrame = options.llSeekFrame;
            LONGLONG llTime = -1;
            if (!Check(videoSeeking->ConvertTimeFormat(&llTime, &TIME_FORMAT_MEDIA_TIME, llFrame,
                                                       &TIME_FORMAT_FRAME),
                       "the Video pin's ConvertTimeFormat (frame to media time)"))
                return 1;
            if (llTime != Seconds(options.dSeekFrameTime))
                Finding("Video: frame " + std::to_string(llFrame) + " converts to " +
                        std::to_string(llTime) + ", not " + std::to_string(Seconds(options.dSeekFrameTime)));
            if (!Check(videoSeeking->SetPositions(&llFrame, AM_SEEKING_AbsolutePositioning, nullptr,
                                                  AM_SEEKING_NoPositioning),
                       "the Video pin's SetPositions in frames while paused"))
                return 1;
            if (audioSeeking &&
                !Check(audioSeeking->SetPositions(&llTime, AM_SEEKING_AbsolutePositioning, nullptr,
                                                  AM_SEEKING_NoPositioning),
                       "the Audio pin's SetPositions while paused"))
                return 1;
            if (!WaitForState(control.Get(), State_Paused, "pause after the seek"))
                return 1;
            // In frames, the duration is the frame seeked to and what the Linux build delivered
            // from it to the end.
            LONGLONG llDuration = -1;
            const LONGLONG llFrames = options.llSeekFrame + LONGLONG(video.reference.size());
            if (Check(videoSeeking->GetDuration(&llDuration), "the Video pin's GetDuration") &&
                video.bHasReference && llDuration != llFrames)
                Finding("Video: the duration reads " + std::to_string(llDuration) +
                        " in frames, not " + std::to_string(llFrames));
            else
                Note("Video: the duration reads " + std::to_string(llDuration) + " frames");
            what = "seek to frame " + std::to_string(options.llSeekFrame) + " while paused, " + kClockText;
        }
        if (options.dSeekPaused >= 0) {
            // Pause first so the pins are active and have cued frames, then seek.
            if (!Check(control->Pause(), "IMediaControl::Pause") ||
                !WaitForState(control.Get(), State_Paused, "pause"))
                return 1;
            marks.clear();
            for (Chain* pChain : chains)
                marks.push_back(pChain->collector.Mark());
            REFERENCE_TIME rt = Seconds(options.dSeekPaused);
            if (!Check(seeking->SetPositions(&rt, AM_SEEKING_AbsolutePositioning, nullptr,
                                             AM_SEEKING_NoPositioning),
                       "IMediaSeeking::SetPositions while paused") ||
                !WaitForState(control.Get(), State_Paused, "pause after the seek"))
                return 1;
            what = "seek while paused, " + std::string(kClockText);
        }
        if (!Check(control->Run(), "IMediaControl::Run"))
            return 1;
        if (options.dSeekRunning >= 0) {
            // Let it play for a moment with the clock, so the seek finds samples in flight.
            Sleep(300);
            marks.clear();
            for (Chain* pChain : chains)
                marks.push_back(pChain->collector.Mark());
            REFERENCE_TIME rt = Seconds(options.dSeekRunning);
            if (!Check(seeking->SetPositions(&rt, AM_SEEKING_AbsolutePositioning, nullptr,
                                             AM_SEEKING_NoPositioning),
                       "IMediaSeeking::SetPositions while running"))
                return 1;
            what = "seek while running, " + std::string(kClockText);
        }
        if (options.dStopRunning >= 0) {
            // A stop alone while running, through the graph: the graph passes it to the pins
            // (Wine's adds AM_SEEKING_ReturnTime) and must go on running to that stop.
            Sleep(300);
            REFERENCE_TIME rtStop = Seconds(options.dStopRunning);
            if (!Check(seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &rtStop,
                                             AM_SEEKING_AbsolutePositioning),
                       "IMediaSeeking::SetPositions (stop) while running") ||
                !WaitForState(control.Get(), State_Running, "running after the stop changed"))
                return 1;
            what = "stop changed while running, " + std::string(kClockText);
        }
        if (!WaitForEnd(events.Get(), what))
            return 1;
        for (size_t i = 0; i < chains.size(); ++i) {
            CompareChain(*chains[i], marks[i], options, what);
            CheckStopAndRate(*chains[i], options);
            if (chains[i] == &video && options.llSeekFrame >= 0) {
                // The seek's stream starts with the frame asked for, at the time the movie
                // gives it.
                const std::vector<DeliveredSample> got = video.collector.StreamFrom(marks[i], 1);
                if (got.empty())
                    Finding("Video: nothing delivered after the seek to frame " +
                            std::to_string(options.llSeekFrame));
                else if (got.front().llMediaStart != Seconds(options.dSeekFrameTime))
                    Finding("Video: the first frame after the seek starts at media time " +
                            std::to_string(got.front().llMediaStart) + ", not at frame " +
                            std::to_string(options.llSeekFrame) + "'s " +
                            std::to_string(Seconds(options.dSeekFrameTime)));
                else
                    Note("Video: the seek's first frame is frame " + std::to_string(options.llSeekFrame));
            }
            const bool bVideo = chains[i] == &video;
            DumpChain(*chains[i], marks[i], bVideo ? options.dumpVideoLog : options.dumpAudioLog,
                      bVideo ? options.dumpVideoRaw : options.dumpAudioRaw);
        }

        if (options.bRerun) {
            if (!Check(control->Stop(), "IMediaControl::Stop") ||
                !WaitForState(control.Get(), State_Stopped, "stop"))
                return 1;
            DrainEvents(events.Get());
            marks.clear();
            for (Chain* pChain : chains)
                marks.push_back(pChain->collector.Mark());
            REFERENCE_TIME rt = 0;
            if (options.dSeekPaused >= 0 || options.dSeekRunning >= 0)
                rt = Seconds(options.dSeekPaused >= 0 ? options.dSeekPaused : options.dSeekRunning);
            if (!Check(seeking->SetPositions(&rt, AM_SEEKING_AbsolutePositioning, nullptr,
                                             AM_SEEKING_NoPositioning),
                       "IMediaSeeking::SetPositions while stopped") ||
                !Check(control->Run(), "IMediaControl::Run after a stop"))
                return 1;
            what = std::string("stop and run again, ") + kClockText;
            if (!WaitForEnd(events.Get(), what))
                return 1;

            for (size_t i = 0; i < chains.size(); ++i)
                CompareChain(*chains[i], marks[i], options, what);
        }
        if (!Check(control->Stop(), "IMediaControl::Stop at the end"))
            return 1;

        // While the graph holds the filter the module must refuse to unload.
        if (hModule != nullptr) {
            if (CallCanUnloadNow(hModule) != S_FALSE)
                Finding("DllCanUnloadNow does not answer S_FALSE while the graph holds the filter");
        }
    }
    if (hModule != nullptr) {
        // Everything is released: the module must say it can go, and COM then unloads it.
        const HRESULT hrCanUnload = CallCanUnloadNow(hModule);
        if (hrCanUnload != S_OK)
            Finding("DllCanUnloadNow answers " + Hex(hrCanUnload) + " after everything was released");
        CoFreeUnusedLibrariesEx(0, 0);
        const std::string name = Narrow(moduleName.c_str());
        if (GetModuleHandleW(moduleName.c_str()) == nullptr)
            Note("released: DllCanUnloadNow S_OK, " + name + " unloaded");
        else if (hrCanUnload == S_OK)
            Finding("DllCanUnloadNow answers S_OK, yet " + name + " stays loaded after "
                    "CoFreeUnusedLibrariesEx: the module holds a reference to itself");
        else
            Finding(name + " is still loaded after everything was released");
    }
    return g_cFindings == 0 ? 0 : 1;
}

// What the process holds: its handles by type, its threads and its private bytes.
struct ProcessUse {
    std::map<std::string, long> handles;  // by object type name ("Event", "Thread", ...)
    long cHandles = 0;
    long cThreads = 0;
    SIZE_T cbPrivate = 0;
};

// An object's type name, through NtQueryObject's ObjectTypeInformation (whose record starts
// with the name as a UNICODE_STRING); "?" when it cannot be asked.
std::string HandleTypeName(HANDLE h)
{
    typedef NTSTATUS(NTAPI * QueryObject)(HANDLE, int, PVOID, ULONG, PULONG);
    static const QueryObject pQuery = reinterpret_cast<QueryObject>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    alignas(8) BYTE record[1024];
    ULONG cb = 0;
    if (pQuery == nullptr || pQuery(h, 2 /* ObjectTypeInformation */, record, sizeof(record), &cb) != 0)
        return "?";
    const UNICODE_STRING* pName = reinterpret_cast<const UNICODE_STRING*>(record);
    std::string name;
    for (USHORT i = 0; i < pName->Length / sizeof(WCHAR); ++i)
        name += char(pName->Buffer[i]);
    return name;
}

// Counted directly, since Wine answers GetProcessHandleCount and the private bytes of
// GetProcessMemoryInfo with 0: every handle value that names an object (by its type), every
// thread of the process (a thread still running in an unloaded module would crash the process
// when it next ran), and every committed page of private memory (the heaps, the stacks,
// VirtualAlloc's).
ProcessUse MeasureProcess()
{
    ProcessUse use;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        DWORD dwFlags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &dwFlags)) {
            ++use.handles[HandleTypeName(reinterpret_cast<HANDLE>(value))];
            ++use.cHandles;
        }
    }
    const HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (hSnapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry = {};
        entry.dwSize = sizeof(entry);
        for (BOOL bMore = Thread32First(hSnapshot, &entry); bMore; bMore = Thread32Next(hSnapshot, &entry))
            if (entry.th32OwnerProcessID == GetCurrentProcessId())
                ++use.cThreads;
        CloseHandle(hSnapshot);
    }
    MEMORY_BASIC_INFORMATION info = {};
    for (const BYTE* p = nullptr; VirtualQuery(p, &info, sizeof(info)) == sizeof(info);
         p = static_cast<const BYTE*>(info.BaseAddress) + info.RegionSize) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE)
            use.cbPrivate += info.RegionSize;
    }
    return use;
}

// "Event +20 Thread +20", or "none": the handles by type that after holds more (or fewer)
// of than before.
std::string HandleGrowth(const ProcessUse& before, const ProcessUse& after)
{
    std::map<std::string, long> growth;
    for (const auto& kind : after.handles)
        growth[kind.first] += kind.second;
    for (const auto& kind : before.handles)
        growth[kind.first] -= kind.second;
    std::string text;
    for (const auto& kind : growth) {
        if (kind.second != 0)
            text += (text.empty() ? "" : " ") + kind.first + (kind.second > 0 ? " +" : " ") +
                    std::to_string(kind.second);
    }
    return text.empty() ? "none" : text;
}

// The file name part of a path.
std::wstring FileNamePart(const std::wstring& path)
{
    const size_t i = path.find_last_of(L"\\/");
    return i == std::wstring::npos ? path : path.substr(i + 1);
}

// One cycle as an application has it: the filter created through COM, the movie loaded, the
// filter released, and COM asked to free the modules that can go. The module must be gone.
bool FilterCycle(const Options& options, const std::wstring& movie, std::wstring* pModuleName)
{
    {
        ComPtr<IBaseFilter> source;
        ComPtr<IFileSourceFilter> file;
        if (!Check(CoCreateInstance(options.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    source.OutVoid()),
                   "creating the movie source filter") ||
            !Check(source->QueryInterface(IID_IFileSourceFilter, file.OutVoid()),
                   "IFileSourceFilter") ||
            !Check(file->Load(movie.c_str(), nullptr), "IFileSourceFilter::Load"))
            return false;
        HMODULE hModule = nullptr;
        if (pModuleName->empty() &&
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               *reinterpret_cast<LPCWSTR*>(source.Get()), &hModule)) {
            WCHAR szPath[MAX_PATH] = {};
            GetModuleFileNameW(hModule, szPath, MAX_PATH);
            *pModuleName = FileNamePart(szPath);
        }
    }
    CoFreeUnusedLibrariesEx(0, 0);
    if (!pModuleName->empty() && GetModuleHandleW(pModuleName->c_str()) != nullptr) {
        Finding(Narrow(pModuleName->c_str()) + " stays loaded after CoFreeUnusedLibrariesEx");
        return false;
    }
    return true;
}

// One cycle of the control module: loaded and freed.
bool ControlCycle(const std::wstring& dll)
{
    const HMODULE hModule = LoadLibraryW(dll.c_str());
    if (hModule == nullptr) {
        Finding("the control module does not load (error " + std::to_string(GetLastError()) + ")");
        return false;
    }
    FreeLibrary(hModule);
    if (GetModuleHandleW(FileNamePart(dll).c_str()) != nullptr) {
        Finding("the control module stays loaded");
        return false;
    }
    return true;
}

// Unloading leaves nothing of the module's own: over the cycles, no type of handle grows more
// than over the same number of cycles of the control module (the system's and the runtime's
// share), no thread stays, and the private bytes grow by at most 8 KB a cycle more than the
// control's. Each kind runs once first, so that what the system sets up at the first load
// (COM's tables, the loader's) is not counted.
int Unload(const Options& options)
{
    if (options.control.empty() || options.cCycles <= 0) {
        std::fputs("wine_proof: unload needs --control DLL and a positive --cycles\n", stderr);
        return 2;
    }
    const std::wstring movie = Widen(options.movie);
    const std::wstring control = Widen(options.control);
    std::wstring moduleName;
    if (!ControlCycle(control) || !FilterCycle(options, movie, &moduleName))
        return 1;

    const ProcessUse beforeControl = MeasureProcess();
    for (int i = 0; i < options.cCycles; ++i)
        if (!ControlCycle(control))
            return 1;
    const ProcessUse afterControl = MeasureProcess();
    for (int i = 0; i < options.cCycles; ++i)
        if (!FilterCycle(options, movie, &moduleName))
            return 1;
    const ProcessUse afterFilter = MeasureProcess();
    if (beforeControl.cHandles == 0 || beforeControl.cbPrivate == 0 || beforeControl.cThreads == 0) {
        Finding("the process's handles, threads or private bytes cannot be measured");
        return 1;
    }

    const long long cbControl =
        (long long)afterControl.cbPrivate - (long long)beforeControl.cbPrivate;
    const long long cbFilter = (long long)afterFilter.cbPrivate - (long long)afterControl.cbPrivate;
    const std::string cycles = std::to_string(options.cCycles) + " cycles";
    Note(cycles + " of the filter's module: handles " + HandleGrowth(afterControl, afterFilter) +
         ", threads " + std::to_string(afterFilter.cThreads - afterControl.cThreads) +
         ", private bytes " + std::to_string(cbFilter));
    Note(cycles + " of the control module: handles " + HandleGrowth(beforeControl, afterControl) +
         ", threads " + std::to_string(afterControl.cThreads - beforeControl.cThreads) +
         ", private bytes " + std::to_string(cbControl));
    std::map<std::string, long> kinds = afterFilter.handles;
    for (const auto& kind : afterControl.handles)
        kinds[kind.first];
    for (const auto& kind : beforeControl.handles)
        kinds[kind.first];
    auto count = [](const ProcessUse& use, const std::string& kind) {
        const auto found = use.handles.find(kind);
        return found == use.handles.end() ? 0L : found->second;
    };
    for (const auto& kind : kinds) {
        const long cControl = count(afterControl, kind.first) - count(beforeControl, kind.first);
        const long cFilter = count(afterFilter, kind.first) - count(afterControl, kind.first);
        if (cFilter > std::max(cControl, 0L))
            Finding("unloading the module leaves " + kind.first + " handles behind: " +
                    std::to_string(cFilter) + " over " + cycles + ", the control " +
                    std::to_string(cControl));
    }
    if (afterFilter.cThreads > afterControl.cThreads)
        Finding("unloading the module leaves threads running: " +
                std::to_string(afterFilter.cThreads - afterControl.cThreads) + " over " + cycles);
    const long long cbAllowed = std::max(cbControl, 0LL) + 8192LL * options.cCycles;
    if (cbFilter > cbAllowed)
        Finding("unloading the module leaves memory behind: " + std::to_string(cbFilter) +
                " private bytes over " + cycles + ", the control " + std::to_string(cbControl));
    return g_cFindings == 0 ? 0 : 1;
}

// After unregistering, creating the class must fail as for any unknown class.
int Absent(const CLSID& clsid)
{
    IUnknown* pUnk = nullptr;
    const HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&pUnk));
    if (pUnk != nullptr)
        pUnk->Release();
    if (hr != REGDB_E_CLASSNOTREG)
        Finding("creating the unregistered class gave " + Hex(hr) + ", expected REGDB_E_CLASSNOTREG");
    else
        Note("the unregistered class gives REGDB_E_CLASSNOTREG");
    return g_cFindings == 0 ? 0 : 1;
}

bool ParseClsid(const std::string& text, CLSID* pClsid)
{
    const std::wstring w = Widen(text);
    return SUCCEEDED(CLSIDFromString(const_cast<LPOLESTR>(w.c_str()), pClsid));
}

int Usage()
{
    std::fputs("usage: wine_proof play MOVIE [options] | wine_proof tracks MOVIE --ref-audio LOG RAW "
               "| wine_proof unload MOVIE --baseline DLL "
               "[--cycles N] | wine_proof absent [--clsid {...}]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    Options options;
    int i = 2;
    if (command == "play" || command == "unload" || command == "tracks") {
        if (argc < 3)
            return Usage();
        options.movie = argv[2];
        i = 3;
    } else if (command != "absent") {
        return Usage();
    }
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool bHasValue = i + 1 < argc;
        const bool bHasTwo = i + 2 < argc;
        if (arg == "--format" && bHasValue)
            options.format = argv[++i];
        else if (arg == "--no-clock")
            options.bNoClock = true;
        else if (arg == "--seek-paused" && bHasValue)
            options.dSeekPaused = std::atof(argv[++i]);
        else if (arg == "--seek-running" && bHasValue)
            options.dSeekRunning = std::atof(argv[++i]);
        else if (arg == "--rerun")
            options.bRerun = true;
        else if (arg == "--source-file")
            options.bSourceFile = true;
        else if (arg == "--role" && bHasValue)
            options.role = argv[++i];
        else if (arg == "--ref-video" && bHasTwo) {
            options.refVideoLog = argv[++i];
            options.refVideoRaw = argv[++i];
        } else if (arg == "--ref-audio" && bHasTwo) {
            options.refAudioLog = argv[++i];
            options.refAudioRaw = argv[++i];
        } else if (arg == "--dump-video" && bHasTwo) {
            options.dumpVideoLog = argv[++i];
            options.dumpVideoRaw = argv[++i];
        } else if (arg == "--dump-audio" && bHasTwo) {
            options.dumpAudioLog = argv[++i];
            options.dumpAudioRaw = argv[++i];
        } else if (arg == "--min-psnr" && bHasValue)
            options.dMinPsnr = std::atof(argv[++i]);
        else if (arg == "--max-diff" && bHasValue)
            options.nMaxDiff = std::atoi(argv[++i]);
        else if (arg == "--channel-mask" && bHasValue)
            options.lChannelMask = std::strtol(argv[++i], nullptr, 16);
        else if (arg == "--stop" && bHasValue)
            options.dStop = std::atof(argv[++i]);
        else if (arg == "--stop-running" && bHasValue)
            options.dStopRunning = std::atof(argv[++i]);
        else if (arg == "--seek-frame" && bHasTwo) {
            options.llSeekFrame = std::atoll(argv[++i]);
            options.dSeekFrameTime = std::atof(argv[++i]);
        }
        else if (arg == "--rate" && bHasValue)
            options.dRate = std::atof(argv[++i]);
        else if (arg == "--videoinfo")
            options.bVideoInfo = true;
        else if (arg == "--copy-as" && bHasValue)
            options.copyAs = argv[++i];
        else if (arg == "--cycles" && bHasValue)
            options.cCycles = std::atoi(argv[++i]);
        else if (arg == "--control" && bHasValue)
            options.control = argv[++i];
        else if (arg == "--clsid" && bHasValue) {
            if (!ParseClsid(argv[++i], &options.clsid))
                return Usage();
        } else
            return Usage();
    }

    if (!Check(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx"))
        return 1;
    const int status = command == "play"     ? Play(options)
                       : command == "tracks" ? Tracks(options)
                       : command == "unload" ? Unload(options)
                                             : Absent(options.clsid);
    CoUninitialize();
    return status;
}
