// The Movie Toolbox calls on movies, tracks and media. Each call sets the calling thread's
// movies error. Times leave the layer in the movie's current scale through the helpers of
// movie_model.h and interesting_time.h; inside they stay in each clock's own units.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "quicktime/Movies.h"
#include "quicktime/QTSourceDiagnostics.h"
#include "quicktime/codec/SoundDurations.h"
#include "quicktime/mov/diagnostics.h"
#include "quicktime/mov/interesting_time.h"
#include "quicktime/mov/movie_files.h"
#include "quicktime/mov/movie_model.h"
#include "quicktime/mov/movie_parser.h"
#include "quicktime/mov/sample_description.h"
#include "quicktime/mov/time_math.h"

namespace {

bool MatchesType(const TrackRecord& track, OSType trackType, SInt32 flags)
{
    const bool byType = (flags & movieTrackMediaType) != 0;
    const bool byCharacteristic = (flags & movieTrackCharacteristic) != 0;
    if (!byType && !byCharacteristic)
        return track.media.mediaType == trackType || mov::MediaHasCharacteristic(track.media, trackType);
    return (byType && track.media.mediaType == trackType) ||
           (byCharacteristic && mov::MediaHasCharacteristic(track.media, trackType));
}

TimeValue ToTimeValue(int64_t value)
{
    return mov::ClampToTimeValue(value);
}


// GetMovieNextInterestingTime over the given tracks (the outputs already cleared).
void NextInterestingTimeOf(MovieRecord& movie, const std::vector<const TrackRecord*>& tracks,
                           SInt16 interestingTimeFlags, TimeValue time, Fixed rate, TimeValue* interestingTime,
                           TimeValue* interestingDuration, const char* caller)
{
    mov::BoundaryFilter filter;
    if (interestingTimeFlags & (nextTimeMediaSample | nextTimeStep))
        filter = mov::BoundaryFilter::SampleStarts;
    else if (interestingTimeFlags & nextTimeSyncSample)
        filter = mov::BoundaryFilter::SyncSampleStarts;
    else if (interestingTimeFlags & (nextTimeMediaEdit | nextTimeTrackEdit))
        filter = mov::BoundaryFilter::EditStarts;
    else {
        mov::Fail(paramErr, std::string(caller) + ": no kind of time asked for");
        return;
    }
    const bool edgeOK = (interestingTimeFlags & nextTimeEdgeOK) != 0;
    const bool backward = rate < 0;
    const int32_t scale = movie.timeScale;

    // The start: the earliest (latest, backward) boundary over the tracks, rounded to the
    // nearest tick of the current scale. A track's end is reported as its duration is, rounded
    // down, so that every reported start is before GetTrackDuration and the last one's start +
    // duration is that duration; a start that rounds onto or past its track's end shows
    // nothing and does not count.
    bool found = false;
    int64_t start = 0;
    for (const TrackRecord* track : tracks) {
        const int64_t end = mov::MovieToScale(movie, track->edits.DurationMovie(), scale);
        mov::ExactMovieTime at;
        if (!backward) {
            // The first boundary that rounds to q or later.
            const int64_t q = edgeOK ? int64_t(time) : int64_t(time) + 1;
            if (mov::FirstBoundaryAtOrAfter(*track, mov::RoundsToAtLeast(movie, q, scale), filter, &at)) {
                const int64_t value = mov::ToScale(*track, at, scale);
                if (value < end && (!found || value < start)) {
                    start = value;
                    found = true;
                }
            }
        } else {
            // The last boundary that rounds to before q, and before the end: the last one
            // that rounds onto the end hides none before it.
            const int64_t q = std::min(edgeOK ? int64_t(time) + 1 : int64_t(time), end);
            if (mov::LastBoundaryBefore(*track, mov::RoundsToAtLeast(movie, q, scale), filter, &at)) {
                const int64_t value = mov::ToScale(*track, at, scale);
                if (value < end && (!found || value > start)) {
                    start = value;
                    found = true;
                }
            }
        }
    }
    // A boundary a TimeValue cannot hold (with room for a duration after it) is not reported.
    if (!found || start >= INT32_MAX) {
        mov::SetMoviesError(noErr);
        return;
    }

    // The duration: up to the next change in any of the tracks that still shows something
    // after start, at least one tick. A track's next change is the first boundary that rounds
    // past start, or its end when that comes first (the end rounds down, the other boundaries
    // to nearest).
    const mov::BoundaryFilter next =
        filter == mov::BoundaryFilter::EditStarts ? mov::BoundaryFilter::EditStarts : mov::BoundaryFilter::Any;
    int64_t stop = INT64_MAX;
    for (const TrackRecord* track : tracks) {
        const int64_t end = mov::MovieToScale(movie, track->edits.DurationMovie(), scale);
        if (end <= start)
            continue;
        int64_t change = end;
        mov::ExactMovieTime at;
        if (mov::FirstBoundaryAtOrAfter(*track, mov::RoundsToAtLeast(movie, start + 1, scale), next, &at))
            change = std::min(change, mov::ToScale(*track, at, scale));
        stop = std::min(stop, change);
    }
    if (stop == INT64_MAX || stop <= start)
        stop = start + 1;
    stop = std::min<int64_t>(stop, INT32_MAX);
    if (interestingTime)
        *interestingTime = ToTimeValue(start);
    if (interestingDuration)
        *interestingDuration = ToTimeValue(stop - start);
    mov::SetMoviesError(noErr);
}

} // namespace

