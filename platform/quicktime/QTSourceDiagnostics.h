// The QuickTime layer's own diagnostics: not part of QuickTime's API. When a call fails on a
// file, the layer records a line of text naming what was wrong, with the atom and the file
// offset where it was found ("stsz at 0x1234: sample count 9 exceeds the box"). Kept per
// thread, like GetMoviesError.
#pragma once

#include "quicktime/Movies.h"

#ifdef __cplusplus
extern "C" {
#endif

// The text of the calling thread's last failure, or "" when the last call succeeded. Valid
// until the thread's next QuickTime call.
const char* QTSourceGetLastErrorText(void);

// How long the file says the track lasts, in the movie's current time scale: more than
// GetTrackDuration when the file was cut off and the track plays only the samples it holds.
TimeValue QTSourceGetTrackDeclaredDuration(Track theTrack);

// Why the layer cannot play theTrack, or "" when it can: a track whose tables are damaged,
// missing or beyond what the file holds (its text names the atom and its offset, as opening
// a movie of that track alone would), or an encrypted one ("encrypted (scheme 'cenc')").
// Such a track is still one of the movie's tracks, with its header fields and, when they
// were read, its sample descriptions, but it has no edits: it shows nothing, lasts 0 and no
// sample of it is read. *reasonErr (may be null) receives the error the damage gives
// (featureUnsupported for encryption), noErr for a track that plays. The text lives as long
// as the movie. invalidTrack and "" for a null track.
const char* QTSourceGetTrackUnusableReason(Track theTrack, OSErr* reasonErr);

// Where the last media sample the track shows stops being shown, in the movie's current time
// scale (rounded up, at most GetTrackDuration): the end of the track less its trailing empty
// edits and the stretch of edits past its media's last sample. 0 when it shows no sample.
TimeValue QTSourceGetTrackMediaEnd(Track theTrack);

// The media sample (numbered from 1) the track shows in the middle of the span of `duration`
// from `time` (current scale; a span GetMovieNextInterestingTime reports, whose ends are
// rounded to ticks): the sample whose display interval holds the media time its edit maps
// that instant to; 0 in an empty edit, before the track or at or past its end.
long QTSourceGetTrackShownSample(Track theTrack, TimeValue time, TimeValue duration);

// How many compressed sound samples of the track stated durations far past what they decode
// to and were given their decoded length when the movie was opened (0 for most tracks).
long QTSourceGetTrackDamagedDurations(Track theTrack);

#ifdef __cplusplus
}
#endif
