#include "decode_support.h"

#include "quicktime/QTML.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>

namespace qtdecode_test {

ScratchDir::ScratchDir(const std::string& name)
{
    std::random_device entropy;
    m_dir = std::filesystem::temp_directory_path() /
            ("qtdecode-" + name + "-" + std::to_string(entropy()));
    std::filesystem::create_directories(m_dir);
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

bool Ffmpeg(const std::string& args)
{
    const std::string command = "ffmpeg -nostdin -hide_banner -v error -y " + args;
    return std::system(command.c_str()) == 0;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

OpenedMovie::OpenedMovie(const std::string& path)
{
    if (InitializeQTML(0) != noErr)
        return;
    if (EnterMovies() != noErr) {
        TerminateQTML();
        return;
    }
    m_started = true;
    FSSpec fileSpec{};
    std::string name = path;
    NativePathNameToFSSpec(name.data(), &fileSpec, 0);
    if (OpenMovieFile(&fileSpec, &m_refNum, fsRdPerm) != noErr)
        return;
    SInt16 resId = 0;
    Movie movie = nullptr;
    if (NewMovieFromFile(&movie, m_refNum, &resId, nullptr, newMovieActive, nullptr) == noErr)
        m_movie = movie;
    else if (movie)
        DisposeMovie(movie);
}

OpenedMovie::~OpenedMovie()
{
    if (m_refNum)
        CloseMovieFile(m_refNum);
    if (m_movie)
        DisposeMovie(m_movie);
    if (m_started) {
        ExitMovies();
        TerminateQTML();
    }
}

Track OpenedMovie::FirstTrack(OSType mediaType) const
{
    return GetMovieIndTrackType(m_movie, 1, mediaType, movieTrackMediaType | movieTrackEnabledOnly);
}

std::vector<TimeValue> VideoFrameTimes(Movie movie)
{
    std::vector<TimeValue> times;
    const OSType video = VideoMediaType;
    TimeValue t = 0;
    SInt16 flags = nextTimeMediaSample | nextTimeEdgeOK;
    for (;;) {
        TimeValue found = -1, duration = 0;
        GetMovieNextInterestingTime(movie, flags, 1, &video, t, 0x10000, &found, &duration);
        if (found < 0)
            break;
        times.push_back(found);
        t = found;
        flags = nextTimeMediaSample;
    }
    return times;
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0)
        return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 * double(count) / sum);
}

} // namespace qtdecode_test
