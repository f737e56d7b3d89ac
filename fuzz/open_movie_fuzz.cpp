// Fuzz target: the movie opening path on arbitrary bytes, then the calls the reader makes on
// whatever movie comes out (track lookup, sample descriptions, durations, a walk over the
// interesting times at two scales, sample lookups). Any crash, hang, sanitizer report or
// oversized allocation is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "quicktime/Movies.h"
#include "quicktime/mov/movie_parser.h"

namespace {

void Walk(Movie movie, OSType type)
{
    TimeValue start = -1, duration = 0;
    GetMovieNextInterestingTime(movie, nextTimeMediaSample | nextTimeEdgeOK, 1, &type, 0, 0x10000, &start, &duration);
    for (int steps = 0; start >= 0 && steps < 4096; ++steps) {
        if (duration <= 0)
            __builtin_trap(); // a boundary that does not move forward
        TimeValue next = -1;
        GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &type, start, 0x10000, &next, &duration);
        if (next >= 0 && next <= start)
            __builtin_trap(); // boundaries must increase
        start = next;
    }
    GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &type, GetMovieDuration(movie), -0x10000, &start, &duration);
    GetMovieNextInterestingTime(movie, nextTimeSyncSample, 1, &type, 0, 0x10000, &start, &duration);
    GetMovieNextInterestingTime(movie, nextTimeMediaEdit, 0, nullptr, 0, 0x10000, &start, &duration);
}

void Exercise(Movie movie)
{
    const OSType types[] = {VideoMediaType, SoundMediaType};
    Track sound = GetMovieIndTrackType(movie, 1, AudioMediaCharacteristic, movieTrackCharacteristic | movieTrackEnabledOnly);
    Track video = GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType | movieTrackEnabledOnly);
    for (Track t : {sound, video}) {
        if (!t)
            continue;
        Handle h = NewHandle(0);
        GetMediaSampleDescription(GetTrackMedia(t), 1, reinterpret_cast<SampleDescriptionHandle>(h));
        DisposeHandle(h);
        GetTrackDuration(t);
        const TrackRecord& track = *t;
        const auto& samples = track.media.samples;
        for (uint32_t i = 0; i < samples.SampleCount() && i < 64; ++i) {
            samples.Sample(i);
            samples.SyncSampleAtOrBefore(i);
        }
        for (int64_t tMovie = 0; tMovie < 2000; tMovie += 97)
            mov::SampleAtMovieTime(track, tMovie, GetMovieTimeScale(movie));
    }
    for (OSType type : types)
        Walk(movie, type);
    SetMovieTimeScale(movie, 44100);
    GetMovieDuration(movie);
    for (OSType type : types)
        Walk(movie, type);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto file = std::make_shared<mov::MemoryFileReader>(std::string(reinterpret_cast<const char*>(data), size));
    auto movie = std::make_unique<MovieRecord>();
    if (mov::ParseMovie(file, movie.get()) == noErr)
        Exercise(movie.get());
    return 0;
}
