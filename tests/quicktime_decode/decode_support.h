// Helpers of the decoding tests: movies made with the ffmpeg command at test time, references
// decoded by the ffmpeg command from the same files, and a movie opened through the Movie
// Toolbox calls the reader makes.
#pragma once

#include "quicktime/Movies.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qtdecode_test {

// A folder of its own under the system's temporary folder, removed with the object.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
    std::string Path(const std::string& file) const { return (m_dir / file).string(); }

private:
    std::filesystem::path m_dir;
};

// Runs "ffmpeg -v error -y <args>"; true when it succeeded.
bool Ffmpeg(const std::string& args);
std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// QuickTime started and a movie opened from a file, released in the reader's order.
class OpenedMovie {
public:
    explicit OpenedMovie(const std::string& path);
    ~OpenedMovie();
    OpenedMovie(const OpenedMovie&) = delete;
    OpenedMovie& operator=(const OpenedMovie&) = delete;

    bool ok() const { return m_movie != nullptr; }
    Movie movie() const { return m_movie; }
    Track FirstTrack(OSType mediaType) const;

private:
    bool m_started = false;
    SInt16 m_refNum = 0;
    Movie m_movie = nullptr;
};

// Start times (movie scale) of every video sample in display order, from the interesting times.
std::vector<TimeValue> VideoFrameTimes(Movie movie);

// Peak signal-to-noise ratio of two byte images of the same size; +inf when equal.
double Psnr(const uint8_t* a, const uint8_t* b, size_t count);

} // namespace qtdecode_test
