// Test hooks of the QuickTime layer. Not part of QuickTime's API: only tests include this.
#pragma once

#include "quicktime/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// While set, InitializeQTML fails with fnfErr as on a machine without QuickTime. Start-ups
// already made are not affected.
void QTMLSetStartupFailureForTesting(Boolean fail);
// Calls a test can make fail, as they fail on a machine out of memory, with a broken display
// path or with sound that cannot be read: kQTFailureMemory is every NewHandle, NewHandleClear,
// NewPtr and NewPtrClear and every SetHandleSize that grows a block (memFullErr);
// kQTFailureSetMovieGWorld is SetMovieGWorld binding a movie to a world (paramErr, the movie
// left as it was); kQTFailureExport is PutMovieIntoTypedHandle converting a span (ioErr,
// nothing converted).
enum {
    kQTFailureMemory = 1,
    kQTFailureSetMovieGWorld = 2,
    kQTFailureExport = 3
};
// Asked by each such call, on the calling thread, with the point and the amount it asks for:
// bytes for memory, the span's duration in movie ticks for an export, 0 for SetMovieGWorld.
// TRUE makes the call fail. Null, the default, fails nothing.
typedef Boolean (*QTFailureHookForTesting)(SInt32 failurePoint, Size amount);
void QTSetFailureHookForTesting(QTFailureHookForTesting hook);
// How many InitializeQTML and EnterMovies calls are currently unbalanced.
SInt32 QTMLGetStartupCountForTesting(void);
SInt32 QTMLGetEnterMoviesCountForTesting(void);

// While set (null clears it), MoviesTask calls hook(context) on its own thread before it draws,
// so a test can look at what the caller holds while the frame is being decoded.
typedef void (*QTMLDrawHookForTesting)(void* context);
void QTMLSetDrawHookForTesting(QTMLDrawHookForTesting hook, void* context);

#ifdef __cplusplus
}
#endif
