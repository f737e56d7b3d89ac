// The comparison the Wine proof applies to what arrived: reading the Linux tool's framemd5 log
// and raw samples, and the findings for counts, times, flags, PSNR and sample differences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Reference.h"

namespace {

std::string TempPath(const std::string& name)
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return testing::TempDir() + "wine_reference_" + info->name() + "_" + name;
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

DeliveredSample Sample(int64_t rtStart, int64_t rtStop, std::vector<uint8_t> data, bool bSync = true,
                       bool bDiscontinuity = false)
{
    DeliveredSample s;
    s.bTime = s.bStop = s.bMediaTime = true;
    s.rtStart = s.llMediaStart = rtStart;
    s.rtStop = s.llMediaStop = rtStop;
    s.bSyncPoint = bSync;
    s.bDiscontinuity = bDiscontinuity;
    s.data = std::move(data);
    return s;
}

// Two 16-bit little-endian samples.
std::vector<uint8_t> Pcm(int16_t a, int16_t b)
{
    return {uint8_t(a & 0xff), uint8_t(uint16_t(a) >> 8), uint8_t(b & 0xff), uint8_t(uint16_t(b) >> 8)};
}

// A log as the Linux tool writes it: headers, segments and both pins interleaved.
const char kLog[] =
    "#format: qtsource framemd5 1\n"
    "#pin Video: RGB32 2x1 32 bit bottom-up\n"
    "Video, segment, 0, 10000000, 1\n"
    "Audio, segment, 0, 10000000, 1\n"
    "Video, sample, 0, 1000000, 0, 1000000, SD, 3, 0123, frame 0\n"
    "Audio, sample, 0, 464399, 0, 2048, SD, 4, 4567\n"
    "Video, sample, 1000000, -, -, -, -, 2, 89ab\n"
    "Video, flush-begin\n"
    "Video, eos\n";

TEST(WineReference, ReadsOnePinsSamplesAndSplitsTheRawFile)
{
    WriteText(TempPath("log"), kLog);
    WriteText(TempPath("raw"), "abcde");
    std::vector<DeliveredSample> samples;
    std::string error;
    ASSERT_TRUE(ReadReference(TempPath("log"), TempPath("raw"), "Video", &samples, &error)) << error;
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].data, (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_TRUE(samples[0].bSyncPoint && samples[0].bDiscontinuity);
    EXPECT_EQ(samples[0].rtStop, 1000000);
    EXPECT_EQ(samples[1].data, (std::vector<uint8_t>{'d', 'e'}));
    EXPECT_TRUE(samples[1].bTime);
    EXPECT_FALSE(samples[1].bStop);
    EXPECT_FALSE(samples[1].bMediaTime);
    EXPECT_FALSE(samples[1].bSyncPoint || samples[1].bDiscontinuity);

    WriteText(TempPath("audio"), "wxyz");
    ASSERT_TRUE(ReadReference(TempPath("log"), TempPath("audio"), "Audio", &samples, &error)) << error;
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].llMediaStop, 2048);
}

TEST(WineReference, RefusesARawFileOfAnotherSize)
{
    WriteText(TempPath("log"), kLog);
    std::vector<DeliveredSample> samples;
    std::string error;
    for (const char* raw : {"abcd", "abcdef"}) {
        WriteText(TempPath("raw"), raw);
        EXPECT_FALSE(ReadReference(TempPath("log"), TempPath("raw"), "Video", &samples, &error)) << raw;
        EXPECT_NE(error.find(TempPath("raw")), std::string::npos) << error;
    }
    EXPECT_FALSE(ReadReference(TempPath("missing"), TempPath("raw"), "Video", &samples, &error));
    // A sample line with a tenth field that is no frame number, or with more fields.
    WriteText(TempPath("raw"), "abc");
    for (const char* line : {"Video, sample, 0, 1, 0, 1, SD, 3, 0123, 7\n",
                             "Video, sample, 0, 1, 0, 1, SD, 3, 0123, frame 0, x\n"}) {
        WriteText(TempPath("odd"), line);
        EXPECT_FALSE(ReadReference(TempPath("odd"), TempPath("raw"), "Video", &samples, &error)) << line;
        EXPECT_NE(error.find("fields"), std::string::npos) << error;
    }
}

