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

#ifdef __cplusplus
}
#endif
