// What the module entry shim (dllmain_shim.cpp) tells qtwin32's loader functions.
#pragma once

extern "C" {

// Called by a module's load-time constructor when its DllMain returned FALSE for
// DLL_PROCESS_ATTACH; the LoadLibraryA in progress on this thread then fails with
// ERROR_DLL_INIT_FAILED and unloads the module.
__attribute__((visibility("default"))) void qtwin32_RefuseModuleAttach(void);

}
