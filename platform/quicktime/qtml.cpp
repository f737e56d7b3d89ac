// QTML and Movie Toolbox start-up counts. Both counts are guarded by g_startupLock; the
// failure switch is atomic so tests can flip it while other threads start up.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "quicktime/mov/layer_mutex.h"
#include "quicktime/Movies.h"
#include "quicktime/QTML.h"
#include "quicktime/QTMLTesting.h"
#include "quicktime/mov/diagnostics.h"

namespace {

mov::LayerMutex g_startupLock;
SInt32 g_cQtmlStarts = 0;   // guarded by g_startupLock
SInt32 g_cMoviesStarts = 0; // guarded by g_startupLock
std::atomic<bool> g_bFailForTesting{false};

bool EnvironmentSaysFail()
{
    const char* value = std::getenv("QTSOURCE_QTML_FAIL");
    return value && std::strcmp(value, "1") == 0;
}

} // namespace

extern "C" {

OSErr InitializeQTML(SInt32 flag)
{
    (void)flag; // sound, GDI and DirectDraw choices have no meaning here
    if (g_bFailForTesting.load() || EnvironmentSaysFail())
        return fnfErr;
    std::lock_guard<mov::LayerMutex> hold(g_startupLock);
    ++g_cQtmlStarts;
    return noErr;
}

void TerminateQTML(void)
{
    std::lock_guard<mov::LayerMutex> hold(g_startupLock);
    if (g_cQtmlStarts > 0)
        --g_cQtmlStarts;
}

OSErr EnterMovies(void)
{
    std::lock_guard<mov::LayerMutex> hold(g_startupLock);
    if (g_cQtmlStarts == 0) {
        mov::SetMoviesError(movieToolboxUninitialized);
        return movieToolboxUninitialized;
    }
    ++g_cMoviesStarts;
    mov::SetMoviesError(noErr);
    return noErr;
}

void ExitMovies(void)
{
    std::lock_guard<mov::LayerMutex> hold(g_startupLock);
    if (g_cMoviesStarts > 0)
        --g_cMoviesStarts;
}

void QTMLSetStartupFailureForTesting(Boolean fail)
{
    g_bFailForTesting.store(fail != 0);
}

SInt32 QTMLGetStartupCountForTesting(void)
{
    std::lock_guard<mov::LayerMutex> hold(g_startupLock);
    return g_cQtmlStarts;
}

SInt32 QTMLGetEnterMoviesCountForTesting(void)
{
    std::lock_guard<mov::LayerMutex> hold(g_startupLock);
    return g_cMoviesStarts;
}

} // extern "C"