TEST(WineReference, WrittenSamplesReadBackUnchanged)
{
    std::vector<DeliveredSample> written = {Sample(0, 400000, {1, 2, 3}, true, true),
                                            Sample(400000, 800000, {}, false)};
    written[1].bStop = false;
    written[1].rtStop = 0;
    ASSERT_TRUE(WriteReference(TempPath("log"), TempPath("raw"), "Video", written));
    std::vector<DeliveredSample> read;
    std::string error;
    ASSERT_TRUE(ReadReference(TempPath("log"), TempPath("raw"), "Video", &read, &error)) << error;
    double dWorst = 0;
    EXPECT_TRUE(CompareSamples(read, written, Tolerance(), true, &dWorst).empty());
    EXPECT_TRUE(std::isinf(dWorst));
}

TEST(WineReference, PsnrOfKnownDifferences)
{
    const uint8_t a[4] = {10, 20, 30, 40};
    const uint8_t b[4] = {10, 20, 30, 41};  // mean squared error 1/4
    EXPECT_TRUE(std::isinf(Psnr(a, a, 4)));
    EXPECT_NEAR(Psnr(a, b, 4), 10 * std::log10(255.0 * 255.0 * 4), 1e-9);
}

TEST(WineReference, FindingsForEachKindOfDifference)
{
    const std::vector<DeliveredSample> expected = {Sample(0, 100, {100, 100, 100, 100}, true, true),
                                                   Sample(100, 200, {50, 50, 50, 50})};
    struct Case {
        const char* what;
        std::vector<DeliveredSample> got;
        double dMinPsnr;
        const char* finding;  // nullptr: no finding
    };
    std::vector<Case> cases = {
        {"equal", expected, 0, nullptr},
        {"one missing", {expected[0]}, 0, "1 samples arrived, the Linux build gave 2"},
        {"start time", {expected[0], Sample(101, 200, {50, 50, 50, 50})}, 0, "time 101..200"},
        {"sync flag", {expected[0], Sample(100, 200, {50, 50, 50, 50}, false)}, 0, "flags "},
        {"size", {expected[0], Sample(100, 200, {50, 50, 50})}, 0, "3 bytes, expected 4"},
        {"one step, exact", {expected[0], Sample(100, 200, {50, 50, 50, 51})}, 0, "needs equal bytes"},
        {"one step, 40 dB", {expected[0], Sample(100, 200, {50, 50, 50, 51})}, 40, nullptr},
        {"far off, 40 dB", {expected[0], Sample(100, 200, {50, 50, 50, 90})}, 40, "PSNR"},
    };
    for (const Case& c : cases) {
        Tolerance tolerance;
        tolerance.dMinPsnr = c.dMinPsnr;
        double dWorst = 0;
        const std::vector<std::string> findings =
            CompareSamples(c.got, expected, tolerance, true, &dWorst);
        if (c.finding == nullptr) {
            EXPECT_TRUE(findings.empty()) << c.what << ": " << findings.front();
            continue;
        }
        ASSERT_FALSE(findings.empty()) << c.what;
        EXPECT_NE(findings.front().find(c.finding), std::string::npos) << c.what << ": " << findings.front();
    }
}

TEST(WineReference, SoundWithinOnePerSample)
{
    const std::vector<DeliveredSample> expected = {Sample(0, 2, Pcm(1000, -1000))};
    struct Case {
        int16_t a, b;
        int nMaxDiff;
        bool bAgrees;
        double dWorst;
    };
    const Case cases[] = {
        {1000, -1000, 0, true, 0},  {1001, -1000, 0, false, 1}, {1001, -999, 1, true, 1},
        {1000, -1002, 1, false, 2}, {-1000, -1000, 1, false, 2000},
    };
    for (const Case& c : cases) {
        Tolerance tolerance;
        tolerance.nMaxSampleDiff = c.nMaxDiff;
        double dWorst = -1;
        const auto findings =
            CompareSamples({Sample(0, 2, Pcm(c.a, c.b))}, expected, tolerance, false, &dWorst);
        EXPECT_EQ(findings.empty(), c.bAgrees) << c.a << " " << c.b << " within " << c.nMaxDiff;
        // With no tolerance any difference is a finding, counted as 1.
        EXPECT_EQ(dWorst, c.nMaxDiff == 0 && !c.bAgrees ? 1.0 : c.dWorst) << c.a << " " << c.b;
    }
}

}  // namespace
