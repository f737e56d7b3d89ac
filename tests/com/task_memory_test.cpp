// The task allocator: CoTaskMemAlloc, CoTaskMemRealloc, CoTaskMemFree.

#include "com/objbase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(ComTaskMemory, AllocatesWritableAlignedBlocks)
{
    for (SIZE_T cb : {SIZE_T(1), SIZE_T(7), SIZE_T(16), SIZE_T(4096), SIZE_T(1) << 20}) {
        auto* pb = static_cast<BYTE*>(CoTaskMemAlloc(cb));
        ASSERT_NE(pb, nullptr) << cb;
        // Blocks hold any COM structure, so they are at least 8-byte aligned as on Windows.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pb) % 8, 0u) << cb;
        std::memset(pb, 0xA5, cb);
        EXPECT_EQ(pb[cb - 1], 0xA5);
        CoTaskMemFree(pb);
    }
}

TEST(ComTaskMemory, ZeroBytesGiveADistinctValidPointer)
{
    void* pv1 = CoTaskMemAlloc(0);
    void* pv2 = CoTaskMemAlloc(0);
    ASSERT_NE(pv1, nullptr);
    ASSERT_NE(pv2, nullptr);
    EXPECT_NE(pv1, pv2);
    CoTaskMemFree(pv1);
    CoTaskMemFree(pv2);
}

TEST(ComTaskMemory, FreeOfNullIsHarmless)
{
    CoTaskMemFree(nullptr);
    // The allocator still works afterwards.
    void* pv = CoTaskMemAlloc(8);
    EXPECT_NE(pv, nullptr);
    CoTaskMemFree(pv);
}

TEST(ComTaskMemory, ReallocKeepsContentsWhenGrowingAndShrinking)
{
    auto* pb = static_cast<BYTE*>(CoTaskMemAlloc(16));
    ASSERT_NE(pb, nullptr);
    for (int i = 0; i < 16; ++i)
        pb[i] = static_cast<BYTE>(i);
    pb = static_cast<BYTE*>(CoTaskMemRealloc(pb, 1 << 16));
    ASSERT_NE(pb, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pb[i], i);
    pb[(1 << 16) - 1] = 0x5A;
    pb = static_cast<BYTE*>(CoTaskMemRealloc(pb, 4));
    ASSERT_NE(pb, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pb[i], i);
    CoTaskMemFree(pb);
}

TEST(ComTaskMemory, ReallocOfNullAllocates)
{
    for (SIZE_T cb : {SIZE_T(0), SIZE_T(32)}) {
        auto* pb = static_cast<BYTE*>(CoTaskMemRealloc(nullptr, cb));
        ASSERT_NE(pb, nullptr) << cb;
        if (cb)
            std::memset(pb, 1, cb);
        CoTaskMemFree(pb);
    }
}

TEST(ComTaskMemory, ReallocToZeroFreesAndReturnsNull)
{
    void* pv = CoTaskMemAlloc(64);
    ASSERT_NE(pv, nullptr);
    // The address sanitizer build reports a leak if the block was not freed here.
    EXPECT_EQ(CoTaskMemRealloc(pv, 0), nullptr);
}

}  // namespace
