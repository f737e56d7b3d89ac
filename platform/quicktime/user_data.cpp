// The Movie Toolbox calls on user data, track references and single media samples: what the
// reader needs of the tracks it does not decode (names, chapters, text cues, timecode) and of
// the movie's description (titles and the like). Each call sets the calling thread's movies
// error.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "quicktime/Movies.h"
#include "quicktime/QTSourceTracks.h"
#include "quicktime/mov/diagnostics.h"
#include "quicktime/mov/movie_model.h"
#include "quicktime/mov/sample_description.h"
#include "quicktime/mov/time_math.h"

namespace {

const mov::UserDataItem* FindItem(const UserDataRecord& userData, OSType udType, SInt32 index)
{
    SInt32 seen = 0;
    for (const mov::UserDataItem& item : userData.items) {
        if (item.type == udType && ++seen == index)
            return &item;
    }
    return nullptr;
}

const mov::TrackReference* FindReference(const TrackRecord& track, OSType refType)
{
    for (const mov::TrackReference& reference : track.references) {
        if (reference.type == refType)
            return &reference;
    }
    return nullptr;
}

} // namespace

extern "C" {

UserData GetMovieUserData(Movie theMovie)
{
    if (!theMovie) {
        mov::Fail(invalidMovie, "GetMovieUserData: no movie");
        return nullptr;
    }
    mov::SetMoviesError(noErr);
    return &theMovie->userData;
}

UserData GetTrackUserData(Track theTrack)
{
    if (!theTrack) {
        mov::Fail(invalidTrack, "GetTrackUserData: no track");
        return nullptr;
    }
    mov::SetMoviesError(noErr);
    return &theTrack->userData;
}

OSType GetNextUserDataType(UserData theUserData, OSType udType)
{
    if (!theUserData) {
        mov::Fail(paramErr, "GetNextUserDataType: no user data");
        return 0;
    }
    mov::SetMoviesError(noErr);
    // The types in the order they first appear; the one after udType (the first for 0).
    bool passed = udType == 0;
    std::vector<OSType> seen;
    for (const mov::UserDataItem& item : theUserData->items) {
        if (std::find(seen.begin(), seen.end(), item.type) != seen.end())
            continue;
        seen.push_back(item.type);
        if (passed)
            return item.type;
        passed = item.type == udType;
    }
    return 0;
}

SInt16 CountUserDataType(UserData theUserData, OSType udType)
{
    if (!theUserData) {
        mov::Fail(paramErr, "CountUserDataType: no user data");
        return 0;
    }
    mov::SetMoviesError(noErr);
    const auto count = std::count_if(theUserData->items.begin(), theUserData->items.end(),
                                     [udType](const mov::UserDataItem& item) { return item.type == udType; });
    return SInt16(std::min<ptrdiff_t>(count, 0x7FFF));
}

OSErr GetUserDataItem(UserData theUserData, Handle data, OSType udType, SInt32 index)
{
    if (!theUserData)
        return mov::Fail(paramErr, "GetUserDataItem: no user data");
    if (!data)
        return mov::Fail(nilHandleErr, "GetUserDataItem: no handle");
    const mov::UserDataItem* item = FindItem(*theUserData, udType, index);
    if (!item)
        return mov::Fail(userDataItemNotFound, "GetUserDataItem: no item " + std::to_string(index) + " of type '" +
                                                   mov::FourCCText(udType) + "'");
    SetHandleSize(data, Size(item->data.size()));
    if (MemError() != noErr)
        return mov::Fail(MemError(), "GetUserDataItem: no memory for the item");
    if (!item->data.empty())
        std::memcpy(*data, item->data.data(), item->data.size());
    mov::SetMoviesError(noErr);
    return noErr;
}

Track GetTrackReference(Track theTrack, OSType refType, SInt32 index)
{
    if (!theTrack) {
        mov::Fail(invalidTrack, "GetTrackReference: no track");
        return nullptr;
    }
    const mov::TrackReference* reference = FindReference(*theTrack, refType);
    if (!reference || index < 1 || size_t(index) > reference->trackIds.size()) {
        mov::Fail(badTrackIndex, "GetTrackReference: no reference " + std::to_string(index) + " of type '" +
                                     mov::FourCCText(refType) + "'");
        return nullptr;
    }
    const uint32_t trackId = reference->trackIds[size_t(index - 1)];
    for (const auto& track : theTrack->movie->tracks) {
        if (track->trackId == trackId) {
            mov::SetMoviesError(noErr);
            return track.get();
        }
    }
    mov::Fail(trackIDNotFound, "GetTrackReference: no track has id " + std::to_string(trackId));
    return nullptr;
}

SInt32 GetTrackReferenceCount(Track theTrack, OSType refType)
{
    if (!theTrack) {
        mov::Fail(invalidTrack, "GetTrackReferenceCount: no track");
        return 0;
    }
    mov::SetMoviesError(noErr);
    const mov::TrackReference* reference = FindReference(*theTrack, refType);
    return reference ? SInt32(std::min<size_t>(reference->trackIds.size(), 0x7FFFFFFF)) : 0;
}

OSType GetNextTrackReferenceType(Track theTrack, OSType refType)
{
    if (!theTrack) {
        mov::Fail(invalidTrack, "GetNextTrackReferenceType: no track");
        return 0;
    }
    mov::SetMoviesError(noErr);
    bool passed = refType == 0;
    for (const mov::TrackReference& reference : theTrack->references) {
        if (passed)
            return reference.type;
        passed = reference.type == refType;
    }
    return 0;
}

TimeValue GetTrackOffset(Track theTrack)
{
    if (!theTrack) {
        mov::Fail(invalidTrack, "GetTrackOffset: no track");
        return 0;
    }
    mov::SetMoviesError(noErr);
    for (const mov::EditSegment& segment : theTrack->edits.segments) {
        if (segment.mediaStartMedia >= 0)
            return mov::ClampToTimeValue(mov::MovieToScale(*theTrack->movie, segment.startMovie, theTrack->movie->timeScale));
    }
    return 0;
}

TimeValue TrackTimeToMediaTime(TimeValue value, Track theTrack)
{
    if (!theTrack) {
        mov::Fail(invalidTrack, "TrackTimeToMediaTime: no track");
        return -1;
    }
    mov::SetMoviesError(noErr);
    return mov::ClampToTimeValue(mov::MediaTimeAtMovieTime(*theTrack, value, theTrack->movie->timeScale));
}

OSErr SampleNumToMediaTime(Media theMedia, SInt32 logicalSampleNum, TimeValue* sampleTime, TimeValue* sampleDuration)
{
    if (!theMedia)
        return mov::Fail(invalidMedia, "SampleNumToMediaTime: no media");
    if (logicalSampleNum < 1 || uint32_t(logicalSampleNum) > theMedia->samples.SampleCount())
        return mov::Fail(invalidSampleNum, "SampleNumToMediaTime: no sample " + std::to_string(logicalSampleNum));
    const uint32_t index = uint32_t(logicalSampleNum - 1);
    if (sampleTime)
        *sampleTime = mov::ClampToTimeValue(theMedia->samples.DecodeTimeMedia(index));
    if (sampleDuration)
        *sampleDuration = mov::ClampToTimeValue(theMedia->samples.DurationMedia(index));
    mov::SetMoviesError(noErr);
    return noErr;
}

OSErr GetMediaSample(Media theMedia, Handle dataOut, SInt32 maxSizeToGrow, SInt32* size, TimeValue time,
                     TimeValue* sampleTime, TimeValue* durationPerSample, SampleDescriptionHandle sampleDescriptionH,
                     SInt32* sampleDescriptionIndex, SInt32 maxNumberOfSamples, SInt32* numberOfSamples,
                     SInt16* sampleFlags)
{
    (void)maxNumberOfSamples; // one sample at a time
    if (!theMedia)
        return mov::Fail(invalidMedia, "GetMediaSample: no media");
    const int64_t found = theMedia->samples.SampleAtDecodeTime(time);
    if (found < 0)
        return mov::Fail(invalidTime, "GetMediaSample: no sample at media time " + std::to_string(time));
    const uint32_t index = uint32_t(found);
    const uint32_t cbSample = theMedia->samples.Size(index);
    if (maxSizeToGrow > 0 && cbSample > uint32_t(maxSizeToGrow))
        return mov::Fail(maxSizeToGrowTooSmall, "GetMediaSample: sample of " + std::to_string(cbSample) +
                                                    " bytes is larger than asked for");
    if (dataOut) {
        SetHandleSize(dataOut, Size(cbSample));
        if (MemError() != noErr)
            return mov::Fail(MemError(), "GetMediaSample: no memory for the sample");
        MovieRecord* movie = theMedia->track->movie;
        if (cbSample && (!movie->file || !movie->file->ReadAt(theMedia->samples.Offset(index), *dataOut, cbSample)))
            return mov::Fail(ioErr, "GetMediaSample: sample " + std::to_string(index + 1) + " cannot be read");
    }
    const uint32_t descriptionIndex = theMedia->samples.DescriptionIndex(index);
    if (sampleDescriptionH) {
        if (descriptionIndex < 1 || descriptionIndex > theMedia->descriptions.size())
            return mov::Fail(invalidSampleDescIndex, "GetMediaSample: no description " + std::to_string(descriptionIndex));
        const OSErr err = mov::FillSampleDescription(theMedia->mediaType, theMedia->descriptions[descriptionIndex - 1],
                                                     reinterpret_cast<Handle>(sampleDescriptionH));
        if (err != noErr)
            return mov::Fail(err, "GetMediaSample: the sample description cannot be read");
    }
    if (size)
        *size = SInt32(cbSample);
    if (sampleTime)
        *sampleTime = mov::ClampToTimeValue(theMedia->samples.DecodeTimeMedia(index));
    if (durationPerSample)
        *durationPerSample = mov::ClampToTimeValue(theMedia->samples.DurationMedia(index));
    if (sampleDescriptionIndex)
        *sampleDescriptionIndex = SInt32(descriptionIndex);
    if (numberOfSamples)
        *numberOfSamples = 1;
    if (sampleFlags)
        *sampleFlags = theMedia->samples.IsSync(index) ? 0 : SInt16(mediaSampleNotSync);
    mov::SetMoviesError(noErr);
    return noErr;
}

} // extern "C"

extern "C" OSErr QTSourceGetMediaExtendedLanguage(Media theMedia, char* tag, SInt32 cbTag)
{
    if (!theMedia)
        return mov::Fail(invalidMedia, "QTSourceGetMediaExtendedLanguage: no media");
    if (!tag || cbTag <= 0)
        return mov::Fail(paramErr, "QTSourceGetMediaExtendedLanguage: no buffer");
    const size_t cb = std::min(theMedia->extendedLanguage.size(), size_t(cbTag - 1));
    std::memcpy(tag, theMedia->extendedLanguage.data(), cb);
    tag[cb] = 0;
    mov::SetMoviesError(noErr);
    return noErr;
}
