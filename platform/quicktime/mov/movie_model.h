// What a Movie, a Track and a Media are: the movie as read from its file, with the state the
// Movie Toolbox calls keep on it.
//
// Ownership: a MovieRecord owns its tracks, each track owns its media (embedded), and the movie
// shares the file reader with the movie file it came from. Everything read from the file is
// fixed when NewMovieFromFile returns; the mutable state is the current time scale, the movie
// box, the current time, the active flag, the tracks' enabled flags, the bound world and the
// render state.
//
// Locking: none inside. The calls that set or read the movie's state (time scale, current
// time, box, enabled tracks, binding) are serialised by the movie's user. Drawing (MoviesTask) reads only the
// current time, the binding and the render state; exporting sound (PutMovieIntoTypedHandle)
// reads only the time scale and the track; both read what is fixed at opening. So a user may
// let one thread draw while another exports, each with its own decoder, as long as neither
// changes meanwhile what the other reads. The file reader is itself thread-safe.
//
// Times: every time read from the file is kept in its own clock. "...Movie" values are in the
// movie's original time scale (mvhd), "...Media" values in the media's scale (mdhd). The
// current time scale (SetMovieTimeScale) is applied only when a value leaves the layer, through
// the helpers at the end of this header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quicktime/Movies.h"
#include "quicktime/QTSourceColour.h"
#include "quicktime/mov/edit_list.h"
#include "quicktime/mov/file_reader.h"
#include "quicktime/mov/sample_table.h"

namespace mov {

// One entry of a media's stsd box.
struct SampleDescriptionEntry {
    OSType dataFormat;           // the entry's four-char code ('avc1', 'twos', ...)
    uint16_t dataRefIndex;       // 1-based into the track's data references
    uint64_t fileOffset;         // where the entry (its size field) starts in the file
    std::vector<uint8_t> bytes;  // the whole entry as stored, big-endian, size field included
};

// One item of a movie's or a track's user data ('udta'): its type and its payload as stored
// (after the atom header). A movie-level 'meta' atom is kept here too, as QuickTime files
// and MPEG-4 files put the iTunes item list either inside 'udta' or beside it.
struct UserDataItem {
    OSType type;
    std::vector<uint8_t> data;
};

// What decoding the first picture of one description gave (render/StreamColour.cpp): the
// error and its text after the caller's name, or the picture's colour and samples (bPixels
// false when its format names no components), kept so that it is decoded once.
struct FirstPicture {
    bool known = false;  // decoded, or tried, already
    OSErr err = noErr;
    std::string failure;
    QTSourceStreamColour colour{};
    bool bPixels = false;
    QTSourceStreamPixels pixels{};
};

// A track reference of one type ('chap', 'tmcd', ...) with the track ids it names, in order.
struct TrackReference {
    OSType type;
    std::vector<uint32_t> trackIds;
};

} // namespace mov

// The items of one 'udta' atom, in file order.
struct UserDataRecord {
    std::vector<mov::UserDataItem> items;
};

struct MediaRecord {
    TrackRecord* track = nullptr;          // the track this media belongs to
    OSType mediaType = 0;                   // hdlr component subtype: 'vide', 'soun', ...
    int32_t timeScale = 0;                  // mdhd, > 0
    int64_t durationMedia = 0;              // mdhd (the decode duration when mdhd says 0)
    uint16_t language = 0;
    uint64_t creationTime = 0;              // mdhd: seconds since 1904 (0: not set)
    std::string handlerName;                // hdlr's component name, UTF-8 as stored ("" when none)
    std::string extendedLanguage;           // elng: a BCP 47 tag ("" when none)
    std::vector<mov::SampleDescriptionEntry> descriptions;
    mov::SampleTable samples;
    // The most samples a 'roll' (or 'prol') sample group says a decoder must decode before a
    // sample it starts at; 0 when the file says nothing.
    uint32_t rollPrerollSamples = 0;
    // The first pictures decoded so far, by description (index 0 for description 1); grown
    // and filled on the first question about one. Serialised like the movie's other state.
    std::vector<mov::FirstPicture> firstPictures;
};

