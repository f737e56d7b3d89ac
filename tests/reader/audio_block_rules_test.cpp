// The block length a conversion probe gives, and the shorter requests tried at a track's end.
#include "reader/AudioBlockRules.h"

#include <gtest/gtest.h>

namespace {

TEST(AudioBlockRules, BlockLengthFromTheProbe)
{
    const struct {
        DWORD cProbeFrames;
        DWORD nSamplesPerSec;
        DWORD cBlockFrames;
    } cases[] = {
        {1, 44100, 2048},
        {768, 44100, 3 * 768},
        {1024, 44100, 2048},
        {160, 8000, 13 * 160},
        {4096, 48000, 4096},
        {2047, 48000, 2 * 2047},
        {2048, 48000, 2048},
        {2049, 48000, 2049},
        {3, 48000, 3 * 683},
        {0, 8000, 800},             // a tenth of a second
        {0, 44100, 4410},
        {0, 22254, 2225},
        {0, 9, 0},                  // below 10 Hz there is no block
        {0xFFFFFFFF, 8000, 0xFFFFFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioBlockFrames(c.cProbeFrames, c.nSamplesPerSec), c.cBlockFrames)
            << c.cProbeFrames << " at " << c.nSamplesPerSec;
}

TEST(AudioBlockRules, ShorterRequests)
{
    const struct {
        DWORD cBlockFrames;
        DWORD expected[4];
    } cases[] = {
        {2048, {2048, 1365, 1024, 819}},
        {2304, {2304, 1536, 1152, 921}},
        {1, {1, 0, 0, 0}},
        {0xFFFFFFFF, {0xFFFFFFFF, 0xAAAAAAAA, 0x7FFFFFFF, 0x66666666}},
    };
    for (const auto& c : cases)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(AudioShorterRequestFrames(c.cBlockFrames, i), c.expected[i])
                << c.cBlockFrames << " try " << i;
}

}  // namespace
