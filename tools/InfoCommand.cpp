// qtsource info FILE... [--json]: for each movie, the movie and every track in it (as the
// tool's own probe through the QuickTime layer reads them, like ffprobe), which pin plays each
// track or why none does, then the loaded filter's pins, what each offers and how it seeks.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "baseclasses/streams.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/InfoFields.h"
#include "tools/MediaTypeText.h"
#include "reader/MovieProbe.h"
#include "tools/MovieSource.h"
#include "tools/PictureFacts.h"
#include "tools/ToolError.h"
#include "tools/TrackFacts.h"

namespace {

const char kUsage[] =
    "usage: qtsource info FILE... [--json]\n"
    "\n"
    "For each FILE: the movie (duration, size, bit rate) and every track in it, enabled or\n"
    "not (codec, profile, size, pixel format, pixel and picture aspect, colour, display\n"
    "matrix, frame rate and count, sound format and channel layout, bit rate, language,\n"
    "duration, the pin that plays it or why none does, and whether an application can choose\n"
    "it: 'selectable', its IAMStreamSelect index, whether it plays, and for sound its\n"
    "'play --audio-track' number); then the qtsource filter, created through COM with FILE\n"
    "loaded: the movie's tags, start timecode and chapters as the filter gives them, its output\n"
    "pins, every media type each offers, its duration, stop position and seeking capabilities\n"
    "(times in 100 ns units).\n"
    "\n"
    "  --json   the same as a JSON object per file (an array of them for several files)\n";

struct TypeInfo {
    std::string subtype;
    std::string text;
    VideoFacts video;
    bool bVideo = false;
    WAVEFORMATEX wfx{};
    DWORD dwChannelMask = 0;  // the speakers, as SpeakerMaskOfWaveFormat gives them
    WORD wValidBits = 0;
    bool bAudio = false;
    VIDEOINFOHEADER2 vih2{};  // when the type is FORMAT_VideoInfo2
    bool bVideoInfo2 = false;
};

struct PinReport {
    std::string name;
    std::string id;
    bool bSeeking = false;
    LONGLONG llDuration = 0;
    LONGLONG llStop = 0;
    DWORD dwCapabilities = 0;
    std::vector<TypeInfo> types;
};

struct Capability {
    DWORD flag;
    const char* name;
};
const Capability kCapabilities[] = {
    {AM_SEEKING_CanSeekAbsolute, "seek-absolute"},
    {AM_SEEKING_CanSeekForwards, "seek-forwards"},
    {AM_SEEKING_CanSeekBackwards, "seek-backwards"},
    {AM_SEEKING_CanGetCurrentPos, "get-current"},
    {AM_SEEKING_CanGetStopPos, "get-stop"},
    {AM_SEEKING_CanGetDuration, "get-duration"},
    {AM_SEEKING_CanPlayBackwards, "play-backwards"},
    {AM_SEEKING_CanDoSegments, "segments"},
    {AM_SEEKING_Source, "source"},
};

PinReport Report(IPin* pPin)
{
    PinReport report;
    report.name = PinName(pPin);
    LPWSTR szId = nullptr;
    if (SUCCEEDED(pPin->QueryId(&szId)) && szId != nullptr) {
        report.id = Narrow(szId);
        CoTaskMemFree(szId);
    }
    ComPtr<IMediaSeeking> seeking;
    if (SUCCEEDED(pPin->QueryInterface(IID_IMediaSeeking, seeking.ReceiveVoid()))) {
        report.bSeeking = true;
        seeking->GetDuration(&report.llDuration);
        seeking->GetStopPosition(&report.llStop);
        seeking->GetCapabilities(&report.dwCapabilities);
    }
    ComPtr<IEnumMediaTypes> types;
    if (SUCCEEDED(pPin->EnumMediaTypes(types.Receive()))) {
        AM_MEDIA_TYPE* pmt = nullptr;
        while (types->Next(1, &pmt, nullptr) == S_OK) {
            TypeInfo type;
            type.subtype = SubtypeName(pmt->subtype);
            type.text = DescribeMediaType(*pmt);
            type.bVideo = GetVideoFacts(*pmt, &type.video);
            if (pmt->formattype == FORMAT_VideoInfo2 && pmt->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
                type.vih2 = *reinterpret_cast<const VIDEOINFOHEADER2*>(pmt->pbFormat);
                type.bVideoInfo2 = true;
            }
            if (const WAVEFORMATEX* pwfx = GetWaveFormat(*pmt)) {
                type.wfx = *pwfx;
                type.dwChannelMask = SpeakerMaskOfWaveFormat(*pwfx);
                type.wValidBits = ValidBitsOfWaveFormat(*pwfx);
                type.bAudio = true;
            }
            report.types.push_back(type);
            DeleteMediaType(pmt);
        }
    }
    return report;
}

std::string Seconds(LONGLONG rt)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f s", double(rt) / 1e7);
    return text;
}

