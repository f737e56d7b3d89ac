// Sample table construction and lookups. Every lookup is a binary search over run tables
// (stts, ctts, stsc), over the blocks of a per-sample column, or over the sync list.
#include "quicktime/mov/sample_table.h"

#include <algorithm>
#include <numeric>

namespace mov {

namespace {

// Decode times beyond this are refused: it keeps every sum of times and offsets in 64 bits.
constexpr int64_t kMaxMediaTime = int64_t(1) << 60;

// Frees the storage; clear() would keep the capacity, which HeapBytes counts.
template <typename T>
void Release(std::vector<T>& v)
{
    std::vector<T>().swap(v);
}

template <typename T>
size_t HeapBytes(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}

} // namespace

// Takes boxes by value and frees each table once it is converted, to hold down peak memory.
// Members are appended to without being cleared first, so it runs once on a fresh object. On false
// the members may be partly filled. Sizes and chunk offsets must be in place before the extent
// check, and the cut must come before the sync list and display order are built.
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
        std::vector<ValueRun> runs;
        runs.reserve(boxes.timeToSample.size());
        for (const TimeToSampleRun& run : boxes.timeToSample) {
            if (run.count == 0)
                continue;
            runs.push_back({run.count, run.delta});
            total += run.count;
            if (total > count) {
                *error = "time-to-sample table covers more than " + std::to_string(count) + " samples";
                return false;
            }
            // Both factors are 32-bit: the product fits 64 bits unsigned.
            const uint64_t runTime = uint64_t(run.count) * run.delta;
            // time never exceeds kMaxMediaTime, so the subtraction cannot go negative, and adding
            // runTime afterwards stays in range.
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
        Release(boxes.timeToSample);
        m_durations.AssignRuns(runs);
    }

    // Composition offsets: samples past the table's end keep offset 0.
    {
        uint64_t total = 0;
        for (const CompositionOffsetRun& run : boxes.compositionOffsets) {
            // Skipping empty runs and runs that start at or past count keeps the first samples
            // strictly increasing, as the binary search needs. The last kept run may still reach
            // past count: runs of 2, 0 and 9 for 5 samples leave first samples 0 and 2.
            if (run.count == 0 || total >= count)
                continue;
            m_offsetRuns.push_back(run);
            m_offsetRunFirstSample.push_back(uint32_t(total));
            total += run.count;
        }
        Release(boxes.compositionOffsets);
        m_bOffsetTable = !m_offsetRuns.empty();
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
            // One past the run's last chunk, 1-based. With 5 chunks and runs starting at 1 and 3
            // with 4 and 2 samples per chunk, the runs span 2 and 3 chunks and samples goes 0, 8,
            // 14.
            const uint64_t nextFirst = (i + 1 < boxes.sampleToChunk.size())
                                           ? std::min<uint64_t>(boxes.sampleToChunk[i + 1].firstChunk, chunkCount + 1)
                                           : chunkCount + 1;
            // Runs that start past the last sample describe only empty chunks.
            if (samples < count) {
                m_chunkRuns.push_back(run);
                m_chunkRunFirstSample.push_back(uint32_t(samples));
            }
            // At most 2^32 chunks of 2^32 samples each; saturate instead of wrapping.
            samples = std::min<uint64_t>(samples + (nextFirst - run.firstChunk) * run.samplesPerChunk, uint64_t(1) << 63);
        }
        if (samples < count) {
            *error = "chunks hold " + std::to_string(samples) + " of " + std::to_string(count) + " samples";
            return false;
        }
    }

    ChooseChunkForm(count);
    Release(boxes.sampleToChunk);

    m_cSamples = uint32_t(count);
    if (boxes.constantSampleSize != 0)
        m_sizes.AssignRuns({{uint32_t(count), boxes.constantSampleSize}});
    else
        m_sizes.AssignValues(boxes.sampleSizes);
    Release(boxes.sampleSizes);
    m_chunkOffsets.Assign(boxes.chunkOffsets);
    Release(boxes.chunkOffsets);

    // Every sample lies inside what the file claims to hold; those past what it holds are cut.
    uint64_t chunk = 0;
    if (FirstSampleOutside(fileSize, count, &chunk) < count) {
        *error = "chunk " + std::to_string(chunk) + " lies past the end of the file";
        return false;
    }
    m_cDeclaredSamples = uint32_t(count);
    // Missing the declared size is an error, but missing the bytes present only shortens the
    // table. A chunk at 500 holding 200 bytes passes a declared size of 1000; with 600 bytes
    // present, it and all samples after it are dropped, even those of its samples that are whole.
    const uint64_t cPresent = extent.cbPresent >= fileSize ? count : FirstSampleOutside(extent.cbPresent, count, &chunk);
    if (cPresent < count)
        CutTo(uint32_t(cPresent));

    // Sync samples: 1-based in the file, kept 0-based, sorted and unique.
    m_syncForm = SyncForm::All;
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
        m_syncForm = SyncForm::Listed;
        // The list is unique and in range, so equal sizes mean every sample is listed and the list
        // says nothing more. AllListed stays distinct from All because SyncSampleAtOrBefore clamps
        // its answer for the one and not the other.
        if (m_syncSamples.size() == m_cSamples) {
            m_syncForm = SyncForm::AllListed;
            Release(m_syncSamples);
        }
        m_syncSamples.shrink_to_fit();
    }
    Release(boxes.syncSamples);

    BuildDisplayOrder();
    SetDisplayEnd();
    m_chunkRuns.shrink_to_fit();
    m_chunkRunFirstSample.shrink_to_fit();
    m_chunkFirstSample.shrink_to_fit();
    m_descriptionRuns.shrink_to_fit();
    return true;
}

