// A track's edit list: which stretches of its media are shown at which movie times.
//
// Segments are contiguous and in movie order; movie times are in the movie's original time
// scale (the one in the file, "...Movie"), media times in the media's scale. An empty edit
// (mediaStartMedia -1) shows nothing for its duration. Read-only once built.
#pragma once

#include <cstdint>
#include <vector>

#include "quicktime/MacTypes.h"

namespace mov {

struct EditSegment {
    int64_t startMovie;      // where the segment begins in the movie
    int64_t durationMovie;   // > 0
    int64_t mediaStartMedia; // media time shown at startMovie; -1 for an empty edit
    Fixed rate;              // 0x10000: the only rate this layer plays
};

class EditList {
public:
    std::vector<EditSegment> segments;

    int64_t DurationMovie() const
    {
        return segments.empty() ? 0 : segments.back().startMovie + segments.back().durationMovie;
    }
    // The segment holding movie time t (movie scale), or -1 before 0 and at or past the end.
    int64_t SegmentAt(int64_t tMovie) const;
};

} // namespace mov