struct MovieReport {
    std::string path;
    MovieProbe probe;
    PinChoice choice;
    std::vector<PinReport> pins;
    std::vector<Fact> facts;  // how the pictures are shown, and how much of a cut file plays
    FilterFacts filterFacts;  // tags, chapters and selectable tracks, from the filter
    bool bProbedByFilter = false;  // the probe came from the filter, with its stream indices
};

std::string ChapterSeconds(double d)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.6f", d);
    return text;
}

// The end of chapter i: the next one's start, else the longest pin's duration.
double ChapterEnd(const MovieReport& movie, size_t i)
{
    const auto& chapters = movie.filterFacts.chapters;
    if (i + 1 < chapters.size())
        return chapters[i + 1].dStart;
    LONGLONG llLongest = 0;
    for (const PinReport& pin : movie.pins)
        llLongest = std::max(llLongest, pin.llDuration);
    return std::max(double(llLongest) / 1e7, chapters[i].dStart);
}

void PrintFilterFactsText(const MovieReport& movie)
{
    const FilterFacts& facts = movie.filterFacts;
    std::printf("%s: %zu tag%s (the filter's)\n", movie.path.c_str(), facts.tags.size(),
                facts.tags.size() == 1 ? "" : "s");
    for (const auto& tag : facts.tags)
        std::printf("  %s: %s\n", tag.first.c_str(), tag.second.c_str());
    std::printf("%s: %zu chapter%s\n", movie.path.c_str(), facts.chapters.size(),
                facts.chapters.size() == 1 ? "" : "s");
    for (size_t i = 0; i < facts.chapters.size(); ++i)
        std::printf("chapter %zu: %s to %s s, %s\n", i + 1, ChapterSeconds(facts.chapters[i].dStart).c_str(),
                    ChapterSeconds(ChapterEnd(movie, i)).c_str(), JsonString(facts.chapters[i].title).c_str());
}

void PrintFilterFactsJson(const MovieReport& movie)
{
    const FilterFacts& facts = movie.filterFacts;
    std::printf(",\n  \"chapters\": [");
    for (size_t i = 0; i < facts.chapters.size(); ++i) {
        std::printf("%s\n    {\"id\": %zu, \"time_base\": \"1/10000000\", \"start\": %lld, \"start_time\": \"%s\", "
                    "\"end\": %lld, \"end_time\": \"%s\", \"tags\": {\"title\": %s}}",
                    i ? "," : "", i, (long long)(facts.chapters[i].dStart * 1e7 + 0.5),
                    ChapterSeconds(facts.chapters[i].dStart).c_str(), (long long)(ChapterEnd(movie, i) * 1e7 + 0.5),
                    ChapterSeconds(ChapterEnd(movie, i)).c_str(), JsonString(facts.chapters[i].title).c_str());
    }
    std::printf("%s]", facts.chapters.empty() ? "" : "\n  ");
}

