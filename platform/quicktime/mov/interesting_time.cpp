// Boundary searches over a track's edit segments and its samples in display order.
//
// In segment g (movie start a, duration D, media start m) the sample shown from media time
// ct > m begins at movie time a + (ct - m) * movieScale / mediaScale; the segment's own start
// is a sample start when a sample is shown at m. Every comparison multiplies out the
// denominators, so it is exact.
#include "quicktime/mov/interesting_time.h"

#include <algorithm>

namespace mov {

namespace {

Wide CeilDiv(Wide numerator, Wide denominator)
{
    return -FloorDiv(-numerator, denominator);
}

bool ShownAt(const MediaRecord& media, int64_t tMedia, BoundaryFilter filter)
{
    const int64_t sample = media.samples.SampleAtDisplayTime(tMedia);
    if (sample < 0)
        return false;
    return filter != BoundaryFilter::SyncSampleStarts || media.samples.IsSync(uint32_t(sample));
}

// First display position at or after position whose sample passes the filter. In decode
// order positions are sample numbers and the sync table answers; reordered samples are
// scanned (a group of pictures at a time in practice).
uint32_t NextPassing(const SampleTable& samples, uint32_t position, BoundaryFilter filter)
{
    if (filter != BoundaryFilter::SyncSampleStarts)
        return position;
    if (!samples.HasCompositionOffsets())
        return samples.FirstSyncAtOrAfter(position);
    while (position < samples.SampleCount() && !samples.IsSync(samples.DisplayOrderSample(position)))
        ++position;
    return position;
}

uint32_t PreviousPassing(const SampleTable& samples, uint32_t positionPlusOne, BoundaryFilter filter)
{
    if (filter != BoundaryFilter::SyncSampleStarts)
        return positionPlusOne;
    if (!samples.HasCompositionOffsets())
        return samples.LastSyncBeforePlusOne(positionPlusOne);
    while (positionPlusOne > 0 && !samples.IsSync(samples.DisplayOrderSample(positionPlusOne - 1)))
        --positionPlusOne;
    return positionPlusOne;
}

} // namespace

int64_t ToScale(const TrackRecord& track, const ExactMovieTime& time, int32_t scale)
{
    // floor(x + 1/2) with x = numerator * scale / (denominator * S0).
    const Wide denominator = time.denominator * track.movie->originalTimeScale;
    return int64_t(FloorDiv(2 * time.numerator * scale + denominator, 2 * denominator));
}

ExactMovieTime RoundsToAtLeast(const MovieRecord& movie, int64_t q, int32_t scale)
{
    return {(2 * Wide(q) - 1) * movie.originalTimeScale, 2 * Wide(scale)};
}

bool FirstBoundaryAtOrAfter(const TrackRecord& track, const ExactMovieTime& threshold, BoundaryFilter filter,
                            ExactMovieTime* out)
{
    const Wide S0 = track.movie->originalTimeScale;
    const Wide ms = track.media.timeScale;
    // The threshold X = num / den in movie units.
    const Wide num = threshold.numerator;
    const Wide den = threshold.denominator;
    const auto& segments = track.edits.segments;
    const SampleTable& samples = track.media.samples;

    // The first segment that ends after X.
    auto it = std::upper_bound(segments.begin(), segments.end(), 0, [&](int, const EditSegment& s) {
        return Wide(s.startMovie + s.durationMovie) * den > num;
    });
    for (; it != segments.end(); ++it) {
        const EditSegment& s = *it;
        const Wide a = s.startMovie;
        const bool empty = s.mediaStartMedia < 0;
        if (a * den >= num) {
            const bool shown = !empty && ShownAt(track.media, s.mediaStartMedia, filter);
            if (filter == BoundaryFilter::Any || filter == BoundaryFilter::EditStarts || shown) {
                *out = {a, 1};
                return true;
            }
        }
        if (empty || filter == BoundaryFilter::EditStarts)
            continue;
        const Wide m = s.mediaStartMedia;
        // Sample starts strictly after m, at or after X, and inside the segment.
        Wide low = m + 1;
        if (a * den < num)
            low = std::max(low, m + CeilDiv((num - a * den) * ms, S0 * den));
        const Wide segmentEndMedia = m + CeilDiv(Wide(s.durationMovie) * ms, S0); // exclusive
        if (low >= segmentEndMedia)
            continue;
        Wide found = segmentEndMedia;
        const uint32_t position = NextPassing(samples, samples.FirstDisplayPositionAfter(int64_t(low), true), filter);
        if (position < samples.SampleCount())
            found = std::min<Wide>(found, samples.DisplayTimeAtPosition(position));
        if (filter == BoundaryFilter::Any && samples.SampleCount() > 0) {
            const Wide displayEnd = samples.DisplayEndMedia();
            if (displayEnd >= low)
                found = std::min(found, displayEnd);
        }
        if (found < segmentEndMedia) {
            *out = {a * ms + (found - m) * S0, ms};
            return true;
        }
    }
    if (filter == BoundaryFilter::Any) {
        const Wide end = track.edits.DurationMovie();
        if (end * den >= num) {
            *out = {end, 1};
            return true;
        }
    }
    return false;
}

bool LastBoundaryBefore(const TrackRecord& track, const ExactMovieTime& threshold, BoundaryFilter filter,
                        ExactMovieTime* out)
{
    const Wide S0 = track.movie->originalTimeScale;
    const Wide ms = track.media.timeScale;
    const Wide num = threshold.numerator;
    const Wide den = threshold.denominator;
    const auto& segments = track.edits.segments;
    const SampleTable& samples = track.media.samples;

    if (filter == BoundaryFilter::Any) {
        const Wide end = track.edits.DurationMovie();
        if (end * den < num && !segments.empty()) {
            *out = {end, 1};
            return true;
        }
    }
    // Segments that start before X, last first.
    auto it = std::lower_bound(segments.begin(), segments.end(), 0, [&](const EditSegment& s, int) {
        return Wide(s.startMovie) * den < num;
    });
    while (it != segments.begin()) {
        --it;
        const EditSegment& s = *it;
        const Wide a = s.startMovie;
        const bool empty = s.mediaStartMedia < 0;
        if (!empty && filter != BoundaryFilter::EditStarts) {
            const Wide m = s.mediaStartMedia;
            Wide high = m + CeilDiv(Wide(s.durationMovie) * ms, S0); // exclusive
            high = std::min(high, m + CeilDiv((num - a * den) * ms, S0 * den));
            if (high > m + 1) {
                const uint32_t end = PreviousPassing(samples, samples.FirstDisplayPositionAfter(int64_t(high), true), filter);
                Wide found = -1;
                if (end > 0 && samples.DisplayTimeAtPosition(end - 1) > m)
                    found = samples.DisplayTimeAtPosition(end - 1);
                if (filter == BoundaryFilter::Any && samples.SampleCount() > 0) {
                    const Wide displayEnd = samples.DisplayEndMedia();
                    if (displayEnd > m && displayEnd < high)
                        found = std::max(found, displayEnd);
                }
                if (found > m) {
                    *out = {a * ms + (found - m) * S0, ms};
                    return true;
                }
            }
        }
        const bool shown = !empty && ShownAt(track.media, s.mediaStartMedia, filter);
        if (filter == BoundaryFilter::Any || filter == BoundaryFilter::EditStarts || shown) {
            *out = {a, 1};
            return true;
        }
    }
    return false;
}

} // namespace mov
