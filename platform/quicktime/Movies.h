// The Movie Toolbox: movie files, movies, tracks, media, time and rendering into a world.
//
// A Movie is made from an open movie file (NewMovieFromFile) and owns its tracks and media; it
// keeps its own access to the file, so CloseMovieFile may come before DisposeMovie. Every call
// records its result for GetMoviesError on the calling thread. A movie is not locked: callers
// that use one movie from several threads serialise those uses themselves.
//
// The sound sample description structures live here rather than in Sound.h: they are what
// GetMediaSampleDescription returns for sound media.
#pragma once

#include "quicktime/MacTypes.h"
#include "quicktime/MacErrors.h"
#include "quicktime/MacMemory.h"
#include "quicktime/ImageCompression.h"
#include "quicktime/QuickTimeTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MovieRecord* Movie;
typedef struct TrackRecord* Track;
typedef struct MediaRecord* Media;
typedef struct TimeBaseRecord* TimeBase;
typedef struct UserDataRecord* UserData;

typedef SInt32 TimeValue;
typedef SInt32 TimeScale;
typedef SInt64 TimeValue64;
typedef wide CompTimeValue;

typedef struct TimeRecord {
    CompTimeValue value;
    TimeScale scale;
    TimeBase base;
} TimeRecord;

#pragma pack(push, 2)

// On Windows an FSSpec carries the native path (UTF-8 here, on every platform) as a Pascal
// string in name when it fits its 255 bytes; vRefNum and parID are 0. A longer path is kept by
// the file layer and named by parID, with the end of the path in name.
typedef struct FSSpec {
    SInt16 vRefNum;
    SInt32 parID;
    Str255 name;
} FSSpec;
typedef FSSpec* FSSpecPtr;

typedef struct SoundDescription {
    SInt32 descSize;
    OSType dataFormat;
    SInt32 resvd1;
    SInt16 resvd2;
    SInt16 dataRefIndex;
    SInt16 version;
    SInt16 revlevel;
    SInt32 vendor;
    SInt16 numChannels;
    SInt16 sampleSize;
    SInt16 compressionID;
    SInt16 packetSize;
    UnsignedFixed sampleRate;
} SoundDescription;
typedef SoundDescription* SoundDescriptionPtr;
typedef SoundDescriptionPtr* SoundDescriptionHandle;

// Version 1 adds the packet layout of compressed sound.
typedef struct SoundDescriptionV1 {
    SoundDescription desc;
    UInt32 samplesPerPacket;
    UInt32 bytesPerPacket;
    UInt32 bytesPerFrame;
    UInt32 bytesPerSample;
} SoundDescriptionV1;
typedef SoundDescriptionV1* SoundDescriptionV1Ptr;
typedef SoundDescriptionV1Ptr* SoundDescriptionV1Handle;

// Version 2 keeps its real format in the fields after the first 24 bytes. In a description
// handed out by GetMediaSampleDescription the first 36 bytes read as a SoundDescription with
// the real channel count, sample size and rate (0 when the rate does not fit 16.16); the
// fields from sizeOfStructOnly on are as stored, in native byte order.
typedef struct SoundDescriptionV2 {
    SInt32 descSize;
    OSType dataFormat;
    SInt32 resvd1;
    SInt16 resvd2;
    SInt16 dataRefIndex;
    SInt16 version;
    SInt16 revlevel;
    SInt32 vendor;
    SInt16 always3;
    SInt16 always16;
    SInt16 alwaysMinus2;
    SInt16 always0;
    UInt32 always65536;
    UInt32 sizeOfStructOnly;
    double audioSampleRate;
    UInt32 numAudioChannels;
    SInt32 always7F000000;
    UInt32 constBitsPerChannel;
    UInt32 formatSpecificFlags;
    UInt32 constBytesPerAudioPacket;
    UInt32 constLPCMFramesPerAudioPacket;
} SoundDescriptionV2;
typedef SoundDescriptionV2* SoundDescriptionV2Ptr;
typedef SoundDescriptionV2Ptr* SoundDescriptionV2Handle;

#pragma pack(pop)

// Media types (a handler's subtype) and characteristics.
enum {
    VideoMediaType = 0x76696465,      // 'vide'
    SoundMediaType = 0x736F756E,      // 'soun'
    TextMediaType = 0x74657874,       // 'text'
    BaseMediaType = 0x676E7263,       // 'gnrc'
    MPEGMediaType = 0x4D504547,       // 'MPEG'
    MusicMediaType = 0x6D757369,      // 'musi'
    TimeCodeMediaType = 0x746D6364,   // 'tmcd'
    SpriteMediaType = 0x73707274,     // 'sprt'
    MovieMediaType = 0x6D6F6F76,      // 'moov'
    ClosedCaptionMediaType = 0x636C6370, // 'clcp'
    SubtitleMediaType = 0x7362746C,   // 'sbtl'
    MediaHandlerType = 0x6D686C72,    // 'mhlr'
    DataHandlerType = 0x64686C72      // 'dhlr'
};

