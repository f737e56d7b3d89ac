// Per-thread results of the Movie Toolbox and the Memory Manager, and the diagnostic text.
#include "quicktime/mov/diagnostics.h"

#include <cstdio>

#include "quicktime/MacMemory.h"
#include "quicktime/Movies.h"
#include "quicktime/QTSourceDiagnostics.h"

namespace {

// Each thread sees only the results of its own calls.
thread_local OSErr t_moviesError = noErr;
thread_local OSErr t_stickyError = noErr; // the first error since ClearMoviesStickyError
thread_local OSErr t_memError = noErr;
thread_local std::string t_errorText;

} // namespace

namespace mov {

void SetMoviesError(OSErr err)
{
    t_moviesError = err;
    if (err == noErr)
        t_errorText.clear();
    else if (t_stickyError == noErr)
        t_stickyError = err;
}

OSErr Fail(OSErr err, const std::string& text)
{
    SetMoviesError(err);
    t_errorText = text;
    return err;
}

std::string FourCCText(uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

std::string AtomWhere(uint32_t type, uint64_t offset)
{
    char where[48];
    std::snprintf(where, sizeof where, " at 0x%llx", static_cast<unsigned long long>(offset));
    return "'" + FourCCText(type) + "'" + where;
}

void SetMemError(OSErr err)
{
    t_memError = err;
}

} // namespace mov

// Reading the current error resets it, as QuickTime's does; the sticky error stays.
extern "C" OSErr GetMoviesError(void)
{
    const OSErr err = t_moviesError;
    t_moviesError = noErr;
    return err;
}

extern "C" OSErr GetMoviesStickyError(void)
{
    return t_stickyError;
}

extern "C" void ClearMoviesStickyError(void)
{
    t_stickyError = noErr;
}

extern "C" OSErr MemError(void)
{
    return t_memError;
}

extern "C" const char* QTSourceGetLastErrorText(void)
{
    return t_errorText.c_str();
}
