// Choosing the width of the packed columns.
#include "quicktime/mov/packed_ints.h"

#include <algorithm>
#include <numeric>

namespace mov {

namespace {

// Each value as a T (which holds it), one after the other from p.
template <typename T>
void StoreAs(const std::vector<int64_t>& values, uint8_t* p)
{
    for (int64_t q : values) {
        const T v = T(q);
        std::memcpy(p, &v, sizeof v);
        p += sizeof v;
    }
}

} // namespace

void PackedInts::Assign(std::vector<int64_t> values)
{
    *this = PackedInts{};
    if (values.empty())
        return;
    // The common factor of every value (1 when they are all 0). Magnitudes are below 2^63 for
    // the values this holds (32-bit offsets, displacements between 32-bit sample numbers).
    uint64_t factor = 0;
    for (int64_t v : values) {
        factor = std::gcd(factor, uint64_t(v < 0 ? -v : v));
        if (factor == 1)
            break;
    }
    m_factor = factor ? int64_t(factor) : 1;
    // The quotients, in place: a power of two divides by a shift (exact, the values being
    // multiples of it).
    if (m_factor > 1) {
        if ((factor & (factor - 1)) == 0) {
            const int shift = __builtin_ctzll(factor);
            for (int64_t& v : values)
                v >>= shift;
        } else {
            for (int64_t& v : values)
                v /= m_factor;
        }
    }
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    m_width = (*lo >= INT8_MIN && *hi <= INT8_MAX)     ? 1
              : (*lo >= INT16_MIN && *hi <= INT16_MAX) ? 2
              : (*lo >= INT32_MIN && *hi <= INT32_MAX) ? 4
                                                       : 8;
    m_bytes.resize(values.size() * m_width);
    switch (m_width) {
    case 1:
        StoreAs<int8_t>(values, m_bytes.data());
        break;
    case 2:
        StoreAs<int16_t>(values, m_bytes.data());
        break;
    case 4:
        StoreAs<int32_t>(values, m_bytes.data());
        break;
    default:
        StoreAs<int64_t>(values, m_bytes.data());
        break;
    }
}

void PackedOffsets::Assign(const std::vector<uint64_t>& offsets)
{
    *this = PackedOffsets{};
    m_count = offsets.size();
    const uint64_t highest = offsets.empty() ? 0 : *std::max_element(offsets.begin(), offsets.end());
    if (highest <= UINT32_MAX) {
        m_narrow.assign(offsets.begin(), offsets.end());
        return;
    }
    // Each block's base is its lowest offset; a block whose offsets span 4 GiB or more (a file
    // whose chunks jump about) keeps every offset whole.
    const size_t block = size_t(1) << kShift;
    m_blockBase.reserve((offsets.size() + block - 1) / block);
    for (size_t first = 0; first < offsets.size(); first += block) {
        const auto begin = offsets.begin() + first;
        const auto end = offsets.begin() + std::min(first + block, offsets.size());
        const auto [lo, hi] = std::minmax_element(begin, end);
        if (*hi - *lo > UINT32_MAX) {
            m_blockBase.clear();
            m_blockBase.shrink_to_fit();
            m_wide = offsets;
            return;
        }
        m_blockBase.push_back(*lo);
    }
    m_narrow.resize(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i)
        m_narrow[i] = uint32_t(offsets[i] - m_blockBase[i >> kShift]);
}

void PackedOffsets::Truncate(size_t count)
{
    if (count >= m_count)
        return;
    m_count = count;
    if (!m_wide.empty()) {
        m_wide.resize(count);
        m_wide.shrink_to_fit();
        return;
    }
    m_narrow.resize(count);
    m_narrow.shrink_to_fit();
    if (!m_blockBase.empty()) {
        m_blockBase.resize((count + (size_t(1) << kShift) - 1) >> kShift);
        m_blockBase.shrink_to_fit();
    }
}

} // namespace mov
