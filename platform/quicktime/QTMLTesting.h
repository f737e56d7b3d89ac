// Test hooks of the QuickTime layer. Not part of QuickTime's API: only tests include this.
#pragma once

#include "quicktime/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// While set, InitializeQTML fails with fnfErr as on a machine without QuickTime. Start-ups
// already made are not affected.
void QTMLSetStartupFailureForTesting(Boolean fail);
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