// The track's fields, with whether an application can choose it when the filter said so:
// its IAMStreamSelect index (and that of its forced cues alone), whether it plays, and for a
// sound track its number among the sound streams (play --audio-track).
std::vector<InfoField> TrackFieldsOf(const MovieReport& movie, size_t iTrack)
{
    std::vector<InfoField> fields = TrackFields(movie.probe, iTrack, movie.choice);
    if (!movie.bProbedByFilter)
        return fields;
    const TrackProbe& track = movie.probe.tracks[iTrack];
    const auto& streams = movie.filterFacts.streams;
    const bool bSelectable = track.lSelectIndex >= 0 && size_t(track.lSelectIndex) < streams.size();
    fields.push_back({"selectable", InfoField::Kind::Flag, bSelectable ? "true" : "false", {}});
    if (!bSelectable)
        return fields;
    const SelectableStream& stream = streams[size_t(track.lSelectIndex)];
    fields.push_back({"select_index", InfoField::Kind::Number, std::to_string(track.lSelectIndex), {}});
    if (track.lForcedSelectIndex >= 0)
        fields.push_back({"forced_select_index", InfoField::Kind::Number, std::to_string(track.lForcedSelectIndex), {}});
    bool bPlaying = stream.bPlaying;
    if (track.lForcedSelectIndex >= 0 && size_t(track.lForcedSelectIndex) < streams.size())
        bPlaying = bPlaying || streams[size_t(track.lForcedSelectIndex)].bPlaying;
    fields.push_back({"playing", InfoField::Kind::Flag, bPlaying ? "true" : "false", {}});
    if (stream.dwGroup == 1) {
        long lNumber = 0;
        for (size_t i = 0; i <= size_t(track.lSelectIndex); ++i)
            lNumber += streams[i].dwGroup == 1 ? 1 : 0;
        fields.push_back({"audio_track", InfoField::Kind::Number, std::to_string(lNumber), {}});
    }
    return fields;
}

// The video pin's VIDEOINFOHEADER2 type, or null.
const VIDEOINFOHEADER2* VideoInfo2Of(const std::vector<PinReport>& pins)
{
    for (const PinReport& pin : pins)
        for (const TypeInfo& type : pin.types)
            if (type.bVideoInfo2)
                return &type.vih2;
    return nullptr;
}

void PrintText(const MovieReport& movie)
{
    const std::string& path = movie.path;
    const std::vector<PinReport>& pins = movie.pins;
    std::printf("%s: QuickTime movie, %zu track%s\n", path.c_str(), movie.probe.tracks.size(),
                movie.probe.tracks.size() == 1 ? "" : "s");
    for (const InfoField& field : MovieFields(movie.probe, pins.size()))
        std::printf("  %s\n", FieldText(field).c_str());
    for (size_t t = 0; t < movie.probe.tracks.size(); ++t) {
        std::printf("track %ld\n", movie.probe.tracks[t].lTrackId);
        for (const InfoField& field : TrackFieldsOf(movie, t))
            std::printf("  %s\n", FieldText(field).c_str());
    }
    PrintFilterFactsText(movie);
    std::printf("%s: %zu pin%s\n", path.c_str(), pins.size(), pins.size() == 1 ? "" : "s");
    for (const PinReport& pin : pins) {
        std::printf("pin \"%s\" (id %s)\n", pin.name.c_str(), pin.id.c_str());
        if (pin.bSeeking) {
            std::printf("  duration %lld (%s), stop %lld\n", (long long)pin.llDuration,
                        Seconds(pin.llDuration).c_str(), (long long)pin.llStop);
            std::string caps;
            for (const Capability& cap : kCapabilities) {
                if (pin.dwCapabilities & cap.flag)
                    caps += std::string(caps.empty() ? "" : " ") + cap.name;
            }
            std::printf("  seeking: %s\n", caps.empty() ? "none" : caps.c_str());
        } else {
            std::printf("  no seeking\n");
        }
        for (size_t i = 0; i < pin.types.size(); ++i)
            std::printf("  type %zu: %s\n", i + 1, pin.types[i].text.c_str());
    }
    for (const Fact& fact : movie.facts)
        std::printf("%s: %s\n", fact.first.c_str(), fact.second.c_str());
}

