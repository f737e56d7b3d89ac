// The QuickTime layer's own decoding setting: not part of QuickTime's API. How many threads
// the video decoder of a movie may use; sound is always decoded on the exporting thread.
#pragma once

#include "quicktime/Movies.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0 chooses from the cores the process may use (at most kQTSourceMaxDecodeThreads); 1 decodes
// on the drawing thread alone; n > 1 asks for n (at most kQTSourceMaxDecodeThreads). Applies to
// the decoders the movie opens from now on; a movie starts at 0. noErr; invalidMovie;
// paramErr for a negative count.
enum { kQTSourceMaxDecodeThreads = 16 };
OSErr QTSourceSetMovieDecodeThreads(Movie theMovie, SInt32 threadCount);

// Whether pictures of more than 8 bits per component are dithered when they are drawn into a
// world of 8 bits or fewer per component (true, the start), or cut by libswscale's own
// conversion (false). Applies to the frames drawn from now on. noErr; invalidMovie.
OSErr QTSourceSetMovieDither(Movie theMovie, Boolean dither);

#ifdef __cplusplus
}
#endif
