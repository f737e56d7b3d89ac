// Opens a movie through the Movie Toolbox calls and walks all its video frames as the movie
// reader does: for each frame the stream time scale is switched to the sound's sample rate
// and back, and the next frame is found with GetMovieNextInterestingTime from the last
// start. Prints what it found, so that a run can be checked against ffprobe's packet list.
// Then seeks at random as a player does: at each of 200,000 movie times (a fixed sequence)
// the sync sample at or before it, the frame shown then, and the video and sound samples
// there (sizes, times and flags, no bytes read); prints their sum, so that two builds can be
// checked to answer alike.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "quicktime/Movies.h"
#include "quicktime/QTML.h"
#include "quicktime/QTSourceDiagnostics.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qtmov_open_bench movie\n");
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    if (InitializeQTML(0) != noErr || EnterMovies() != noErr) {
        std::fprintf(stderr, "QuickTime did not start\n");
        return 1;
    }
    std::string path = argv[1];
    FSSpec fileSpec;
    NativePathNameToFSSpec(path.data(), &fileSpec, 0);
    SInt16 refNum = 0;
    if (OpenMovieFile(&fileSpec, &refNum, fsRdWrPerm) != noErr && OpenMovieFile(&fileSpec, &refNum, fsRdPerm) != noErr) {
        std::fprintf(stderr, "%s\n", QTSourceGetLastErrorText());
        return 1;
    }
    Movie movie = nullptr;
    SInt16 resId = 0;
    if (NewMovieFromFile(&movie, refNum, &resId, nullptr, newMovieActive, nullptr) != noErr) {
        std::fprintf(stderr, "%s\n", QTSourceGetLastErrorText());
        return 1;
    }
    const TimeScale movieScale = GetMovieTimeScale(movie);
    TimeScale soundScale = movieScale;
    if (Track sound = GetMovieIndTrackType(movie, 1, AudioMediaCharacteristic, movieTrackCharacteristic | movieTrackEnabledOnly)) {
        Handle h = NewHandle(0);
        GetMediaSampleDescription(GetTrackMedia(sound), 1, reinterpret_cast<SampleDescriptionHandle>(h));
        soundScale = TimeScale(reinterpret_cast<SoundDescription*>(*h)->sampleRate >> 16);
        DisposeHandle(h);
    }
    const auto t1 = std::chrono::steady_clock::now();

    OSType vide = VideoMediaType;
    long frames = 0;
    long long lastStart = -1;
    TimeValue t = 0;
    for (;;) {
        SetMovieTimeScale(movie, soundScale); // the audio side's turn
        SetMovieTimeScale(movie, movieScale);
        TimeValue start = -1, duration = 0;
        if (t == 0)
            GetMovieNextInterestingTime(movie, nextTimeMediaSample | nextTimeEdgeOK, 1, &vide, 0, 0x10000, &start, &duration);
        else
            GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &vide, t - 1, 0x10000, &start, &duration);
        if (start < 0)
            break;
        if (start <= lastStart || duration <= 0) {
            std::fprintf(stderr, "boundary %d after %lld with duration %d\n", start, lastStart, duration);
            return 1;
        }
        lastStart = start;
        ++frames;
        t = start + duration;
    }
    const auto t2 = std::chrono::steady_clock::now();

    Track video = GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType | movieTrackEnabledOnly);
    Track sound = GetMovieIndTrackType(movie, 1, AudioMediaCharacteristic, movieTrackCharacteristic | movieTrackEnabledOnly);
    const TimeValue movieDuration = GetMovieDuration(movie);
    unsigned long long check = 0;
    uint32_t seed = 12345;
    for (int k = 0; k < 200000 && video && movieDuration > 0; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const TimeValue at = TimeValue(uint64_t(seed) * uint64_t(movieDuration) >> 32);
        TimeValue key = -1, keyDuration = 0, shown = -1, shownDuration = 0;
        GetTrackNextInterestingTime(video, nextTimeSyncSample | nextTimeEdgeOK, at, -0x10000, &key, &keyDuration);
        GetMovieNextInterestingTime(movie, nextTimeMediaSample | nextTimeEdgeOK, 1, &vide, at, 0x10000, &shown,
                                    &shownDuration);
        check += uint64_t(key) + uint64_t(shown) + uint64_t(shownDuration);
        for (Track track : {video, sound}) {
            if (!track)
                continue;
            const TimeValue mediaTime = TrackTimeToMediaTime(at, track);
            if (mediaTime < 0)
                continue;
            SInt32 size = 0, description = 0, count = 0;
            TimeValue sampleTime = 0, sampleDuration = 0;
            SInt16 flags = 0;
            if (GetMediaSample(GetTrackMedia(track), nullptr, 0, &size, mediaTime, &sampleTime, &sampleDuration, nullptr,
                               &description, 1, &count, &flags) == noErr)
                check += uint64_t(size) + uint64_t(sampleTime) + uint64_t(flags);
        }
    }
    const auto t3 = std::chrono::steady_clock::now();
    using ms = std::chrono::duration<double, std::milli>;
    std::printf("frames %ld, movie scale %d, last start %lld; open %.1f ms, walk %.1f ms, random %.1f ms (check %llu)\n",
                frames, movieScale, lastStart, ms(t1 - t0).count(), ms(t2 - t1).count(), ms(t3 - t2).count(), check);
    CloseMovieFile(refNum);
    DisposeMovie(movie);
    ExitMovies();
    TerminateQTML();
    return 0;
}