extern "C" {

OSErr NewMovieFromFile(Movie* theMovie, SInt16 resRefNum, SInt16* resId, StringPtr resName, SInt16 newMovieFlags,
                       Boolean* dataRefWasChanged)
{
    (void)resName; // the data fork holds one movie; it has no name
    if (!theMovie)
        return mov::Fail(paramErr, "NewMovieFromFile: no movie pointer");
    *theMovie = nullptr;
    if (dataRefWasChanged)
        *dataRefWasChanged = false;
    if (resId && *resId != 0 && *resId != movieInDataForkResID)
        return mov::Fail(resNotFound, "NewMovieFromFile: resource id " + std::to_string(*resId) +
                                          " does not exist (the movie is in the data fork)");
    std::string path;
    mov::FileReaderRef file = mov::LookupMovieFile(resRefNum, &path);
    if (!file)
        return mov::Fail(rfNumErr, "NewMovieFromFile: reference number " + std::to_string(resRefNum) + " is not open");
    auto movie = std::make_unique<MovieRecord>();
    movie->path = path;
    const OSErr err = mov::ParseMovie(file, movie.get());
    if (err != noErr) {
        // Keep the parser's text and put the file's name in front of it.
        return mov::Fail(err, path + ": " + std::string(QTSourceGetLastErrorText()));
    }
    qt::codec::ReviseDamagedSoundDurations(*movie);
    movie->active = (newMovieFlags & newMovieActive) != 0;
    if (resId)
        *resId = movieInDataForkResID;
    *theMovie = movie.release();
    mov::SetMoviesError(noErr);
    return noErr;
}

void DisposeMovie(Movie theMovie)
{
    delete theMovie;
    mov::SetMoviesError(noErr);
}

TimeScale GetMovieTimeScale(Movie theMovie)
{
    if (!theMovie) {
        mov::Fail(invalidMovie, "GetMovieTimeScale: no movie");
        return 0;
    }
    mov::SetMoviesError(noErr);
    return theMovie->timeScale;
}

void SetMovieTimeScale(Movie theMovie, TimeScale timeScale)
{
    if (!theMovie) {
        mov::Fail(invalidMovie, "SetMovieTimeScale: no movie");
        return;
    }
    if (timeScale <= 0) {
        mov::Fail(paramErr, "SetMovieTimeScale: time scale " + std::to_string(timeScale) + " is invalid");
        return;
    }
    // Only the scale changes: every movie time is kept in its own clock and converted on output.
    theMovie->timeScale = timeScale;
    mov::SetMoviesError(noErr);
}

TimeValue GetMovieDuration(Movie theMovie)
{
    if (!theMovie) {
        mov::Fail(invalidMovie, "GetMovieDuration: no movie");
        return 0;
    }
    int64_t durationMovie = 0;
    for (const auto& track : theMovie->tracks)
        durationMovie = std::max(durationMovie, track->edits.DurationMovie());
    mov::SetMoviesError(noErr);
    return ToTimeValue(mov::MovieToScale(*theMovie, durationMovie, theMovie->timeScale));
}

void GetMovieBox(Movie theMovie, Rect* boxRect)
{
    if (!theMovie || !boxRect) {
        mov::Fail(!theMovie ? invalidMovie : paramErr, "GetMovieBox: bad argument");
        return;
    }
    *boxRect = theMovie->box;
    mov::SetMoviesError(noErr);
}

void SetMovieBox(Movie theMovie, const Rect* boxRect)
{
    if (!theMovie || !boxRect) {
        mov::Fail(!theMovie ? invalidMovie : paramErr, "SetMovieBox: bad argument");
        return;
    }
    if (boxRect->right < boxRect->left || boxRect->bottom < boxRect->top) {
        mov::Fail(invalidRect, "SetMovieBox: rectangle is inverted");
        return;
    }
    theMovie->box = *boxRect;
    mov::SetMoviesError(noErr);
}

void GetMovieNaturalBoundsRect(Movie theMovie, Rect* naturalBounds)
{
    if (!theMovie || !naturalBounds) {
        mov::Fail(!theMovie ? invalidMovie : paramErr, "GetMovieNaturalBoundsRect: bad argument");
        return;
    }
    *naturalBounds = theMovie->naturalBox;
    mov::SetMoviesError(noErr);
}

Boolean GetMovieActive(Movie theMovie)
{
    if (!theMovie) {
        mov::Fail(invalidMovie, "GetMovieActive: no movie");
        return false;
    }
    mov::SetMoviesError(noErr);
    return theMovie->active;
}

void SetMovieActive(Movie theMovie, Boolean active)
{
    if (!theMovie) {
        mov::Fail(invalidMovie, "SetMovieActive: no movie");
        return;
    }
    theMovie->active = active != 0;
    mov::SetMoviesError(noErr);
}

void SetMovieTimeValue(Movie theMovie, TimeValue newtime)
{
    if (!theMovie) {
        mov::Fail(invalidMovie, "SetMovieTimeValue: no movie");
        return;
    }
    theMovie->currentTimeValue = newtime;
    theMovie->currentTimeScale = theMovie->timeScale;
    mov::SetMoviesError(noErr);
}

TimeValue GetMovieTime(Movie theMovie, TimeRecord* currentTime)
{
    if (!theMovie) {
        mov::Fail(invalidMovie, "GetMovieTime: no movie");
        return 0;
    }
    const int64_t now = mov::CurrentTimeIn(*theMovie, theMovie->timeScale);
    if (currentTime) {
        currentTime->value.hi = SInt32(now >> 32);
        currentTime->value.lo = UInt32(now & 0xFFFFFFFFu);
        currentTime->scale = theMovie->timeScale;
        currentTime->base = nullptr;
    }
    mov::SetMoviesError(noErr);
    return ToTimeValue(now);
}

SInt32 GetMovieTrackCount(Movie theMovie)
{
    if (!theMovie) {
        mov::Fail(invalidMovie, "GetMovieTrackCount: no movie");
        return 0;
    }
    mov::SetMoviesError(noErr);
    return SInt32(theMovie->tracks.size());
}

Track GetMovieIndTrack(Movie theMovie, SInt32 index)
{
    if (!theMovie) {
        mov::Fail(invalidMovie, "GetMovieIndTrack: no movie");
        return nullptr;
    }
    if (index < 1 || size_t(index) > theMovie->tracks.size()) {
        mov::Fail(badTrackIndex, "GetMovieIndTrack: no track " + std::to_string(index));
        return nullptr;
    }
    mov::SetMoviesError(noErr);
    return theMovie->tracks[size_t(index - 1)].get();
}

Track GetMovieIndTrackType(Movie theMovie, SInt32 index, OSType trackType, SInt32 flags)
{
    if (!theMovie) {
        mov::Fail(invalidMovie, "GetMovieIndTrackType: no movie");
        return nullptr;
    }
    SInt32 seen = 0;
    for (const auto& track : theMovie->tracks) {
        if ((flags & movieTrackEnabledOnly) && !track->enabled)
            continue;
        if (!MatchesType(*track, trackType, flags))
            continue;
        if (++seen == index) {
            mov::SetMoviesError(noErr);
            return track.get();
        }
    }
    // Not finding one is an answer, not an error.
    mov::SetMoviesError(noErr);
    return nullptr;
}

Movie GetTrackMovie(Track theTrack)
{
    if (!theTrack) {
        mov::Fail(invalidTrack, "GetTrackMovie: no track");
        return nullptr;
    }
    mov::SetMoviesError(noErr);
    return theTrack->movie;
}

SInt32 GetTrackID(Track theTrack)
{
    if (!theTrack) {
        mov::Fail(invalidTrack, "GetTrackID: no track");
        return 0;
    }
    mov::SetMoviesError(noErr);
    return SInt32(theTrack->trackId);
}

Boolean GetTrackEnabled(Track theTrack)
{
    if (!theTrack) {
        mov::Fail(invalidTrack, "GetTrackEnabled: no track");
        return false;
    }
    mov::SetMoviesError(noErr);
    return theTrack->enabled;
}

void GetTrackMatrix(Track theTrack, MatrixRecord* matrix)
{
    if (!theTrack || !matrix) {
        mov::Fail(invalidTrack, "GetTrackMatrix: no track");
        return;
    }
    mov::SetMoviesError(noErr);
    *matrix = theTrack->matrix;
}

TimeValue QTSourceGetTrackDeclaredDuration(Track theTrack)
{
    if (!theTrack) {
        mov::Fail(invalidTrack, "QTSourceGetTrackDeclaredDuration: no track");
        return 0;
    }
    mov::SetMoviesError(noErr);
    const MovieRecord& movie = *theTrack->movie;
    return ToTimeValue(mov::MovieToScale(movie, theTrack->declaredDurationMovie, movie.timeScale));
}

const char* QTSourceGetTrackUnusableReason(Track theTrack, OSErr* reasonErr)
{
    if (!theTrack) {
        mov::Fail(invalidTrack, "QTSourceGetTrackUnusableReason: no track");
        if (reasonErr)
            *reasonErr = invalidTrack;
        return "";
    }
    mov::SetMoviesError(noErr);
    if (reasonErr)
        *reasonErr = theTrack->unusableErr;
    return theTrack->unusableReason.c_str();
}

TimeValue QTSourceGetTrackMediaEnd(Track theTrack)
{
    if (!theTrack) {
        mov::Fail(invalidTrack, "QTSourceGetTrackMediaEnd: no track");
        return 0;
    }
    mov::SetMoviesError(noErr);
    using mov::Wide;
    const auto ceilDiv = [](Wide n, Wide d) { return -mov::FloorDiv(-n, d); };
    const MovieRecord& movie = *theTrack->movie;
    const MediaRecord& media = theTrack->media;
    const Wide S0 = movie.originalTimeScale;
    const Wide ms = media.timeScale;
    const int64_t samplesEnd = media.samples.SampleCount() > 0 ? media.samples.DisplayEndMedia() : 0;
    const auto& segments = theTrack->edits.segments;
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        if (it->mediaStartMedia < 0 || it->mediaStartMedia >= samplesEnd)
            continue;  // shows nothing of the samples
        // The segment shows media up to its own end or to where the samples stop, whichever
        // comes first: a + (that media time - m) in movie units, exactly.
        const Wide m = it->mediaStartMedia;
        const Wide segmentEndMedia = m + ceilDiv(Wide(it->durationMovie) * ms, S0);
        const Wide shownMedia = (segmentEndMedia < Wide(samplesEnd) ? segmentEndMedia : Wide(samplesEnd)) - m;
        const Wide numerator = Wide(it->startMovie) * ms + shownMedia * S0;  // movie units x ms
        // Rounded up to a tick of the current scale, and never past the track's end.
        const int64_t end = int64_t(ceilDiv(numerator * Wide(movie.timeScale), S0 * ms));
        const int64_t trackEnd = mov::MovieToScale(movie, theTrack->edits.DurationMovie(), movie.timeScale);
        return ToTimeValue(std::min(end, trackEnd));
    }
    return 0;
}

