#include "reader/AudioBlockRules.h"

#include <limits>

namespace {

constexpr ULONGLONG kMinimumBlockFrames = 2048;

}  // namespace

DWORD AudioBlockFrames(DWORD cProbeFrames, DWORD nConvertedSamplesPerSec)
{
    if (cProbeFrames == 0)
        return nConvertedSamplesPerSec / 10;
    const ULONGLONG a = cProbeFrames;
    const ULONGLONG cFrames = a * ((a + kMinimumBlockFrames - 1) / a);
    if (cFrames > std::numeric_limits<DWORD>::max())
        return std::numeric_limits<DWORD>::max();
    return DWORD(cFrames);
}

DWORD AudioShorterRequestFrames(DWORD cBlockFrames, int iTry)
{
    return DWORD(2 * ULONGLONG(cBlockFrames) / ULONGLONG(iTry + 2));
}
