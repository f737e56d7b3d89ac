// What the module entry shim (dllmain_shim.cpp) and qtwin32's LoadLibraryA say to each other.
#pragma once

#include "win32/windef.h"

extern "C" {

// Delivers DLL_PROCESS_ATTACH to one module's DllMain and answers its result.
typedef BOOL (*QTWIN32_ATTACH_PROC)(void);

// Called by a module's load-time constructor. When a LoadLibraryA is loading on this thread,
// it keeps attach and answers TRUE: LoadLibraryA calls it once the loader has run every
// constructor of the module, as the Windows C runtime constructs a DLL's globals before its
// DllMain runs, and fails the load with ERROR_DLL_INIT_FAILED when it answers FALSE.
// Otherwise (the module was loaded some other way) it answers FALSE and the shim attaches at
// once.
__attribute__((visibility("default"))) BOOL qtwin32_QueueModuleAttach(QTWIN32_ATTACH_PROC attach);

}
