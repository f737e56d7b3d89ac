#include "baseclasses/dllsetup.h"

#include "dshow/uuids.h"

namespace {

// "Not found" from the mapper: nothing to unregister.
constexpr HRESULT kNotFound = (HRESULT)0x80070002;

HRESULT FromWin32(LONG lResult)
{
    return HRESULT_FROM_WIN32((unsigned long)lResult);
}

// L"CLSID\\{...}" for a class identifier.
bool ClassKeyName(REFCLSID clsid, WCHAR* pszKey, size_t cch)
{
    static const WCHAR kPrefix[] = OLESTR("CLSID\\");
    const size_t cchPrefix = sizeof(kPrefix) / sizeof(WCHAR) - 1;
    if (cch < cchPrefix + 39) {
        return false;
    }
    for (size_t i = 0; i < cchPrefix; ++i) {
        pszKey[i] = kPrefix[i];
    }
    return StringFromGUID2(clsid, pszKey + cchPrefix, (int)(cch - cchPrefix)) != 0;
}

DWORD ByteSize(LPCWSTR psz)
{
    return (DWORD)(sizeof(WCHAR) * ((size_t)lstrlenW(psz) + 1));
}

}  // namespace

STDAPI AMovieSetupRegisterServer(CLSID clsServer, LPCWSTR szDescription, LPCWSTR szFileName,
                                 LPCWSTR szThreadingModel, LPCWSTR szServerType)
{
    WCHAR achKey[64];
    if (!ClassKeyName(clsServer, achKey, sizeof(achKey) / sizeof(WCHAR))) {
        return E_FAIL;
    }
    HKEY hkey = NULL;
    LONG lr = RegCreateKeyW(HKEY_CLASSES_ROOT, achKey, &hkey);
    if (lr != ERROR_SUCCESS) {
        return FromWin32(lr);
    }
    lr = RegSetValueExW(hkey, NULL, 0, REG_SZ, (const BYTE*)szDescription, ByteSize(szDescription));
    if (lr != ERROR_SUCCESS) {
        RegCloseKey(hkey);
        return FromWin32(lr);
    }
    HKEY hsubkey = NULL;
    lr = RegCreateKeyW(hkey, szServerType, &hsubkey);
    if (lr != ERROR_SUCCESS) {
        RegCloseKey(hkey);
        return FromWin32(lr);
    }
    lr = RegSetValueExW(hsubkey, NULL, 0, REG_SZ, (const BYTE*)szFileName, ByteSize(szFileName));
    if (lr == ERROR_SUCCESS) {
        lr = RegSetValueExW(hsubkey, OLESTR("ThreadingModel"), 0, REG_SZ,
                            (const BYTE*)szThreadingModel, ByteSize(szThreadingModel));
    }
    RegCloseKey(hsubkey);
    RegCloseKey(hkey);
    return lr == ERROR_SUCCESS ? S_OK : FromWin32(lr);
}

STDAPI AMovieSetupUnregisterServer(CLSID clsServer)
{
    WCHAR achKey[64];
    if (!ClassKeyName(clsServer, achKey, sizeof(achKey) / sizeof(WCHAR))) {
        return E_FAIL;
    }
    LONG lr = RegDeleteTreeW(HKEY_CLASSES_ROOT, achKey);
    if (lr == ERROR_SUCCESS || lr == ERROR_FILE_NOT_FOUND) {
        return S_OK;  // a key already gone is what we wanted
    }
    return FromWin32(lr);
}

HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper2* pIFM2,
                                   BOOL bRegister)
{
    if (psetupdata == NULL) {
        return S_FALSE;
    }
    HRESULT hr = pIFM2->UnregisterFilter(NULL, NULL, *psetupdata->clsID);
    if (bRegister) {
        REGFILTER2 rf2;
        rf2.dwVersion = 1;
        rf2.dwMerit = psetupdata->dwMerit;
        rf2.cPins = psetupdata->nPins;
        rf2.rgPins = psetupdata->lpPin;
        hr = pIFM2->RegisterFilter(*psetupdata->clsID, psetupdata->strName, NULL, NULL, NULL, &rf2);
    }
    return hr == kNotFound ? NOERROR : hr;
}

HRESULT AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper* pIFM,
                                  BOOL bRegister)
{
    if (psetupdata == NULL) {
        return S_FALSE;
    }
    const CLSID clsid = *psetupdata->clsID;
    HRESULT hr = pIFM->UnregisterFilter(clsid);
    if (bRegister) {
        hr = pIFM->RegisterFilter(clsid, psetupdata->strName, psetupdata->dwMerit);
        for (UINT p = 0; SUCCEEDED(hr) && p < psetupdata->nPins; p++) {
            const AMOVIESETUP_PIN& pin = psetupdata->lpPin[p];
            const CLSID connectsTo =
                pin.clsConnectsToFilter != NULL ? *pin.clsConnectsToFilter : GUID_NULL;
            hr = pIFM->RegisterPin(clsid, pin.strName, pin.bRendered, pin.bOutput, pin.bZero,
                                   pin.bMany, connectsTo, pin.strConnectsToPin);
            for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; t++) {
                const AMOVIESETUP_MEDIATYPE& type = pin.lpMediaType[t];
                hr = pIFM->RegisterPinType(clsid, pin.strName,
                                           type.clsMajorType ? *type.clsMajorType : GUID_NULL,
                                           type.clsMinorType ? *type.clsMinorType : GUID_NULL);
            }
        }
    }
    return hr == kNotFound ? NOERROR : hr;
}

