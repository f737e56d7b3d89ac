#include "quicktime/mov/edit_list.h"

#include <algorithm>

namespace mov {

int64_t EditList::SegmentAt(int64_t tMovie) const
{
    if (tMovie < 0 || tMovie >= DurationMovie())
        return -1;
    auto it = std::upper_bound(segments.begin(), segments.end(), tMovie,
                               [](int64_t t, const EditSegment& s) { return t < s.startMovie; });
    return int64_t(it - segments.begin()) - 1;
}

} // namespace mov
