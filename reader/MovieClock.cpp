#include "reader/MovieClock.h"

#include <limits>

#if !defined(__SIZEOF_INT128__) || defined(QTSOURCE_SOFT_INT128)
#include "quicktime/mov/int128.h"
#endif

namespace {

// Wide holds a time times a scale exactly: the native 128-bit integer where the compiler has
// one, else the QuickTime layer's two-half integer, which rounds and wraps as the native does
// (32-bit Windows has no native one). QTSOURCE_SOFT_INT128 forces the latter, for tests.
#if defined(__SIZEOF_INT128__) && !defined(QTSOURCE_SOFT_INT128)
using Wide = __int128;
#else
using Wide = mov::Int128;
#endif

constexpr LONGLONG kReferenceTimeMax = std::numeric_limits<LONGLONG>::max();
constexpr LONGLONG kReferenceTimeMin = std::numeric_limits<LONGLONG>::min();

LONGLONG Saturate(Wide v)
{
    if (v > Wide(kReferenceTimeMax))
        return kReferenceTimeMax;
    if (v < Wide(kReferenceTimeMin))
        return kReferenceTimeMin;
    return LONGLONG(v);
}

// floor(n / d) and ceil(n / d) for d > 0; C++ division truncates toward zero.
Wide FloorDiv(Wide n, Wide d)
{
    Wide q = n / d;
    if (n % d != 0 && n < 0)
        q -= 1;
    return q;
}

Wide CeilDiv(Wide n, Wide d)
{
    Wide q = n / d;
    if (n % d != 0 && n > 0)
        q += 1;
    return q;
}

}  // namespace

LONGLONG TicksFromReferenceTime(REFERENCE_TIME rt, LONG lScale)
{
    if (lScale <= 0)
        return 0;
    return Saturate(FloorDiv(Wide(rt) * lScale, MOVIE_CLOCK_UNITS));
}

LONGLONG TicksAtOrAfterReferenceTime(REFERENCE_TIME rt, LONG lScale)
{
    if (lScale <= 0)
        return 0;
    return Saturate(CeilDiv(Wide(rt) * lScale, MOVIE_CLOCK_UNITS));
}

LONG MovieTimeFromReferenceTime(REFERENCE_TIME rt, LONG lScale)
{
    const LONGLONG t = TicksFromReferenceTime(rt, lScale);
    if (t < 0)
        return 0;
    if (t > std::numeric_limits<LONG>::max())
        return std::numeric_limits<LONG>::max();
    return LONG(t);
}

REFERENCE_TIME ReferenceTimeFromTicks(LONGLONG t, LONG lScale)
{
    if (lScale <= 0)
        return 0;
    return Saturate(CeilDiv(Wide(t) * MOVIE_CLOCK_UNITS, lScale));
}

REFERENCE_TIME ReferenceTimeSpanFromTicks(LONGLONG tStart, LONGLONG cTicks, LONG lScale)
{
    if (lScale <= 0)
        return 0;
    const Wide tEnd = Wide(tStart) + cTicks;
    const Wide rtEnd = CeilDiv(tEnd * MOVIE_CLOCK_UNITS, lScale);
    const Wide rtStart = CeilDiv(Wide(tStart) * MOVIE_CLOCK_UNITS, lScale);
    return Saturate(rtEnd - rtStart);
}

REFERENCE_TIME ReferenceDurationFromTicks(LONGLONG cTicks, LONG lScale)
{
    if (lScale <= 0)
        return 0;
    const Wide n = Wide(cTicks) * MOVIE_CLOCK_UNITS;
    const Wide half = lScale;  // n / lScale rounded: (2n + lScale) / 2lScale, by sign
    const Wide q = n >= 0 ? (2 * n + half) / (2 * half) : -((-2 * n + half) / (2 * half));
    return Saturate(q);
}

LONG ReferenceTimeUnitOfScale(LONG lScale)
{
    if (lScale <= 0)
        return 0;
    return LONG(MOVIE_CLOCK_UNITS / lScale);
}