void PrintFieldsJson(const std::vector<InfoField>& fields, const char* indent)
{
    for (size_t f = 0; f < fields.size(); ++f)
        std::printf("%s%s%s", f ? ",\n" : "", indent, FieldJson(fields[f]).c_str());
}

void PrintJson(const MovieReport& movie)
{
    const std::vector<PinReport>& pins = movie.pins;
    std::printf("{\n  \"file\": %s,\n  \"format\": {\n", JsonString(movie.path).c_str());
    PrintFieldsJson(MovieFields(movie.probe, pins.size()), "    ");
    // ffprobe's format tags, as the filter's property bag gives them.
    std::printf(",\n    \"tags\": {");
    for (size_t i = 0; i < movie.filterFacts.tags.size(); ++i)
        std::printf("%s%s: %s", i ? ", " : "", JsonString(movie.filterFacts.tags[i].first).c_str(),
                    JsonString(movie.filterFacts.tags[i].second).c_str());
    std::printf("}");
    std::printf("\n  },\n  \"tracks\": [");
    for (size_t t = 0; t < movie.probe.tracks.size(); ++t) {
        std::printf("%s\n    {\n", t ? "," : "");
        PrintFieldsJson(TrackFieldsOf(movie, t), "      ");
        std::printf("\n    }");
    }
    std::printf("\n  ],\n  \"pins\": [");
    for (size_t p = 0; p < pins.size(); ++p) {
        const PinReport& pin = pins[p];
        std::printf("%s\n    {\n      \"name\": %s,\n      \"id\": %s,\n", p ? "," : "",
                    JsonString(pin.name).c_str(), JsonString(pin.id).c_str());
        std::printf("      \"duration\": %lld,\n      \"stop\": %lld,\n",
                    (long long)pin.llDuration, (long long)pin.llStop);
        std::printf("      \"seeking\": [");
        bool bFirst = true;
        for (const Capability& cap : kCapabilities) {
            if (pin.dwCapabilities & cap.flag) {
                std::printf("%s\"%s\"", bFirst ? "" : ", ", cap.name);
                bFirst = false;
            }
        }
        std::printf("],\n      \"media_types\": [");
        for (size_t t = 0; t < pin.types.size(); ++t) {
            const TypeInfo& type = pin.types[t];
            std::printf("%s\n        {\"subtype\": %s", t ? "," : "",
                        JsonString(type.subtype).c_str());
            if (type.bVideo) {
                std::printf(", \"width\": %ld, \"height\": %ld, \"bit_count\": %u, "
                            "\"bottom_up\": %s, \"avg_time_per_frame\": %lld",
                            long(type.video.lWidth), long(type.video.lHeight),
                            unsigned(type.video.wBitCount),
                            type.video.bBottomUp ? "true" : "false",
                            (long long)type.video.rtAvgTimePerFrame);
            }
            if (type.bAudio) {
                std::printf(", \"sample_rate\": %lu, \"channels\": %u, \"bits_per_sample\": %u, "
                            "\"block_align\": %u, \"valid_bits_per_sample\": %u, "
                            "\"channel_mask\": %lu, \"channel_layout\": %s",
                            (unsigned long)type.wfx.nSamplesPerSec, unsigned(type.wfx.nChannels),
                            unsigned(type.wfx.wBitsPerSample), unsigned(type.wfx.nBlockAlign),
                            unsigned(type.wValidBits), (unsigned long)type.dwChannelMask,
                            JsonString(ChannelLayoutName(type.dwChannelMask)).c_str());
            }
            std::printf("}");
        }
        std::printf("\n      ]\n    }");
    }
    std::printf("\n  ]");
    PrintFilterFactsJson(movie);
    for (const Fact& fact : movie.facts) {
        std::string key = fact.first;
        std::replace(key.begin(), key.end(), ' ', '_');
        std::printf(",\n  %s: %s", JsonString(key).c_str(), JsonString(fact.second).c_str());
    }
    std::printf("\n}");
}


