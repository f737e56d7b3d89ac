// Saturating sums and differences of 100-ns times, for CSourceSeeking's relative positions and
// the pins' time stamps and offsets.
//
// A start, stop or offset arrives straight from IMediaSeeking, so it may be any 64-bit value;
// the times derived from it clamp at the limits of REFERENCE_TIME instead of wrapping.
#pragma once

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
