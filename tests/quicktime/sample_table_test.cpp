// The sample table against a model that expands every table to one entry per sample and
// answers each query by scanning: every accessor, for tables in each of the compact forms
// (runs, per-sample sums in blocks, per-chunk first samples, packed offsets and display
// order, 64-bit chunk offsets, cut files), and the bytes each form keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <set>

#include "quicktime/mov/sample_table.h"

namespace {

using mov::SampleTable;
using mov::SampleTableBoxes;

// Every sample's facts, computed from the boxes one by one.
struct Model {
    uint32_t count = 0;
    uint32_t declared = 0;
    std::vector<uint64_t> offset;
    std::vector<uint32_t> size, duration, description, chunk, chunkFirst, chunkEnd;
    std::vector<int64_t> decodeTime;
    std::vector<int32_t> compositionOffset;
    std::vector<bool> sync;
    bool hasSyncTable = false;
    std::vector<uint32_t> order; // display position -> sample
    bool reordered = false;
    int64_t total = 0;
    uint32_t chunkCount = 0;

    int64_t DisplayTime(uint32_t i) const { return decodeTime[i] + compositionOffset[i]; }
};

Model Expand(const SampleTableBoxes& boxes, uint64_t cbPresent)
{
    Model m;
    const uint32_t n = boxes.sampleCount;
    m.declared = n;
    m.chunkCount = uint32_t(boxes.chunkOffsets.size());
    for (uint32_t i = 0; i < n; ++i)
        m.size.push_back(boxes.constantSampleSize ? boxes.constantSampleSize : boxes.sampleSizes[i]);
    for (const auto& run : boxes.timeToSample)
        for (uint32_t k = 0; k < run.count; ++k)
            m.duration.push_back(run.delta);
    // Walk the chunks, placing samples.
    uint32_t sample = 0;
    for (size_t r = 0; r < boxes.sampleToChunk.size() && sample < n; ++r) {
        const auto& run = boxes.sampleToChunk[r];
        const uint32_t last = r + 1 < boxes.sampleToChunk.size() ? boxes.sampleToChunk[r + 1].firstChunk - 1 : m.chunkCount;
        for (uint32_t c = run.firstChunk; c <= last && sample < n; ++c) {
            const uint32_t first = sample;
            const uint32_t end = std::min(n, first + run.samplesPerChunk);
            uint64_t at = boxes.chunkOffsets[c - 1];
            for (; sample < end; ++sample) {
                m.offset.push_back(at);
                at += m.size[sample];
                m.chunk.push_back(c - 1);
                m.chunkFirst.push_back(first);
                m.chunkEnd.push_back(end);
                m.description.push_back(run.descriptionIndex);
            }
        }
    }
    // A cut file keeps the chunks wholly present.
    m.count = n;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t first = m.chunkFirst[i], end = m.chunkEnd[i];
        if (m.offset[first] + (m.offset[end - 1] - m.offset[first]) + m.size[end - 1] > cbPresent) {
            m.count = first;
            break;
        }
    }
    int64_t t = 0;
    for (uint32_t i = 0; i < m.count; ++i) {
        m.decodeTime.push_back(t);
        t += m.duration[i];
    }
    m.total = t;
    std::vector<int32_t> offsets;
    for (const auto& run : boxes.compositionOffsets)
        for (uint32_t k = 0; k < run.count; ++k)
            offsets.push_back(run.offset);
    for (uint32_t i = 0; i < m.count; ++i)
        m.compositionOffset.push_back(i < offsets.size() ? offsets[i] : 0);
    m.hasSyncTable = boxes.hasSyncTable;
    m.sync.assign(m.count, !boxes.hasSyncTable);
    for (uint32_t s : boxes.syncSamples)
        if (s <= m.count)
            m.sync[s - 1] = true;
    m.order.resize(m.count);
    std::iota(m.order.begin(), m.order.end(), 0u);
    m.reordered = !offsets.empty() && m.count > 0;
    if (m.reordered)
        std::stable_sort(m.order.begin(), m.order.end(),
                         [&](uint32_t a, uint32_t b) { return m.DisplayTime(a) < m.DisplayTime(b); });
    return m;
}

int64_t PositionTime(const Model& m, uint32_t k)
{
    return m.DisplayTime(m.order[k]);
}

