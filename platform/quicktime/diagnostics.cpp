// Per-thread results of the Movie Toolbox and the Memory Manager, and the diagnostic text.
#include "quicktime/mov/diagnostics.h"
#include "quicktime/mov/thread_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "quicktime/MacMemory.h"
#include "quicktime/Movies.h"
#include "quicktime/QTSourceDiagnostics.h"

namespace mov {

void SetMoviesError(OSErr err)
{
    ThreadState& state = mov::CurrentThreadState();
    state.moviesError = err;
    if (err == noErr)
        state.errorText[0] = '\0';
    else if (state.stickyError == noErr)
        state.stickyError = err;
}

OSErr Fail(OSErr err, const std::string& text)
{
    SetMoviesError(err);
    // Longer texts are cut; they name an atom and an offset first, which is what matters.
    const size_t cb = std::min(text.size(), kErrorTextSize - 1);
    char* pszText = mov::CurrentThreadState().errorText;
    std::memcpy(pszText, text.data(), cb);
    pszText[cb] = '\0';
    return err;
}

std::string LastFailureText()
{
    return mov::CurrentThreadState().errorText;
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
    mov::CurrentThreadState().memError = err;
}

} // namespace mov

// Reading the current error resets it, as QuickTime's does; the sticky error stays.
extern "C" OSErr GetMoviesError(void)
{
    const OSErr err = mov::CurrentThreadState().moviesError;
    mov::CurrentThreadState().moviesError = noErr;
    return err;
}

extern "C" OSErr GetMoviesStickyError(void)
{
    return mov::CurrentThreadState().stickyError;
}

extern "C" void ClearMoviesStickyError(void)
{
    mov::CurrentThreadState().stickyError = noErr;
}

extern "C" OSErr MemError(void)
{
    return mov::CurrentThreadState().memError;
}

extern "C" const char* QTSourceGetLastErrorText(void)
{
    return mov::CurrentThreadState().errorText;
}