enum {
    VisualMediaCharacteristic = 0x65796573, // 'eyes'
    AudioMediaCharacteristic = 0x65617273   // 'ears'
};

// File permissions for OpenMovieFile.
enum {
    fsCurPerm = 0,
    fsRdPerm = 1,
    fsWrPerm = 2,
    fsRdWrPerm = 3,
    fsRdWrShPerm = 4
};

enum {
    newMovieActive = 1 << 0,
    newMovieDontResolveDataRefs = 1 << 1,
    newMovieDontAskUnresolvedDataRefs = 1 << 2,
    newMovieDontAutoAlternates = 1 << 3,
    newMovieDontUpdateForeBackPointers = 1 << 4,
    newMovieDontAutoUpdateClock = 1 << 5,
    newMovieAsyncOK = 1 << 8,
    newMovieIdleImportOK = 1 << 10,
    newMovieDontInteractWithUser = 1 << 11
};

// The resource id that names the movie kept in the data fork ('moov' atom).
enum {
    movieInDataForkResID = -1
};

// GetMovieIndTrackType: trackType is a media type, a characteristic, or either.
enum {
    movieTrackMediaType = 1 << 0,
    movieTrackCharacteristic = 1 << 1,
    movieTrackEnabledOnly = 1 << 2
};

// GetMovieNextInterestingTime flags.
enum {
    nextTimeMediaSample = 1 << 0,
    nextTimeMediaEdit = 1 << 1,
    nextTimeTrackEdit = 1 << 2,
    nextTimeSyncSample = 1 << 3,
    nextTimeStep = 1 << 4,
    nextTimeEdgeOK = 1 << 14,
    nextTimeIgnoreActiveSegment = 1 << 15
};

// Start-up of the Movie Toolbox, counted like InitializeQTML; needs QTML started.
// noErr, or movieToolboxUninitialized without QTML.
OSErr EnterMovies(void);
void ExitMovies(void);
// The result of the calling thread's last Movie Toolbox call; reading it resets it to noErr.
OSErr GetMoviesError(void);
// The first error of the calling thread since ClearMoviesStickyError.
OSErr GetMoviesStickyError(void);
void ClearMoviesStickyError(void);

// The path is UTF-8 on every platform (opened through the wide API on Windows), up to the
// platform's own limit. bdNamErr for an empty or longer one; fnfErr when nothing is there.
// flags must be 0.
OSErr NativePathNameToFSSpec(char* inName, FSSpec* outFile, SInt32 flags);
// Opens the file for the movie calls; nothing is ever written to it, but fsRdWrPerm and
// fsWrPerm fail (permErr) on a file the process may not write, as QuickTime's do.
// fnfErr for a file that is not there.
OSErr OpenMovieFile(const FSSpec* fileSpec, SInt16* resRefNum, SInt8 permission);
OSErr CloseMovieFile(SInt16 resRefNum);
// Reads the movie of an open file. *resId 0 (or null) takes the first movie and receives
// movieInDataForkResID. dataRefWasChanged, when given, receives false.
OSErr NewMovieFromFile(Movie* theMovie, SInt16 resRefNum, SInt16* resId, StringPtr resName,
                       SInt16 newMovieFlags, Boolean* dataRefWasChanged);
void DisposeMovie(Movie theMovie);

// Movie time: values in the movie's current time scale. SetMovieTimeScale re-expresses every
// movie time and duration in the new scale; nothing is lost by switching back.
TimeScale GetMovieTimeScale(Movie theMovie);
void SetMovieTimeScale(Movie theMovie, TimeScale timeScale);
TimeValue GetMovieDuration(Movie theMovie);
void GetMovieBox(Movie theMovie, Rect* boxRect);
void SetMovieBox(Movie theMovie, const Rect* boxRect);
void GetMovieNaturalBoundsRect(Movie theMovie, Rect* naturalBounds);
Boolean GetMovieActive(Movie theMovie);
void SetMovieActive(Movie theMovie, Boolean active);
// The movie's current time, which UpdateMovie and MoviesTask draw.
void SetMovieTimeValue(Movie theMovie, TimeValue newtime);
TimeValue GetMovieTime(Movie theMovie, TimeRecord* currentTime);

// The next time after (or, with nextTimeEdgeOK, at) time at which a sample of the enabled
// tracks of the listed media types (all tracks when numMediaTypes is 0) starts to be shown,
// and how long it is shown; *interestingTime is -1 when there is none. A negative rate looks
// backwards.
void GetMovieNextInterestingTime(Movie theMovie, SInt16 interestingTimeFlags, SInt16 numMediaTypes,
                                 const OSType* whichMediaTypes, TimeValue time, Fixed rate,
                                 TimeValue* interestingTime, TimeValue* interestingDuration);
