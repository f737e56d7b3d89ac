// Compact per-entry integer columns of the sample table.
//
// PackedInts: signed values (composition offsets, display-order displacements) stored as
// multiples of their greatest common divisor, in 1, 2, 4 or 8 bytes each, the fewest that hold
// every one. PackedOffsets: file offsets (of chunks), stored in 4 bytes each, relative to a
// 64-bit base every 64 entries when the file is larger than 4 GiB, or in 8 bytes when a block's
// offsets lie more than 4 GiB apart.
//
// Built once, then read-only (safe to read from any thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mov {

class PackedInts {
public:
    void Assign(std::vector<int64_t> values);

    size_t Size() const { return m_bytes.size() / (m_width ? m_width : 1); }
    bool Empty() const { return m_bytes.empty(); }
    int64_t At(size_t index) const
    {
        switch (m_width) {
        case 1:
            return int64_t(int8_t(m_bytes[index])) * m_factor;
        case 2:
            return int64_t(Load<int16_t>(index)) * m_factor;
        case 4:
            return int64_t(Load<int32_t>(index)) * m_factor;
        default:
            return Load<int64_t>(index) * m_factor;
        }
    }
    // Bytes each value takes (1, 2, 4 or 8; 0 when empty).
    uint32_t Width() const { return m_width; }
    size_t FootprintBytes() const { return m_bytes.capacity(); }

private:
    template <typename T>
    T Load(size_t index) const
    {
        T value;
        std::memcpy(&value, m_bytes.data() + index * sizeof(T), sizeof(T));
        return value;
    }

    std::vector<uint8_t> m_bytes;
    uint32_t m_width = 0;
    int64_t m_factor = 1;
};

class PackedOffsets {
public:
    void Assign(const std::vector<uint64_t>& offsets);

    size_t Size() const { return m_count; }
    uint64_t At(size_t index) const
    {
        if (!m_wide.empty())
            return m_wide[index];
        return (m_blockBase.empty() ? 0 : m_blockBase[index >> kShift]) + m_narrow[index];
    }
    // Keeps the first count entries.
    void Truncate(size_t count);
    void Clear() { *this = PackedOffsets{}; }
    size_t FootprintBytes() const
    {
        return m_narrow.capacity() * sizeof(uint32_t) + m_blockBase.capacity() * sizeof(uint64_t) +
               m_wide.capacity() * sizeof(uint64_t);
    }

private:
    static constexpr uint32_t kShift = 6;

    size_t m_count = 0;
    std::vector<uint32_t> m_narrow;    // offset, or offset - its block's base
    std::vector<uint64_t> m_blockBase; // empty when every offset fits 32 bits
    std::vector<uint64_t> m_wide;      // only when some block spans 4 GiB or more
};

} // namespace mov
