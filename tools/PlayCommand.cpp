// qtsource play FILE [--format F] [--video OUT] [--audio OUT] [--raw]
//                    [--start S | --start-frame N] [--key] [--stop S | --duration S]
//                    [--frames N] [--rate R] [--framemd5 FILE|-]
// Builds the graph (the filter's pins into sinks), runs it to the end, to the cut or to the
// user's Ctrl-C, and writes what arrives. Standard output carries data only (an output named
// "-"); the summary goes to standard error.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "baseclasses/streams.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/FrameMd5.h"
#include "tools/Interruption.h"
#include "tools/OutputFile.h"
#include "tools/MediaTypeText.h"
#include "reader/MovieProbe.h"
#include "tools/MovieSource.h"
#include "tools/OutputName.h"
#include "tools/PinOutput.h"
#include "tools/PlaybackGraph.h"
#include "tools/Progress.h"
#include "tools/SoundRate.h"
#include "tools/ToolError.h"
#include "tools/TrackFacts.h"
#include "tools/Y4mWriter.h"
#include "filter/VideoSubtypeGuids.h"

namespace {

const char kUsage[] =
    "usage: qtsource play FILE [OPTIONS]\n"
    "\n"
    "Connects the filter's pins to sinks, runs the graph as fast as it goes, and writes what\n"
    "they deliver. Standard output carries data only; the summary (frames, sample frames,\n"
    "media time and speed against real time) goes to standard error.\n"
    "\n"
    "  --format F        video layout: yuy2, rgb32 (default), rgb24, rgb565, rgb555; for\n"
    "                    sources above 8 bits p010 or p210, v210; with alpha argb32\n"
    "                    ('--format help' lists them)\n"
    "  --video OUT       the frames; the name says how: .y4m YUV4MPEG2 (yuy2 4:2:2 planar,\n"
    "                    p010 and p210 10-bit 4:2:0 and 4:2:2); a name with a frame number\n"
    "                    (%d, %04d) ending in .png one PNG per frame, numbered from 1, upright\n"
    "                    (RGB layouts 8-bit RGB, argb32 RGBA, 10-bit layouts 16-bit RGB);\n"
    "                    .raw, .yuv, .rgb or - (standard output) the samples as delivered\n"
    "  --video-format K  y4m, png or raw, whatever the name ('--video - --video-format y4m'\n"
    "                    pipes YUV4MPEG2; a PNG sequence cannot go to standard output)\n"
    "  --audio OUT       the sound: .wav a WAVE file; .pcm, .raw or - the PCM as delivered\n"
    "  --audio-format K  wav or raw, whatever the name (a WAVE stream to a pipe carries the\n"
    "                    streaming sizes, 0xFFFFFFFF, as its length is not known ahead)\n"
    "  --raw             the samples as delivered, whatever the names\n"
    "  --start S         start position in seconds (default 0); a WAV starts there too, with\n"
    "                    silence up to the pin's first sound\n"
    "  --start-frame N   start at the movie's frame N (from 0, in the order shown)\n"
    "  --key             start at the key frame at or before the start instead (faster: only\n"
    "                    that frame is decoded); the sound starts there too\n"
    "  --stop S          stop position in seconds: nothing that starts after it is written\n"
    "  --duration S      the same, counted from --start\n"
    "  --frames N        write at most N video frames\n"
    "  --rate R          playback rate (default 1); the audio pin plays only at rate 1\n"
    "  --framemd5 FILE   one line per delivered event with the MD5 of each sample, video\n"
    "                    samples with their frame number ('-': standard output)\n"
    "  -q, --quiet       no progress line (it is drawn only when standard error is a terminal:\n"
    "                    position, duration, speed and the time left)\n"
    "  --audio-track N   play the Nth sound track the filter offers (from 1, in the movie's\n"
    "                    order: 'info' gives each its audio_track number); i:ID the track of\n"
    "                    that id ('info' id, decimal or 0x hex), as ffmpeg's i: stream\n"
    "                    specifier; chosen through IAMStreamSelect\n"
    "  --subtitles OUT   the Subtitle pin's cues as SubRip (.srt), timed from --start\n"
    "\n"
    "Every output is opened before any is written, and none may be the movie itself. Ctrl-C\n"
    "stops the graph, finishes every file and exits with status 130 (also while a pipe's\n"
    "reader has stopped reading); a reader that closes standard output ends the run the same\n"
    "way, with status 141. A file that cannot be written to its end (a full disk) is cut back\n"
    "to its last whole frame with a header that says so, or removed; the message says which.\n";

// The Subtitle pin's cues as SubRip: a number, "HH:MM:SS,mmm --> HH:MM:SS,mmm", the text, a
// blank line. Main thread only.
class SubRipFile {
public:
    ~SubRipFile()
    {
        if (m_pFile != nullptr)
            std::fclose(m_pFile);
    }
    bool Open(const std::string& path)
    {
        m_pFile = std::fopen(path.c_str(), "wb");
        return m_pFile != nullptr;
    }
    void Cue(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, const std::string& text)
    {
        std::fprintf(m_pFile, "%d\n%s --> %s\n%s\n\n", ++m_cCues, Time(rtStart).c_str(), Time(rtStop).c_str(),
                     text.c_str());
    }
    bool Close()
    {
        const bool bOk = std::ferror(m_pFile) == 0 && std::fclose(m_pFile) == 0;
        m_pFile = nullptr;
        return bOk;
    }

private:
    static std::string Time(REFERENCE_TIME rt)
    {
        const long long ms = rt > 0 ? (long long)((rt + 5000) / 10000) : 0;
        char text[32];
        std::snprintf(text, sizeof(text), "%02lld:%02lld:%02lld,%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                      ms % 1000);
        return text;
    }
    std::FILE* m_pFile = nullptr;
    int m_cCues = 0;
};

// One pin of the run: its output, and what the main thread learns of its stream.
struct PinRun {
    PinOutput output;
    Y4mFrameRate y4mRate;             // main thread, before the run
    std::atomic<bool> bEnded{false};  // end of stream seen (streaming thread writes)
};

// --video-format / --audio-format, or "raw" for --raw.
std::string OutputFormat(const CommandLine& line, const char* option)
{
    const std::string format = line.Value(option).value_or("");
    if (line.Has("raw") && !format.empty() && format != "raw")
        UsageError("play", std::string("give --raw or --") + option + ", not both");
    return line.Has("raw") ? "raw" : format;
}

void RefuseTheMovie(const char* option, const std::string& name, OutputKind kind,
                    const ProtectedFile& movie)
{
    if (OutputIsTheMovie(name, kind, movie))
        UsageError("play", std::string(option) + " '" + name +
                               "' is the movie being played: it would be overwritten");
}

void CreateOutputs(PinRun& video, PinRun& audio, FrameMd5Log& md5,
                   const std::optional<std::string>& md5Path, const ProtectedFile& movie)
{
    auto refuse = [&](const std::string& name) {
        const int error = errno;
        video.output.Remove();
        audio.output.Remove();
        md5.File().Remove();
        Fail(name, std::string("cannot be written: ") + std::strerror(error) +
                       "; no output was written");
    };
    if (!video.output.Create(movie))
        refuse(video.output.Name());
    if (!audio.output.Create(movie))
        refuse(audio.output.Name());
    if (md5Path && !md5.Create(*md5Path, movie))
        refuse(*md5Path);
}

void CheckOneStandardOutput(const CommandLine& line)
{
    int cStdout = 0;
    for (const char* option : {"video", "audio", "framemd5"})
        cStdout += IsStandardOutput(line.Value(option).value_or("")) ? 1 : 0;
    if (cStdout > 1)
        UsageError("play", "only one output can be standard output ('-')");
}

// The cut in 100 ns from --stop, --duration and --start (-1: none).
REFERENCE_TIME CutTime(const CommandLine& line, REFERENCE_TIME rtStart)
{
    if (line.Has("stop") && line.Has("duration"))
        UsageError("play", "give --stop or --duration, not both");
    if (line.Has("stop")) {
        const double dStop = line.Number("stop", 0.0, 0.0, 1e9);
        const REFERENCE_TIME rtStop = REFERENCE_TIME(dStop * 1e7 + 0.5);
        if (rtStop < rtStart)
            UsageError("play", "--stop is before --start");
        return rtStop;
    }
    if (line.Has("duration"))
        return rtStart + REFERENCE_TIME(line.Number("duration", 0.0, 0.0, 1e9) * 1e7 + 0.5);
    return -1;
}

}  // namespace

int PlayCommand(const Arguments& args)
{
    const CommandLine line("play", args,
                           {{"format", true}, {"video", true}, {"audio", true}, {"raw", false},
                            {"video-format", true}, {"audio-format", true}, {"quiet", false},
                            {"start", true}, {"start-frame", true}, {"key", false},
                            {"stop", true}, {"duration", true},
                            {"frames", true}, {"rate", true}, {"framemd5", true},
                            {"audio-track", true}, {"subtitles", true}, {"help", false}});
    if (line.Has("help")) {
        std::fputs(kUsage, stdout);
        return kExitSuccess;
    }
    const std::string format = line.Value("format").value_or("rgb32");
    if (IsFormatHelp(format)) {
        std::fputs(FormatList().c_str(), stdout);
        return kExitSuccess;
    }
    const std::string path = line.One("FILE");
    GUID subtype;
    if (!SubtypeForFormat(format, &subtype))
        UsageError("play", "unknown format '" + format + "' (" + FormatWords() + ")");
    OutputLimits limits;
    const double dStart = line.Number("start", 0.0, 0.0, 1e9);
    limits.rtStart = REFERENCE_TIME(dStart * 1e7 + 0.5);
    if (line.Has("start") && line.Has("start-frame"))
        UsageError("play", "give --start or --start-frame, not both");
    const double dStartFrame = line.Number("start-frame", 0, 0, 1e15);
    if (dStartFrame != double((unsigned long long)dStartFrame))
        UsageError("play", "--start-frame must be a whole number");
    limits.rtCut = CutTime(line, limits.rtStart);
    const double dFrames = line.Number("frames", 0, 1, 1e15);
    if (dFrames != double((unsigned long long)dFrames))
        UsageError("play", "--frames must be a whole number");
    limits.cMaxFrames = (unsigned long long)dFrames;
    const double dRate = line.Number("rate", 1.0, 1e-3, 1e3);
    const bool bRateKeepsSound = RateKeepsSound(dRate);
    if (!bRateKeepsSound && line.Has("audio"))
        UsageError("play", RateRefusal(dRate));
    CheckOneStandardOutput(line);

    PinRun video, audio;
    const std::string videoFormat = OutputFormat(line, "video-format");
    const std::string audioFormat = OutputFormat(line, "audio-format");
    // Nothing may be written over the movie being played, whatever name reaches it: refused
    // before any output is opened.
    ProtectedFile movieFile;
    IdentifyFile(path, &movieFile);
    if (const auto out = line.Value("video")) {
        const OutputKind kind = VideoOutputKind("play", *out, videoFormat);
        if (kind == OutputKind::Y4m && subtype != MEDIASUBTYPE_YUY2 &&
            subtype != MEDIASUBTYPE_P010 && subtype != MEDIASUBTYPE_P210)
            UsageError("play", "Y4M output needs --format yuy2, p010 or p210");
        if (kind == OutputKind::PngFrames && subtype == MEDIASUBTYPE_YUY2)
            UsageError("play", "PNG frames need an RGB format (argb32 too) or a 10-bit one");
        RefuseTheMovie("--video", *out, kind, movieFile);
        video.output.Plan(*out, kind);
    }
    if (const auto out = line.Value("audio")) {
        const OutputKind kind = AudioOutputKind("play", *out, audioFormat);
        RefuseTheMovie("--audio", *out, kind, movieFile);
        audio.output.Plan(*out, kind);
    }

    SoundChoice soundChoice;
    if (const auto track = line.Value("audio-track")) {
        if (!ParseSoundChoice(*track, &soundChoice))
            UsageError("play", "--audio-track takes N (the Nth sound track, from 1) or i:ID (a track id)");
    }
    const auto subtitlesPath = line.Value("subtitles");
    if (subtitlesPath) {
        if (IsStandardOutput(*subtitlesPath))
            UsageError("play", "--subtitles needs a file name");
        RefuseTheMovie("--subtitles", *subtitlesPath, OutputKind::Raw, movieFile);
    }

    FrameMd5Log md5;
    const auto md5Path = line.Value("framemd5");
    if (md5Path)
        RefuseTheMovie("--framemd5", *md5Path, OutputKind::Raw, movieFile);

    ComSession com;
    // Set by the sinks' observers when a pin's output is complete or failed or its stream
    // ended; the main thread waits on it beside the graph's events.
    struct WakeEvent {
        HANDLE h = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        ~WakeEvent() { CloseHandle(h); }
    } wake;
    if (wake.h == nullptr)
        Fail(path, "an event cannot be created");
    bool bHasVideo = false, bHasAudio = false;
    bool bInterrupted = false;
    double dMediaSeconds = 0, dWallSeconds = 0;
    {
        const ComPtr<IBaseFilter> filter = OpenMovie(path);
        // The sound track to play, chosen as an application would, before the pins connect.
        if (soundChoice.lNumber > 0)
            ChooseSoundStream(filter.Get(), soundChoice, path);
        PlaybackGraph graph(path, filter);
        REFERENCE_TIME rtLongest = 0;
        runtime::CSinkFilter* pSubtitleSink = nullptr;
        for (const ComPtr<IPin>& pin : OutputPins(filter.Get())) {
            const std::string name = PinName(pin.Get());
            if (name == "Subtitle") {
                // Its cues are recorded by the sink and written as SubRip after the run.
                if (subtitlesPath)
                    pSubtitleSink = graph.Connect(pin.Get(), nullptr, runtime::SinkOptions{},
                                                  [](const runtime::SinkEvent&, IMediaSample*) {}).pSink;
                continue;
            }
            if (name != "Video" && name != "Audio")
                continue;
            const bool bVideo = name == "Video";
            PinRun& run = bVideo ? video : audio;
            runtime::SinkOptions options;
            options.bRecordData = FALSE;
            options.bRecordSamples = FALSE;
            const bool bLog = md5Path.has_value();
            ConnectedPin& connected = graph.Connect(
                pin.Get(), bVideo ? &subtype : nullptr, options,
                [&run, &md5, &wake, bLog, name](const runtime::SinkEvent& event, IMediaSample* pSample) {
                    if (bLog)
                        md5.Event(name, event, pSample);
                    if (event.kind == runtime::SinkEvent::Kind::EndOfStream) {
                        run.bEnded = true;
                        SetEvent(wake.h);
                    }
                    if (event.kind == runtime::SinkEvent::Kind::Sample) {
                        run.output.Write(event.sample, pSample);
                        // The main thread looks at once when this pin is done or failed.
                        if (run.output.Complete() || run.output.Failed())
                            SetEvent(wake.h);
                    }
                });
            // Past the cut the pin is told to stop delivering.
            connected.pSink->SetSampleCallback(
                [&run](IMediaSample*) { return run.output.Complete() ? S_FALSE : S_OK; });
            (bVideo ? bHasVideo : bHasAudio) = true;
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
        if (subtitlesPath && pSubtitleSink == nullptr)
            Fail(path, "has no subtitles for --subtitles");
        if (bHasAudio && !bRateKeepsSound)
            std::fprintf(stderr, "qtsource: %s: %s\n", path.c_str(), RateRefusal(dRate).c_str());
        for (auto& pin : graph.Pins()) {
            if (pin->name == "Subtitle")
                continue;
            Y4mFrameRate y4mRate;
            const bool bVideo = pin->name == "Video";
            if (bVideo && video.output.Planned()) {
                const MovieProbe probe = ProbeOfLoadedMovie(filter.Get(), path);
                if (const int iTrack = FirstEnabledVideoTrack(probe); iTrack >= 0) {
                    const TrackProbe& track = probe.tracks[size_t(iTrack)];
                    y4mRate = ExactFrameRate(track.llMediaDuration, track.lSampleCount,
                                             track.lTimeScale);
                }
            }
            (bVideo ? video : audio).y4mRate = y4mRate;
        }
        // The start in frames is the video pin's to convert; the key frame's start is the
        // one the pins report back. Both are known before any output begins, so that the
        // sound's file starts where the pictures do.
        IMediaSeeking* pVideoSeeking = nullptr;
        for (auto& pin : graph.Pins())
            if (pin->name == "Video")
                pVideoSeeking = pin->seeking.Get();
        if (line.Has("start-frame")) {
            LONGLONG llStart = 0;
            if (pVideoSeeking == nullptr ||
                FAILED(pVideoSeeking->ConvertTimeFormat(&llStart, &TIME_FORMAT_MEDIA_TIME,
                                                        LONGLONG(dStartFrame), &TIME_FORMAT_FRAME)))
                Fail(path, "has no video frames for --start-frame");
            limits.rtStart = llStart;
            limits.rtCut = CutTime(line, limits.rtStart);
        }
        limits.rtStart = graph.Seek(limits.rtStart, limits.rtCut, dRate,
                                    line.Has("key") ? AM_SEEKING_SeekToKeyFrame : 0);
        if (md5Path && pVideoSeeking != nullptr) {
            md5.SetFrameNumbers("Video", [pVideoSeeking](REFERENCE_TIME rtMedia) {
                LONGLONG llFrame = -1;
                pVideoSeeking->ConvertTimeFormat(&llFrame, &TIME_FORMAT_FRAME, rtMedia,
                                                 &TIME_FORMAT_MEDIA_TIME);
                return llFrame;
            });
        }
        // Every output is opened before any is written: one that cannot be leaves none of the
        // others behind (those that were there before are left as they were).
        SubRipFile subtitles;
        if (subtitlesPath && !subtitles.Open(*subtitlesPath))
            Fail(*subtitlesPath, std::string("cannot be written: ") + std::strerror(errno) + "; no output was written");
        CreateOutputs(video, audio, md5, md5Path, movieFile);
        for (auto& pin : graph.Pins()) {
            if (pin->name == "Subtitle")
                continue;
            PinRun& run = pin->name == "Video" ? video : audio;
            run.output.Begin(pin->mt, limits, run.y4mRate.llNum, run.y4mRate.llDen, pin->pin.Get());
        }
        if (md5Path) {
            if (!md5.Begin())
                Fail(*md5Path, std::string("cannot be written: ") + std::strerror(errno));
            md5.Header("format: qtsource framemd5 1");
            md5.Header("times: 100 ns; the Audio pin's media times are sample frames");
            if (pVideoSeeking != nullptr)
                md5.Header("frames: a Video sample ends with the number of the movie's frame it "
                           "shows, from 0");
            for (auto& pin : graph.Pins())
                md5.Header("pin " + pin->name + ": " + DescribeMediaType(pin->mt));
        }

        const REFERENCE_TIME rtEnd =
            limits.rtCut >= 0 ? std::min(limits.rtCut, rtLongest) : rtLongest;
        const double dSpan = double(std::max<REFERENCE_TIME>(rtEnd - limits.rtStart, 1));
        Progress progress(line.Has("quiet"));
        progress.Update(0.0, "starting");
        const InterruptionWatch interruption;
        const auto began = std::chrono::steady_clock::now();
        auto done = [](const PinRun& run) { return run.bEnded.load() || run.output.Complete(); };
        // A pin whose samples go nowhere (no file of its own, no log) does not keep the run
        // going once what is written is complete: `--frames 1 --video f` of an hour-long
        // movie must not decode the hour's sound. With nothing written at all, every pin
        // plays to its end.
        const bool bWritesAny = video.output.Planned() || audio.output.Planned() || md5Path;
        auto holds = [&](const PinRun& run, bool bHas) {
            return bHas && (!bWritesAny || md5Path || run.output.Planned());
        };
        graph.RunToEnd([&] {
            // A failed output ends the run; the files are finished below.
            if (video.output.Failed() || audio.output.Failed() || (md5Path && md5.Failed()))
                return false;
            if (interruption.Interrupted()) {
                bInterrupted = true;
                return false;
            }
            // The cues asked for are all there: the Subtitle pin has ended its stream.
            const bool bCuesDone = pSubtitleSink == nullptr || pSubtitleSink->EndOfStreamCount() > 0;
            if ((!holds(video, bHasVideo) || done(video)) && (!holds(audio, bHasAudio) || done(audio)) && bCuesDone)
                return false;
            // The pin furthest behind decides, among those that have written something.
            REFERENCE_TIME rtReached = INT64_MAX;
            if (bHasVideo && video.output.Written() > 0)
                rtReached = std::min<REFERENCE_TIME>(rtReached, video.output.Reached());
            if (bHasAudio && audio.output.Written() > 0)
                rtReached = std::min<REFERENCE_TIME>(rtReached, audio.output.Reached());
            if (rtReached == INT64_MAX)
                rtReached = limits.rtStart;
            const double dWall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            progress.Update(double(rtReached - limits.rtStart) / dSpan,
                            RunProgressText(double(rtReached - limits.rtStart) / 1e7, dSpan / 1e7, dWall));
            return true;
        }, wake.h);
        progress.Finish();
        bInterrupted = bInterrupted || interruption.Interrupted();
        dWallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const REFERENCE_TIME rtReached = std::max(video.output.Reached(), audio.output.Reached());
        dMediaSeconds = double(std::max<REFERENCE_TIME>(rtReached - limits.rtStart, 0)) / 1e7;
        video.output.Close();
        audio.output.Close();
        if (md5Path)
            md5.Close();
        if (pSubtitleSink != nullptr) {
            for (const runtime::SinkEvent& event : pSubtitleSink->Events()) {
                if (event.kind == runtime::SinkEvent::Kind::Sample && (limits.rtCut < 0 || event.sample.rtStart + limits.rtStart < limits.rtCut))
                    subtitles.Cue(event.sample.rtStart, event.sample.rtStop,
                                  std::string(event.sample.data.begin(), event.sample.data.end()));
            }
            if (!subtitles.Close())
                Fail(*subtitlesPath, std::string("cannot be written: ") + std::strerror(errno));
        }
    }
    // A reader that closed standard output ends the run as an interruption does; any other
    // failed output is the command's failure, with what is left of each file.
    bool bBrokenPipe = false;
    std::string failedName, failure;
    auto note = [&](const std::string& name, const std::string& reason) {
        if (failedName.empty()) {
            failedName = name;
            failure = reason;
        } else {
            failure += "; also " + name + ": " + reason;
        }
    };
    for (const PinRun* run : {&video, &audio}) {
        if (!run->output.Failed() || (bInterrupted && run->output.Abandoned()))
            continue;
        if (run->output.BrokenPipe())
            bBrokenPipe = true;
        else
            note(run->output.FailedName(), run->output.Failure());
    }
    if (md5Path && md5.Failed() && !(bInterrupted && md5.File().Abandoned())) {
        if (md5.File().BrokenPipe()) {
            bBrokenPipe = true;
        } else {
            std::string reason = std::string("cannot be written: ") + std::strerror(md5.File().Error());
            if (md5.File().Seekable() || md5.Removed())
                reason += md5.Removed() ? "; removed, since not one line reached it"
                                        : "; cut back to its last whole line";
            note(*md5Path, reason);
        }
    }
    if (!failedName.empty())
        Fail(failedName, failure);

    std::string summary = path + ":";
    if (bHasVideo) {
        summary += ' ';
        summary += std::to_string(video.output.Written());
        summary += " frames";
    }
    if (bHasAudio) {
        summary += std::string(bHasVideo ? "," : "") + " " +
                   std::to_string(audio.output.Written()) + " sample frames";
    }
    char speed[128];
    std::snprintf(speed, sizeof(speed), ", %.2f s of media in %.2f s (%.1fx real time)",
                  dMediaSeconds, dWallSeconds,
                  dWallSeconds > 0 ? dMediaSeconds / dWallSeconds : 0.0);
    summary += speed;
    if (audio.output.SilenceFrames() > 0) {
        summary += "; the sound starts " + std::to_string(audio.output.SilenceFrames()) +
                   " sample frames after --start, written as silence";
    }
    if (bBrokenPipe)
        summary += "; stopped: standard output was closed by its reader";
    else if (bInterrupted)
        summary += "; interrupted";
    std::fprintf(stderr, "%s\n", summary.c_str());
    return bBrokenPipe ? kExitBrokenPipe : bInterrupted ? kExitInterrupted : kExitSuccess;
}