// Derives the kept form of the offsets, the sample at each display position and the display times.
// With decode times 0, 10, 20 and offsets 10, 20, 0, the display times are 10, 30, 20; the order
// is 0, 2, 1, the shifts 0, 1, -1, the start 10 and the steps 10, 10.
void SampleTable::BuildDisplayOrder()
{
    const uint32_t cPlayed = m_cSamples;
    if (!m_bOffsetTable || cPlayed == 0) {
        m_bDisplayOrder = false;
        return;
    }
    // The offsets one per sample, kept so when that is smaller than the runs.
    std::vector<int64_t> times;
    {
        std::vector<int64_t> offsets(cPlayed, 0);
        for (size_t r = 0; r < m_offsetRuns.size() && m_offsetRunFirstSample[r] < cPlayed; ++r) {
            const uint64_t end = std::min<uint64_t>(uint64_t(m_offsetRunFirstSample[r]) + m_offsetRuns[r].count, cPlayed);
            std::fill(offsets.begin() + m_offsetRunFirstSample[r], offsets.begin() + end, m_offsetRuns[r].offset);
        }
        // Display times, while the offsets are at hand.
        times.resize(cPlayed);
        int64_t decodeTime = 0;
        uint32_t i = 0;
        // One call per sample in decode order is relied on here, since i indexes both arrays;
        // CutTo has already shortened the durations to cPlayed.
        m_durations.ForEachValue([&](uint32_t duration) {
            times[i] = decodeTime + offsets[i];
            decodeTime += duration;
            ++i;
        });
        // Counts the runs that start before cPlayed; CutTo leaves the offset runs alone, so those
        // past the cut are dropped here.
        size_t cRuns = size_t(std::lower_bound(m_offsetRunFirstSample.begin(), m_offsetRunFirstSample.end(), cPlayed) -
                              m_offsetRunFirstSample.begin());
        PackedInts packed;
        packed.Assign(std::move(offsets));
        // Only one form is kept. CompositionOffsetMedia looks at m_offsets first and turns to the
        // runs when it is empty.
        if (packed.FootprintBytes() < cRuns * (sizeof(CompositionOffsetRun) + sizeof(uint32_t))) {
            m_offsets = std::move(packed);
            Release(m_offsetRuns);
            Release(m_offsetRunFirstSample);
        } else {
            m_offsetRuns.resize(cRuns);
            m_offsetRunFirstSample.resize(cRuns);
            m_offsetRuns.shrink_to_fit();
            m_offsetRunFirstSample.shrink_to_fit();
        }
    }
    // Samples sorted by display time (ties in decode order), kept as each position's
    // displacement from its sample: reordering moves a sample a few places at most.
    std::vector<uint32_t> order(cPlayed);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&times](uint32_t a, uint32_t b) { return times[a] < times[b]; });
    std::vector<int64_t> shifts(cPlayed);
    for (uint32_t k = 0; k < cPlayed; ++k)
        shifts[k] = int64_t(order[k]) - int64_t(k);
    m_displayShift.Assign(std::move(shifts));
    m_displayStartMedia = times[order[0]];
    std::vector<uint32_t> steps(cPlayed - 1);
    bool narrow = true;
    // Steps are differences of sorted times, so none is negative. The first that exceeds 32 bits
    // ends the loop; steps is then abandoned and full 64-bit times are kept instead.
    for (uint32_t k = 0; k + 1 < cPlayed && narrow; ++k) {
        const int64_t step = times[order[k + 1]] - times[order[k]];
        narrow = step <= int64_t(UINT32_MAX);
        steps[k] = uint32_t(step);
    }
    if (narrow) {
        steps.push_back(0); // the last position's step is never asked for
        m_displaySteps.AssignValues(steps);
    } else {
        m_displayTimesWide.resize(cPlayed);
        for (uint32_t k = 0; k < cPlayed; ++k)
            m_displayTimesWide[k] = times[order[k]];
    }
    m_bDisplayOrder = true;
}

