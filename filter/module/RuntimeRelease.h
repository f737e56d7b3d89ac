// What the C++ runtime linked into the Windows module keeps for the life of the process, given
// back when the module is unloaded (FreeLibrary) rather than at the process's end, so that a
// client that loads and frees the module again and again does not lose it load after load:
//   - libstdc++'s emergency exception pool (about 71 KB on 64-bit, 17 KB on 32-bit), which
//     the library itself frees only on request (__gnu_cxx::__freeres);
//   - winpthreads' record of the unloading thread (a duplicate of the thread's handle and an
//     event), made the first time a thread it did not create asks who it is, and freed when
//     that thread exits: the module's own TLS callback is told the thread is leaving it.
// Nothing else of the runtime stays (measured under Wine against a control module built the
// same way). On other platforms the runtime is the system's shared one, and there is nothing
// to give back.
#pragma once

#include "win32/windows.h"

// At DLL_PROCESS_DETACH from FreeLibrary (lpReserved null), as the module's last act; never at
// the process's end, when other threads may still be running in the runtime.
void ReleaseRuntimeAtUnload(HINSTANCE hInstance);
