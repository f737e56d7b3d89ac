// Per-thread results of the Movie Toolbox and the Memory Manager, and the diagnostic text.
#include "quicktime/mov/diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "quicktime/MacMemory.h"
#include "quicktime/Movies.h"
#include "quicktime/QTSourceDiagnostics.h"

namespace {

// Each thread sees only the results of its own calls.
thread_local OSErr t_moviesError = noErr;
thread_local OSErr t_stickyError = noErr; // the first error since ClearMoviesStickyError
thread_local OSErr t_memError = noErr;
// A plain buffer, not a std::string: a thread-local with a destructor makes the Windows C++
// runtime pin the module in memory until the thread that touched it ends, so a host could
// never unload the filter's module.
constexpr size_t kErrorTextSize = 512;
thread_local char t_errorText[kErrorTextSize];

} // namespace

namespace mov {

void SetMoviesError(OSErr err)
{
    t_moviesError = err;
    if (err == noErr)
        t_errorText[0] = '\0';
    else if (t_stickyError == noErr)
        t_stickyError = err;
}

OSErr Fail(OSErr err, const std::string& text)
{
    SetMoviesError(err);
    // Longer texts are cut; they name an atom and an offset first, which is what matters.
    const size_t cb = std::min(text.size(), kErrorTextSize - 1);
    std::memcpy(t_errorText, text.data(), cb);
    t_errorText[cb] = '\0';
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
    std::string text = "'";
    text += FourCCText(type);
    text += "'";
    text += where;
    return text;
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
    return t_errorText;
}
