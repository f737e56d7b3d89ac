// Per-thread results of the Movie Toolbox and the Memory Manager, and the diagnostic text.
#include "quicktime/mov/diagnostics.h"

#include <cstdio>

#include "quicktime/MacMemory.h"
#include "quicktime/Movies.h"
#include "quicktime/QTSourceDiagnostics.h"

namespace {

// Each thread sees only the results of its own calls.
thread_local OSErr t_moviesError = noErr;
thread_local OSErr t_memError = noErr;
thread_local std::string t_errorText;

} // namespace

namespace mov {

void SetMoviesError(OSErr err)
{
    t_moviesError = err;
    if (err == noErr)
        t_errorText.clear();
}

OSErr Fail(OSErr err, const std::string& text)
{
    t_moviesError = err;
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

extern "C" OSErr GetMoviesError(void)
{
    return t_moviesError;
}

extern "C" OSErr MemError(void)
{
    return t_memError;
}

extern "C" const char* QTSourceGetLastErrorText(void)
{
    return t_errorText.c_str();
}