// Sets the exclusive end that SampleAtDisplayTime tests against. The last sample counts for at
// least one unit, so a zero duration still leaves a time at which it shows: starting at 30,
// duration 10 ends at 40 and duration 0 at 31.
void SampleTable::SetDisplayEnd()
{
    m_displayEndMedia = 0;
    if (m_cSamples == 0)
        return;
    const uint32_t lastPosition = m_cSamples - 1;
    const int64_t lastTime = DisplayTimeAtPosition(lastPosition);
    m_displayEndMedia = std::max(lastTime + int64_t(DurationMedia(DisplayOrderSample(lastPosition))), lastTime + 1);
    if (!m_bDisplayOrder)
        m_displayEndMedia = std::max(m_displayEndMedia, DecodeDurationMedia());
}

// Replaces the durations of single samples, given as (sample, duration) pairs in strictly
// increasing sample order. Refused where there are composition offsets, because the stored display
// order was derived from the old durations. m_durations is assigned only after all checks, so
// false leaves the table as it was.
bool SampleTable::ReviseDurations(const std::vector<std::pair<uint32_t, uint32_t>>& revised)
{
    if (HasCompositionOffsets() || m_bOffsetTable)
        return false;
    for (size_t i = 0; i < revised.size(); ++i)
        if (revised[i].first >= m_cSamples || (i > 0 && revised[i].first <= revised[i - 1].first))
            return false;
    // Each run is split around the revised samples it holds: at most two more runs each.
    const std::vector<ValueRun> old = m_durations.Runs();
    std::vector<ValueRun> runs;
    runs.reserve(old.size() + 2 * revised.size());
    size_t next = 0;
    uint64_t first = 0;
    // first is the start of the part of the run not yet written out. Revising sample 3 to 7 in a
    // run of 10 samples of duration 5 gives {3, 5}, {1, 7}, {6, 5}; a revised sample at the run's
    // edge leaves no empty piece.
    for (const ValueRun& run : old) {
        const uint64_t end = first + run.count;
        while (next < revised.size() && revised[next].first < end) {
            const uint32_t sample = revised[next].first;
            if (sample > first)
                runs.push_back({uint32_t(sample - first), run.value});
            runs.push_back({1, revised[next].second});
            first = uint64_t(sample) + 1;
            ++next;
        }
        if (end > first)
            runs.push_back({uint32_t(end - first), run.value});
        first = end;
    }
    int64_t time = 0;
    for (const ValueRun& run : runs) {
        const uint64_t runTime = uint64_t(run.count) * run.value;
        if (runTime > uint64_t(kMaxMediaTime - time))
            return false;
        time += int64_t(runTime);
    }
    m_durations.AssignRuns(runs);
    if (m_cSamples > 0) {
        const uint32_t last = m_cSamples - 1;
        m_displayEndMedia = std::max({DecodeTimeMedia(last) + int64_t(DurationMedia(last)),
                                      DecodeTimeMedia(last) + 1, DecodeDurationMedia()});
    }
    return true;
}

