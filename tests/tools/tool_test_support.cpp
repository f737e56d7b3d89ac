#include "tests/tools/tool_test_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace tooltest {

namespace {

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void ToolTest::SetUp()
{
    const char* tmp = std::getenv("TMPDIR");
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_folder = (std::filesystem::path(tmp != nullptr ? tmp : "/tmp") /
                ("qtsource-tool-test-" + std::to_string(::getpid()) + "-" + info->name()))
                   .string();
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
    // The test helper names a registry for the binary; each test gets its own beside it.
    const char* base = std::getenv("QTSOURCE_REGISTRY");
    m_registry = std::string(base != nullptr && *base ? base : m_folder + "/registry") + "-" +
                 info->test_suite_name() + "." + info->name();
    std::filesystem::remove(m_registry);
}

void ToolTest::TearDown()
{
    std::error_code ec;
    if (!HasFailure())
        std::filesystem::remove_all(m_folder, ec);
    std::filesystem::remove(m_registry, ec);
}

Result ToolTest::Tool(const std::string& arguments)
{
    return Shell("\"$QTSOURCE\" " + arguments);
}

Result ToolTest::Shell(const std::string& script)
{
    const std::string out = m_folder + "/.stdout", err = m_folder + "/.stderr";
    const std::string command = "cd '" + m_folder + "' && export QTSOURCE_REGISTRY='" +
                                m_registry + "' QTSOURCE='" QTSOURCE_TOOL_PATH "' && { " +
                                script + "\n} >'" + out + "' 2>'" + err + "' </dev/null";
    Result result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = Slurp(out);
    result.err = Slurp(err);
    return result;
}

Result ToolTest::ToolOnTerminal(const std::string& arguments)
{
    Result result;
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        return result;
    const std::string out = m_folder + "/.terminal";
    const std::string command = "cd '" + m_folder + "' && QTSOURCE_REGISTRY='" + m_registry +
                                "' script -qec \"'" QTSOURCE_TOOL_PATH "' " + arguments +
                                "\" /dev/null >'" + out + "' 2>&1 </dev/null";
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = Slurp(out);
    return result;
}

void ToolTest::Register()
{
    const Result result = Tool("register");
    ASSERT_EQ(result.status, 0) << result.err;
}

std::string ToolTest::Path(const std::string& name) const
{
    return m_folder + "/" + name;
}

std::string ToolTest::SampleMovie()
{
    const std::string movie = Path("sample.mov");
    if (!std::filesystem::exists(movie)) {
        EXPECT_TRUE(Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
                           std::to_string(kHeight) + ":rate=" + std::to_string(kRate) +
                           " -f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 -t 1"
                           " -c:v libx264 -pix_fmt yuv420p -preset veryfast -c:a aac " + movie));
    }
    return movie;
}

bool Ffmpeg(const std::string& arguments)
{
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments;
    return std::system(command.c_str()) == 0;
}

std::string CommandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    size_t cb = 0;
    while ((cb = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, cb);
    if (::pclose(pipe) != 0)
        out.clear();
    return out;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    const std::string text = Slurp(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

size_t WavChunkBody(const std::vector<uint8_t>& wav, const char* id)
{
    auto le32 = [&](size_t at) {
        return uint32_t(wav[at]) | uint32_t(wav[at + 1]) << 8 | uint32_t(wav[at + 2]) << 16 |
               uint32_t(wav[at + 3]) << 24;
    };
    for (size_t at = 12; at + 8 <= wav.size(); at += 8 + ((size_t(le32(at + 4)) + 1) & ~size_t(1))) {
        if (std::string(wav.begin() + long(at), wav.begin() + long(at) + 4) == id)
            return at + 8;
    }
    return 0;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

std::vector<uint8_t> FfmpegFrames(const std::string& movie, const std::string& pixelFormat)
{
    const std::string raw = movie + "." + pixelFormat + ".raw";
    EXPECT_TRUE(Ffmpeg("-i '" + movie + "' -f rawvideo -pix_fmt " + pixelFormat + " '" + raw + "'"));
    return ReadFile(raw);
}

std::vector<uint8_t> FfmpegExactFrames(const std::string& movie, const std::string& pixelFormat)
{
    const std::string raw = movie + "." + pixelFormat + ".exact.raw";
    EXPECT_TRUE(Ffmpeg("-i '" + movie + "' -sws_flags bicubic+accurate_rnd+full_chroma_int+bitexact "
                       "-f rawvideo -pix_fmt " + pixelFormat + " '" + raw + "'"));
    return ReadFile(raw);
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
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
    return 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

}  // namespace tooltest