MovieReport Describe(const std::string& path)
{
    MovieReport movie;
    movie.path = path;
    bool bProbed = false;
    {
        const ComPtr<IBaseFilter> filter = OpenMovie(path);
        for (const ComPtr<IPin>& pin : OutputPins(filter.Get()))
            movie.pins.push_back(Report(pin.Get()));
        movie.filterFacts = AskFilter(filter.Get());
        // The movie is read once: the filter gives the facts of the movie it holds.
        bProbed = ProbeThroughFilter(filter.Get(), path, &movie.probe);
    }
    movie.bProbedByFilter = bProbed;
    // A filter that gives none (another build's module) leaves the tool to read the file
    // itself, once that filter and its movie are gone: one copy of the tables at a time.
    if (!bProbed)
        movie.probe = ProbeMovie(path);
    movie.facts = PictureFacts(movie.probe, VideoInfo2Of(movie.pins));
    // The pins play the first enabled track of their kind, when the filter made them.
    for (const PinReport& pin : movie.pins) {
        if (pin.name == "Video")
            movie.choice.iVideoTrack = FirstEnabledVideoTrack(movie.probe);
        if (pin.name == "Audio")
            movie.choice.iSoundTrack = FirstEnabledSoundTrack(movie.probe);
    }
    // The Subtitle pin plays the text track whose stream plays (the filter's word for it).
    for (size_t t = 0; movie.bProbedByFilter && t < movie.probe.tracks.size(); ++t) {
        const TrackProbe& track = movie.probe.tracks[t];
        for (const long lIndex : {track.lSelectIndex, track.lForcedSelectIndex}) {
            if (lIndex >= 0 && size_t(lIndex) < movie.filterFacts.streams.size() &&
                movie.filterFacts.streams[size_t(lIndex)].dwGroup == 2 && movie.filterFacts.streams[size_t(lIndex)].bPlaying)
                movie.choice.iTextTrack = int(t);
        }
    }
    return movie;
}

}  // namespace

int InfoCommand(const Arguments& args)
{
    const CommandLine line("info", args, {{"json", false}, {"help", false}});
    if (line.Has("help")) {
        std::fputs(kUsage, stdout);
        return kExitSuccess;
    }
    const std::vector<std::string>& paths = line.Positional();
    if (paths.empty())
        UsageError("info", "missing FILE");
    const bool bJson = line.Has("json");
    const bool bArray = bJson && paths.size() > 1;
    ComSession com;
    // Every file is described, each as soon as it is read; a file that cannot be is reported
    // on standard error in its turn and the status says that one failed.
    int status = kExitSuccess;
    size_t cWritten = 0;
    if (bArray)
        std::printf("[\n");
    for (const std::string& path : paths) {
        MovieReport movie;
        try {
            movie = Describe(path);
        } catch (const ToolError& error) {
            if (paths.size() == 1)
                throw;
            std::fflush(stdout);
            std::fprintf(stderr, "qtsource: %s: %s\n", error.Subject().c_str(), error.what());
            status = kExitFailure;
            continue;
        }
        if (bJson) {
            std::printf("%s", cWritten ? ",\n" : "");
            PrintJson(movie);
            std::printf(bArray ? "" : "\n");
        } else {
            std::printf("%s", cWritten ? "\n" : "");
            PrintText(movie);
        }
        ++cWritten;
    }
    if (bArray)
        std::printf("\n]\n");
    return status;
}
