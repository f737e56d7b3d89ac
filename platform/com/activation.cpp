// CoGetClassObject and CoCreateInstance.
//
// A class is found first among the class objects registered in this process, then in the
// registry: HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, whose default value is the path of
// the in-process server. ThreadingModel is not consulted: every object here may be called
// from any thread.

#include "com/apartment.h"
#include "com/class_table.h"
#include "com/inproc_servers.h"
#include "com/objbase.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr DWORD kServerContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER |
                                  CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// "CLSID\{...}\InprocServer32" for rclsid.
std::string InprocServerKeyName(REFCLSID rclsid)
{
    OLECHAR szClsid[39];
    StringFromGUID2(rclsid, szClsid, 39);
    std::string sKey = "CLSID\\";
    for (int i = 0; szClsid[i] != 0; ++i)
        sKey += static_cast<char>(szClsid[i]);   // the braced form is ASCII
    sKey += "\\InprocServer32";
    return sKey;
}

// The module path registered for rclsid.
//   REGDB_E_CLASSNOTREG  no class key, no InprocServer32 key, or no path in it
//   REGDB_E_READREGDB    the registry could not be read
HRESULT FindInprocServerPath(REFCLSID rclsid, std::string* psPath)
{
    HKEY hKey = nullptr;
    LSTATUS status =
        RegOpenKeyExA(HKEY_CLASSES_ROOT, InprocServerKeyName(rclsid).c_str(), 0, KEY_READ, &hKey);
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND)
        return REGDB_E_CLASSNOTREG;
    if (status != ERROR_SUCCESS)
        return REGDB_E_READREGDB;

    HRESULT hr = REGDB_E_CLASSNOTREG;
    DWORD dwType = REG_NONE;
    DWORD cbPath = 0;
    status = RegQueryValueExA(hKey, nullptr, nullptr, &dwType, nullptr, &cbPath);
    if (status == ERROR_SUCCESS && (dwType == REG_SZ || dwType == REG_EXPAND_SZ) && cbPath > 1) {
        std::vector<BYTE> path(cbPath);
        status = RegQueryValueExA(hKey, nullptr, nullptr, &dwType, path.data(), &cbPath);
        if (status == ERROR_SUCCESS) {
            // The value may or may not carry its terminator; the path ends at the first NUL.
            const auto itLast = path.begin() + std::min<size_t>(cbPath, path.size());
            psPath->assign(path.begin(), std::find(path.begin(), itLast, 0));
            hr = psPath->empty() ? REGDB_E_CLASSNOTREG : S_OK;
        } else {
            hr = REGDB_E_READREGDB;
        }
    } else if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        hr = REGDB_E_READREGDB;
    }
    RegCloseKey(hKey);
    return hr;
}

}  // namespace

extern "C" {

HRESULT STDAPICALLTYPE CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved,
                                        REFIID riid, LPVOID* ppv)
{
    // pvReserved names a remote machine (COSERVERINFO); in-process activation ignores it.
    (void)pvReserved;
    if (ppv == nullptr)
        return E_INVALIDARG;
    *ppv = nullptr;
    if ((dwClsContext & kServerContexts) == 0)
        return E_INVALIDARG;
    if (!com::IsThreadInitialised())
        return CO_E_NOTINITIALIZED;

    if (IUnknown* pClassObject = com::RegisteredClasses().Find(rclsid, dwClsContext)) {
        HRESULT hr = pClassObject->QueryInterface(riid, ppv);
        pClassObject->Release();
        return hr;
    }

    // Only in-process servers are found in the registry; handlers and local or remote
    // servers are not available here.
    if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0)
        return REGDB_E_CLASSNOTREG;
    std::string sPath;
    HRESULT hr = FindInprocServerPath(rclsid, &sPath);
    if (FAILED(hr))
        return hr;
    return com::InprocServers().GetClassObject(sPath, rclsid, riid, ppv);
}

HRESULT STDAPICALLTYPE CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                        REFIID riid, LPVOID* ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    IClassFactory* pFactory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&pFactory));
    if (FAILED(hr))
        return hr;
    hr = pFactory->CreateInstance(pUnkOuter, riid, ppv);
    pFactory->Release();
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

}  // extern "C"
