// Conversions between the movie's clocks and a track's media clock.
#include "quicktime/mov/movie_model.h"

#include "quicktime/mov/time_math.h"

namespace mov {

int64_t CurrentTimeIn(const MovieRecord& movie, int32_t scale)
{
    return ScaleTimeFloor(movie.currentTimeValue, movie.currentTimeScale, scale);
}

int64_t MovieToScale(const MovieRecord& movie, int64_t valueMovie, int32_t scale)
{
    return ScaleTimeFloor(valueMovie, movie.originalTimeScale, scale);
}

int64_t ScaleToMovie(const MovieRecord& movie, int64_t value, int32_t scale)
{
    return ScaleTimeFloor(value, scale, movie.originalTimeScale);
}

int64_t MediaTimeAtMovieTime(const TrackRecord& track, int64_t value, int32_t scale)
{
    if (scale <= 0 || value < 0)
        return -1;
    const int64_t movieScale = track.movie->originalTimeScale;
    const int64_t mediaScale = track.media.timeScale;
    // The segment is found on the exact time (value / scale), not on a rounded movie time.
    const int64_t tMovie = ScaleTimeFloor(value, scale, movieScale);
    const int64_t g = track.edits.SegmentAt(tMovie);
    if (g < 0)
        return -1;
    const EditSegment& segment = track.edits.segments[size_t(g)];
    if (segment.mediaStartMedia < 0)
        return -1;
    // media = mediaStart + (value / scale - start / movieScale) * mediaScale
    const Wide numerator = (Wide(value) * movieScale - Wide(segment.startMovie) * scale) * mediaScale;
    return segment.mediaStartMedia + int64_t(FloorDiv(numerator, Wide(scale) * movieScale));
}

int64_t SampleAtMovieTime(const TrackRecord& track, int64_t value, int32_t scale)
{
    const int64_t tMedia = MediaTimeAtMovieTime(track, value, scale);
    if (tMedia < 0)
        return -1;
    return track.media.samples.SampleAtDisplayTime(tMedia);
}

bool MediaHasCharacteristic(const MediaRecord& media, OSType characteristic)
{
    switch (characteristic) {
    case VisualMediaCharacteristic:
        return media.mediaType == VideoMediaType || media.mediaType == MPEGMediaType ||
               media.mediaType == TextMediaType || media.mediaType == SpriteMediaType ||
               media.mediaType == SubtitleMediaType || media.mediaType == ClosedCaptionMediaType;
    case AudioMediaCharacteristic:
        return media.mediaType == SoundMediaType || media.mediaType == MusicMediaType ||
               media.mediaType == MPEGMediaType;
    default:
        return false;
    }
}

} // namespace mov