// Swaps the sample-to-chunk runs for a first-sample entry per chunk when that takes less memory.
// Afterwards one form is filled, and a non-empty m_chunkFirstSample tells the lookups which; both
// are empty when there are no samples.
void SampleTable::ChooseChunkForm(uint64_t count)
{
    if (m_chunkRuns.empty())
        return;
    // The chunks that hold a sample: those of every run but the last, and as many of the
    // last as its samples need.
    const SampleToChunkRun& last = m_chunkRuns.back();
    // The division rounds up. A last run starting at chunk 3 and sample 8 with 4 samples per
    // chunk, for 17 samples, needs 3 chunks: 2 + (9 + 3) / 4 = 5.
    const uint64_t cUsed = last.firstChunk - 1 + (count - m_chunkRunFirstSample.back() + last.samplesPerChunk - 1) / last.samplesPerChunk;
    size_t cDescriptionRuns = 0;
    for (size_t r = 0; r < m_chunkRuns.size(); ++r)
        cDescriptionRuns += (r == 0 || m_chunkRuns[r].descriptionIndex != m_chunkRuns[r - 1].descriptionIndex);
    const size_t runsBytes = m_chunkRuns.size() * (sizeof(SampleToChunkRun) + sizeof(uint32_t));
    const size_t perChunkBytes = size_t(cUsed + 1) * sizeof(uint32_t) + cDescriptionRuns * sizeof(DescriptionRun);
    if (perChunkBytes >= runsBytes)
        return;
    m_chunkFirstSample.reserve(size_t(cUsed) + 1);
    m_descriptionRuns.reserve(cDescriptionRuns);
    for (size_t r = 0; r < m_chunkRuns.size(); ++r) {
        const SampleToChunkRun& run = m_chunkRuns[r];
        // Chunk numbers turn 0-based here, while SampleToChunkRun keeps the file's 1-based ones.
        // Neighbouring runs with the same description become one DescriptionRun.
        if (r == 0 || run.descriptionIndex != m_chunkRuns[r - 1].descriptionIndex)
            m_descriptionRuns.push_back({run.firstChunk - 1, run.descriptionIndex});
        const uint64_t endChunk = (r + 1 < m_chunkRuns.size()) ? m_chunkRuns[r + 1].firstChunk - 1 : cUsed;
        for (uint64_t c = run.firstChunk - 1; c < endChunk; ++c)
            m_chunkFirstSample.push_back(uint32_t(m_chunkRunFirstSample[r] + (c - (run.firstChunk - 1)) * run.samplesPerChunk));
    }
    // The closing entry lets chunk c end at m_chunkFirstSample[c + 1], the last chunk included.
    m_chunkFirstSample.push_back(uint32_t(count));
    Release(m_chunkRuns);
    Release(m_chunkRunFirstSample);
}

// Returns the first sample of the first chunk, in chunk order, that does not lie wholly within
// cbLimit bytes, or count when none fails. *pChunk, 1-based, is set only when a chunk fails.
// Offsets need not rise from chunk to chunk, so the chunks are tested in turn.
uint64_t SampleTable::FirstSampleOutside(uint64_t cbLimit, uint64_t count, uint64_t* pChunk) const
{
    const auto outside = [&](uint64_t chunk, uint64_t first, uint64_t end) { // chunk 1-based
        const uint64_t bytes = m_sizes.SumBefore(uint32_t(end)) - m_sizes.SumBefore(uint32_t(first));
        const uint64_t offset = m_chunkOffsets.At(chunk - 1);
        // The offset is compared first, so the subtraction cannot wrap and no sum of offset and
        // length is ever formed.
        return offset > cbLimit || bytes > cbLimit - offset;
    };
    if (!m_chunkFirstSample.empty()) {
        for (size_t c = 0; c + 1 < m_chunkFirstSample.size() && count > 0; ++c) {
            const uint64_t first = m_chunkFirstSample[c];
            if (first >= count)
                return count;
            if (outside(c + 1, first, std::min<uint64_t>(m_chunkFirstSample[c + 1], count))) {
                *pChunk = c + 1;
                return first;
            }
        }
        return count;
    }
    const uint64_t chunkCount = m_chunkOffsets.Size();
    for (size_t r = 0; r < m_chunkRuns.size() && count > 0; ++r) {
        const SampleToChunkRun& run = m_chunkRuns[r];
        const uint64_t lastChunk = (r + 1 < m_chunkRuns.size()) ? m_chunkRuns[r + 1].firstChunk - 1 : chunkCount;
        for (uint64_t chunk = run.firstChunk; chunk <= lastChunk; ++chunk) {
            const uint64_t first = m_chunkRunFirstSample[r] + (chunk - run.firstChunk) * run.samplesPerChunk;
            if (first >= count)
                return count;
            if (outside(chunk, first, std::min<uint64_t>(first + run.samplesPerChunk, count))) {
                *pChunk = chunk;
                return first;
            }
        }
    }
    return count;
}

