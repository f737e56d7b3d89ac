// The Movie Toolbox calls of the rendering side: binding a movie to a world and drawing the
// frame at the movie's current time (SetMovieTimeValue) into it.
#include "quicktime/FailureHook.h"
#include "quicktime/Movies.h"
#include "quicktime/QTMLTesting.h"
#include "quicktime/QTSourceDecoding.h"
#include "quicktime/mov/diagnostics.h"
#include "quicktime/mov/movie_model.h"
#include "quicktime/render/VideoRenderer.h"

#include <atomic>

using qt::render::VideoRenderer;

namespace {

// The test hook of QTMLSetDrawHookForTesting; the context is stored before the hook, so a
// hook seen set has its context.
std::atomic<QTMLDrawHookForTesting> g_drawHook{nullptr};
std::atomic<void*> g_drawHookContext{nullptr};

} // namespace

extern "C" {

void SetMovieGWorld(Movie theMovie, CGrafPtr port, GDHandle gdh)
{
    if (!theMovie) {
        mov::SetMoviesError(invalidMovie);
        return;
    }
    if (port && !qt::render::WorldPixels(port, nullptr)) {
        mov::SetMoviesError(paramErr); // only off-screen worlds of this layer can be drawn into
        return;
    }
    if (qt::FailsForTesting(kQTFailureSetMovieGWorld, 0)) {
        mov::SetMoviesError(paramErr);
        return;
    }
    VideoRenderer::Of(*theMovie)->Bind(port, gdh);
    mov::SetMoviesError(noErr);
}

void GetMovieGWorld(Movie theMovie, CGrafPtr* port, GDHandle* gdh)
{
    if (!theMovie) {
        mov::SetMoviesError(invalidMovie);
        return;
    }
    if (port)
        *port = theMovie->gworld;
    if (gdh)
        *gdh = theMovie->gdevice;
    mov::SetMoviesError(noErr);
}

OSErr UpdateMovie(Movie theMovie)
{
    if (!theMovie) {
        mov::SetMoviesError(invalidMovie);
        return invalidMovie;
    }
    if (theMovie->renderState)
        static_cast<VideoRenderer*>(theMovie->renderState)->Invalidate();
    mov::SetMoviesError(noErr);
    return noErr;
}

void SetTrackEnabled(Track theTrack, Boolean isEnabled)
{
    if (!theTrack || !theTrack->movie) {
        mov::SetMoviesError(invalidTrack);
        return;
    }
    theTrack->enabled = isEnabled != 0;
    // The renderer draws the first enabled video track: it chooses again.
    if (theTrack->movie->renderState)
        static_cast<VideoRenderer*>(theTrack->movie->renderState)->ChooseTrackAgain();
    mov::SetMoviesError(noErr);
}

void MoviesTask(Movie theMovie, SInt32 maxMilliSecToUse)
{
    (void)maxMilliSecToUse; // a frame is drawn whole, however long it takes
    if (!theMovie) {
        mov::SetMoviesError(noErr); // no movie given: nothing of ours needs servicing
        return;
    }
    if (const QTMLDrawHookForTesting hook = g_drawHook.load())
        hook(g_drawHookContext.load());
    OSErr err = noErr;
    if (theMovie->renderState)
        err = static_cast<VideoRenderer*>(theMovie->renderState)->Draw();
    mov::SetMoviesError(err);
}

OSErr QTSourceSetMovieDecodeThreads(Movie theMovie, SInt32 threadCount)
{
    if (!theMovie) {
        mov::SetMoviesError(invalidMovie);
        return invalidMovie;
    }
    if (threadCount < 0) {
        mov::SetMoviesError(paramErr);
        return paramErr;
    }
    theMovie->decodeThreads = threadCount;
    mov::SetMoviesError(noErr);
    return noErr;
}

OSErr QTSourceSetMovieDither(Movie theMovie, Boolean dither)
{
    if (!theMovie) {
        mov::SetMoviesError(invalidMovie);
        return invalidMovie;
    }
    theMovie->dither = dither != 0;
    mov::SetMoviesError(noErr);
    return noErr;
}

void QTMLSetDrawHookForTesting(QTMLDrawHookForTesting hook, void* context)
{
    g_drawHook.store(nullptr);
    g_drawHookContext.store(context);
    g_drawHook.store(hook);
}

} // extern "C"
