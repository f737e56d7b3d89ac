// Saturating sums, differences and rate quotients of 100-ns times, for CSourceSeeking's relative
// positions and the pins' time stamps and offsets.
//
// A start, stop or offset arrives straight from IMediaSeeking, so it may be any 64-bit value;
// the times derived from it clamp at the limits of REFERENCE_TIME instead of wrapping.
#pragma once

#include <cmath>
#include <limits>

#include "win32/windows.h"

// a + b, clamped to the range of REFERENCE_TIME.
constexpr REFERENCE_TIME SaturatingAddTime(REFERENCE_TIME a, REFERENCE_TIME b) {
    constexpr REFERENCE_TIME kMax = std::numeric_limits<REFERENCE_TIME>::max();
    constexpr REFERENCE_TIME kMin = std::numeric_limits<REFERENCE_TIME>::min();
    if (b > 0 && a > kMax - b) return kMax;
    if (b < 0 && a < kMin - b) return kMin;
    return a + b;
}

// a - b, clamped to the range of REFERENCE_TIME.
constexpr REFERENCE_TIME SaturatingSubtractTime(REFERENCE_TIME a, REFERENCE_TIME b) {
    constexpr REFERENCE_TIME kMax = std::numeric_limits<REFERENCE_TIME>::max();
    constexpr REFERENCE_TIME kMin = std::numeric_limits<REFERENCE_TIME>::min();
    if (b < 0 && a > kMax + b) return kMax;
    if (b > 0 && a < kMin + b) return kMin;
    return a - b;
}

// A span of media time as it passes at a playback rate: rt / dRate, rounded to the nearest
// 100 ns and clamped to the range of REFERENCE_TIME. The quotient is taken in extended
// precision from the whole span, so stamps computed from one base do not drift. A rate that is
// not a positive finite number scales nothing.
inline REFERENCE_TIME TimeAtRate(REFERENCE_TIME rt, double dRate) {
    if (dRate == 1.0 || !(dRate > 0.0) || !std::isfinite(dRate)) return rt;
    const long double q = std::nearbyint(static_cast<long double>(rt) / dRate);
    if (q >= static_cast<long double>(std::numeric_limits<REFERENCE_TIME>::max()))
        return std::numeric_limits<REFERENCE_TIME>::max();
    if (q <= static_cast<long double>(std::numeric_limits<REFERENCE_TIME>::min()))
        return std::numeric_limits<REFERENCE_TIME>::min();
    return static_cast<REFERENCE_TIME>(q);
}
