// Sample table construction and lookups. Every lookup is a binary search over run tables
// (stts, ctts, stsc) or over the per-sample arrays the file itself provides.
#include "quicktime/mov/sample_table.h"

#include <algorithm>
#include <numeric>

namespace mov {

namespace {

// Decode times beyond this are refused: it keeps every sum of times and offsets in 64 bits.
constexpr int64_t kMaxMediaTime = int64_t(1) << 60;

} // namespace

bool SampleTable::Build(SampleTableBoxes boxes, FileExtent extent, uint32_t descriptionCount, std::string* error)
{
    const uint64_t count = boxes.sampleCount;
    const uint64_t fileSize = extent.cbDeclared;

    // Sizes.
    if (boxes.constantSampleSize == 0 && boxes.sampleSizes.size() != count) {
        *error = "sample size table holds " + std::to_string(boxes.sampleSizes.size()) + " sizes for " +
                 std::to_string(count) + " samples";
        return false;
    }
    if (boxes.constantSampleSize != 0 && uint64_t(boxes.constantSampleSize) * count > fileSize) {
        *error = std::to_string(count) + " samples of " + std::to_string(boxes.constantSampleSize) +
                 " bytes do not fit in the file";
        return false;
    }

    // Time to sample: its counts must add up to the sample count.
    {
        uint64_t total = 0;
        int64_t time = 0;
        std::vector<TimeToSampleRun> runs;
        std::vector<uint64_t> firstSamples;
        std::vector<int64_t> firstTimes;
        for (const TimeToSampleRun& run : boxes.timeToSample) {
            if (run.count == 0)
                continue;
            runs.push_back(run);
            firstSamples.push_back(total);
            firstTimes.push_back(time);
            total += run.count;
            if (total > count) {
                *error = "time-to-sample table covers more than " + std::to_string(count) + " samples";
                return false;
            }
            // Both factors are 32-bit: the product fits 64 bits unsigned.
            const uint64_t runTime = uint64_t(run.count) * run.delta;
            if (runTime > uint64_t(kMaxMediaTime - time)) {
                *error = "sample durations add up to more than a media time can hold";
                return false;
            }
            time += int64_t(runTime);
        }
        if (total != count) {
            *error = "time-to-sample table covers " + std::to_string(total) + " of " + std::to_string(count) + " samples";
            return false;
        }
        m_timeRuns = std::move(runs);
        m_timeRunFirstSample = std::move(firstSamples);
        m_timeRunFirstTime = std::move(firstTimes);
        m_decodeDurationMedia = time;
    }

    // Composition offsets: samples past the table's end keep offset 0.
    {
        uint64_t total = 0;
        for (const CompositionOffsetRun& run : boxes.compositionOffsets) {
            if (run.count == 0 || total >= count)
                continue;
            m_offsetRuns.push_back(run);
            m_offsetRunFirstSample.push_back(total);
            total += run.count;
        }
    }

    // Sample to chunk: first chunks start at 1 and increase, every description index exists,
    // and the chunks hold at least every sample.
    const uint64_t chunkCount = boxes.chunkOffsets.size();
    {
        uint64_t samples = 0;
        for (size_t i = 0; i < boxes.sampleToChunk.size(); ++i) {
            const SampleToChunkRun& run = boxes.sampleToChunk[i];
            if ((i == 0 && run.firstChunk != 1) || (i > 0 && run.firstChunk <= boxes.sampleToChunk[i - 1].firstChunk)) {
                *error = "sample-to-chunk entry " + std::to_string(i + 1) + " is out of order";
                return false;
            }
            if (run.firstChunk > chunkCount)
                break; // runs past the last chunk describe nothing
            if (run.samplesPerChunk == 0 || run.descriptionIndex == 0 || run.descriptionIndex > descriptionCount) {
                *error = "sample-to-chunk entry " + std::to_string(i + 1) + " is invalid";
                return false;
            }
            const uint64_t nextFirst = (i + 1 < boxes.sampleToChunk.size())
                                           ? std::min<uint64_t>(boxes.sampleToChunk[i + 1].firstChunk, chunkCount + 1)
                                           : chunkCount + 1;
            m_chunkRuns.push_back(run);
            m_chunkRunFirstSample.push_back(samples);
            // At most 2^32 chunks of 2^32 samples each; saturate instead of wrapping.
            samples = std::min<uint64_t>(samples + (nextFirst - run.firstChunk) * run.samplesPerChunk, uint64_t(1) << 63);
        }
        if (samples < count) {
            *error = "chunks hold " + std::to_string(samples) + " of " + std::to_string(count) + " samples";
            return false;
        }
    }

    m_cSamples = uint32_t(count);
    m_cbConstantSize = boxes.constantSampleSize;
    m_chunkOffsets = std::move(boxes.chunkOffsets);
    if (m_cbConstantSize == 0) {
        m_sizes = std::move(boxes.sampleSizes);
        m_sizePrefix.resize(m_sizes.size() + 1);
        m_sizePrefix[0] = 0;
        for (size_t i = 0; i < m_sizes.size(); ++i)
            m_sizePrefix[i + 1] = m_sizePrefix[i] + m_sizes[i];
    }

    // Every sample lies inside what the file claims to hold; those past what it holds are cut.
    uint64_t chunk = 0;
    if (FirstSampleOutside(fileSize, count, &chunk) < count) {
        *error = "chunk " + std::to_string(chunk) + " lies past the end of the file";
        return false;
    }
    m_cDeclaredSamples = uint32_t(count);
    const uint64_t cPresent = FirstSampleOutside(extent.cbPresent, count, &chunk);
    if (cPresent < count)
        CutTo(uint32_t(cPresent));

    // Sync samples: 1-based in the file, kept 0-based, sorted and unique.
    m_bAllSync = !boxes.hasSyncTable;
    if (boxes.hasSyncTable) {
        for (uint32_t number : boxes.syncSamples) {
            if (number == 0 || number > count) {
                *error = "sync sample " + std::to_string(number) + " does not exist";
                return false;
            }
            if (number <= m_cSamples)
                m_syncSamples.push_back(number - 1);
        }
        std::sort(m_syncSamples.begin(), m_syncSamples.end());
        m_syncSamples.erase(std::unique(m_syncSamples.begin(), m_syncSamples.end()), m_syncSamples.end());
    }

    // Display order, when composition offsets reorder or shift the samples.
    const uint32_t cPlayed = m_cSamples;
    if (!m_offsetRuns.empty() && cPlayed > 0) {
        m_displayTimes.resize(cPlayed);
        m_displayOrder.resize(cPlayed);
        for (uint32_t i = 0; i < cPlayed; ++i)
            m_displayTimes[i] = DecodeTimeMedia(i) + CompositionOffsetMedia(i);
        std::iota(m_displayOrder.begin(), m_displayOrder.end(), 0u);
        std::stable_sort(m_displayOrder.begin(), m_displayOrder.end(),
                         [this](uint32_t a, uint32_t b) { return m_displayTimes[a] < m_displayTimes[b]; });
        std::vector<int64_t> sorted(cPlayed);
        for (uint32_t k = 0; k < cPlayed; ++k)
            sorted[k] = m_displayTimes[m_displayOrder[k]];
        m_displayTimes = std::move(sorted);
    }
    if (cPlayed > 0) {
        const uint32_t last = DisplayOrderSample(m_cSamples - 1);
        m_displayEndMedia = std::max(DisplayTimeAtPosition(m_cSamples - 1) + int64_t(DurationMedia(last)),
                                     DisplayTimeAtPosition(m_cSamples - 1) + 1);
        if (m_displayOrder.empty())
            m_displayEndMedia = std::max(m_displayEndMedia, m_decodeDurationMedia);
    }
    return true;
}

bool SampleTable::ReviseDurations(const std::vector<std::pair<uint32_t, uint32_t>>& revised)
{
    if (HasCompositionOffsets() || !m_offsetRuns.empty())
        return false;
    for (size_t i = 0; i < revised.size(); ++i)
        if (revised[i].first >= m_cSamples || (i > 0 && revised[i].first <= revised[i - 1].first))
            return false;
    // Each run is split around the revised samples it holds: at most two more runs each.
    std::vector<TimeToSampleRun> runs;
    runs.reserve(m_timeRuns.size() + 2 * revised.size());
    size_t next = 0;
    for (size_t r = 0; r < m_timeRuns.size(); ++r) {
        uint64_t first = m_timeRunFirstSample[r];
        const uint64_t end = first + m_timeRuns[r].count;
        const uint32_t delta = m_timeRuns[r].delta;
        while (next < revised.size() && revised[next].first < end) {
            const uint32_t sample = revised[next].first;
            if (sample > first)
                runs.push_back({uint32_t(sample - first), delta});
            runs.push_back({1, revised[next].second});
            first = uint64_t(sample) + 1;
            ++next;
        }
        if (end > first)
            runs.push_back({uint32_t(end - first), delta});
    }
    std::vector<uint64_t> firstSamples;
    std::vector<int64_t> firstTimes;
    firstSamples.reserve(runs.size());
    firstTimes.reserve(runs.size());
    uint64_t total = 0;
    int64_t time = 0;
    for (const TimeToSampleRun& run : runs) {
        firstSamples.push_back(total);
        firstTimes.push_back(time);
        total += run.count;
        const uint64_t runTime = uint64_t(run.count) * run.delta;
        if (runTime > uint64_t(kMaxMediaTime - time))
            return false;
        time += int64_t(runTime);
    }
    m_timeRuns = std::move(runs);
    m_timeRunFirstSample = std::move(firstSamples);
    m_timeRunFirstTime = std::move(firstTimes);
    m_decodeDurationMedia = time;
    if (m_cSamples > 0) {
        const uint32_t last = m_cSamples - 1;
        m_displayEndMedia = std::max({DecodeTimeMedia(last) + int64_t(DurationMedia(last)),
                                      DecodeTimeMedia(last) + 1, m_decodeDurationMedia});
    }
    return true;
}

uint64_t SampleTable::FirstSampleOutside(uint64_t cbLimit, uint64_t count, uint64_t* pChunk) const
{
    const uint64_t chunkCount = m_chunkOffsets.size();
    for (size_t r = 0; r < m_chunkRuns.size() && count > 0; ++r) {
        const SampleToChunkRun& run = m_chunkRuns[r];
        const uint64_t lastChunk = (r + 1 < m_chunkRuns.size()) ? m_chunkRuns[r + 1].firstChunk - 1 : chunkCount;
        for (uint64_t chunk = run.firstChunk; chunk <= lastChunk; ++chunk) {
            const uint64_t first = m_chunkRunFirstSample[r] + (chunk - run.firstChunk) * run.samplesPerChunk;
            if (first >= count)
                return count;
            const uint64_t end = std::min<uint64_t>(first + run.samplesPerChunk, count);
            const uint64_t bytes = m_cbConstantSize ? (end - first) * m_cbConstantSize
                                                    : m_sizePrefix[end] - m_sizePrefix[first];
            const uint64_t offset = m_chunkOffsets[chunk - 1];
            if (offset > cbLimit || bytes > cbLimit - offset) {
                *pChunk = chunk;
                return first;
            }
        }
    }
    return count;
}

void SampleTable::CutTo(uint32_t cSamples)
{
    m_cSamples = cSamples;
    if (m_cbConstantSize == 0) {
        m_sizes.resize(cSamples);
        m_sizePrefix.resize(size_t(cSamples) + 1);
    }
    // Time runs: keep those that start before the cut, the last one shortened to it.
    size_t cRuns = 0;
    while (cRuns < m_timeRuns.size() && m_timeRunFirstSample[cRuns] < cSamples)
        ++cRuns;
    m_timeRuns.resize(cRuns);
    m_timeRunFirstSample.resize(cRuns);
    m_timeRunFirstTime.resize(cRuns);
    m_decodeDurationMedia = 0;
    if (cRuns > 0) {
        TimeToSampleRun& last = m_timeRuns.back();
        last.count = uint32_t(cSamples - m_timeRunFirstSample.back());
        m_decodeDurationMedia = m_timeRunFirstTime.back() + int64_t(last.count) * last.delta;
    }
    // Chunks: only those that hold a kept sample remain.
    if (cSamples == 0) {
        m_chunkOffsets.clear();
        m_chunkRuns.clear();
        m_chunkRunFirstSample.clear();
        return;
    }
    m_chunkOffsets.resize(size_t(ChunkOfSample(cSamples - 1).index) + 1);
    size_t cChunkRuns = 0;
    while (cChunkRuns < m_chunkRuns.size() && m_chunkRunFirstSample[cChunkRuns] < cSamples)
        ++cChunkRuns;
    m_chunkRuns.resize(cChunkRuns);
    m_chunkRunFirstSample.resize(cChunkRuns);
}

uint32_t SampleTable::RunOf(const std::vector<uint64_t>& firstSamples, uint32_t index) const
{
    auto it = std::upper_bound(firstSamples.begin(), firstSamples.end(), uint64_t(index));
    return uint32_t(it - firstSamples.begin()) - 1;
}

uint64_t SampleTable::Offset(uint32_t index) const
{
    const uint32_t r = RunOf(m_chunkRunFirstSample, index);
    const SampleToChunkRun& run = m_chunkRuns[r];
    const uint64_t withinRun = index - m_chunkRunFirstSample[r];
    const uint64_t chunk = run.firstChunk - 1 + withinRun / run.samplesPerChunk;
    const uint64_t firstInChunk = index - withinRun % run.samplesPerChunk;
    const uint64_t before = m_cbConstantSize ? (index - firstInChunk) * m_cbConstantSize
                                             : m_sizePrefix[index] - m_sizePrefix[firstInChunk];
    return m_chunkOffsets[chunk] + before;
}

ChunkInfo SampleTable::ChunkOfSample(uint32_t index) const
{
    const uint32_t r = RunOf(m_chunkRunFirstSample, index);
    const SampleToChunkRun& run = m_chunkRuns[r];
    const uint64_t withinRun = index - m_chunkRunFirstSample[r];
    const uint64_t chunk = run.firstChunk - 1 + withinRun / run.samplesPerChunk;
    const uint64_t first = index - withinRun % run.samplesPerChunk;
    const uint64_t end = std::min<uint64_t>(first + run.samplesPerChunk, m_cSamples);
    return ChunkInfo{uint32_t(chunk), m_chunkOffsets[chunk], uint32_t(first), uint32_t(end - first)};
}

ChunkInfo SampleTable::Chunk(uint32_t chunk) const
{
    // The last run whose first chunk (1-based) is at or before this one.
    auto it = std::upper_bound(m_chunkRuns.begin(), m_chunkRuns.end(), chunk + 1,
                               [](uint32_t c, const SampleToChunkRun& run) { return c < run.firstChunk; });
    if (it == m_chunkRuns.begin())
        return ChunkInfo{chunk, m_chunkOffsets[chunk], m_cSamples, 0};
    const size_t r = size_t(it - m_chunkRuns.begin()) - 1;
    const SampleToChunkRun& run = m_chunkRuns[r];
    const uint64_t first = m_chunkRunFirstSample[r] + uint64_t(chunk + 1 - run.firstChunk) * run.samplesPerChunk;
    if (first >= m_cSamples)
        return ChunkInfo{chunk, m_chunkOffsets[chunk], m_cSamples, 0};
    const uint64_t end = std::min<uint64_t>(first + run.samplesPerChunk, m_cSamples);
    return ChunkInfo{chunk, m_chunkOffsets[chunk], uint32_t(first), uint32_t(end - first)};
}

uint32_t SampleTable::Size(uint32_t index) const
{
    return m_cbConstantSize ? m_cbConstantSize : m_sizes[index];
}

int64_t SampleTable::DecodeTimeMedia(uint32_t index) const
{
    const uint32_t r = RunOf(m_timeRunFirstSample, index);
    return m_timeRunFirstTime[r] + int64_t(index - m_timeRunFirstSample[r]) * m_timeRuns[r].delta;
}

int32_t SampleTable::CompositionOffsetMedia(uint32_t index) const
{
    if (m_offsetRuns.empty() || index < m_offsetRunFirstSample[0])
        return 0;
    const uint32_t r = RunOf(m_offsetRunFirstSample, index);
    if (index - m_offsetRunFirstSample[r] >= m_offsetRuns[r].count)
        return 0;
    return m_offsetRuns[r].offset;
}

uint32_t SampleTable::DurationMedia(uint32_t index) const
{
    return m_timeRuns[RunOf(m_timeRunFirstSample, index)].delta;
}

uint32_t SampleTable::TimeRunEnd(uint32_t index) const
{
    const uint32_t r = RunOf(m_timeRunFirstSample, index);
    return uint32_t(m_timeRunFirstSample[r] + m_timeRuns[r].count);
}

bool SampleTable::IsSync(uint32_t index) const
{
    return m_bAllSync || std::binary_search(m_syncSamples.begin(), m_syncSamples.end(), index);
}

uint32_t SampleTable::DescriptionIndex(uint32_t index) const
{
    return m_chunkRuns[RunOf(m_chunkRunFirstSample, index)].descriptionIndex;
}

SampleInfo SampleTable::Sample(uint32_t index) const
{
    return SampleInfo{Offset(index),         Size(index), DecodeTimeMedia(index), CompositionOffsetMedia(index),
                      DurationMedia(index),  IsSync(index), DescriptionIndex(index)};
}

int64_t SampleTable::SampleAtDecodeTime(int64_t tMedia) const
{
    if (m_cSamples == 0 || tMedia < 0 || tMedia >= m_decodeDurationMedia)
        return -1;
    auto it = std::upper_bound(m_timeRunFirstTime.begin(), m_timeRunFirstTime.end(), tMedia);
    const size_t r = size_t(it - m_timeRunFirstTime.begin()) - 1;
    const TimeToSampleRun& run = m_timeRuns[r];
    uint64_t k = run.delta ? uint64_t(tMedia - m_timeRunFirstTime[r]) / run.delta : 0;
    if (k >= run.count)
        k = run.count - 1;
    return int64_t(m_timeRunFirstSample[r] + k);
}

uint32_t SampleTable::DisplayOrderSample(uint32_t position) const
{
    return m_displayOrder.empty() ? position : m_displayOrder[position];
}

int64_t SampleTable::DisplayTimeAtPosition(uint32_t position) const
{
    return m_displayOrder.empty() ? DecodeTimeMedia(position) : m_displayTimes[position];
}

uint32_t SampleTable::FirstDisplayPositionAfter(int64_t tMedia, bool inclusive) const
{
    if (!m_displayOrder.empty()) {
        auto it = inclusive ? std::lower_bound(m_displayTimes.begin(), m_displayTimes.end(), tMedia)
                            : std::upper_bound(m_displayTimes.begin(), m_displayTimes.end(), tMedia);
        return uint32_t(it - m_displayTimes.begin());
    }
    // Decode order is display order: search the time runs, then within the run.
    const int64_t target = inclusive ? tMedia : tMedia + 1; // first time >= target
    if (m_cSamples == 0)
        return 0;
    if (target <= 0)
        return 0;
    auto it = std::upper_bound(m_timeRunFirstTime.begin(), m_timeRunFirstTime.end(), target - 1);
    // Runs before `it` start at or before target - 1; the answer is in the last of them or later.
    size_t r = size_t(it - m_timeRunFirstTime.begin());
    if (r == 0)
        return 0;
    --r;
    for (; r < m_timeRuns.size(); ++r) {
        const TimeToSampleRun& run = m_timeRuns[r];
        const int64_t start = m_timeRunFirstTime[r];
        if (start >= target)
            return uint32_t(m_timeRunFirstSample[r]);
        if (run.delta == 0)
            continue;
        const uint64_t k = uint64_t(target - start + run.delta - 1) / run.delta;
        if (k < run.count)
            return uint32_t(m_timeRunFirstSample[r] + k);
    }
    return m_cSamples;
}

int64_t SampleTable::SampleAtDisplayTime(int64_t tMedia) const
{
    if (m_cSamples == 0 || tMedia < DisplayTimeAtPosition(0) || tMedia >= m_displayEndMedia)
        return -1;
    const uint32_t position = FirstDisplayPositionAfter(tMedia, false);
    return DisplayOrderSample(position - 1);
}

uint32_t SampleTable::FirstSyncAtOrAfter(uint32_t index) const
{
    if (m_bAllSync)
        return std::min(index, m_cSamples);
    auto it = std::lower_bound(m_syncSamples.begin(), m_syncSamples.end(), index);
    return it == m_syncSamples.end() ? m_cSamples : *it;
}

uint32_t SampleTable::LastSyncBeforePlusOne(uint32_t end) const
{
    if (m_bAllSync)
        return std::min(end, m_cSamples);
    auto it = std::lower_bound(m_syncSamples.begin(), m_syncSamples.end(), end);
    return it == m_syncSamples.begin() ? 0 : *(it - 1) + 1;
}

uint32_t SampleTable::SyncSampleAtOrBefore(uint32_t index) const
{
    if (m_bAllSync)
        return index;
    auto it = std::upper_bound(m_syncSamples.begin(), m_syncSamples.end(), index);
    if (it == m_syncSamples.begin())
        return 0;
    return *(it - 1);
}

} // namespace mov