long QTSourceGetTrackShownSample(Track theTrack, TimeValue time, TimeValue duration)
{
    if (!theTrack) {
        mov::Fail(invalidTrack, "QTSourceGetTrackShownSample: no track");
        return 0;
    }
    mov::SetMoviesError(noErr);
    // The middle of the span, exactly: (2 time + duration) / (2 scale). The span's ends are
    // rounded to the scale's ticks, its middle lies inside what it shows.
    const int32_t scale = theTrack->movie->timeScale;
    const int64_t value = int64_t(time) * 2 + std::max<int64_t>(duration, 0);
    const int64_t sample = scale <= INT32_MAX / 2 ? mov::SampleAtMovieTime(*theTrack, value, scale * 2)
                                                  : mov::SampleAtMovieTime(*theTrack, time, scale);
    return sample < 0 ? 0 : long(sample + 1);
}

long QTSourceGetTrackDamagedDurations(Track theTrack)
{
    if (!theTrack) {
        mov::Fail(invalidTrack, "QTSourceGetTrackDamagedDurations: no track");
        return 0;
    }
    mov::SetMoviesError(noErr);
    return long(theTrack->damagedDurations);
}

TimeValue GetTrackDuration(Track theTrack)
{
    if (!theTrack) {
        mov::Fail(invalidTrack, "GetTrackDuration: no track");
        return 0;
    }
    mov::SetMoviesError(noErr);
    const MovieRecord& movie = *theTrack->movie;
    return ToTimeValue(mov::MovieToScale(movie, theTrack->edits.DurationMovie(), movie.timeScale));
}