// cSamples is the first sample of a chunk that failed the check, so the cut falls on a chunk
// boundary. With chunks starting at samples 0, 4 and 8 and a cut to 8, Locate(7) gives chunk 1,
// two chunks stay and m_chunkFirstSample becomes 0, 4, 8.
void SampleTable::CutTo(uint32_t cSamples)
{
    m_cSamples = cSamples;
    m_sizes.Truncate(cSamples);
    m_durations.Truncate(cSamples);
    // Chunks: only those that hold a kept sample remain.
    if (cSamples == 0) {
        // With nothing kept there is no last sample to locate: cSamples - 1 would wrap.
        m_chunkOffsets.Clear();
        Release(m_chunkRuns);
        Release(m_chunkRunFirstSample);
        Release(m_chunkFirstSample);
        Release(m_descriptionRuns);
        return;
    }
    const uint32_t cChunks = Locate(cSamples - 1).chunk + 1;
    m_chunkOffsets.Truncate(cChunks);
    if (!m_chunkFirstSample.empty()) {
        m_chunkFirstSample.resize(cChunks);
        m_chunkFirstSample.push_back(cSamples);
        const size_t cRuns = size_t(std::lower_bound(m_descriptionRuns.begin(), m_descriptionRuns.end(), cChunks,
                                                     [](const DescriptionRun& run, uint32_t c) { return run.firstChunk < c; }) -
                                    m_descriptionRuns.begin());
        m_descriptionRuns.resize(cRuns);
        return;
    }
    const size_t cChunkRuns =
        size_t(std::lower_bound(m_chunkRunFirstSample.begin(), m_chunkRunFirstSample.end(), cSamples) -
               m_chunkRunFirstSample.begin());
    m_chunkRuns.resize(cChunkRuns);
    m_chunkRunFirstSample.resize(cChunkRuns);
}

// The first run begins at sample 0, so upper_bound never returns begin() and the subtraction
// cannot wrap. The run tables must not be empty.
size_t SampleTable::ChunkRunOf(uint32_t index) const
{
    auto it = std::upper_bound(m_chunkRunFirstSample.begin(), m_chunkRunFirstSample.end(), index);
    return size_t(it - m_chunkRunFirstSample.begin()) - 1;
}

// index must be below m_cSamples. In the run form, sample 14 in a run starting at chunk 3 and
// sample 8 with 4 per chunk is 6 into the run: chunk 2 + 6 / 4 = 3 (0-based), first sample 14 - 2
// = 12, end 16 unless the table ends sooner.
SampleTable::Place SampleTable::Locate(uint32_t index) const
{
    if (!m_chunkFirstSample.empty()) {
        const auto it = std::upper_bound(m_chunkFirstSample.begin(), m_chunkFirstSample.end() - 1, index);
        const size_t c = size_t(it - m_chunkFirstSample.begin()) - 1;
        const auto run = std::upper_bound(m_descriptionRuns.begin(), m_descriptionRuns.end(), uint32_t(c),
                                          [](uint32_t chunk, const DescriptionRun& r) { return chunk < r.firstChunk; });
        return Place{uint32_t(c), m_chunkFirstSample[c], m_chunkFirstSample[c + 1], (run - 1)->descriptionIndex};
    }
    const size_t r = ChunkRunOf(index);
    const SampleToChunkRun& run = m_chunkRuns[r];
    const uint64_t withinRun = index - m_chunkRunFirstSample[r];
    const uint64_t chunk = run.firstChunk - 1 + withinRun / run.samplesPerChunk;
    const uint64_t first = index - withinRun % run.samplesPerChunk;
    const uint64_t end = std::min<uint64_t>(first + run.samplesPerChunk, m_cSamples);
    return Place{uint32_t(chunk), uint32_t(first), uint32_t(end), run.descriptionIndex};
}

