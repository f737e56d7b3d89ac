// qtdecode_bench frames|sound <movie>
//   frames: every video frame in order into a BGRA world of the movie box, as the reader asks
//           for them (next interesting time, set the time, update, task);
//   sound:  the first sound track exported in 2048-frame spans into one reused 'snd ' handle,
//           16-bit, the track's channels and rate.
// Prints how many frames it handled and a checksum of what came out, so that the work cannot
// be skipped and runs can be compared.
#include "quicktime/Components.h"
#include "quicktime/Movies.h"
#include "quicktime/QDOffscreen.h"
#include "quicktime/QTML.h"
#include "quicktime/QuickTimeComponents.h"
#include "quicktime/Sound.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

uint64_t Mix(uint64_t sum, const uint8_t* p, size_t n)
{
    // A sparse checksum: touching every byte would add a pass the real work does not make.
    for (size_t i = 0; i < n; i += 61)
        sum = sum * 1099511628211ull + p[i];
    return sum;
}

int Frames(Movie movie)
{
    Rect box;
    GetMovieBox(movie, &box);
    GWorldPtr world = nullptr;
    if (QTNewGWorld(&world, k32BGRAPixelFormat, &box, nullptr, nullptr, 4096) != noErr)
        return 1;
    SetMovieGWorld(movie, world, GetGWorldDevice(world));
    PixMapHandle pm = GetGWorldPixMap(world);
    LockPixels(pm);
    const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
    const size_t bytes = size_t(QTGetPixMapHandleRowBytes(pm)) * size_t(box.bottom - box.top);
    const OSType video = VideoMediaType;
    TimeValue t = 0;
    SInt16 flags = nextTimeMediaSample | nextTimeEdgeOK;
    uint64_t sum = 0, frames = 0;
    for (;;) {
        TimeValue at = -1, duration = 0;
        GetMovieNextInterestingTime(movie, flags, 1, &video, t, 0x10000, &at, &duration);
        if (at < 0)
            break;
        SetMovieTimeValue(movie, at);
        UpdateMovie(movie);
        MoviesTask(movie, 0);
        sum = Mix(sum, base, bytes);
        ++frames;
        t = at;
        flags = nextTimeMediaSample;
    }
    std::printf("%llu frames, checksum %016llx\n", (unsigned long long)frames, (unsigned long long)sum);
    DisposeGWorld(world);
    return 0;
}

int Sound(Movie movie)
{
    Track track = GetMovieIndTrackType(movie, 1, AudioMediaCharacteristic,
                                       movieTrackCharacteristic | movieTrackEnabledOnly);
    if (!track)
        return 1;
    Handle desc = NewHandle(0);
    GetMediaSampleDescription(GetTrackMedia(track), 1, reinterpret_cast<SampleDescriptionHandle>(desc));
    const SoundDescription source = *reinterpret_cast<const SoundDescription*>(*desc);
    DisposeHandle(desc);
    SetMovieTimeScale(movie, TimeScale(source.sampleRate >> 16));

    ComponentInstance exporter = OpenDefaultComponent(MovieExportType, 0x736E6420);
    Handle target = NewHandleClear(36);
    auto* d = reinterpret_cast<SoundDescription*>(*target);
    d->descSize = 36;
    d->dataFormat = 0x4E4F4E45; // 'NONE'
    d->numChannels = source.numChannels;
    d->sampleSize = 16;
    d->sampleRate = source.sampleRate;
    MovieExportSetSampleDescription(exporter, reinterpret_cast<SampleDescriptionHandle>(target), SoundMediaType);
    DisposeHandle(target);

    Handle h = NewHandle(0);
    uint64_t sum = 0, frames = 0;
    for (TimeValue start = 0;; start += 2048) {
        if (PutMovieIntoTypedHandle(movie, track, 0x736E6420, h, start, 2048, 0, exporter) != noErr)
            break;
        UInt32 got = 0, offset = 0;
        if (ParseSndHeader(reinterpret_cast<SndListHandle>(h), nullptr, &got, &offset) != noErr)
            break;
        sum = Mix(sum, reinterpret_cast<const uint8_t*>(*h) + offset, size_t(GetHandleSize(h)) - offset);
        frames += got;
    }
    std::printf("%llu sample frames, checksum %016llx\n", (unsigned long long)frames, (unsigned long long)sum);
    DisposeHandle(h);
    CloseComponent(exporter);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "frames") != 0 && std::strcmp(argv[1], "sound") != 0)) {
        std::fprintf(stderr, "usage: qtdecode_bench frames|sound <movie>\n");
        return 2;
    }
    if (InitializeQTML(0) != noErr || EnterMovies() != noErr)
        return 1;
    FSSpec fileSpec{};
    std::string path = argv[2];
    NativePathNameToFSSpec(path.data(), &fileSpec, 0);
    SInt16 refNum = 0, resId = 0;
    Movie movie = nullptr;
    if (OpenMovieFile(&fileSpec, &refNum, fsRdPerm) != noErr ||
        NewMovieFromFile(&movie, refNum, &resId, nullptr, newMovieActive, nullptr) != noErr) {
        std::fprintf(stderr, "cannot open %s\n", argv[2]);
        return 1;
    }
    const int result = std::strcmp(argv[1], "frames") == 0 ? Frames(movie) : Sound(movie);
    CloseMovieFile(refNum);
    DisposeMovie(movie);
    ExitMovies();
    TerminateQTML();
    return result;
}