Media GetTrackMedia(Track theTrack)
{
    if (!theTrack) {
        mov::Fail(invalidTrack, "GetTrackMedia: no track");
        return nullptr;
    }
    mov::SetMoviesError(noErr);
    return &theTrack->media;
}

Track GetMediaTrack(Media theMedia)
{
    if (!theMedia) {
        mov::Fail(invalidMedia, "GetMediaTrack: no media");
        return nullptr;
    }
    mov::SetMoviesError(noErr);
    return theMedia->track;
}

TimeScale GetMediaTimeScale(Media theMedia)
{
    if (!theMedia) {
        mov::Fail(invalidMedia, "GetMediaTimeScale: no media");
        return 0;
    }
    mov::SetMoviesError(noErr);
    return theMedia->timeScale;
}

TimeValue GetMediaDuration(Media theMedia)
{
    if (!theMedia) {
        mov::Fail(invalidMedia, "GetMediaDuration: no media");
        return 0;
    }
    mov::SetMoviesError(noErr);
    return ToTimeValue(theMedia->durationMedia);
}

SInt32 GetMediaSampleDescriptionCount(Media theMedia)
{
    if (!theMedia) {
        mov::Fail(invalidMedia, "GetMediaSampleDescriptionCount: no media");
        return 0;
    }
    mov::SetMoviesError(noErr);
    return SInt32(theMedia->descriptions.size());
}

