// Time conversions between clocks. Durations, the current time and positions convert through
// these helpers and round toward minus infinity, so an end converted to a coarser clock never
// moves later than it is. Sample boundaries handed out by the interesting-time searches are
// the exception: they round to the nearest tick (interesting_time.h).
#pragma once

#include <cstdint>

#include "quicktime/mov/int128.h"

namespace mov {

// Wide holds every product of a time and two scales exactly: the native 128-bit integer where
// the compiler has one, Int128 elsewhere (QTSOURCE_SOFT_INT128 forces Int128, for tests).
#if defined(__SIZEOF_INT128__) && !defined(QTSOURCE_SOFT_INT128)
using Wide = __int128;
#else
using Wide = Int128;
#endif

// floor(numerator / denominator) for denominator > 0.
inline Wide FloorDiv(Wide numerator, Wide denominator)
{
    Wide q = numerator / denominator;
    if ((numerator % denominator) != 0 && numerator < 0)
        --q;
    return q;
}

// floor(value * toScale / fromScale); both scales > 0.
inline int64_t ScaleTimeFloor(int64_t value, int64_t fromScale, int64_t toScale)
{
    return int64_t(FloorDiv(Wide(value) * toScale, fromScale));
}

// ceil(value * toScale / fromScale); both scales > 0.
inline int64_t ScaleTimeCeil(int64_t value, int64_t fromScale, int64_t toScale)
{
    return -int64_t(FloorDiv(-(Wide(value) * toScale), fromScale));
}

// Clamps a 64-bit time into the 32-bit TimeValue range.
inline int32_t ClampToTimeValue(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

} // namespace mov
