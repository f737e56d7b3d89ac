// The exact conversions between ticks and 100-ns units.
#include "reader/MovieClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

namespace {

constexpr LONGLONG kMax64 = std::numeric_limits<LONGLONG>::max();
constexpr LONGLONG kMin64 = std::numeric_limits<LONGLONG>::min();

struct TickCase {
    LONGLONG t;
    LONG lScale;
    REFERENCE_TIME rt;
};

TEST(MovieClock, ReferenceTimeFromTicksRoundsUp)
{
    const TickCase cases[] = {
        {0, 600, 0},
        {1, 600, 16667},            // 16666.67
        {600, 600, 10000000},
        {1, 44100, 227},            // 226.76
        {44100, 44100, 10000000},
        {1001, 30000, 333667},      // 333666.67
        {-1, 600, -16666},          // ceil of -16666.67
        {3, 10000000, 3},
        {1, 1, 10000000},
        {922337203686LL, 1, kMax64},
        {kMin64, 1, kMin64},
        {5, 0, 0},                  // no clock
        {5, -600, 0},
    };
    for (const TickCase& c : cases)
        EXPECT_EQ(ReferenceTimeFromTicks(c.t, c.lScale), c.rt) << c.t << " at " << c.lScale;
}

TEST(MovieClock, TicksFromReferenceTimeRoundsDown)
{
    const TickCase cases[] = {
        {0, 600, 0},
        {0, 600, 16666},
        {1, 600, 16667},
        {600, 600, 10000000},
        {599, 600, 9999999},
        {-1, 600, -1},              // floor, not toward zero
        {-1, 600, -16666},
        {-2, 600, -16667},
        {225, 44100, 51247},        // 225.9993
        {226, 44100, 51248},        // 226.0037
        {922337203685LL, 1, kMax64},
        {kMax64, 10000000, kMax64}, // the product needs 128 bits; the quotient fits again
        {0, 0, 5},                  // no clock
    };
    for (const TickCase& c : cases)
        EXPECT_EQ(TicksFromReferenceTime(c.rt, c.lScale), c.t) << c.rt << " at " << c.lScale;
}

TEST(MovieClock, TicksAtOrAfterReferenceTimeRoundsUp)
{
    const TickCase cases[] = {
        {0, 600, 0},
        {1, 600, 1},
        {1, 600, 16666},            // 0.99996
        {2, 600, 16667},            // 1.00002
        {0, 600, -1},               // ceil, toward zero here
        {-1, 600, -16667},
        {22049, 44100, 4999773},    // 22048.9989: the stamp of frame 22049
        {22051, 44100, 5000001},
        {922337203686LL, 1, kMax64},
        {0, 0, 5},                  // no clock
    };
    for (const TickCase& c : cases)
        EXPECT_EQ(TicksAtOrAfterReferenceTime(c.rt, c.lScale), c.t) << c.rt << " at " << c.lScale;
}

// A tick stamped as a reference time reads back as the same tick, for every scale the reader
// accepts, including the largest.
TEST(MovieClock, TickRoundTripIsExact)
{
    const LONG scales[] = {1, 3, 600, 1000, 22254, 24000, 29970, 30000, 44100, 48000, 90000,
                           96000, 192000, 9999991, 10000000};
    std::mt19937_64 random(20261222);
    std::uniform_int_distribution<LONGLONG> anyTick(-(LONGLONG(1) << 36), LONGLONG(1) << 36);
    for (LONG lScale : scales) {
        for (LONGLONG t = -1000; t <= 1000; ++t)
            ASSERT_EQ(TicksFromReferenceTime(ReferenceTimeFromTicks(t, lScale), lScale), t)
                << t << " at " << lScale;
        for (int i = 0; i < 20000; ++i) {
            const LONGLONG t = anyTick(random);
            ASSERT_EQ(TicksFromReferenceTime(ReferenceTimeFromTicks(t, lScale), lScale), t)
                << t << " at " << lScale;
        }
        // One unit before a tick's stamp lies before the tick, whenever a tick is longer than
        // one unit: the stamp is the first reference time of its tick.
        if (lScale < 10000000) {
            for (LONGLONG t = 1; t <= 1000; ++t)
                ASSERT_EQ(TicksFromReferenceTime(ReferenceTimeFromTicks(t, lScale) - 1, lScale),
                          t - 1)
                    << t << " at " << lScale;
        }
    }
}

// Frames stamped one after another, start + duration each time, land exactly on the movie's
// own times: an hour of frames ends at exactly one hour, with no drift.
TEST(MovieClock, SpansChainWithoutDrift)
{
    struct Chain {
        LONG lScale;
        LONGLONG cTicksPerFrame;
        LONGLONG cFrames;
    };
    const Chain chains[] = {
        {600, 20, 108000},     // 30 fps for an hour
        {30000, 1001, 107892}, // 29.97 fps for an hour
        {44100, 1470, 108000}, // video frames counted in sample frames
        {22254, 742, 1000},
        {7, 3, 1000},
    };
    for (const Chain& c : chains) {
        REFERENCE_TIME rt = 0;
        for (LONGLONG i = 0; i < c.cFrames; ++i) {
            const LONGLONG t = i * c.cTicksPerFrame;
            ASSERT_EQ(ReferenceTimeFromTicks(t, c.lScale), rt) << "frame " << i;
            // Feeding the stamp back finds the frame's own tick.
            ASSERT_EQ(TicksFromReferenceTime(rt, c.lScale), t);
            const REFERENCE_TIME rtDuration =
                ReferenceTimeSpanFromTicks(t, c.cTicksPerFrame, c.lScale);
            ASSERT_GT(rtDuration, 0);
            rt += rtDuration;
        }
        const LONGLONG tEnd = c.cFrames * c.cTicksPerFrame;
        EXPECT_EQ(rt, ReferenceTimeFromTicks(tEnd, c.lScale));
    }
    // 108000 frames of 20 ticks at 600: exactly 3600 s.
    REFERENCE_TIME rt = 0;
    for (LONGLONG i = 0; i < 108000; ++i)
        rt += ReferenceTimeSpanFromTicks(i * 20, 20, 600);
    EXPECT_EQ(rt, 3600 * MOVIE_CLOCK_UNITS);
}

TEST(MovieClock, SpansSaturate)
{
    EXPECT_EQ(ReferenceTimeSpanFromTicks(0, 0, 600), 0);
    EXPECT_EQ(ReferenceTimeSpanFromTicks(0, 1, 600), 16667);
    EXPECT_EQ(ReferenceTimeSpanFromTicks(2, 1, 600), 16666);
    EXPECT_EQ(ReferenceTimeSpanFromTicks(0, kMax64, 1), kMax64);
    EXPECT_EQ(ReferenceTimeSpanFromTicks(5, 5, 0), 0);
}

TEST(MovieClock, DurationsRoundToNearest)
{
    const TickCase cases[] = {
        {1470, 44100, 333333},       // 333333.33
        {441000, 44100, 100000000},  // 10 s of sound is 10 s
        {2646000, 44100, 600000000}, // a minute of sound is a minute (59.7996 s with 226)
        {1001, 30000, 333667},       // 333666.67
        {20, 600, 333333},
        {2, 3, 6666667},             // 6666666.67
        {1, 256, 39063},             // 39062.5: halves away from zero
        {-1, 256, -39063},
        {-1470, 44100, -333333},
        {0, 44100, 0},
        {kMax64, 1, kMax64},
        {kMin64, 1, kMin64},
        {9, 0, 0},
    };
    for (const TickCase& c : cases)
        EXPECT_EQ(ReferenceDurationFromTicks(c.t, c.lScale), c.rt) << c.t << " at " << c.lScale;
}

TEST(MovieClock, MovieTimesClampToTheMovieTimeRange)
{
    const struct {
        REFERENCE_TIME rt;
        LONG lScale;
        LONG t;
    } cases[] = {
        {0, 600, 0},
        {16667, 600, 1},
        {16666, 600, 0},
        {-1, 600, 0},                  // before the start
        {kMin64, 600, 0},
        {kMax64, 600, 0x7FFFFFFF},     // past every movie
        {LONGLONG(0x7FFFFFFF) * 10000000 + 9999999, 1, 0x7FFFFFFF},
        {LONGLONG(0x80000000) * 10000000, 1, 0x7FFFFFFF},
        {10000000, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MovieTimeFromReferenceTime(c.rt, c.lScale), c.t) << c.rt << " at " << c.lScale;
}

TEST(MovieClock, UnitFactorsAreTruncatedQuotients)
{
    const struct {
        LONG lScale;
        LONG lUnit;
    } cases[] = {
        {600, 16666}, {44100, 226}, {30000, 333}, {22254, 449}, {10000000, 1},
        {1, 10000000}, {0, 0}, {-5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReferenceTimeUnitOfScale(c.lScale), c.lUnit) << c.lScale;
}

}  // namespace
