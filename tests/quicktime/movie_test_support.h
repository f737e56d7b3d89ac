// Shared by the QuickTime layer's tests: a scratch directory, opening a movie from bytes, and
// a reference model of interesting times computed by brute force from a fixture's own
// numbers (independent of the layer's search code).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fixture_writer.h"
#include "quicktime/Movies.h"

namespace qttest {

// A fresh directory under the system's temporary directory, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    std::string Path(const std::string& name) const;

private:
    std::string m_path;
};

// QTML and the Movie Toolbox started for the object's life.
class QuickTimeSession {
public:
    QuickTimeSession();
    ~QuickTimeSession();
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
};

// An open movie made from a file; closes the file and disposes of the movie.
class OpenedMovie {
public:
    OpenedMovie() = default;
    OpenedMovie(const OpenedMovie&) = delete;
    OpenedMovie& operator=(const OpenedMovie&) = delete;
    ~OpenedMovie();
    // The error of OpenMovieFile or NewMovieFromFile.
    OSErr Open(const std::string& path);
    Movie movie = nullptr;
    SInt16 refNum = 0;
};

OSErr OpenBytes(const ScratchDir& dir, const std::string& bytes, OpenedMovie* out, const std::string& name = "m.mov");

struct Interval {
    int64_t start;
    int64_t duration;
    bool operator==(const Interval&) const = default;
};

// The sequence GetMovieNextInterestingTime gives when walked from 0 (edge OK) then from each
// start (not edge OK), for the listed media type.
std::vector<Interval> WalkInterestingTimes(Movie movie, OSType mediaType, size_t limit = 1000000);

// Brute-force model: the display intervals of one enabled track in the given scale.
std::vector<Interval> ReferenceIntervals(const qtfixture::Movie& fixture, size_t trackIndex, int32_t scale);

std::string ReadWholeFile(const std::string& path);
// Runs a shell command; true when it exits 0.
bool Run(const std::string& command);

} // namespace qttest
