// Boundaries of what a track shows: where samples start to be shown in movie time (through
// the edit list and in display order), where edits begin, where the track ends.
//
// Searches are exact: a threshold is a rational movie time and boundaries are compared with it
// in 128-bit integers, so no rounding decides whether a boundary is before or after a time.
// Rounding to the current scale happens once, on output, to the nearest tick (halves up). A
// search for what rounds to q ticks or later therefore starts from the exact time q - 1/2 tick
// (RoundsToAtLeast): a boundary E reports as R >= q exactly when E >= q - 1/2, and as R < q
// exactly when E < q - 1/2.
#pragma once

#include <cstdint>

#include "quicktime/mov/movie_model.h"
#include "quicktime/mov/time_math.h"

namespace mov {

// A movie time in the movie's original units: numerator / denominator.
struct ExactMovieTime {
    Wide numerator;
    Wide denominator;
};

enum class BoundaryFilter {
    SampleStarts,      // a sample begins to be shown
    SyncSampleStarts,  // a sync sample begins to be shown
    EditStarts,        // an edit segment begins
    Any                // any change: a sample or segment start, the end of the shown media, the track end
};

// The earliest exact time that rounds to q ticks of scale or later: q - 1/2 tick, in the
// movie's original units. scale > 0.
ExactMovieTime RoundsToAtLeast(const MovieRecord& movie, int64_t q, int32_t scale);

// The first boundary passing filter at or after threshold; false when none.
bool FirstBoundaryAtOrAfter(const TrackRecord& track, const ExactMovieTime& threshold, BoundaryFilter filter,
                            ExactMovieTime* out);
// The last boundary passing filter before threshold; false when none.
bool LastBoundaryBefore(const TrackRecord& track, const ExactMovieTime& threshold, BoundaryFilter filter,
                        ExactMovieTime* out);
// time in scale, rounded to the nearest tick, halves up.
int64_t ToScale(const TrackRecord& track, const ExactMovieTime& time, int32_t scale);

} // namespace mov
