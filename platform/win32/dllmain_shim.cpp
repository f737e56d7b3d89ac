// The module entry shim, linked into every loadable module (qtsource_add_module).
//
// The Windows loader calls a DLL's entry point with DLL_PROCESS_ATTACH when it maps the DLL
// and with DLL_PROCESS_DETACH when it unmaps it. Here the dynamic loader runs this object's
// constructor and destructor at those moments; they pass the module's own HMODULE (its load
// address, found with dladdr on a function of this shim, which lives inside the module) to
// the module's DllMain. Everything here is hidden, so each module binds its own DllMain.
#include <dlfcn.h>

#include "win32/module_internal.h"
#include "win32/windows.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved);

namespace {

HINSTANCE OwnModule()
{
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&OwnModule), &info))
        return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

// A refused attach makes the LoadLibraryA in progress unload the module again; the module
// then gets its DLL_PROCESS_DETACH from the destructor below, as Windows sends it.
__attribute__((constructor)) void AttachModule()
{
    if (!DllMain(OwnModule(), DLL_PROCESS_ATTACH, nullptr))
        qtwin32_RefuseModuleAttach();
}

__attribute__((destructor)) void DetachModule() { DllMain(OwnModule(), DLL_PROCESS_DETACH, nullptr); }

}  // namespace
