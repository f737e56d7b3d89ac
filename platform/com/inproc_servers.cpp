// Loading in-process servers, handing out their class objects, and freeing them when they
// say they can unload (CoFreeUnusedLibraries).

#include "com/inproc_servers.h"
#include "com/apartment.h"

namespace com {

namespace {

// GetProcAddress answers a generic function pointer; the export's real type is known by name.
template <typename Function>
Function GetExport(HMODULE hModule, LPCSTR pszName)
{
    FARPROC proc = GetProcAddress(hModule, pszName);
    return reinterpret_cast<Function>(reinterpret_cast<void (*)(void)>(proc));
}

}  // namespace

HRESULT InprocServerTable::FindOrLoad(const std::string& sPath, LPFNGETCLASSOBJECT* ppfn)
{
    for (const Module& module : m_modules) {
        if (module.sPath == sPath) {
            *ppfn = module.pfnGetClassObject;
            return S_OK;
        }
    }

    HMODULE hModule = LoadLibraryA(sPath.c_str());
    if (hModule == nullptr)
        return CO_E_DLLNOTFOUND;
    // The same module under another spelling of its path: keep the one reference we hold.
    for (const Module& module : m_modules) {
        if (module.hModule == hModule) {
            FreeLibrary(hModule);
            *ppfn = module.pfnGetClassObject;
            return S_OK;
        }
    }
    auto pfnGetClassObject = GetExport<LPFNGETCLASSOBJECT>(hModule, "DllGetClassObject");
    if (pfnGetClassObject == nullptr) {
        FreeLibrary(hModule);
        return CO_E_ERRORINDLL;
    }
    auto pfnCanUnloadNow = GetExport<LPFNCANUNLOADNOW>(hModule, "DllCanUnloadNow");
    m_modules.push_back(Module{sPath, hModule, pfnGetClassObject, pfnCanUnloadNow});
    *ppfn = pfnGetClassObject;
    return S_OK;
}

HRESULT InprocServerTable::GetClassObject(const std::string& sPath, REFCLSID rclsid,
                                          REFIID riid, LPVOID* ppv)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    LPFNGETCLASSOBJECT pfnGetClassObject = nullptr;
    HRESULT hr = FindOrLoad(sPath, &pfnGetClassObject);
    if (FAILED(hr))
        return hr;
    hr = pfnGetClassObject(rclsid, riid, ppv);
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

void InprocServerTable::FreeUnused()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // A module's DllCanUnloadNow or DllMain may call back into COM and change the table, so
    // work from a snapshot and find each candidate again before removing it.
    const std::vector<Module> snapshot = m_modules;
    for (const Module& candidate : snapshot) {
        if (candidate.pfnCanUnloadNow == nullptr || candidate.pfnCanUnloadNow() != S_OK)
            continue;
        for (auto it = m_modules.begin(); it != m_modules.end(); ++it) {
            if (it->hModule == candidate.hModule) {
                m_modules.erase(it);
                FreeLibrary(candidate.hModule);
                break;
            }
        }
    }
}

InprocServerTable& InprocServers()
{
    static InprocServerTable* const s_pTable = new InprocServerTable;
    return *s_pTable;
}

}  // namespace com

extern "C" {

void STDAPICALLTYPE CoFreeUnusedLibraries(void)
{
    if (com::IsThreadInitialised())
        com::InprocServers().FreeUnused();
}

void STDAPICALLTYPE CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD dwReserved)
{
    // The grace period is not kept: modules that answer S_OK are freed at once, as
    // CoFreeUnusedLibraries does. A caller that may still be returning from a module's code on
    // another thread must not free unused libraries meanwhile.
    (void)dwUnloadDelay;
    (void)dwReserved;
    CoFreeUnusedLibraries();
}

}  // extern "C"