// Compares every accessor of table with the model.
void ExpectSameAnswers(const SampleTable& table, const Model& m, const std::string& name)
{
    SCOPED_TRACE(name);
    ASSERT_EQ(table.SampleCount(), m.count);
    EXPECT_EQ(table.DeclaredSampleCount(), m.declared);
    EXPECT_EQ(table.IsCut(), m.count < m.declared);
    EXPECT_EQ(table.DecodeDurationMedia(), m.total);
    EXPECT_EQ(table.HasCompositionOffsets(), m.reordered);
    const uint32_t n = m.count;
    for (uint32_t i = 0; i < n; ++i) {
        const mov::SampleInfo s = table.Sample(i);
        ASSERT_EQ(s.offset, m.offset[i]) << i;
        ASSERT_EQ(s.size, m.size[i]) << i;
        ASSERT_EQ(s.decodeTimeMedia, m.decodeTime[i]) << i;
        ASSERT_EQ(s.compositionOffsetMedia, m.compositionOffset[i]) << i;
        ASSERT_EQ(s.durationMedia, m.duration[i]) << i;
        ASSERT_EQ(s.sync, bool(m.sync[i])) << i;
        ASSERT_EQ(s.descriptionIndex, m.description[i]) << i;
        const mov::ChunkInfo c = table.ChunkOfSample(i);
        ASSERT_EQ(c.index, m.chunk[i]) << i;
        ASSERT_EQ(c.firstSample, m.chunkFirst[i]) << i;
        ASSERT_EQ(c.sampleCount, std::min(m.chunkEnd[i], n) - m.chunkFirst[i]) << i;
        uint32_t runEnd = i + 1;
        while (runEnd < n && m.duration[runEnd] == m.duration[i])
            ++runEnd;
        ASSERT_EQ(table.TimeRunEnd(i), runEnd) << i;
        uint32_t before = i;
        while (before > 0 && !m.sync[before])
            --before;
        ASSERT_EQ(table.SyncSampleAtOrBefore(i), before) << i;
        ASSERT_EQ(table.DisplayOrderSample(i), m.order[i]) << i;
        ASSERT_EQ(table.DisplayTimeAtPosition(i), PositionTime(m, i)) << i;
    }
    for (uint32_t i = 0; i <= n; ++i) {
        uint32_t after = i;
        while (after < n && !m.sync[after])
            ++after;
        ASSERT_EQ(table.FirstSyncAtOrAfter(i), after) << i;
        uint32_t plusOne = std::min(i, n);
        while (plusOne > 0 && !m.sync[plusOne - 1])
            --plusOne;
        ASSERT_EQ(table.LastSyncBeforePlusOne(i), plusOne) << i;
    }
    // Chunks that hold a kept sample, and the one after them (it holds none).
    const uint32_t keptChunks = n ? m.chunk[n - 1] + 1 : 0;
    EXPECT_EQ(table.ChunkCount(), m.count < m.declared ? keptChunks : m.chunkCount);
    for (uint32_t c = 0; c < table.ChunkCount(); ++c) {
        const mov::ChunkInfo info = table.Chunk(c);
        const auto first = std::find(m.chunk.begin(), m.chunk.begin() + n, c);
        const uint32_t expectedFirst = first == m.chunk.begin() + n ? n : uint32_t(first - m.chunk.begin());
        ASSERT_EQ(info.firstSample, expectedFirst) << "chunk " << c;
        ASSERT_EQ(info.sampleCount, uint32_t(std::count(m.chunk.begin(), m.chunk.begin() + n, c))) << "chunk " << c;
    }
    // Times: every decode and display time, either side of each, and past both ends.
    std::set<int64_t> times = {-1, 0, m.total, m.total + 1, table.DisplayEndMedia()};
    for (uint32_t i = 0; i < n; ++i)
        for (int64_t d : {-1, 0, 1}) {
            times.insert(m.decodeTime[i] + d);
            times.insert(m.DisplayTime(i) + d);
        }
    for (int64_t t : times) {
        int64_t atDecode = -1;
        for (uint32_t i = 0; i < n && t < m.total; ++i)
            if (m.decodeTime[i] <= t)
                atDecode = i;
        ASSERT_EQ(table.SampleAtDecodeTime(t), atDecode) << t;
        uint32_t after = 0, atOrAfter = 0;
        while (after < n && PositionTime(m, after) <= t)
            ++after;
        while (atOrAfter < n && PositionTime(m, atOrAfter) < t)
            ++atOrAfter;
        ASSERT_EQ(table.FirstDisplayPositionAfter(t, false), after) << t;
        ASSERT_EQ(table.FirstDisplayPositionAfter(t, true), atOrAfter) << t;
        const bool shown = n > 0 && t >= PositionTime(m, 0) && t < table.DisplayEndMedia();
        ASSERT_EQ(table.SampleAtDisplayTime(t), shown ? int64_t(m.order[after - 1]) : -1) << t;
    }
    if (n > 0) {
        const int64_t last = PositionTime(m, n - 1);
        int64_t end = std::max(last + int64_t(m.duration[m.order[n - 1]]), last + 1);
        if (!m.reordered)
            end = std::max(end, m.total);
        EXPECT_EQ(table.DisplayEndMedia(), end);
    }
}

