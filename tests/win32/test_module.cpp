// A tiny loadable module for the module tests. Its DllMain appends one line per call to the
// file named by QTWIN32_TEST_MODULE_LOG:
//   <reason> <hInstance> <globals state> <GetModuleFileNameA(hInstance)>
// and refuses DLL_PROCESS_ATTACH when QTWIN32_TEST_MODULE_REFUSE is set. The globals state is
// that of a global object in a static library linked into the module (test_module_globals).
#include <cstdio>

#include "test_module_globals.h"

#include "win32/windows.h"

namespace {

HINSTANCE g_hInstance = nullptr;  // written by DllMain on attach, read by the exports

void Log(const char* reason, HINSTANCE hInstance)
{
    char path[1024];
    DWORD n = GetEnvironmentVariableA("QTWIN32_TEST_MODULE_LOG", path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return;
    char file[1024] = "";
    GetModuleFileNameA(hInstance, file, sizeof file);
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %p %d %s\n", reason, static_cast<void*>(hInstance), TestModuleGlobalsState(), file);
        std::fclose(f);
    }
}

}  // namespace

#if defined(QTWIN32_TEST_MODULE_UNRESOLVED)
// Built once with an import that nothing provides, as a module linked against a missing
// function would be.
extern "C" void TestModuleMissingImport(void);
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
#if defined(QTWIN32_TEST_MODULE_UNRESOLVED)
    TestModuleMissingImport();
#endif
    if (dwReason == DLL_PROCESS_ATTACH) {
        g_hInstance = hInstance;
        Log("attach", hInstance);
        char refuse[8];
        return GetEnvironmentVariableA("QTWIN32_TEST_MODULE_REFUSE", refuse, sizeof refuse) ? FALSE : TRUE;
    }
    if (dwReason == DLL_PROCESS_DETACH)
        Log("detach", hInstance);
    return TRUE;
}

// Built twice: with an export list naming TestModuleInstance, and without one, where only
// what is marked visible is exported.
extern "C" HMODULE TestModuleInstance(void) { return g_hInstance; }

extern "C" __attribute__((visibility("default"))) int TestModuleVisible(void) { return 7; }

extern "C" int TestModuleHidden(void) { return 42; }
