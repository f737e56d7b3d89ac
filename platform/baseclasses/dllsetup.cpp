#include "baseclasses/dllsetup.h"

#include "dshow/uuids.h"

STDAPI AMovieDllRegisterServer2(BOOL bRegister)
{
    // The module's own path, for InprocServer32.
    char achFileName[MAX_PATH];
    if (GetModuleFileNameA(g_hInst, achFileName, sizeof(achFileName)) == 0) {
        DWORD dwError = GetLastError();
        return dwError != 0 ? HRESULT_FROM_WIN32(dwError) : E_FAIL;
    }
    WCHAR achWideFileName[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, achFileName, -1, achWideFileName, MAX_PATH) == 0) {
        return HRESULT_FROM_WIN32(GetLastError());
    }

    HRESULT hr = NOERROR;
    if (bRegister) {
        for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); i++) {
            const CFactoryTemplate* pT = &g_Templates[i];
            hr = AMovieSetupRegisterServer(*pT->m_ClsID, pT->m_Name, achWideFileName);
        }
        if (FAILED(hr)) {
            return hr;
        }
    }

    HRESULT hrCoInit = CoInitialize(NULL);
    IFilterMapper2* pIFM2 = NULL;
    IFilterMapper* pIFM = NULL;
    hr = CoCreateInstance(CLSID_FilterMapper2, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                          (void**)&pIFM2);
    if (FAILED(hr)) {
        pIFM2 = NULL;
        hr = CoCreateInstance(CLSID_FilterMapper, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                              (void**)&pIFM);
        if (FAILED(hr)) {
            pIFM = NULL;
        }
    }
    if (SUCCEEDED(hr)) {
        for (int i = 0; i < g_cTemplates; i++) {
            const AMOVIESETUP_FILTER* psetupdata = g_Templates[i].m_pAMovieSetup_Filter;
            if (psetupdata == NULL) {
                continue;
            }
            hr = pIFM2 != NULL ? AMovieSetupRegisterFilter2(psetupdata, pIFM2, bRegister)
                               : AMovieSetupRegisterFilter(psetupdata, pIFM, bRegister);
            if (FAILED(hr)) {
                break;
            }
        }
    }
    if (pIFM2 != NULL) {
        pIFM2->Release();
    }
    if (pIFM != NULL) {
        pIFM->Release();
    }
    CoFreeUnusedLibraries();
    if (SUCCEEDED(hrCoInit)) {
        CoUninitialize();
    }

    if (SUCCEEDED(hr) && !bRegister) {
        for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); i++) {
            hr = AMovieSetupUnregisterServer(*g_Templates[i].m_ClsID);
        }
    }
    return hr;
}
