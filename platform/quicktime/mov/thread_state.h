// The QuickTime layer's per-thread results (GetMoviesError, MemError, the diagnostic text):
// each thread sees only those of its own calls.
//
// On Windows they live in one Windows TLS slot, not in C++ thread_local variables: mingw's
// runtime emulates thread_local with a key, a lock and per-thread blocks that it never gives
// back when the module unloads, so every unload of the filter's module would leave handles
// and memory behind. The slot is allocated when the module loads and freed, with every
// thread's block (those of threads that have ended too), when it unloads.
#pragma once

#include <cstddef>

#include "quicktime/MacTypes.h"

namespace mov {

constexpr size_t kErrorTextSize = 512;

struct ThreadState {
    OSErr moviesError = 0;
    OSErr stickyError = 0; // the first error since ClearMoviesStickyError
    OSErr memError = 0;
    char errorText[kErrorTextSize] = {};
};

// The calling thread's state, made at its first use.
ThreadState& CurrentThreadState();

} // namespace mov
