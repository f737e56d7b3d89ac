// The module entry shim, linked into every loadable module (qtsource_add_module).
//
// The Windows loader calls a DLL's entry point with DLL_PROCESS_ATTACH when it has mapped the
// DLL and its C runtime has constructed the DLL's globals, and with DLL_PROCESS_DETACH when it
// unloads it, before the globals are destroyed. Here the shim's constructor hands the attach
// to the LoadLibraryA in progress, which delivers it once dlopen has run all of the module's
// constructors; its destructor delivers the detach, and runs before the module's C++ globals
// are destroyed (those go in __cxa_finalize, after every other destructor of the module).
// DllMain gets the module's own HMODULE: its load address, found with dladdr on a function of
// this shim, which lives inside the module. Everything here is hidden, so each module binds
// its own DllMain.
#include <dlfcn.h>

#include "win32/module_internal.h"
#include "win32/windows.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved);

namespace {

// Whether DllMain has had DLL_PROCESS_ATTACH (whatever it answered); only then does it get
// DLL_PROCESS_DETACH. Written on the loading thread, read on the unloading one, which the
// loader orders.
bool g_attached = false;

HINSTANCE OwnModule()
{
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&OwnModule), &info))
        return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

BOOL Attach()
{
    g_attached = true;
    return DllMain(OwnModule(), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((constructor)) void LoadModule()
{
    // Loaded other than by LoadLibraryA, nobody could be told of a refusal: attach now.
    if (!qtwin32_QueueModuleAttach(&Attach))
        Attach();
}

// A module whose DllMain refused the attach gets its detach as well: LoadLibraryA unloads it
// at once, and Windows sends DLL_PROCESS_DETACH in that case too.
__attribute__((destructor)) void UnloadModule()
{
    if (g_attached)
        DllMain(OwnModule(), DLL_PROCESS_DETACH, nullptr);
}

}  // namespace
