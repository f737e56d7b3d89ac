// A signed 128-bit integer for exact time arithmetic on compilers without a native one
// (32-bit targets, MSVC). Two's complement in two 64-bit halves; + - * / % and comparisons
// wrap or truncate exactly as a native __int128 does. Division truncates toward zero.
#pragma once

#include <cstdint>

namespace mov {

class Int128 {
public:
    constexpr Int128() = default;
    constexpr Int128(int64_t value) : m_hi(value < 0 ? ~uint64_t(0) : 0), m_lo(uint64_t(value)) {}
    static constexpr Int128 FromHalves(uint64_t hi, uint64_t lo)
    {
        Int128 v;
        v.m_hi = hi;
        v.m_lo = lo;
        return v;
    }

    // The low 64 bits, as a cast of a native 128-bit value gives them.
    explicit constexpr operator int64_t() const { return int64_t(m_lo); }
    uint64_t High() const { return m_hi; }
    uint64_t Low() const { return m_lo; }
    bool Negative() const { return (m_hi >> 63) != 0; }

    friend Int128 operator+(Int128 a, Int128 b)
    {
        const uint64_t lo = a.m_lo + b.m_lo;
        return FromHalves(a.m_hi + b.m_hi + (lo < a.m_lo ? 1 : 0), lo);
    }
    friend Int128 operator-(Int128 a) { return Int128(0) - a; }
    friend Int128 operator-(Int128 a, Int128 b)
    {
        const uint64_t lo = a.m_lo - b.m_lo;
        return FromHalves(a.m_hi - b.m_hi - (a.m_lo < b.m_lo ? 1 : 0), lo);
    }
    friend Int128 operator*(Int128 a, Int128 b)
    {
        // The low 128 bits of the product: lo*lo in full, the cross terms' low halves.
        const uint64_t a0 = a.m_lo & 0xFFFFFFFFu, a1 = a.m_lo >> 32;
        const uint64_t b0 = b.m_lo & 0xFFFFFFFFu, b1 = b.m_lo >> 32;
        const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        const uint64_t lo = (middle << 32) | (p00 & 0xFFFFFFFFu);
        const uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32) + a.m_hi * b.m_lo + a.m_lo * b.m_hi;
        return FromHalves(hi, lo);
    }
    friend Int128 operator/(Int128 a, Int128 b)
    {
        Int128 q, r;
        DivMod(a, b, &q, &r);
        return q;
    }
    friend Int128 operator%(Int128 a, Int128 b)
    {
        Int128 q, r;
        DivMod(a, b, &q, &r);
        return r;
    }
    friend bool operator==(Int128 a, Int128 b) { return a.m_hi == b.m_hi && a.m_lo == b.m_lo; }
    friend bool operator!=(Int128 a, Int128 b) { return !(a == b); }
    friend bool operator<(Int128 a, Int128 b)
    {
        if (a.m_hi != b.m_hi)
            return int64_t(a.m_hi) < int64_t(b.m_hi);
        return a.m_lo < b.m_lo;
    }
    friend bool operator>(Int128 a, Int128 b) { return b < a; }
    friend bool operator<=(Int128 a, Int128 b) { return !(b < a); }
    friend bool operator>=(Int128 a, Int128 b) { return !(a < b); }
    Int128& operator+=(Int128 b) { return *this = *this + b; }
    Int128& operator-=(Int128 b) { return *this = *this - b; }
    Int128& operator*=(Int128 b) { return *this = *this * b; }
    Int128& operator--() { return *this = *this - 1; }

private:
    // Truncating division; the remainder takes the dividend's sign. b must not be 0.
    static void DivMod(Int128 a, Int128 b, Int128* quotient, Int128* remainder)
    {
        const bool negA = a.Negative(), negB = b.Negative();
        const Int128 ua = negA ? -a : a, ub = negB ? -b : b;
        Int128 q, r;
        for (int bit = 127; bit >= 0; --bit) {
            r = FromHalves((r.m_hi << 1) | (r.m_lo >> 63), r.m_lo << 1);
            const uint64_t next = bit >= 64 ? (ua.m_hi >> (bit - 64)) & 1 : (ua.m_lo >> bit) & 1;
            r.m_lo |= next;
            if (!LessUnsigned(r, ub)) {
                r = r - ub;
                if (bit >= 64)
                    q.m_hi |= uint64_t(1) << (bit - 64);
                else
                    q.m_lo |= uint64_t(1) << bit;
            }
        }
        *quotient = negA != negB ? -q : q;
        *remainder = negA ? -r : r;
    }
    static bool LessUnsigned(Int128 a, Int128 b)
    {
        return a.m_hi != b.m_hi ? a.m_hi < b.m_hi : a.m_lo < b.m_lo;
    }

    uint64_t m_hi = 0;
    uint64_t m_lo = 0;
};

} // namespace mov