struct TrackRecord {
    MovieRecord* movie = nullptr;           // the movie that owns this track
    uint32_t trackId = 0;
    bool enabled = true;                    // tkhd flag bit 0, then SetTrackEnabled
    int16_t layer = 0;
    Fixed widthFixed = 0;                   // tkhd, 16.16
    Fixed heightFixed = 0;
    MatrixRecord matrix = {{{0x10000, 0, 0}, {0, 0x10000, 0}, {0, 0, 0x40000000}}}; // tkhd
    mov::EditList edits;                    // an implicit edit when the file has none; empty
                                            // only for a track with no sample to show or an
                                            // unusable one
    int64_t declaredDurationMovie = 0;      // what the edits lasted before a cut; edits.DurationMovie() when whole
    // Why the layer cannot play this track, "" when it can. A damaged track (tables missing,
    // damaged or beyond what the file can hold) has unusableErr set to the error a movie of
    // that track alone fails with, and keeps only what passed its checks: its header fields,
    // its media header and descriptions when they were read, no samples. An encrypted one has
    // featureUnsupported and keeps its checked samples. Neither has edits, so neither shows
    // anything nor counts in the movie's duration.
    OSErr unusableErr = noErr;
    std::string unusableReason;
    UserDataRecord userData;                // the track's 'udta'
    std::vector<mov::TrackReference> references; // 'tref', one entry per reference type
    uint32_t damagedDurations = 0;          // sound samples whose stated durations were revised
                                            // to their decoded length (codec/SoundDurations.h)
    MediaRecord media;
};

struct MovieRecord {
    mov::FileReaderRef file;                // this movie's own access to its file
    std::string path;                       // the file's native path, for diagnostics

    int32_t originalTimeScale = 0;          // mvhd, > 0
    int32_t timeScale = 0;                  // current scale (SetMovieTimeScale), > 0
    Fixed preferredRate = 0x10000;
    uint64_t creationTime = 0;              // mvhd: seconds since 1904 (0: not set)
    Rect naturalBox = {0, 0, 0, 0};         // from the tracks' sizes
    Rect box = {0, 0, 0, 0};                // SetMovieBox; starts as naturalBox
    bool active = false;                    // newMovieActive / SetMovieActive

    // The current time: a value in the scale that was current when it was set, so that later
    // scale changes re-express it without loss. Read it with CurrentTimeIn().
    int64_t currentTimeValue = 0;
    int32_t currentTimeScale = 1;

    std::vector<std::unique_ptr<TrackRecord>> tracks; // in file order
    UserDataRecord userData;                // the movie's 'udta' (and a 'meta' beside it)

    // QTSourceSetMovieDecodeThreads: 0 automatic, else the video decoder's thread count. Read
    // by the drawing thread when it opens a decoder; set by the movie's user while nothing
    // draws.
    int32_t decodeThreads = 0;
    // QTSourceSetMovieDither; read by the drawing thread at each frame, set while nothing draws.
    bool dither = true;

    // Rendering side. SetMovieGWorld writes the bound port and device; the render state is
    // made and used by the rendering code alone and disposed of by DisposeMovie through
    // disposeRenderState (called once, with renderState, when both are set).
    CGrafPtr gworld = nullptr;
    GDHandle gdevice = nullptr;
    void* renderState = nullptr;
    void (*disposeRenderState)(void*) = nullptr;

    ~MovieRecord()
    {
        if (disposeRenderState && renderState)
            disposeRenderState(renderState);
    }
};

namespace mov {

// The current time expressed in scale (floor).
int64_t CurrentTimeIn(const MovieRecord& movie, int32_t scale);

// The media time shown at movie time value (in scale): -1 when the track shows nothing then
// (before 0, in an empty edit, at or past its end).
int64_t MediaTimeAtMovieTime(const TrackRecord& track, int64_t value, int32_t scale);

// The sample shown at movie time value (in scale), or -1 (see MediaTimeAtMovieTime).
int64_t SampleAtMovieTime(const TrackRecord& track, int64_t value, int32_t scale);

// A movie-scale time converted to scale, and back (floor both ways).
int64_t MovieToScale(const MovieRecord& movie, int64_t valueMovie, int32_t scale);
int64_t ScaleToMovie(const MovieRecord& movie, int64_t value, int32_t scale);

// True when track's media has characteristic ('eyes' for video, 'ears' for sound).
bool MediaHasCharacteristic(const MediaRecord& media, OSType characteristic);

} // namespace mov
