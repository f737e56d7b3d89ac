// QuickTime Media Layer start-up. InitializeQTML and TerminateQTML are counted: every
// successful InitializeQTML needs one TerminateQTML, and only the last one shuts the layer down.
// Both are safe to call from several threads at once.
//
// Setting the environment variable QTSOURCE_QTML_FAIL=1 makes every InitializeQTML of the
// process fail, as on a machine without QuickTime; QTMLTesting.h gives tests the same switch.
#pragma once

#include "quicktime/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kInitializeQTMLNoSoundFlag = 1L << 0,
    kInitializeQTMLUseGDIFlag = 1L << 1,
    kInitializeQTMLDisableDirectSound = 1L << 2,
    kInitializeQTMLUseExclusiveFullScreenModeFlag = 1L << 3,
    kInitializeQTMLDisableDDClippers = 1L << 4
};

// noErr, or fnfErr when QuickTime is not available (see above).
OSErr InitializeQTML(SInt32 flag);
void TerminateQTML(void);

#ifdef __cplusplus
}
#endif
