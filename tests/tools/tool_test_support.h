// What the tool tests share: a scratch folder and registry file per test, the tool run as a
// command with its exit status and both outputs, movies made with the ffmpeg command, and
// reference decodes by the same command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tooltest {

struct Result {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

class ToolTest : public ::testing::Test {
public:
    // A movie of kFrames frames of kWidth x kHeight H.264 video at kRate frames a second and
    // AAC stereo sound at 44.1 kHz, both one second long (SampleMovie).
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;
    static constexpr int kFrames = 10;
    static constexpr int kRate = 10;

protected:
    void SetUp() override;
    void TearDown() override;

    // Runs "qtsource <arguments>" in the scratch folder with this test's registry; arguments
    // are passed through the shell as written.
    Result Tool(const std::string& arguments);
    // Runs a shell script in the scratch folder with this test's registry, the tool named by
    // "$QTSOURCE"; the status is the script's, the outputs its own.
    Result Shell(const std::string& script);
    // The same with the tool's standard output and error on a terminal (a pseudo-terminal of
    // the script command, whose output lands in Result::out); status -1 when script is missing.
    Result ToolOnTerminal(const std::string& arguments);
    // Registers the built module into this test's registry (and checks that it worked).
    void Register();
    std::string Path(const std::string& name) const;

    // Made in the scratch folder at the first call.
    std::string SampleMovie();

    std::string m_folder;
    std::string m_registry;
};

// The ffmpeg command, quietly; true when it succeeded.
bool Ffmpeg(const std::string& arguments);
// What a shell command printed; "" when it failed.
std::string CommandOutput(const std::string& command);
std::vector<uint8_t> ReadFile(const std::string& path);
// The offset of the body of a WAV file's first chunk named id ("fmt ", "data"), walking the
// chunks from the first after "WAVE"; 0 when there is none.
size_t WavChunkBody(const std::vector<uint8_t>& wav, const char* id);
std::vector<std::string> Lines(const std::string& text);
// ffmpeg's decode of a movie's video into raw frames of a pixel format, top row first.
std::vector<uint8_t> FfmpegFrames(const std::string& movie, const std::string& pixelFormat);
// The same through the exact conversion (libswscale's bicubic with accurate rounding, full
// chroma and bit-exact arithmetic), the reference for 4:2:0 sources brought to 4:2:2.
std::vector<uint8_t> FfmpegExactFrames(const std::string& movie, const std::string& pixelFormat);
// PSNR in dB of two equally long byte sequences (infinity when equal, -1 when they differ in
// length).
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace tooltest
