// qtsource thumbs FILE -o sheet.png [--count N]: a contact sheet of N frames spread evenly
// over the movie. For each, the video pin is seeked while the graph is stopped (to the key
// frame at or before the step, or with --exact to the step itself), the graph runs until the
// first frame arrives, and the frame is kept with the time the pin gave it.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "baseclasses/streams.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/MediaTypeText.h"
#include "reader/MovieProbe.h"
#include "tools/MovieSource.h"
#include "tools/OutputName.h"
#include "tools/PlaybackGraph.h"
#include "tools/PngWriter.h"
#include "tools/ImageScale.h"
#include "tools/Progress.h"
#include "tools/TimeLabel.h"
#include "tools/ToolError.h"

namespace {

const char kUsage[] =
    "usage: qtsource thumbs FILE -o SHEET.png [--count N] [--exact]\n"
    "\n"
    "Writes a contact sheet of N frames (default 12, at most 100) taken at even steps over\n"
    "the movie by seeking its video pin, each labelled with its time (m:ss.cc), under a\n"
    "header line with the file's name, duration, size and codec. Thumbnails\n"
    "are scaled by area averaging, at most 160 pixels wide, four to a row, 4 pixels apart.\n"
    "\n"
    "  -o, --output SHEET.png   the sheet ('-': standard output)\n"
    "  --count N                how many frames, 1 to 100\n"
    "  --exact                  the frames on screen at the even steps; by default the key\n"
    "                           frame at or before each step, which needs no other frame\n"
    "                           decoded, or the frame at the step where that key frame is\n"
    "                           the cell before's (the label gives the time of the frame shown)\n"
    "  -q, --quiet              no progress line on a terminal\n";

constexpr int kMinThumbs = 1;
constexpr int kMaxThumbs = 100;
constexpr LONG kMaxThumbWidth = 160;
constexpr LONG kGap = 4;
constexpr int kColumns = 4;
constexpr DWORD kFrameTimeoutMs = 30000;


// "movie.mov  0:01.00  320x240  h264": the file's own name (without its folders); the codec
// from the probe of the movie the filter holds.
std::string SheetHeader(IBaseFilter* pFilter, const std::string& path, LONGLONG llDuration,
                        const VideoFacts& facts)
{
    std::string name = path.substr(path.find_last_of("/\\") == std::string::npos
                                       ? 0
                                       : path.find_last_of("/\\") + 1);
    const MovieProbe probe = ProbeOfLoadedMovie(pFilter, path);
    const int iTrack = FirstEnabledVideoTrack(probe);
    const std::string codec =
        iTrack >= 0 ? probe.tracks[size_t(iTrack)].codecName : std::string();
    return name + "  " + FormatTimeLabel(llDuration) + "  " + std::to_string(facts.lWidth) + "x" +
           std::to_string(facts.lHeight) + (codec.empty() ? "" : "  " + codec);
}

void Paste(RgbImage& sheet, const RgbImage& thumb, LONG x0, LONG y0)
{
    for (LONG y = 0; y < thumb.lHeight; ++y) {
        std::memcpy(&sheet.rgb[(size_t(y0 + y) * size_t(sheet.lWidth) + size_t(x0)) * 3],
                    &thumb.rgb[size_t(y) * size_t(thumb.lWidth) * 3], size_t(thumb.lWidth) * 3);
    }
}

}  // namespace