// Tables made from per-sample lists, stored in the boxes as the file would (runs where the
// values repeat).
struct TrackLayout {
    std::vector<uint32_t> sizes; // empty: constantSize
    uint32_t constantSize = 0;
    std::vector<uint32_t> durations;
    std::vector<int32_t> offsets;  // empty: no ctts
    bool syncTable = false;
    std::vector<uint32_t> sync;    // 1-based
    std::vector<uint32_t> perChunk;    // samples in each chunk
    std::vector<uint32_t> descriptions; // per chunk; empty: all 1
    uint64_t firstOffset = 64;
    uint64_t gapAfter = 0;  // bytes between chunks
    uint64_t jumpEvery = 0; // every so many chunks, skip 5 GiB (a file past 4 GiB)
};

SampleTableBoxes Boxes(const TrackLayout& layout, uint64_t* pEnd)
{
    SampleTableBoxes b;
    const uint32_t n = uint32_t(layout.durations.size());
    b.sampleCount = n;
    b.constantSampleSize = layout.sizes.empty() ? layout.constantSize : 0;
    b.sampleSizes = layout.sizes;
    for (uint32_t d : layout.durations)
        if (!b.timeToSample.empty() && b.timeToSample.back().delta == d)
            ++b.timeToSample.back().count;
        else
            b.timeToSample.push_back({1, d});
    for (int32_t o : layout.offsets)
        if (!b.compositionOffsets.empty() && b.compositionOffsets.back().offset == o)
            ++b.compositionOffsets.back().count;
        else
            b.compositionOffsets.push_back({1, o});
    b.hasSyncTable = layout.syncTable;
    b.syncSamples = layout.sync;
    uint64_t at = layout.firstOffset;
    uint32_t sample = 0;
    for (size_t c = 0; c < layout.perChunk.size(); ++c) {
        if (layout.jumpEvery && c > 0 && c % layout.jumpEvery == 0)
            at += uint64_t(5) << 30;
        b.chunkOffsets.push_back(at);
        for (uint32_t k = 0; k < layout.perChunk[c] && sample < n; ++k, ++sample)
            at += layout.sizes.empty() ? layout.constantSize : layout.sizes[sample];
        at += layout.gapAfter;
        const uint32_t description = layout.descriptions.empty() ? 1 : layout.descriptions[c];
        if (b.sampleToChunk.empty() || b.sampleToChunk.back().samplesPerChunk != layout.perChunk[c] ||
            b.sampleToChunk.back().descriptionIndex != description)
            b.sampleToChunk.push_back({uint32_t(c + 1), layout.perChunk[c], description});
    }
    *pEnd = at;
    return b;
}

// Samples in chunks of the given pattern, repeated, until n samples are placed.
std::vector<uint32_t> Chunks(uint32_t n, std::vector<uint32_t> pattern)
{
    std::vector<uint32_t> chunks;
    for (uint32_t placed = 0; placed < n;) {
        const uint32_t k = pattern[chunks.size() % pattern.size()];
        chunks.push_back(k);
        placed += k;
    }
    return chunks;
}

