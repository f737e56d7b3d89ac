// A media's samples as a whole (QTSourceGetMediaSampleSummary) and the bytes of a span
// (GetMediaDataSizeTime64), from fixtures whose sync and duration tables are written exactly.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "movie_test_support.h"
#include "quicktime/QTSourceSamples.h"

namespace {

class SampleSummaryTest : public ::testing::Test {
protected:
    qttest::ScratchDir dir;
    qttest::QuickTimeSession session;
};

qtfixture::Movie VideoMovie(const std::vector<uint32_t>& durations, bool bSyncTable, const std::vector<uint32_t>& syncs)
{
    qtfixture::Movie m;
    qtfixture::Track t = qtfixture::VideoTrack(16, 16, 24, 600, 20, uint32_t(durations.size()));
    t.durations = durations;
    t.sizes.clear();
    for (size_t i = 0; i < durations.size(); ++i)
        t.sizes.push_back(uint32_t(10 + i));  // sample i holds 10 + i bytes
    t.writeSyncTable = bSyncTable;
    t.syncSamples = syncs;
    m.tracks.push_back(t);
    return m;
}

TEST_F(SampleSummaryTest, SyncRunsAndDurationsAsEverySampleWouldGiveThem)
{
    struct Row {
        const char* what;
        std::vector<uint32_t> durations;
        bool bSyncTable;
        std::vector<uint32_t> syncs;  // 1-based
        SInt32 cSync, largestRun;
        TimeValue64 first, gcd;
        bool bConstant;
    };
    const Row kRows[] = {
        {"no sync table: every sample", {20, 20, 20, 20}, false, {}, 4, 1, 20, 20, true},
        {"a key every third", {20, 20, 20, 20, 20, 20, 20}, true, {1, 4, 7}, 3, 3, 20, 20, true},
        {"the longest run at the end", {20, 20, 20, 20, 20}, true, {1, 2}, 2, 4, 20, 20, true},
        {"samples before the first key", {20, 20, 20, 20, 20, 20}, true, {5}, 1, 4, 20, 20, true},
        {"an empty sync table", {20, 20, 20}, true, {}, 0, 3, 20, 20, true},
        {"a shorter last sample keeps constant", {20, 20, 20, 7}, false, {}, 4, 1, 20, 1, true},
        {"a change inside is not constant", {20, 30, 20, 20}, false, {}, 4, 1, 20, 10, false},
        {"a change in the second to last", {12, 12, 12, 18, 12}, false, {}, 5, 1, 12, 6, false},
        {"a zero duration ends the divisor", {20, 20, 0, 20}, false, {}, 4, 1, 20, 0, false},
        {"a zero first duration", {0, 20, 20}, false, {}, 3, 1, 0, 0, false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        qttest::OpenedMovie opened;
        ASSERT_EQ(qttest::OpenBytes(dir, qtfixture::WriteMovie(VideoMovie(row.durations, row.bSyncTable, row.syncs)),
                                    &opened),
                  noErr);
        Media media = GetTrackMedia(GetMovieIndTrack(opened.movie, 1));
        QTSourceSampleSummary summary;
        ASSERT_EQ(QTSourceGetMediaSampleSummary(media, &summary), noErr);
        EXPECT_EQ(summary.sampleCount, SInt32(row.durations.size()));
        EXPECT_EQ(summary.syncSampleCount, row.cSync);
        EXPECT_EQ(summary.largestSyncRun, row.largestRun);
        EXPECT_EQ(summary.firstDuration, row.first);
        EXPECT_EQ(summary.durationGcd, row.gcd);
        EXPECT_EQ(summary.constantDurations != 0, row.bConstant);
    }
}

TEST_F(SampleSummaryTest, RefusesWhatIsNoMediaOrNoSummary)
{
    QTSourceSampleSummary summary;
    EXPECT_EQ(QTSourceGetMediaSampleSummary(nullptr, &summary), invalidMedia);
    qttest::OpenedMovie opened;
    ASSERT_EQ(qttest::OpenBytes(dir, qtfixture::WriteMovie(VideoMovie({20, 20}, false, {})), &opened), noErr);
    EXPECT_EQ(QTSourceGetMediaSampleSummary(GetTrackMedia(GetMovieIndTrack(opened.movie, 1)), nullptr), paramErr);
}

// Sample i holds 10 + i bytes (or 7, stored as one constant size) and starts at the sum of
// the durations before it; a span counts the samples that start inside it.
TEST_F(SampleSummaryTest, DataSizeCountsTheSamplesThatStartInTheSpan)
{
    for (const uint32_t constantSize : {0u, 7u}) {
        SCOPED_TRACE(constantSize ? "one constant size" : "a size per sample");
        // Starts 0, 20, 40, 40 (a sample of no duration), 70, 100.
        qtfixture::Movie movie = VideoMovie({20, 20, 0, 30, 30, 10}, false, {});
        movie.tracks[0].constantSize = constantSize;
        qttest::OpenedMovie opened;
        ASSERT_EQ(qttest::OpenBytes(dir, qtfixture::WriteMovie(movie), &opened), noErr);
        Media media = GetTrackMedia(GetMovieIndTrack(opened.movie, 1));
        const auto bytes = [constantSize](std::initializer_list<uint32_t> samples) {
            SInt64 cb = 0;
            for (uint32_t i : samples)
                cb += constantSize ? constantSize : 10 + i;
            return cb;
        };
        const struct {
            TimeValue64 start, duration;
            SInt64 cb;
        } kRows[] = {
            {0, 110, bytes({0, 1, 2, 3, 4, 5})},
            {0, 1000, bytes({0, 1, 2, 3, 4, 5})},
            {0, 20, bytes({0})},
            {1, 39, bytes({1})},
            {40, 1, bytes({2, 3})},
            {41, 29, 0},
            {40, 31, bytes({2, 3, 4})},
            {100, 5, bytes({5})},
            {110, 50, 0},
            {0, 0, 0},
        };
        for (const auto& row : kRows) {
            SInt64 cb = -1;
            ASSERT_EQ(GetMediaDataSizeTime64(media, row.start, row.duration, &cb), noErr);
            EXPECT_EQ(cb, row.cb) << "from " << row.start << " for " << row.duration;
        }
    }
}

}  // namespace
