// Shared by the reader and filter tests: a scratch folder per test binary, movies made with
// the ffmpeg command at test time, and reference decodes read back from ffmpeg's output.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace movietest {

// A folder of its own for this test binary, made at the first call and removed when the
// binary exits.
inline const std::filesystem::path& ScratchFolder()
{
    struct Folder {
        Folder()
        {
            const char* base = std::getenv("TMPDIR");
            path = std::filesystem::path(base != nullptr ? base : "/tmp") /
                   ("qtsource-reader-tests-" + std::to_string(::getpid()));
            std::filesystem::remove_all(path);
            std::filesystem::create_directories(path);
        }
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        std::filesystem::path path;
    };
    static const Folder folder;
    return folder.path;
}

inline std::string ScratchPath(const std::string& name)
{
    return (ScratchFolder() / name).string();
}

// Runs the ffmpeg command with the given arguments, quietly; true when it succeeded.
inline bool RunFfmpeg(const std::string& arguments)
{
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments;
    return std::system(command.c_str()) == 0;
}

// What a shell command writes to its standard output; empty when it fails.
inline std::string CommandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[256];
    size_t cb = 0;
    while ((cb = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, cb);
    if (::pclose(pipe) != 0)
        out.clear();
    return out;
}

inline std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteWholeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Peak signal-to-noise ratio in dB of two equally long 8-bit sequences; infinity when equal.
inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return -1.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0.0)
        return INFINITY;
    const double mse = sum / double(a.size());
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace movietest
