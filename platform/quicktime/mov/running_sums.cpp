// Running sums in runs or per sample: the form is chosen by the bytes each would take.
#include "quicktime/mov/running_sums.h"

#include <algorithm>

namespace mov {

namespace {

constexpr uint32_t kMaxShift = 6; // 64 samples a block

size_t RunsBytes(size_t cRuns)
{
    return cRuns * (sizeof(ValueRun) + sizeof(uint32_t) + sizeof(uint64_t));
}

size_t PerSampleBytes(uint64_t count)
{
    return size_t(count) * sizeof(uint32_t) + size_t((count >> kMaxShift) + 2) * sizeof(uint64_t);
}

// Calls f(value) for every sample of runs, in order.
template <typename F>
void ForEachRunValue(const std::vector<ValueRun>& runs, F&& f)
{
    for (const ValueRun& run : runs)
        for (uint32_t k = 0; k < run.count; ++k)
            f(run.value);
}

// The largest block shift (at most kMaxShift) at which no sample's sum within its block
// needs more than 32 bits.
template <typename Each>
uint32_t ShiftFor(Each&& each)
{
    for (uint32_t shift = kMaxShift; shift > 0; --shift) {
        const uint32_t mask = (1u << shift) - 1;
        uint64_t i = 0, within = 0;
        bool fits = true;
        each([&](uint32_t value) {
            if ((i & mask) == 0)
                within = 0;
            if (within > UINT32_MAX)
                fits = false;
            within += value;
            ++i;
        });
        if (fits)
            return shift;
    }
    return 0;
}

} // namespace

void RunningSums::AssignRuns(const std::vector<ValueRun>& runs)
{
    std::vector<ValueRun> joined;
    uint64_t count = 0;
    for (const ValueRun& run : runs) {
        if (run.count == 0)
            continue;
        if (!joined.empty() && joined.back().value == run.value)
            joined.back().count += run.count;
        else
            joined.push_back(run);
        count += run.count;
    }
    if (RunsBytes(joined.size()) > PerSampleBytes(count)) {
        AssignPerSample([&](auto&& f) { ForEachRunValue(joined, f); }, uint32_t(count));
        return;
    }
    *this = RunningSums{};
    m_count = uint32_t(count);
    m_runs.assign(joined.begin(), joined.end()); // exact capacity
    m_runFirst.reserve(m_runs.size());
    m_runFirstSum.reserve(m_runs.size());
    uint32_t first = 0;
    for (const ValueRun& run : m_runs) {
        m_runFirst.push_back(first);
        m_runFirstSum.push_back(m_total);
        first += run.count;
        m_total += uint64_t(run.count) * run.value;
    }
}

void RunningSums::AssignValues(const std::vector<uint32_t>& values)
{
    size_t cRuns = 0;
    for (size_t i = 0; i < values.size(); ++i)
        cRuns += (i == 0 || values[i] != values[i - 1]);
    std::vector<ValueRun> runs;
    if (RunsBytes(cRuns) <= PerSampleBytes(values.size())) {
        runs.reserve(cRuns);
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0 && values[i] == values[i - 1])
                ++runs.back().count;
            else
                runs.push_back({1, values[i]});
        }
        AssignRuns(runs);
        return;
    }
    AssignPerSample(
        [&](auto&& f) {
            for (uint32_t v : values)
                f(v);
        },
        uint32_t(values.size()));
}

template <typename Each>
void RunningSums::AssignPerSample(Each&& each, uint32_t count)
{
    *this = RunningSums{};
    m_bPerSample = true;
    m_count = count;
    m_shift = ShiftFor(each);
    const uint32_t mask = (1u << m_shift) - 1;
    m_within.reserve(m_count);
    m_blockSum.reserve((size_t(m_count) >> m_shift) + 2);
    uint32_t i = 0;
    each([&](uint32_t value) {
        if ((i & mask) == 0)
            m_blockSum.push_back(m_total);
        m_within.push_back(uint32_t(m_total - m_blockSum.back()));
        m_total += value;
        ++i;
    });
    m_blockSum.push_back(m_total);
}

size_t RunningSums::RunOf(uint32_t index) const
{
    return size_t(std::upper_bound(m_runFirst.begin(), m_runFirst.end(), index) - m_runFirst.begin()) - 1;
}

uint32_t RunningSums::RunEnd(uint32_t index) const
{
    if (m_bPerSample) {
        // The per-sample form is chosen only when runs are short (a handful of samples on
        // average), so the scan is short; a caller walking run by run scans each sample once.
        const uint32_t value = Value(index);
        uint32_t end = index + 1;
        while (end < m_count && Value(end) == value)
            ++end;
        return end;
    }
    const size_t r = RunOf(index);
    return m_runFirst[r] + m_runs[r].count;
}

