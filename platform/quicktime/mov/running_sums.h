// A sequence of unsigned 32-bit values, one per sample (sizes in bytes, or decode durations),
// with the sums of the values before each sample. Kept in whichever of two forms is smaller:
//
// - runs: (count, value) pairs with each run's first sample and first sum, 20 bytes a run, for
//   tables the file itself stores as runs (stts) or whose values repeat (a constant size);
// - per sample: the sum before each sample as 32 bits relative to a 64-bit sum every 2^shift
//   samples, 4 bytes a sample and 8 every block; a sample's value is the difference of two
//   sums. The block is 64 samples unless a block's values add up past 32 bits (huge samples),
//   then smaller, down to one sample a block.
//
// Every query is O(log n) in runs or in blocks, plus O(log 64) inside a block. Built once, then
// read-only (safe to read from any thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mov {

struct ValueRun {
    uint32_t count;
    uint32_t value;
};

class RunningSums {
public:
    // Runs in order (counts of 0 are skipped, neighbours of equal value joined); their counts
    // must add up to at most 2^32 - 1 and their sum to at most 2^63.
    void AssignRuns(const std::vector<ValueRun>& runs);
    // One value per sample.
    void AssignValues(const std::vector<uint32_t>& values);

    uint32_t Count() const { return m_count; }
    uint64_t Total() const { return m_total; }
    // For index < Count().
    uint32_t Value(uint32_t index) const
    {
        if (m_bPerSample)
            return uint32_t(SumBefore(index + 1) - SumBefore(index));
        return m_runs.size() == 1 ? m_runs[0].value : m_runs[RunOf(index)].value;
    }
    // The sum of the values before index, for index <= Count().
    uint64_t SumBefore(uint32_t index) const
    {
        if (index >= m_count)
            return m_total;
        if (m_bPerSample)
            return m_blockSum[index >> m_shift] + m_within[index];
        if (m_runs.size() == 1)
            return uint64_t(index) * m_runs[0].value;
        const size_t r = RunOf(index);
        return m_runFirstSum[r] + uint64_t(index - m_runFirst[r]) * m_runs[r].value;
    }
    // One past the last sample of the stretch of equal values that holds index.
    uint32_t RunEnd(uint32_t index) const;
    // The last sample whose sum before it is <= sum, for sum < Total().
    uint32_t LastAtOrBelow(uint64_t sum) const;
    // The first sample whose sum before it is >= sum; Count() when there is none.
    uint32_t FirstAtOrAbove(uint64_t sum) const;
    // Calls f(value) for every sample in order.
    template <typename F>
    void ForEachValue(F&& f) const
    {
        if (m_bPerSample) {
            for (uint32_t i = 0; i < m_count; ++i)
                f(uint32_t(SumBefore(i + 1) - SumBefore(i)));
            return;
        }
        for (const ValueRun& run : m_runs)
            for (uint32_t k = 0; k < run.count; ++k)
                f(run.value);
    }
    // The values as runs of equal values, in order.
    std::vector<ValueRun> Runs() const;
    // Keeps the first count samples (count <= Count()).
    void Truncate(uint32_t count);
    // Heap bytes held.
    size_t FootprintBytes() const;

private:
    // The run that holds index (runs form).
    size_t RunOf(uint32_t index) const;
    // each(f) calls f(value) for every sample in order (defined and used in the .cpp only).
    template <typename Each>
    void AssignPerSample(Each&& each, uint32_t count);

    uint32_t m_count = 0;
    uint64_t m_total = 0;
    bool m_bPerSample = false;
    // Runs form.
    std::vector<ValueRun> m_runs;
    std::vector<uint32_t> m_runFirst;
    std::vector<uint64_t> m_runFirstSum;
    // Per-sample form: sum before i = m_blockSum[i >> m_shift] + m_within[i]; m_blockSum has one
    // more entry than there are blocks, the total.
    uint32_t m_shift = 0;
    std::vector<uint64_t> m_blockSum;
    std::vector<uint32_t> m_within;
};

} // namespace mov