UInt32 GetMovieCreationTime(Movie theMovie)
{
    if (!theMovie) {
        mov::Fail(invalidMovie, "GetMovieCreationTime: no movie");
        return 0;
    }
    mov::SetMoviesError(noErr);
    return UInt32(std::min<uint64_t>(theMovie->creationTime, 0xFFFFFFFFu));
}

UInt32 GetMediaCreationTime(Media theMedia)
{
    if (!theMedia) {
        mov::Fail(invalidMedia, "GetMediaCreationTime: no media");
        return 0;
    }
    mov::SetMoviesError(noErr);
    return UInt32(std::min<uint64_t>(theMedia->creationTime, 0xFFFFFFFFu));
}

SInt16 GetMediaLanguage(Media theMedia)
{
    if (!theMedia) {
        mov::Fail(invalidMedia, "GetMediaLanguage: no media");
        return 0;
    }
    mov::SetMoviesError(noErr);
    return SInt16(theMedia->language);
}

OSErr GetMediaDataSizeTime64(Media theMedia, TimeValue64 startTime, TimeValue64 duration,
                             SInt64* dataSize)
{
    if (!theMedia)
        return mov::Fail(invalidMedia, "GetMediaDataSizeTime64: no media");
    if (!dataSize || startTime < 0 || duration < 0)
        return mov::Fail(paramErr, "GetMediaDataSizeTime64: bad arguments");
    const mov::SampleTable& samples = theMedia->samples;
    const TimeValue64 endTime = duration > INT64_MAX - startTime ? INT64_MAX : startTime + duration;
    // Decode times never fall from one sample to the next, so the samples that start in the
    // span are one range: found by its two ends, its bytes the difference of two sums.
    const auto firstAtOrAfter = [&samples](int64_t t) {
        uint32_t lo = 0, hi = samples.SampleCount();
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (samples.DecodeTimeMedia(mid) < t)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    const uint32_t first = firstAtOrAfter(startTime);
    const uint32_t end = std::max(first, firstAtOrAfter(endTime));
    *dataSize = SInt64(samples.BytesBefore(end) - samples.BytesBefore(first));
    mov::SetMoviesError(noErr);
    return noErr;
}

SInt32 GetMediaSampleCount(Media theMedia)
{
    if (!theMedia) {
        mov::Fail(invalidMedia, "GetMediaSampleCount: no media");
        return 0;
    }
    mov::SetMoviesError(noErr);
    return SInt32(std::min<uint32_t>(theMedia->samples.SampleCount(), 0x7FFFFFFF));
}

void GetMediaHandlerDescription(Media theMedia, OSType* mediaType, Str255 creatorName, OSType* creatorManufacturer)
{
    if (!theMedia) {
        mov::Fail(invalidMedia, "GetMediaHandlerDescription: no media");
        return;
    }
    if (mediaType)
        *mediaType = theMedia->mediaType;
    if (creatorName) {
        const size_t cb = std::min<size_t>(theMedia->handlerName.size(), 255);
        creatorName[0] = uint8_t(cb);
        std::memcpy(creatorName + 1, theMedia->handlerName.data(), cb);
    }
    if (creatorManufacturer)
        *creatorManufacturer = 0x6170706C; // 'appl'
    mov::SetMoviesError(noErr);
}

void GetMediaSampleDescription(Media theMedia, SInt32 index, SampleDescriptionHandle descH)
{
    if (!theMedia) {
        mov::Fail(invalidMedia, "GetMediaSampleDescription: no media");
        return;
    }
    if (!descH) {
        mov::Fail(nilHandleErr, "GetMediaSampleDescription: no handle");
        return;
    }
    if (index < 1 || size_t(index) > theMedia->descriptions.size()) {
        mov::Fail(invalidSampleDescIndex, "GetMediaSampleDescription: no description " + std::to_string(index));
        return;
    }
    const auto& entry = theMedia->descriptions[size_t(index - 1)];
    const OSErr err = mov::FillSampleDescription(theMedia->mediaType, entry, reinterpret_cast<Handle>(descH));
    if (err != noErr) {
        mov::Fail(err, mov::AtomWhere(entry.dataFormat, entry.fileOffset) + ": sample description is too short");
        return;
    }
    mov::SetMoviesError(noErr);
}

void GetMovieNextInterestingTime(Movie theMovie, SInt16 interestingTimeFlags, SInt16 numMediaTypes,
                                 const OSType* whichMediaTypes, TimeValue time, Fixed rate,
                                 TimeValue* interestingTime, TimeValue* interestingDuration)
{
    if (interestingTime)
        *interestingTime = -1;
    if (interestingDuration)
        *interestingDuration = 0;
    if (!theMovie) {
        mov::Fail(invalidMovie, "GetMovieNextInterestingTime: no movie");
        return;
    }
    if (numMediaTypes < 0 || (numMediaTypes > 0 && !whichMediaTypes)) {
        mov::Fail(paramErr, "GetMovieNextInterestingTime: bad media type list");
        return;
    }
    std::vector<const TrackRecord*> tracks;
    for (const auto& track : theMovie->tracks) {
        if (!track->enabled)
            continue;
        const bool listed = numMediaTypes == 0 ||
                            std::find(whichMediaTypes, whichMediaTypes + numMediaTypes, track->media.mediaType) !=
                                whichMediaTypes + numMediaTypes;
        if (listed)
            tracks.push_back(track.get());
    }

    NextInterestingTimeOf(*theMovie, tracks, interestingTimeFlags, time, rate, interestingTime, interestingDuration,
                          "GetMovieNextInterestingTime");
}

void GetTrackNextInterestingTime(Track theTrack, SInt16 interestingTimeFlags, TimeValue time, Fixed rate,
                                 TimeValue* interestingTime, TimeValue* interestingDuration)
{
    if (interestingTime)
        *interestingTime = -1;
    if (interestingDuration)
        *interestingDuration = 0;
    if (!theTrack || !theTrack->movie) {
        mov::Fail(invalidTrack, "GetTrackNextInterestingTime: no track");
        return;
    }
    NextInterestingTimeOf(*theTrack->movie, {theTrack}, interestingTimeFlags, time, rate, interestingTime,
                          interestingDuration, "GetTrackNextInterestingTime");
}

} // extern "C"