// Composition offsets as an encoder with `depth` B-frames writes them: each group's anchor
// comes first in decode order and shows after the group's B-frames; a sync sample every gop.
void BFrames(TrackLayout* layout, uint32_t n, uint32_t delta, uint32_t depth, uint32_t gop)
{
    layout->syncTable = true;
    for (uint32_t i = 0; i < n; ++i) {
        layout->offsets.push_back(i % (depth + 1) == 0 ? int32_t(delta * (depth + 1)) : 0);
        if (i % gop == 0)
            layout->sync.push_back(i + 1);
    }
}

struct Case {
    const char* name;
    std::function<TrackLayout()> make;
    uint64_t cut = 0; // bytes present from the end of the last chunk back; 0: whole
    double maxBytesPerSample;
};

std::vector<Case> Cases()
{
    return {
        {"constant size and duration, one sample a chunk",
         [] {
             TrackLayout s;
             s.constantSize = 4;
             s.durations.assign(3000, 1);
             s.perChunk = Chunks(3000, {1});
             return s;
         },
         0, 5},
        {"sound sizes in chunks of 1 and 2 samples",
         [] {
             std::mt19937 rng(1);
             TrackLayout s;
             for (int i = 0; i < 3000; ++i)
                 s.sizes.push_back(180 + rng() % 120);
             s.durations.assign(3000, 1024);
             s.perChunk = Chunks(3000, {1, 2, 1, 2, 2});
             return s;
         },
         0, 12},
        {"B-frame video, one sample a chunk, sync every 30",
         [] {
             std::mt19937 rng(2);
             TrackLayout s;
             for (int i = 0; i < 3000; ++i)
                 s.sizes.push_back(100 + rng() % 5000);
             s.durations.assign(3000, 512);
             BFrames(&s, 3000, 512, 2, 30);
             s.perChunk = Chunks(3000, {1});
             return s;
         },
         0, 12},
        {"B-frames at a varying frame rate",
         [] {
             std::mt19937 rng(5);
             TrackLayout s;
             for (int i = 0; i < 2000; ++i) {
                 s.sizes.push_back(20 + rng() % 900);
                 s.durations.push_back(900 + rng() % 200);
             }
             BFrames(&s, 2000, 1100, 3, 48);
             s.perChunk = Chunks(2000, {2, 1});
             return s;
         },
         0, 21},
        {"display times more than 32 bits apart",
         [] {
             TrackLayout s;
             s.constantSize = 1;
             s.durations.assign(200, 4000000000u);
             for (int i = 0; i < 200; ++i)
                 s.offsets.push_back(i % 2 ? 1000000000 : 0);
             s.perChunk = Chunks(200, {1});
             return s;
         },
         0, 40},
        {"reordered across more than 127 places, negative offsets",
         [] {
             TrackLayout s;
             s.constantSize = 10;
             s.durations.assign(1000, 3);
             // Sample i of each group of 400 shows at 399 - i: display order runs backwards.
             for (int i = 0; i < 1000; ++i)
                 s.offsets.push_back(int32_t(3 * (399 - 2 * (i % 400))) - 600);
             s.perChunk = Chunks(1000, {7});
             return s;
         },
         0, 8},
        {"composition offsets in long runs, the table shorter than the samples",
         [] {
             TrackLayout s;
             s.constantSize = 3;
             s.durations.assign(2000, 100);
             for (int i = 0; i < 1500; ++i)
                 s.offsets.push_back(i < 700 ? 0 : 50);
             s.perChunk = Chunks(2000, {10, 3});
             return s;
         },
         0, 12},
        {"variable durations with zeros, sync list of every sample",
         [] {
             std::mt19937 rng(3);
             TrackLayout s;
             for (int i = 0; i < 2500; ++i) {
                 s.durations.push_back(rng() % 4 == 0 ? 0 : 1 + rng() % 1000);
                 s.sizes.push_back(1 + rng() % 50);
             }
             s.syncTable = true;
             for (uint32_t i = 1; i <= 2500; ++i)
                 s.sync.push_back(i);
             s.perChunk = Chunks(2500, {4});
             return s;
         },
         0, 12},
        {"samples of 300 MB: blocks of the sums shrink",
         [] {
             TrackLayout s;
             for (int i = 0; i < 300; ++i)
                 s.sizes.push_back(300000000u + uint32_t(i % 7));
             s.durations.assign(300, 1);
             s.perChunk = Chunks(300, {3, 5});
             return s;
         },
         0, 64},
        {"chunks past 4 GiB",
         [] {
             TrackLayout s;
             s.constantSize = 1000;
             s.durations.assign(2000, 20);
             s.perChunk = Chunks(2000, {1});
             s.firstOffset = (uint64_t(1) << 32) + 8;
             s.gapAfter = 17;
             return s;
         },
         0, 8},
        {"chunks that jump 5 GiB at every 50th",
         [] {
             TrackLayout s;
             s.constantSize = 1000;
             s.durations.assign(2000, 20);
             s.perChunk = Chunks(2000, {1});
             s.jumpEvery = 50;
             return s;
         },
         0, 12},
        {"descriptions changing along the chunks",
         [] {
             TrackLayout s;
             s.constantSize = 2;
             s.durations.assign(1200, 1);
             s.perChunk = Chunks(1200, {1, 2});
             for (size_t c = 0; c < s.perChunk.size(); ++c)
                 s.descriptions.push_back(1 + uint32_t(c / 100) % 3);
             return s;
         },
         0, 12},
        {"B-frame video cut off inside a chunk",
         [] {
             std::mt19937 rng(4);
             TrackLayout s;
             for (int i = 0; i < 2000; ++i)
                 s.sizes.push_back(50 + rng() % 500);
             s.durations.assign(2000, 1001);
             BFrames(&s, 2000, 1001, 3, 24);
             s.perChunk = Chunks(2000, {3, 1, 4});
             return s;
         },
         5000, 12},
        {"sound cut off, sync list past the cut",
         [] {
             TrackLayout s;
             s.constantSize = 4;
             s.durations.assign(2000, 1);
             s.syncTable = true;
             for (uint32_t i = 1; i <= 2000; i += 10)
                 s.sync.push_back(i);
             s.perChunk = Chunks(2000, {100});
             return s;
         },
         3000, 12},
    };
}

