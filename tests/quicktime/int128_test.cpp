// The portable 128-bit integer against the compiler's own, on edge values and random ones.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "quicktime/mov/int128.h"

#if defined(__SIZEOF_INT128__)

namespace {

using Native = __int128;

Native ToNative(mov::Int128 v)
{
    return Native((unsigned __int128)v.High() << 64 | v.Low());
}

mov::Int128 FromNative(Native v)
{
    const auto u = (unsigned __int128)v;
    return mov::Int128::FromHalves(uint64_t(u >> 64), uint64_t(u));
}

TEST(Int128, MatchesTheNativeType)
{
    std::vector<Native> values = {0, 1, -1, 2, -2, 7, -7, INT64_MAX, INT64_MIN, Native(INT64_MAX) + 1,
                                  Native(INT64_MIN) - 1, Native(1) << 100, -(Native(1) << 100),
                                  (Native(1) << 126) + 12345, Native(600) * 44100 * 30000};
    std::mt19937_64 random(7);
    for (int i = 0; i < 400; ++i) {
        const int bits = int(random() % 124) + 1;
        Native v = Native(random() >> (64 - std::min(bits, 63)));
        if (bits > 63)
            v = (v << (bits - 63)) | Native(random() & ((uint64_t(1) << (bits - 63)) - 1));
        values.push_back(random() % 2 ? v : -v);
    }
    for (Native a : values) {
        for (Native b : {values[size_t(random() % values.size())], values[size_t(random() % values.size())], Native(3)}) {
            const mov::Int128 x = FromNative(a), y = FromNative(b);
            ASSERT_EQ(ToNative(x + y), Native((unsigned __int128)a + (unsigned __int128)b));
            ASSERT_EQ(ToNative(x - y), Native((unsigned __int128)a - (unsigned __int128)b));
            ASSERT_EQ(ToNative(x * y), Native((unsigned __int128)a * (unsigned __int128)b));
            ASSERT_EQ(x < y, a < b);
            ASSERT_EQ(x == y, a == b);
            ASSERT_EQ(x >= y, a >= b);
            if (b != 0 && !(a == (Native(1) << 127) && b == -1)) {
                ASSERT_EQ(ToNative(x / y), a / b);
                ASSERT_EQ(ToNative(x % y), a % b);
            }
        }
        ASSERT_EQ(int64_t(FromNative(a)), int64_t(a));
    }
    EXPECT_EQ(ToNative(mov::Int128(INT64_MIN)), Native(INT64_MIN));
    EXPECT_EQ(ToNative(-mov::Int128(INT64_MIN)), -Native(INT64_MIN));
}

} // namespace

#endif