// The same for one track, enabled or not (times in the movie's current scale).
void GetTrackNextInterestingTime(Track theTrack, SInt16 interestingTimeFlags, TimeValue time, Fixed rate,
                                 TimeValue* interestingTime, TimeValue* interestingDuration);

SInt32 GetMovieTrackCount(Movie theMovie);
Track GetMovieIndTrack(Movie theMovie, SInt32 index);
// The index-th (from 1) track whose media has that type or characteristic, as flags say.
Track GetMovieIndTrackType(Movie theMovie, SInt32 index, OSType trackType, SInt32 flags);
Movie GetTrackMovie(Track theTrack);
SInt32 GetTrackID(Track theTrack);
Boolean GetTrackEnabled(Track theTrack);
// Enables or disables the track: the movie's interesting times, and what it draws (the first
// enabled video track with samples), follow from the next call on. Not while another thread
// draws the movie.
void SetTrackEnabled(Track theTrack, Boolean isEnabled);
// The track's transformation from its tkhd (identity when the file gives none).
void GetTrackMatrix(Track theTrack, MatrixRecord* matrix);
// In the movie's current time scale.
TimeValue GetTrackDuration(Track theTrack);
Media GetTrackMedia(Track theTrack);
Track GetMediaTrack(Media theMedia);
TimeScale GetMediaTimeScale(Media theMedia);
TimeValue GetMediaDuration(Media theMedia);
SInt32 GetMediaSampleDescriptionCount(Media theMedia);
SInt32 GetMediaSampleCount(Media theMedia);
// When the movie and the media were made, in seconds since 1 January 1904 (UTC); 0 when the
// file does not say. A 64-bit header's later times are clamped to the largest value.
UInt32 GetMovieCreationTime(Movie theMovie);
UInt32 GetMediaCreationTime(Media theMedia);
// The media's language as its media header stores it: a Macintosh language code below
// 0x400, else ISO 639-2/T letters packed five bits each (0x55C4 "und").
SInt16 GetMediaLanguage(Media theMedia);
// The bytes of the samples whose decode times lie in [startTime, startTime + duration), in
// the media's time scale. Sound stored one sample per sample frame counts its nominal sizes.
OSErr GetMediaDataSizeTime64(Media theMedia, TimeValue64 startTime, TimeValue64 duration,
                             SInt64* dataSize);
// mediaType receives the media's type ('vide', 'soun', ...); creatorName (may be null) the
// handler's component name from the file as a Pascal string, cut to 255 bytes (empty when
// the file names none).
void GetMediaHandlerDescription(Media theMedia, OSType* mediaType, Str255 creatorName,
                                OSType* creatorManufacturer);
// Resizes descH and fills it with the index-th (from 1) sample description: an
// ImageDescription, a SoundDescription (V1, V2) or a bare SampleDescription, then its
// extensions (see ImageCompression.h).
void GetMediaSampleDescription(Media theMedia, SInt32 index, SampleDescriptionHandle descH);

// Properties of a sound description (QuickTime 7), in native byte order:
// - kQTSoundDescriptionPropertyID_AudioStreamBasicDescription: the format the description's
//   media is coded in. Linear PCM ('NONE', 'raw ', 'twos', 'sowt', 'in24', 'in32', 'fl32',
//   'fl64', 'lpcm') reads as kAudioFormatLinearPCM with its real sample width in
//   mBitsPerChannel, whatever a version 1 sampleSize says; Apple Lossless and FLAC carry the
//   depth of their source in mFormatFlags (kAppleLosslessFormatFlag_...); other codings have
//   their data format as mFormatID and mBitsPerChannel 0.
// - kQTSoundDescriptionPropertyID_AudioChannelLayout: which speaker each channel feeds, from
//   the description's 'chan' atom or else from the codec's own configuration; Mono, Stereo or
//   Unknown | count when neither says. Variable size: GetPropertyInfo gives it.
// noErr; kQTPropertyNotSupportedErr for another class or property or a description no codec
// here reads; kQTPropertyBadValueSizeErr for a value buffer smaller than the property;
// paramErr for a null handle or value pointer.
typedef OSType QTPropertyClass;
typedef OSType QTPropertyID;
typedef OSType QTPropertyValueType;
typedef void* QTPropertyValuePtr;
typedef const void* ConstQTPropertyValuePtr;
typedef UInt32 ByteCount;
enum {
    kQTPropertyClass_SoundDescription = 0x73646573,                   // 'sdes'
    kQTSoundDescriptionPropertyID_AudioChannelLayout = 0x636C6179,    // 'clay'
    kQTSoundDescriptionPropertyID_AudioStreamBasicDescription = 0x61736264, // 'asbd'
    kQTPropertyFlagCanGet = 1 << 1
};
OSStatus QTSoundDescriptionGetPropertyInfo(SoundDescriptionHandle inDesc, QTPropertyClass inPropClass,
                                           QTPropertyID inPropID, QTPropertyValueType* outPropType,
                                           ByteCount* outPropValueSize, UInt32* outPropertyFlags);
