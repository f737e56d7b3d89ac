// Fuzz target: the whole path a movie takes through the QuickTime layer when the filter plays
// it. Arbitrary bytes are opened as a movie; its first enabled sound track is exported to
// uncompressed sound the way the reader's audio blocks are (the one-frame probe, then spans at
// a few starts), and its first enabled video track is drawn into a small off-screen world at a
// few times, in order and by jumps. The work per input is bounded: a few spans of a block each,
// a few frames of at most 64 x 64 pixels. Any crash, hang, leak, sanitizer report or oversized
// allocation is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "quicktime/Components.h"
#include "quicktime/ImageCompression.h"
#include "quicktime/Movies.h"
#include "quicktime/QDOffscreen.h"
#include "quicktime/QuickTimeComponents.h"
#include "quicktime/Sound.h"
#include "quicktime/mov/movie_parser.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr OSType kSoundResource = 0x736E6420; // 'snd '
constexpr TimeValue kSpanFrames = 2048;       // one audio block of the reader
constexpr short kMaxSide = 64;                // the drawn frame, at most

// The track's first sample description as a T; false when the layer hands out less.
template <typename T>
bool FirstDescription(Track track, T* out)
{
    Handle description = NewHandle(0);
    GetMediaSampleDescription(GetTrackMedia(track), 1, reinterpret_cast<SampleDescriptionHandle>(description));
    const bool whole = GetHandleSize(description) >= Size(sizeof(T));
    if (whole)
        std::memcpy(out, *description, sizeof(T));
    DisposeHandle(description);
    return whole;
}

void ExportSound(Movie movie)
{
    Track track = GetMovieIndTrackType(movie, 1, AudioMediaCharacteristic,
                                       movieTrackCharacteristic | movieTrackEnabledOnly);
    if (!track)
        return;
    SoundDescription sound{};
    const bool described = FirstDescription(track, &sound);
    const UInt32 rate = sound.sampleRate >> 16;
    // What the reader refuses before it converts anything.
    if (!described || rate == 0 || rate > 10000000 || sound.numChannels <= 0 ||
        sound.numChannels * sound.sampleSize / 8 == 0)
        return;
    SetMovieTimeScale(movie, TimeScale(rate)); // one tick a sample frame, as the reader has it

    ComponentInstance exporter = OpenDefaultComponent(MovieExportType, kSoundResource);
    Handle target = NewHandleClear(sizeof(SoundDescription));
    if (exporter && target) {
        auto* format = reinterpret_cast<SoundDescription*>(*target);
        format->descSize = sizeof(SoundDescription);
        format->dataFormat = kSoundNotCompressed;
        format->numChannels = sound.numChannels;
        format->sampleSize = sound.sampleSize;
        format->sampleRate = sound.sampleRate;
        MovieExportSetSampleDescription(exporter, reinterpret_cast<SampleDescriptionHandle>(target),
                                        SoundMediaType);
        Handle data = NewHandle(0);
        const TimeValue duration = GetTrackDuration(track);
        // The probe, then in order from the start, then jumps forward and back.
        const TimeValue starts[] = {0, 0, kSpanFrames, duration / 2, duration - kSpanFrames / 2,
                                    duration / 3 + 7, duration};
        for (size_t i = 0; i < sizeof(starts) / sizeof(starts[0]); ++i) {
            const TimeValue start = std::max<TimeValue>(starts[i], 0);
            if (PutMovieIntoTypedHandle(movie, track, kSoundResource, data, start, i == 0 ? 1 : kSpanFrames, 0,
                                        exporter) != noErr)
                continue;
            SoundComponentData info{};
            UInt32 frames = 0, offset = 0;
            ParseSndHeader(reinterpret_cast<SndListHandle>(data), &info, &frames, &offset);
        }
        DisposeHandle(data);
    }
    if (target)
        DisposeHandle(target);
    if (exporter)
        CloseComponent(exporter);
}

void DrawFrames(Movie movie, TimeScale movieScale)
{
    Track track = GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType | movieTrackEnabledOnly);
    if (!track)
        return;
    ImageDescription image{};
    const bool described = FirstDescription(track, &image);
    if (!described || image.width < 2 || image.height < 2)
        return;
    // A small world whatever the frame size: the conversion scales into it.
    Rect box{0, 0, short(std::min<short>(image.height, kMaxSide) / 2 * 2),
             short(std::min<short>(image.width, kMaxSide) / 2 * 2)};
    SetMovieBox(movie, &box);
    GWorldPtr world = nullptr;
    if (QTNewGWorld(&world, k32BGRAPixelFormat, &box, nullptr, nullptr, 0x1000) != noErr || !world)
        return;
    SetMovieGWorld(movie, world, GetGWorldDevice(world));
    SetMovieTimeScale(movie, movieScale);

    const OSType videoType = VideoMediaType;
    TimeValue sample = -1, sampleDuration = 0;
    GetMovieNextInterestingTime(movie, nextTimeMediaSample | nextTimeEdgeOK, 1, &videoType, 0, 0x10000, &sample,
                                &sampleDuration);
    // Three frames in order from the first, then jumps to the middle, the end and back.
    const TimeValue duration = GetMovieDuration(movie);
    TimeValue times[6] = {sample, -1, -1, duration / 2, duration - 1, duration / 5};
    for (int i = 1; i < 3 && times[i - 1] >= 0; ++i) {
        TimeValue next = -1;
        GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &videoType, times[i - 1], 0x10000, &next,
                                    &sampleDuration);
        times[i] = next;
    }
    for (TimeValue t : times) {
        if (t < 0)
            continue;
        SetMovieTimeValue(movie, t);
        UpdateMovie(movie);
        MoviesTask(movie, 0);
    }
    SetMovieGWorld(movie, nullptr, nullptr);
    DisposeGWorld(world);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    av_log_set_level(AV_LOG_QUIET); // damaged data is expected: the decoders' complaints are noise
    auto file = std::make_shared<mov::MemoryFileReader>(std::string(reinterpret_cast<const char*>(data), size));
    auto movie = std::make_unique<MovieRecord>();
    if (mov::ParseMovie(file, movie.get()) != noErr)
        return 0;
    const TimeScale movieScale = GetMovieTimeScale(movie.get());
    ExportSound(movie.get());
    DrawFrames(movie.get(), movieScale);
    return 0;
}