uint64_t SampleTable::Offset(uint32_t index) const
{
    const Place place = Locate(index);
    return m_chunkOffsets.At(place.chunk) + (m_sizes.SumBefore(index) - m_sizes.SumBefore(place.first));
}

ChunkInfo SampleTable::ChunkOfSample(uint32_t index) const
{
    const Place place = Locate(index);
    return ChunkInfo{place.chunk, m_chunkOffsets.At(place.chunk), place.first, place.end - place.first};
}

// A chunk that holds no sample, such as one past the last sample, answers with first sample
// m_cSamples and a count of 0.
ChunkInfo SampleTable::Chunk(uint32_t chunk) const
{
    if (!m_chunkFirstSample.empty() || m_chunkRuns.empty()) {
        if (size_t(chunk) + 1 < m_chunkFirstSample.size())
            return ChunkInfo{chunk, m_chunkOffsets.At(chunk), m_chunkFirstSample[chunk],
                             m_chunkFirstSample[chunk + 1] - m_chunkFirstSample[chunk]};
        return ChunkInfo{chunk, m_chunkOffsets.At(chunk), m_cSamples, 0};
    }
    // The last run whose first chunk (1-based) is at or before this one.
    auto it = std::upper_bound(m_chunkRuns.begin(), m_chunkRuns.end(), chunk + 1,
                               [](uint32_t c, const SampleToChunkRun& run) { return c < run.firstChunk; });
    if (it == m_chunkRuns.begin())
        return ChunkInfo{chunk, m_chunkOffsets.At(chunk), m_cSamples, 0};
    const size_t r = size_t(it - m_chunkRuns.begin()) - 1;
    const SampleToChunkRun& run = m_chunkRuns[r];
    const uint64_t first = m_chunkRunFirstSample[r] + uint64_t(chunk + 1 - run.firstChunk) * run.samplesPerChunk;
    if (first >= m_cSamples)
        return ChunkInfo{chunk, m_chunkOffsets.At(chunk), m_cSamples, 0};
    const uint64_t end = std::min<uint64_t>(first + run.samplesPerChunk, m_cSamples);
    return ChunkInfo{chunk, m_chunkOffsets.At(chunk), uint32_t(first), uint32_t(end - first)};
}

uint32_t SampleTable::Size(uint32_t index) const
{
    return m_sizes.Value(index);
}

int32_t SampleTable::CompositionOffsetMedia(uint32_t index) const
{
    if (!m_offsets.Empty())
        return int32_t(m_offsets.At(index));
    if (m_offsetRuns.empty() || index < m_offsetRunFirstSample[0])
        return 0;
    auto it = std::upper_bound(m_offsetRunFirstSample.begin(), m_offsetRunFirstSample.end(), index);
    const size_t r = size_t(it - m_offsetRunFirstSample.begin()) - 1;
    // Run starts are running totals, so the runs leave no gaps and this test succeeds only past
    // the last one.
    if (index - m_offsetRunFirstSample[r] >= m_offsetRuns[r].count)
        return 0;
    return m_offsetRuns[r].offset;
}

uint32_t SampleTable::DurationMedia(uint32_t index) const
{
    return m_durations.Value(index);
}

uint32_t SampleTable::TimeRunEnd(uint32_t index) const
{
    return m_durations.RunEnd(index);
}

bool SampleTable::IsSync(uint32_t index) const
{
    return m_syncForm != SyncForm::Listed || std::binary_search(m_syncSamples.begin(), m_syncSamples.end(), index);
}

// Calls Locate once for both the offset and the description; going through Offset would repeat the
// search.
SampleInfo SampleTable::Sample(uint32_t index) const
{
    const Place place = Locate(index);
    const uint64_t offset = m_chunkOffsets.At(place.chunk) + (m_sizes.SumBefore(index) - m_sizes.SumBefore(place.first));
    return SampleInfo{offset,        Size(index),   DecodeTimeMedia(index), CompositionOffsetMedia(index),
                      DurationMedia(index), IsSync(index), place.descriptionIndex};
}

// Gives -1 outside [0, total duration). Negative times must be turned away before the cast to
// unsigned. With three samples of 10, time 15 gives sample 1 and time 30 gives -1.
int64_t SampleTable::SampleAtDecodeTime(int64_t tMedia) const
{
    if (m_cSamples == 0 || tMedia < 0 || tMedia >= DecodeDurationMedia())
        return -1;
    return int64_t(m_durations.LastAtOrBelow(uint64_t(tMedia)));
}

