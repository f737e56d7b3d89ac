// The in-process servers (modules named by InprocServer32) this process has loaded.
#pragma once

#include "com/objbase.h"

#include <mutex>
#include <string>
#include <vector>

namespace com {

// Each module is loaded once and holds one LoadLibraryA reference while it is in the table.
//
// Locking: m_lock plays the part of the loader lock. It is held while a module is loaded
// (its DllMain runs), asked for a class object, asked whether it can unload, and freed, so a
// module cannot be freed between the moment a caller finds it and the moment its
// DllGetClassObject returns. It is recursive because a module's entry points may call COM
// again on the same thread; like the Windows loader lock it must not be waited for by a
// module entry point on another thread.
class InprocServerTable {
public:
    // Loads the module at sPath (once), then calls its DllGetClassObject.
    //   CO_E_DLLNOTFOUND   the module cannot be loaded
    //   CO_E_ERRORINDLL    it exports no DllGetClassObject
    //   otherwise what DllGetClassObject answered (*ppv is NULL when that is a failure)
    HRESULT GetClassObject(const std::string& sPath, REFCLSID rclsid, REFIID riid, LPVOID* ppv);

    // Asks every loaded module's DllCanUnloadNow and frees those that answer S_OK. A module
    // without DllCanUnloadNow stays loaded.
    void FreeUnused();

private:
    struct Module {
        std::string sPath;                      // as the registry named it
        HMODULE hModule;
        LPFNGETCLASSOBJECT pfnGetClassObject;
        LPFNCANUNLOADNOW pfnCanUnloadNow;       // NULL: never unloaded
    };

    // Finds or loads the module; m_lock held.
    HRESULT FindOrLoad(const std::string& sPath, LPFNGETCLASSOBJECT* ppfn);

    std::recursive_mutex m_lock;
    std::vector<Module> m_modules;              // guarded by m_lock
};

// The one table of the process; never destroyed.
InprocServerTable& InprocServers();

}  // namespace com