OSStatus QTSoundDescriptionGetProperty(SoundDescriptionHandle inDesc, QTPropertyClass inPropClass,
                                       QTPropertyID inPropID, ByteCount inPropValueSize,
                                       QTPropertyValuePtr outPropValueAddress,
                                       ByteCount* outPropValueSizeUsed);

// Rendering (the rendering side of the layer): binds the movie to a world and draws the frame
// at the movie's current time into it.
void SetMovieGWorld(Movie theMovie, CGrafPtr port, GDHandle gdh);
void GetMovieGWorld(Movie theMovie, CGrafPtr* port, GDHandle* gdh);
OSErr UpdateMovie(Movie theMovie);
void MoviesTask(Movie theMovie, SInt32 maxMilliSecToUse);

// User data: the items of a movie's or a track's 'udta' atom (a movie's 'meta' atom beside
// it counts as an item of type 'meta'). Items are counted per type from 1, in file order.
// GetNextUserDataType gives the first type after udType in the order the types first appear
// (0 starts, 0 when there is no further type). GetUserDataItem resizes data to the item's
// payload as stored; userDataItemNotFound when there is no such item, nilHandleErr for a
// null handle, invalidMovie or invalidTrack for a null movie or track.
UserData GetMovieUserData(Movie theMovie);
UserData GetTrackUserData(Track theTrack);
OSType GetNextUserDataType(UserData theUserData, OSType udType);
SInt16 CountUserDataType(UserData theUserData, OSType udType);
OSErr GetUserDataItem(UserData theUserData, Handle data, OSType udType, SInt32 index);

// Track references ('tref'): the index-th (from 1) track a reference of refType names, or
// null (with badTrackIndex when there is no such reference, trackIDNotFound when its id names
// no track of the movie). GetNextTrackReferenceType gives the first type after refType in
// file order (0 starts, 0 ends).
Track GetTrackReference(Track theTrack, OSType refType, SInt32 index);
SInt32 GetTrackReferenceCount(Track theTrack, OSType refType);
OSType GetNextTrackReferenceType(Track theTrack, OSType refType);

// Where the track's first non-empty edit begins, in the movie's current time scale.
TimeValue GetTrackOffset(Track theTrack);
// The media time the track shows at movie time value (current scale); -1 when it shows
// nothing then.
TimeValue TrackTimeToMediaTime(TimeValue value, Track theTrack);
// The decode time and duration, in the media's scale, of sample logicalSampleNum (from 1).
// invalidSampleNum when there is no such sample.
OSErr SampleNumToMediaTime(Media theMedia, SInt32 logicalSampleNum, TimeValue* sampleTime,
                           TimeValue* sampleDuration);
// The sample being decoded at media time `time`: its bytes into dataOut (resized; null to
// skip), its size, decode time, duration, description (index and, when
// sampleDescriptionH is not null, the description itself) and flags (mediaSampleNotSync for
// a sample that is no sync sample). One sample at a time: maxNumberOfSamples is taken as 1.
// maxSizeToGrow, when above 0, bounds the bytes (maxSizeToGrowTooSmall); invalidTime for a
// time no sample holds; ioErr when the file cannot be read.
OSErr GetMediaSample(Media theMedia, Handle dataOut, SInt32 maxSizeToGrow, SInt32* size,
                     TimeValue time, TimeValue* sampleTime, TimeValue* durationPerSample,
                     SampleDescriptionHandle sampleDescriptionH, SInt32* sampleDescriptionIndex,
                     SInt32 maxNumberOfSamples, SInt32* numberOfSamples, SInt16* sampleFlags);
enum {
    mediaSampleNotSync = 1 << 0
};

// Converts the span [start, start + dur) of targetTrack (movie time) with the export
// component userComp into a handle of handleType ('snd ').
OSErr PutMovieIntoTypedHandle(Movie theMovie, Track targetTrack, OSType handleType,
                              Handle publicMovie, TimeValue start, TimeValue dur, SInt32 flags,
                              ComponentInstance userComp);

#ifdef __cplusplus
}
static_assert(sizeof(SoundDescription) == 36, "SoundDescription is 36 bytes");
static_assert(sizeof(SoundDescriptionV1) == 52, "SoundDescriptionV1 is 52 bytes");
static_assert(sizeof(SoundDescriptionV2) == 72, "SoundDescriptionV2 is 72 bytes");
static_assert(sizeof(FSSpec) == 262, "FSSpec packs to 2 bytes");
#endif