uint32_t RunningSums::LastAtOrBelow(uint64_t sum) const
{
    if (m_bPerSample) {
        const auto blocksEnd = m_blockSum.end() - 1; // the last entry is the total
        const size_t b = size_t(std::upper_bound(m_blockSum.begin(), blocksEnd, sum) - m_blockSum.begin()) - 1;
        const size_t first = b << m_shift;
        const size_t end = std::min<size_t>(first + (size_t(1) << m_shift), m_count);
        // A block's last sum may pass 32 bits: beyond them every sample of the block is below.
        const uint32_t within = uint32_t(std::min<uint64_t>(sum - m_blockSum[b], UINT32_MAX));
        const auto it = std::upper_bound(m_within.begin() + first, m_within.begin() + end, within);
        return uint32_t(it - m_within.begin()) - 1;
    }
    const size_t r = size_t(std::upper_bound(m_runFirstSum.begin(), m_runFirstSum.end(), sum) - m_runFirstSum.begin()) - 1;
    const ValueRun& run = m_runs[r];
    uint64_t k = run.value ? (sum - m_runFirstSum[r]) / run.value : 0;
    if (k >= run.count)
        k = run.count - 1;
    return uint32_t(m_runFirst[r] + k);
}

uint32_t RunningSums::FirstAtOrAbove(uint64_t sum) const
{
    if (sum == 0 || m_count == 0)
        return 0;
    if (m_bPerSample) {
        const auto blocksEnd = m_blockSum.end() - 1;
        const size_t b = size_t(std::lower_bound(m_blockSum.begin(), blocksEnd, sum) - m_blockSum.begin());
        // Block b (if any) starts at or above sum, so the answer is in block b - 1 or is b's first.
        const size_t first = (b - 1) << m_shift;
        const size_t end = std::min<size_t>(first + (size_t(1) << m_shift), m_count);
        const uint64_t within = sum - m_blockSum[b - 1];
        if (within <= UINT32_MAX) {
            const auto it = std::lower_bound(m_within.begin() + first, m_within.begin() + end, uint32_t(within));
            if (it != m_within.begin() + end)
                return uint32_t(it - m_within.begin());
        }
        return uint32_t(end);
    }
    // Runs before it start below sum; the answer is in the last of them or is the next's first.
    const size_t r = size_t(std::lower_bound(m_runFirstSum.begin(), m_runFirstSum.end(), sum) - m_runFirstSum.begin());
    if (r > 0) {
        const ValueRun& run = m_runs[r - 1];
        if (run.value != 0) {
            const uint64_t k = (sum - m_runFirstSum[r - 1] + run.value - 1) / run.value;
            if (k < run.count)
                return uint32_t(m_runFirst[r - 1] + k);
        }
    }
    return r < m_runs.size() ? m_runFirst[r] : m_count;
}

std::vector<ValueRun> RunningSums::Runs() const
{
    if (!m_bPerSample)
        return m_runs;
    std::vector<ValueRun> runs;
    for (uint32_t i = 0; i < m_count; ++i) {
        const uint32_t value = Value(i);
        if (!runs.empty() && runs.back().value == value)
            ++runs.back().count;
        else
            runs.push_back({1, value});
    }
    return runs;
}

void RunningSums::Truncate(uint32_t count)
{
    if (count >= m_count)
        return;
    if (m_bPerSample) {
        m_total = SumBefore(count);
        m_count = count;
        m_within.resize(count);
        m_within.shrink_to_fit();
        m_blockSum.resize(((size_t(count) + (size_t(1) << m_shift) - 1) >> m_shift));
        m_blockSum.push_back(m_total);
        m_blockSum.shrink_to_fit();
        return;
    }
    // Keep the runs that start before the cut, the last one shortened to it.
    size_t cRuns = size_t(std::lower_bound(m_runFirst.begin(), m_runFirst.end(), count) - m_runFirst.begin());
    m_runs.resize(cRuns);
    m_runFirst.resize(cRuns);
    m_runFirstSum.resize(cRuns);
    m_count = count;
    m_total = 0;
    if (cRuns > 0) {
        m_runs.back().count = count - m_runFirst.back();
        m_total = m_runFirstSum.back() + uint64_t(m_runs.back().count) * m_runs.back().value;
    }
}

size_t RunningSums::FootprintBytes() const
{
    return m_runs.capacity() * sizeof(ValueRun) + m_runFirst.capacity() * sizeof(uint32_t) +
           m_runFirstSum.capacity() * sizeof(uint64_t) + m_blockSum.capacity() * sizeof(uint64_t) +
           m_within.capacity() * sizeof(uint32_t);
}

} // namespace mov
