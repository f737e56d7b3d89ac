// The reader's catalogue of a movie's tracks and what the movie says of itself: every track
// with its group, language, name, format and whether the filter can play it (and why not);
// the title and the other tags, the chapters, the start timecode and the creation time.
// Built with QuickTime calls once, when the movie is opened; read-only after.
#pragma once

#include <string>
#include <vector>

#include "quicktime/Movies.h"
#include "reader/MovieText.h"
#include "reader/TrackLanguage.h"

// The groups a track can be selected in; one track of each plays.
enum TrackGroup {
    kTrackGroupNone = -1,   // timecode, chapters, anything the filter does not play
    kTrackGroupVideo = 0,
    kTrackGroupSound = 1,
    kTrackGroupText = 2
};

struct CatalogueTrack {
    Track track = nullptr;
    LONG lTrackId = 0;
    OSType mediaType = 0;
    OSType dataFormat = 0;        // the first sample description's code; 0 without one
    int nGroup = kTrackGroupNone;
    BOOL bEnabled = FALSE;
    BOOL bPlayable = FALSE;       // the filter can play it in its group
    std::string reason;           // why not, when !bPlayable
    TrackLanguage language;
    std::string name;             // the track's own name (udta 'name', else a handler name a
                                  // person chose); "" when it has none
    std::string codec;            // "AAC", "H264", "Text"...
    WORD nChannels = 0;           // sound
    DWORD nSamplesPerSec = 0;     // sound
    BOOL bChapters = FALSE;       // a text track another track names as its chapters
    BOOL bForced = FALSE;         // text: every cue is forced (tx3g display flags)
    BOOL bSomeForced = FALSE;     // text: some cues are forced ('frcd'), not all
};

// "Commentary - French (AAC stereo)", "English (AAC 5.1)", "Sound 2 (AAC mono)": the track's
// name, then its language and codec, for a person choosing a track.
std::string DisplayNameOfTrack(const CatalogueTrack& entry, int nOrdinalInGroup);

struct MovieDescription {
    MovieTags tags;
    std::vector<ChapterMark> chapters;  // in time order
    std::string timecode;               // "HH:MM:SS:FF" ("...;FF" drop frame); "" without tmcd
    std::string creationTime;           // ISO 8601 UTC from mvhd; "" when not set
};

// Every track of the movie, in the movie's order.
std::vector<CatalogueTrack> BuildTrackCatalogue(Movie movie);

// The movie's description. The movie's time scale must be its own (chapter times are
// read in it).
MovieDescription ReadMovieDescription(Movie movie, const std::vector<CatalogueTrack>& catalogue);

// The cues of a text track: movie-time start and stop in 100 ns, the text, UTF-8, and whether
// the cue is forced; empty cues left out.
struct TextCue {
    LONGLONG rtStart;
    LONGLONG rtStop;
    std::string text;
    // To be shown even when subtitles are off: the track says every cue is, or the sample
    // carries 'frcd'.
    bool bForced = false;
};
std::vector<TextCue> ReadTextCues(Movie movie, Track track);
