// qtsource play FILE [--format F] [--video OUT] [--audio OUT] [--start S] [--stop S]
//                    [--rate R] [--framemd5 FILE|-]
// Builds the graph (the filter's pins into sinks), runs it to the end and writes what arrives.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "baseclasses/streams.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/FrameMd5.h"
#include "tools/MediaTypeText.h"
#include "tools/MovieSource.h"
#include "tools/PlaybackGraph.h"
#include "tools/PngWriter.h"
#include "tools/Progress.h"
#include "tools/ToolError.h"
#include "tools/WavWriter.h"
#include "tools/Y4mWriter.h"

namespace {

const char kUsage[] =
    "usage: qtsource play FILE [OPTIONS]\n"
    "\n"
    "Connects the filter's pins to sinks, runs the graph to the end as fast as it goes, and\n"
    "prints the frames, sample frames, media time and speed against real time.\n"
    "\n"
    "  --format F        video layout: yuy2, rgb32 (default), rgb24, rgb565, rgb555\n"
    "  --video OUT       the frames: OUT ending in .y4m writes YUV4MPEG2 (yuy2 only, as 4:2:2\n"
    "                    planar); OUT holding %d writes one PNG per frame, numbered from 1\n"
    "                    (RGB layouts, upright); any other name gets the samples as delivered\n"
    "  --audio OUT       the sound: OUT ending in .wav writes a WAVE file, any other name the\n"
    "                    PCM as delivered\n"
    "  --start S         start position in seconds (default 0)\n"
    "  --stop S          stop position in seconds, announced to the pins in their segments\n"
    "                    (the filter still plays each track to its end)\n"
    "  --rate R          playback rate (default 1)\n"
    "  --framemd5 FILE   one line per delivered event with the MD5 of each sample ('-': standard\n"
    "                    output)\n";

bool EndsWith(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string Reason()
{
    return std::string("cannot be written: ") + std::strerror(errno);
}

// Where one pin's samples go. All of it runs on that pin's streaming thread, inside the sink's
// observer, except Open and Close, which run on the main thread while the graph is stopped.
class PinOutput {
public:
    enum class Kind { None, Raw, Png, Y4m, Wav };

    void Plan(const std::string& path, Kind kind)
    {
        m_path = path;
        m_kind = kind;
    }

    void Open(const ConnectedPin& pin)
    {
        m_subtype = pin.mt.subtype;
        GetVideoFacts(pin.mt, &m_video);
        bool bOpened = true;
        switch (m_kind) {
        case Kind::None:
        case Kind::Png:
            break;
        case Kind::Raw:
            m_raw = std::fopen(m_path.c_str(), "wb");
            bOpened = m_raw != nullptr;
            break;
        case Kind::Y4m:
            bOpened = m_y4m.Open(m_path, m_video);
            break;
        case Kind::Wav:
            bOpened = GetWaveFormat(pin.mt) != nullptr && m_wav.Open(m_path, *GetWaveFormat(pin.mt));
            break;
        }
        if (!bOpened)
            Fail(m_path, Reason());
    }

    // A delivered sample. On failure the error is kept for the main thread.
    void Write(IMediaSample* pSample, LONG lActual)
    {
        ++m_cSamples;
        if (m_kind == Kind::None || m_bFailed.load())
            return;
        BYTE* pb = nullptr;
        if (FAILED(pSample->GetPointer(&pb)) || lActual < 0)
            return;
        bool bOk = true;
        switch (m_kind) {
        case Kind::None:
            break;
        case Kind::Raw:
            bOk = std::fwrite(pb, 1, size_t(lActual), m_raw) == size_t(lActual);
            break;
        case Kind::Y4m:
            bOk = m_y4m.AppendYuy2(pb, size_t(lActual));
            break;
        case Kind::Wav:
            bOk = m_wav.Append(pb, size_t(lActual));
            break;
        case Kind::Png: {
            // The first %d becomes the frame number; the name is never used as a format.
            std::string name = m_path;
            name.replace(name.find("%d"), 2, std::to_string(m_cSamples.load()));
            RgbImage image;
            bOk = ToRgbImage(m_subtype, m_video, pb, size_t(lActual), &image) &&
                  WritePng(name, image);
            if (!bOk)
                m_failedName = name;
            break;
        }
        }
        if (!bOk) {
            m_error = errno;
            m_bFailed = true;
        }
    }

    // Main thread, the graph stopped. Throws for a failed write.
    void Close()
    {
        bool bOk = true;
        if (m_raw != nullptr)
            bOk = std::fclose(std::exchange(m_raw, nullptr)) == 0;
        if (m_kind == Kind::Y4m)
            bOk = m_y4m.Close() && bOk;
        if (m_kind == Kind::Wav)
            bOk = m_wav.Close() && bOk;
        if (!bOk && !m_bFailed) {
            m_error = errno;
            m_bFailed = true;
        }
        CheckFailed();
    }

    void CheckFailed() const
    {
        if (!m_bFailed.load())
            return;
        const std::string name = m_failedName.empty() ? m_path : m_failedName;
        if (m_error != 0)
            Fail(name, std::string("cannot be written: ") + std::strerror(m_error));
        Fail(name, "cannot be written: the frame does not fit its format");
    }

    size_t Samples() const { return m_cSamples; }

private:
    std::string m_path;
    Kind m_kind = Kind::None;
    GUID m_subtype = GUID_NULL;  // written by Open before the graph runs
    VideoFacts m_video;
    FILE* m_raw = nullptr;
    Y4mWriter m_y4m;
    WavWriter m_wav;
    std::atomic<size_t> m_cSamples{0};  // written by the streaming thread, read by the main one
    // Written by the streaming thread before it sets m_bFailed; read after seeing it set.
    std::string m_failedName;
    int m_error = 0;
    std::atomic<bool> m_bFailed{false};  // also polled by the main thread while running
};

struct PinRun {
    PinOutput output;
    // Where in the movie the last sample ended, in 100 ns: its media stop, which the audio pin
    // gives in sample frames (converted with dwSamplesPerSec, set before the run).
    std::atomic<REFERENCE_TIME> rtReached{0};
    DWORD dwSamplesPerSec = 0;
    std::atomic<long long> cbDelivered{0};
};

}  // namespace

int PlayCommand(const Arguments& args)
{
    const CommandLine line("play", args,
                           {{"format", true}, {"video", true}, {"audio", true}, {"start", true},
                            {"stop", true}, {"rate", true}, {"framemd5", true}, {"help", false}});
    if (line.Has("help")) {
        std::fputs(kUsage, stdout);
        return kExitSuccess;
    }
    const std::string path = line.One("FILE");
    const std::string format = line.Value("format").value_or("rgb32");
    GUID subtype;
    if (!SubtypeForFormat(format, &subtype))
        UsageError("play", "unknown format '" + format + "'");
    const double dStart = line.Number("start", 0.0, 0.0, 1e9);
    const double dStop = line.Number("stop", -1.0, 0.0, 1e9);
    const double dRate = line.Number("rate", 1.0, 1e-3, 1e3);
    if (line.Has("stop") && dStop < dStart)
        UsageError("play", "--stop is before --start");

    PinRun video, audio;
    if (const auto out = line.Value("video")) {
        if (EndsWith(*out, ".y4m")) {
            if (subtype != MEDIASUBTYPE_YUY2)
                UsageError("play", "Y4M output needs --format yuy2");
            video.output.Plan(*out, PinOutput::Kind::Y4m);
        } else if (out->find("%d") != std::string::npos) {
            if (subtype == MEDIASUBTYPE_YUY2)
                UsageError("play", "PNG frames need an RGB format");
            video.output.Plan(*out, PinOutput::Kind::Png);
        } else {
            video.output.Plan(*out, PinOutput::Kind::Raw);
        }
    }
    if (const auto out = line.Value("audio"))
        audio.output.Plan(*out, EndsWith(*out, ".wav") ? PinOutput::Kind::Wav : PinOutput::Kind::Raw);

    FrameMd5Log md5;
    const auto md5Path = line.Value("framemd5");
    const bool bMd5OnStdout = md5Path && *md5Path == "-";

    ComSession com;
    const REFERENCE_TIME rtStart = REFERENCE_TIME(dStart * 1e7 + 0.5);
    const REFERENCE_TIME rtStop = dStop < 0 ? -1 : REFERENCE_TIME(dStop * 1e7 + 0.5);
    size_t cVideoFrames = 0, cAudioBytes = 0;
    WORD nBlockAlign = 0;
    double dMediaSeconds = 0, dWallSeconds = 0;
    bool bHasVideo = false, bHasAudio = false;
    {
        const ComPtr<IBaseFilter> filter = OpenMovie(path);
        PlaybackGraph graph(path, filter);
        REFERENCE_TIME rtLongest = 0;
        for (const ComPtr<IPin>& pin : OutputPins(filter.Get())) {
            const std::string name = PinName(pin.Get());
            const bool bVideo = name == "Video";
            PinRun& run = bVideo ? video : audio;
            runtime::SinkOptions options;
            options.bRecordData = FALSE;
            options.bRecordSamples = FALSE;
            const bool bLog = md5Path.has_value();
            ConnectedPin& connected = graph.Connect(
                pin.Get(), bVideo ? &subtype : nullptr, options,
                [&run, &md5, bLog, name](const runtime::SinkEvent& event, IMediaSample* pSample) {
                    if (bLog)
                        md5.Event(name, event, pSample);
                    if (event.kind != runtime::SinkEvent::Kind::Sample || pSample == nullptr)
                        return;
                    run.output.Write(pSample, event.sample.lActual);
                    run.cbDelivered += event.sample.lActual;
                    if (FAILED(event.sample.hrMediaTime))
                        return;
                    const LONGLONG llStop = event.sample.llMediaStop;
                    run.rtReached = run.dwSamplesPerSec != 0
                                        ? REFERENCE_TIME(llStop * 10000000 / run.dwSamplesPerSec)
                                        : REFERENCE_TIME(llStop);
                });
            (bVideo ? bHasVideo : bHasAudio) = true;
            if (const WAVEFORMATEX* pwfx = GetWaveFormat(connected.mt)) {
                nBlockAlign = pwfx->nBlockAlign;
                run.dwSamplesPerSec = pwfx->nSamplesPerSec;
            }
            if (connected.seeking) {
                LONGLONG llDuration = 0;
                if (SUCCEEDED(connected.seeking->GetDuration(&llDuration)))
                    rtLongest = std::max<REFERENCE_TIME>(rtLongest, llDuration);
            }
        }
        if (!bHasVideo && line.Has("video"))
            Fail(path, "has no video for --video");
        if (!bHasAudio && line.Has("audio"))
            Fail(path, "has no sound for --audio");
        for (auto& pin : graph.Pins())
            (pin->name == "Video" ? video : audio).output.Open(*pin);
        if (md5Path) {
            if (!md5.Open(*md5Path))
                Fail(*md5Path, Reason());
            md5.Header("format: qtsource framemd5 1");
            md5.Header("times: 100 ns; the Audio pin's media times are sample frames");
            for (auto& pin : graph.Pins())
                md5.Header("pin " + pin->name + ": " + DescribeMediaType(pin->mt));
        }

        graph.Seek(rtStart, rtStop, dRate);
        // The pins announce the stop but play each track to its end: progress runs to the end.
        const double dSpan = double(std::max<REFERENCE_TIME>(rtLongest - rtStart, 1));
        Progress progress;
        progress.Update(0.0, "starting");
        const auto began = std::chrono::steady_clock::now();
        graph.RunToEnd([&] {
            video.output.CheckFailed();
            audio.output.CheckFailed();
            // The pin furthest behind decides, among those that have delivered something.
            REFERENCE_TIME rtReached = INT64_MAX;
            if (bHasVideo && video.output.Samples() > 0)
                rtReached = std::min<REFERENCE_TIME>(rtReached, video.rtReached.load());
            if (bHasAudio && audio.output.Samples() > 0)
                rtReached = std::min<REFERENCE_TIME>(rtReached, audio.rtReached.load());
            if (rtReached == INT64_MAX)
                rtReached = rtStart;
            char text[64];
            std::snprintf(text, sizeof(text), "%.1f s", double(rtReached) / 1e7);
            progress.Update(double(rtReached - rtStart) / dSpan, text);
            return true;
        });
        progress.Finish();
        dWallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const REFERENCE_TIME rtReached = std::max(video.rtReached.load(), audio.rtReached.load());
        dMediaSeconds = double(std::max<REFERENCE_TIME>(rtReached - rtStart, 0)) / 1e7;
        video.output.Close();
        audio.output.Close();
        cVideoFrames = video.output.Samples();
        cAudioBytes = size_t(audio.cbDelivered.load());
    }
    if (md5Path && !md5.Close())
        Fail(*md5Path, Reason());

    FILE* summary = bMd5OnStdout ? stderr : stdout;
    std::fprintf(summary, "%s:", path.c_str());
    if (bHasVideo)
        std::fprintf(summary, " %zu frames", cVideoFrames);
    if (bHasAudio)
        std::fprintf(summary, "%s %zu sample frames", bHasVideo ? "," : "",
                     nBlockAlign != 0 ? cAudioBytes / nBlockAlign : size_t(0));
    std::fprintf(summary, ", %.2f s of media in %.2f s (%.1fx real time)\n", dMediaSeconds,
                 dWallSeconds, dWallSeconds > 0 ? dMediaSeconds / dWallSeconds : 0.0);
    return kExitSuccess;
}