int ThumbsCommand(const Arguments& args)
{
    const CommandLine line("thumbs", args,
                           {{"output", true}, {"count", true}, {"exact", false}, {"quiet", false},
                            {"help", false}});
    if (line.Has("help")) {
        std::fputs(kUsage, stdout);
        return kExitSuccess;
    }
    const std::string path = line.One("FILE");
    const auto output = line.Value("output");
    if (!output)
        UsageError("thumbs", "missing -o SHEET.png");
    SheetOutputKind("thumbs", *output);
    ProtectedFile movieFile;
    IdentifyFile(path, &movieFile);
    if (OutputIsTheMovie(*output, OutputKind::Png, movieFile))
        UsageError("thumbs", "-o '" + *output + "' is the movie: it would be overwritten");
    const double dCount = line.Number("count", 12, kMinThumbs, kMaxThumbs);
    if (dCount != double(int(dCount)))
        UsageError("thumbs", "--count must be a whole number from 1 to 100");
    const int cThumbs = int(dCount);

    ComSession com;
    const ComPtr<IBaseFilter> filter = OpenMovie(path);
    ComPtr<IPin> videoPin;
    for (const ComPtr<IPin>& pin : OutputPins(filter.Get())) {
        if (PinName(pin.Get()) == "Video")
            videoPin = pin;
    }
    if (!videoPin)
        Fail(path, "has no video track to take frames from");

    PlaybackGraph graph(path, filter);
    runtime::SinkOptions options;  // records every event with its bytes
    ConnectedPin& pin = graph.Connect(videoPin.Get(), &MEDIASUBTYPE_RGB32, options, nullptr);
    // One frame is all each run needs: S_FALSE from Receive tells the pin to stop delivering.
    pin.pSink->SetSampleCallback([](IMediaSample*) { return S_FALSE; });
    VideoFacts facts;
    GetVideoFacts(pin.mt, &facts);
    PixelAspectOfPin(videoPin.Get(), &facts);
    LONGLONG llDuration = 0;
    if (!pin.seeking || FAILED(pin.seeking->GetDuration(&llDuration)) || llDuration <= 0)
        Fail(path, "the video pin cannot seek");

    // Thumbnails at the frame's display shape: the pixels' aspect stretches its width.
    const long long llShownWidth =
        std::max<long long>(1, (long long)facts.lWidth * facts.lPixelAspectNum / facts.lPixelAspectDen);
    // Area averaging only shrinks: a shape wider than the frame is reached by fewer rows.
    const LONG cxThumb = LONG(std::min<long long>({llShownWidth, kMaxThumbWidth, facts.lWidth}));
    const LONG cyThumb = std::max<LONG>(1, LONG((long long)facts.lHeight * cxThumb / llShownWidth));
    const int cColumns = std::min(cThumbs, kColumns);
    const int cRows = (cThumbs + cColumns - 1) / cColumns;
    RgbImage sheet;
    sheet.lWidth = cColumns * cxThumb + (cColumns + 1) * kGap;
    // The header line above the grid: the file's name, duration, size and codec.
    const int headerScale = sheet.lWidth >= 320 ? 2 : 1;
    const LONG cyHeader = LabelHeight(headerScale) + kGap;
    sheet.lHeight = cyHeader + cRows * cyThumb + (cRows + 1) * kGap;
    sheet.rgb.assign(size_t(sheet.lWidth) * size_t(sheet.lHeight) * 3, 32);
    DrawLabel(sheet, kGap, kGap, SheetHeader(filter.Get(), path, llDuration, facts), headerScale);
    const int scale = cyThumb >= 60 ? 2 : 1;

    Progress progress(line.Has("quiet"));
    const auto began = std::chrono::steady_clock::now();
    const bool bExact = line.Has("exact");
    REFERENCE_TIME rtLastKey = -1;  // the key frame the last cell taken from one shows
    for (int i = 0; i < cThumbs; ++i) {
        const REFERENCE_TIME rtWanted = REFERENCE_TIME(llDuration * i / cThumbs);
        pin.pSink->ClearEvents();
        if (bExact) {
            graph.Seek(rtWanted, -1, 1.0, 0);
        } else {
            // A key frame the cell before already shows would only repeat it (a short movie,
            // or one with few key frames): that cell takes the frame on screen at its step.
            const REFERENCE_TIME rtKey = graph.Seek(rtWanted, -1, 1.0, AM_SEEKING_SeekToKeyFrame);
            if (i > 0 && rtKey == rtLastKey)
                graph.Seek(rtWanted, -1, 1.0, 0);
            else
                rtLastKey = rtKey;
        }
        graph.Run();
        if (!pin.pSink->WaitForSamples(1, kFrameTimeoutMs))
            Fail(path, "no frame arrived after seeking to " + FormatTimeLabel(rtWanted));
        graph.Stop();
        REFERENCE_TIME rtSegment = rtWanted;
        const runtime::SinkSample* pFrame = nullptr;
        const std::vector<runtime::SinkEvent> events = pin.pSink->Events();
        for (const runtime::SinkEvent& event : events) {
            if (event.kind == runtime::SinkEvent::Kind::NewSegment && pFrame == nullptr)
                rtSegment = event.rtSegmentStart;
            if (event.kind == runtime::SinkEvent::Kind::Sample && pFrame == nullptr)
                pFrame = &event.sample;
        }
        RgbImage frame;
        if (pFrame == nullptr ||
            !ToRgbImage(pin.mt.subtype, facts, pFrame->data.data(), pFrame->data.size(), &frame))
            continue;  // the stream ended before a frame: the cell stays empty
        RgbImage thumb = ScaleByAreaAverage(frame, cxThumb, cyThumb);
        const std::string label = FormatTimeLabel(rtSegment + pFrame->rtStart);
        DrawLabel(thumb, 0, cyThumb - LabelHeight(scale), label, scale);
        Paste(sheet, thumb, kGap + (i % cColumns) * (cxThumb + kGap),
              cyHeader + kGap + (i / cColumns) * (cyThumb + kGap));
        const double dWall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        char left[48];
        std::snprintf(left, sizeof(left), ", %.0f s left", dWall / (i + 1) * (cThumbs - i - 1));
        progress.Update(double(i + 1) / cThumbs,
                        std::to_string(i + 1) + "/" + std::to_string(cThumbs) + " frames" + left);
    }
    progress.Finish();
    if (!WritePng(*output, sheet, movieFile)) {
        Fail(*output, std::string("cannot be written: ") + std::strerror(errno) +
                          (IsStandardOutput(*output) ? "" : "; nothing is left of it"));
    }
    std::fprintf(stderr, "%s: %d frames on a %ldx%ld sheet\n", output->c_str(), cThumbs,
                 long(sheet.lWidth), long(sheet.lHeight));
    return kExitSuccess;
}
