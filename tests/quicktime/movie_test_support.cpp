#include "movie_test_support.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "quicktime/QTML.h"

namespace qttest {

ScratchDir::ScratchDir()
{
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("qtmov-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate.string();
            break;
        }
    }
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string ScratchDir::Path(const std::string& name) const
{
    return (std::filesystem::path(m_path) / name).string();
}

QuickTimeSession::QuickTimeSession()
{
    if (InitializeQTML(0) != noErr)
        return;
    if (EnterMovies() != noErr) {
        TerminateQTML();
        return;
    }
    m_ok = true;
}

QuickTimeSession::~QuickTimeSession()
{
    if (m_ok) {
        ExitMovies();
        TerminateQTML();
    }
}

OpenedMovie::~OpenedMovie()
{
    if (refNum)
        CloseMovieFile(refNum);
    if (movie)
        DisposeMovie(movie);
}

OSErr OpenedMovie::Open(const std::string& path)
{
    FSSpec fixture;
    std::string copy = path;
    NativePathNameToFSSpec(copy.data(), &fixture, 0);
    OSErr err = OpenMovieFile(&fixture, &refNum, fsRdPerm);
    if (err != noErr)
        return err;
    SInt16 resId = 0;
    err = NewMovieFromFile(&movie, refNum, &resId, nullptr, newMovieActive, nullptr);
    return err;
}

OSErr OpenBytes(const ScratchDir& dir, const std::string& bytes, OpenedMovie* out, const std::string& name)
{
    const std::string path = dir.Path(name);
    if (!qtfixture::WriteFile(path, bytes))
        return ioErr;
    return out->Open(path);
}

std::vector<Interval> WalkInterestingTimes(Movie movie, OSType mediaType, size_t limit)
{
    std::vector<Interval> out;
    TimeValue start = -1, duration = 0;
    GetMovieNextInterestingTime(movie, nextTimeMediaSample | nextTimeEdgeOK, 1, &mediaType, 0, 0x10000, &start,
                                &duration);
    while (start >= 0 && out.size() < limit) {
        out.push_back({start, duration});
        TimeValue next = -1;
        GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &mediaType, start, 0x10000, &next, &duration);
        start = next;
    }
    return out;
}

std::vector<Interval> ReferenceIntervals(const qtfixture::Movie& fixture, size_t trackIndex, int32_t scale)
{
    // Exact times as fractions over a common denominator: movie scale * media scale.
    const qtfixture::Track& t = fixture.tracks[trackIndex];
    const __int128 S0 = fixture.movieTimeScale, ms = t.mediaTimeScale;
    struct Sample {
        int64_t display;
        int64_t duration;
    };
    std::vector<Sample> samples;
    int64_t decode = 0;
    for (size_t i = 0; i < t.durations.size(); ++i) {
        const int64_t offset = t.compositionOffsets.empty() ? 0 : t.compositionOffsets[i];
        samples.push_back({decode + offset, int64_t(t.durations[i])});
        decode += t.durations[i];
    }
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.display < b.display; });
    const int64_t mediaEnd = samples.empty() ? 0
                             : t.compositionOffsets.empty()
                                 ? decode
                                 : samples.back().display + samples.back().duration;
    std::vector<qtfixture::Edit> edits = t.edits;
    if (!t.writeEdits)
        edits = {{uint64_t((__int128(mediaEnd) * S0 + ms - 1) / ms), 0}};
    // Every boundary, in units of 1 / (S0 * ms) seconds, with whether a sample starts there.
    std::map<__int128, bool> boundaries; // time -> a sample starts
    __int128 a = 0;
    for (const auto& e : edits) {
        const __int128 startExact = a * ms;
        const __int128 endExact = (a + __int128(e.durationMovie)) * ms;
        boundaries.emplace(startExact, false);
        if (e.mediaTime >= 0) {
            for (size_t k = 0; k < samples.size(); ++k) {
                const int64_t shownFrom = samples[k].display;
                const int64_t shownTo = k + 1 < samples.size() ? samples[k + 1].display : mediaEnd;
                if (shownTo <= e.mediaTime || shownFrom == shownTo)
                    continue;
                const __int128 x = startExact + (__int128(std::max<int64_t>(shownFrom, e.mediaTime)) - e.mediaTime) * S0;
                if (x >= endExact)
                    continue;
                boundaries[x] = true;
                const __int128 stop = startExact + (__int128(shownTo) - e.mediaTime) * S0;
                if (stop < endExact)
                    boundaries.emplace(stop, false);
            }
        }
        a += e.durationMovie;
    }
    const __int128 trackEnd = a * ms;
    boundaries[trackEnd] = false;
    // To the scale: every boundary to the nearest tick (halves up), the track end down, as the
    // track's duration is; then distinct values. A value is a start when any boundary that
    // rounds to it is a start and it is before the track end.
    const __int128 unit = S0 * ms;
    auto toScale = [&](__int128 x) { return int64_t((2 * x * scale + unit) / (2 * unit)); };
    std::map<int64_t, bool> rounded;
    for (const auto& [x, isStart] : boundaries)
        if (x < trackEnd)
            rounded[toScale(x)] = rounded[toScale(x)] || isStart;
    const int64_t end = int64_t(trackEnd * scale / unit);
    rounded.emplace(end, false);
    std::vector<Interval> out;
    for (auto it = rounded.begin(); it != rounded.end(); ++it) {
        if (!it->second || it->first >= end)
            continue;
        auto next = std::next(it);
        out.push_back({it->first, next->first - it->first});
    }
    return out;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

} // namespace qttest
