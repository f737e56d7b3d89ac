// The Movie Toolbox calls of the rendering side: binding a movie to a world, its current time,
// and drawing the frame at that time.
#include "quicktime/Movies.h"
#include "quicktime/mov/diagnostics.h"
#include "quicktime/mov/movie_model.h"
#include "quicktime/mov/time_math.h"
#include "quicktime/render/VideoRenderer.h"

using qt::render::VideoRenderer;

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

void SetMovieTimeValue(Movie theMovie, TimeValue newtime)
{
    if (!theMovie) {
        mov::SetMoviesError(invalidMovie);
        return;
    }
    theMovie->currentTimeValue = newtime;
    theMovie->currentTimeScale = theMovie->timeScale;
    mov::SetMoviesError(noErr);
}

TimeValue GetMovieTime(Movie theMovie, TimeRecord* currentTime)
{
    if (!theMovie) {
        mov::SetMoviesError(invalidMovie);
        return 0;
    }
    const int64_t now = mov::CurrentTimeIn(*theMovie, theMovie->timeScale);
    if (currentTime) {
        currentTime->value.hi = SInt32(uint64_t(now) >> 32);
        currentTime->value.lo = UInt32(uint64_t(now));
        currentTime->scale = theMovie->timeScale;
        currentTime->base = nullptr;
    }
    mov::SetMoviesError(noErr);
    return mov::ClampToTimeValue(now);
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

void MoviesTask(Movie theMovie, SInt32 maxMilliSecToUse)
{
    (void)maxMilliSecToUse; // a frame is drawn whole, however long it takes
    if (!theMovie) {
        mov::SetMoviesError(noErr); // no movie given: nothing of ours needs servicing
        return;
    }
    OSErr err = noErr;
    if (theMovie->renderState)
        err = static_cast<VideoRenderer*>(theMovie->renderState)->Draw();
    mov::SetMoviesError(err);
}

} // extern "C"