// Returns a display position, not a sample number, and m_cSamples when no sample is that late.
// With display times 10, 20, 30, time 20 gives position 1 when inclusive and 2 when not.
uint32_t SampleTable::FirstDisplayPositionAfter(int64_t tMedia, bool inclusive) const
{
    // tMedia + 1 would overflow here, and no time is later.
    if (!inclusive && tMedia == INT64_MAX)
        return m_cSamples;
    const int64_t target = inclusive ? tMedia : tMedia + 1; // the first time >= target
    if (m_bDisplayOrder) {
        if (!m_displayTimesWide.empty())
            return uint32_t(std::lower_bound(m_displayTimesWide.begin(), m_displayTimesWide.end(), target) -
                            m_displayTimesWide.begin());
        if (target <= m_displayStartMedia)
            return 0;
        return m_displaySteps.FirstAtOrAbove(uint64_t(target - m_displayStartMedia));
    }
    // Decode order is display order: the first sample at or after the target time.
    if (m_cSamples == 0 || target <= 0)
        return 0;
    return m_durations.FirstAtOrAbove(uint64_t(target));
}

// The sample on show is the one just before the first position later than tMedia. The lower bound
// check ensures that position is at least 1. For the order 0, 2, 1 at times 10, 20, 30, time 25
// gives position 2 and so sample 2.
int64_t SampleTable::SampleAtDisplayTime(int64_t tMedia) const
{
    if (m_cSamples == 0 || tMedia < DisplayTimeAtPosition(0) || tMedia >= m_displayEndMedia)
        return -1;
    const uint32_t position = FirstDisplayPositionAfter(tMedia, false);
    return DisplayOrderSample(position - 1);
}

uint32_t SampleTable::FirstSyncAtOrAfter(uint32_t index) const
{
    if (m_syncForm != SyncForm::Listed)
        return std::min(index, m_cSamples);
    auto it = std::lower_bound(m_syncSamples.begin(), m_syncSamples.end(), index);
    return it == m_syncSamples.end() ? m_cSamples : *it;
}

// The added one frees 0 to mean that no sync sample precedes end. With sync samples 0, 12 and 24,
// end 12 gives 1 and end 13 gives 13. When every sample is sync, the one before end is end - 1, so
// the answer is end itself, capped.
uint32_t SampleTable::LastSyncBeforePlusOne(uint32_t end) const
{
    if (m_syncForm != SyncForm::Listed)
        return std::min(end, m_cSamples);
    auto it = std::lower_bound(m_syncSamples.begin(), m_syncSamples.end(), end);
    return it == m_syncSamples.begin() ? 0 : *(it - 1) + 1;
}

// For the list 0, 12, 24, index 20 gives 12. An index before the first listed sample gives 0,
// although sample 0 is not in the list then.
uint32_t SampleTable::SyncSampleAtOrBefore(uint32_t index) const
{
    if (m_syncForm == SyncForm::All)
        return index;
    if (m_syncForm == SyncForm::AllListed)
        return m_cSamples == 0 ? 0 : std::min(index, m_cSamples - 1);
    auto it = std::upper_bound(m_syncSamples.begin(), m_syncSamples.end(), index);
    if (it == m_syncSamples.begin())
        return 0;
    return *(it - 1);
}

// Counts capacity rather than size, so Build's shrinking shows here. A new heap-holding member
// needs its own term.
size_t SampleTable::FootprintBytes() const
{
    return sizeof(*this) + m_sizes.FootprintBytes() + m_durations.FootprintBytes() + m_chunkOffsets.FootprintBytes() +
           HeapBytes(m_chunkRuns) + HeapBytes(m_chunkRunFirstSample) + HeapBytes(m_chunkFirstSample) +
           HeapBytes(m_descriptionRuns) + HeapBytes(m_offsetRuns) +
           HeapBytes(m_offsetRunFirstSample) + m_offsets.FootprintBytes() + HeapBytes(m_syncSamples) +
           m_displayShift.FootprintBytes() + m_displaySteps.FootprintBytes() + HeapBytes(m_displayTimesWide);
}

} // namespace mov
