// The control module of the unload proof (Windows only): the C++ runtime the filter's module
// links, used at load as the module uses it (static C++ objects constructed and destroyed),
// and the same teardown at unload, with nothing of the filter.
#include <string>

#include "filter/module/RuntimeRelease.h"

namespace {

std::string g_text;  // constructed at load, destroyed at unload

}  // namespace

STDAPI DllCanUnloadNow()
{
    return S_OK;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH)
        g_text.assign(100, 'x');
    if (dwReason == DLL_PROCESS_DETACH && lpReserved == nullptr)
        ReleaseRuntimeAtUnload(hInstance);
    return TRUE;
}