TEST(SampleTable, EveryAccessorAnswersAsTheExpandedTables)
{
    for (const Case& c : Cases()) {
        const TrackLayout layout = c.make();
        uint64_t end = 0;
        const SampleTableBoxes boxes = Boxes(layout, &end);
        const uint64_t present = end - c.cut;
        SampleTable table;
        std::string error;
        ASSERT_TRUE(table.Build(boxes, mov::FileExtent{present, end}, 3, &error)) << c.name << ": " << error;
        const Model model = Expand(boxes, present);
        if (c.cut) {
            ASSERT_LT(model.count, model.declared) << c.name;
        }
        ExpectSameAnswers(table, model, c.name);
        EXPECT_LE(double(table.FootprintBytes()), c.maxBytesPerSample * layout.durations.size()) << c.name;
    }
}

// Revised durations move the later samples and keep the rest of each run.
TEST(SampleTable, RevisedDurationsAnswerAsRevisedTables)
{
    struct Revision {
        const char* name;
        std::vector<uint32_t> durations;
        std::vector<std::pair<uint32_t, uint32_t>> revised;
    };
    std::vector<uint32_t> varied;
    for (uint32_t i = 0; i < 900; ++i)
        varied.push_back(1 + (i * 7919) % 13);
    const std::vector<Revision> revisions = {
        {"one run", std::vector<uint32_t>(900, 1024), {{0, 10}, {450, 1024}, {899, 7}}},
        {"per-sample durations", varied, {{3, 100000}, {4, 2}, {640, 1}}},
    };
    for (const Revision& r : revisions) {
        TrackLayout layout;
        layout.constantSize = 6;
        layout.durations = r.durations;
        layout.perChunk = Chunks(uint32_t(r.durations.size()), {9});
        uint64_t end = 0;
        SampleTable table;
        std::string error;
        const SampleTableBoxes boxes = Boxes(layout, &end);
        ASSERT_TRUE(table.Build(boxes, mov::FileExtent{end, end}, 1, &error)) << error;
        ASSERT_TRUE(table.ReviseDurations(r.revised)) << r.name;
        for (const auto& [sample, duration] : r.revised)
            layout.durations[sample] = duration;
        const SampleTableBoxes revisedBoxes = Boxes(layout, &end);
        ExpectSameAnswers(table, Expand(revisedBoxes, end), r.name);
    }
}

} // namespace
