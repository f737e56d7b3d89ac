// A trivial DLL built like the filter's module (mingw, the C and C++ runtimes linked in
// statically): what loading and unloading it leaves behind is the runtimes' own share, the
// yardstick of the unload scenario.
#include <windows.h>

#include <string>

namespace {

std::string g_text;  // static C++ state, constructed at load and destroyed at unload

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_PROCESS_ATTACH)
        g_text.assign(100, 'x');
    return TRUE;
}
