#include "baseclasses/factory.h"

HINSTANCE g_hInst = NULL;
DWORD g_amPlatform = 0;
OSVERSIONINFO g_osInfo;

void DllInitClasses(BOOL bLoading)
{
    for (int i = 0; i < g_cTemplates; i++) {
        const CFactoryTemplate* pT = &g_Templates[i];
        if (pT->m_lpfnInit != NULL) {
            (*pT->m_lpfnInit)(bLoading, pT->m_ClsID);
        }
    }
}

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv)
{
    CheckPointer(pv, E_POINTER);
    *pv = NULL;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) {
        return E_NOINTERFACE;
    }
    for (int i = 0; i < g_cTemplates; i++) {
        const CFactoryTemplate* pT = &g_Templates[i];
        if (pT->IsClassID(rClsID)) {
            CClassFactory* pFactory = new (std::nothrow) CClassFactory(pT);
            if (pFactory == NULL) {
                return E_OUTOFMEMORY;
            }
            pFactory->AddRef();
            *pv = static_cast<IClassFactory*>(pFactory);
            return NOERROR;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    if (CClassFactory::IsLocked() || CBaseObject::ObjectsActive() != 0) {
        return S_FALSE;
    }
    return S_OK;
}

EXTERN_C BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv)
{
    (void)pv;
    switch (ulReason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(hInstance);
        g_osInfo.dwOSVersionInfoSize = sizeof(g_osInfo);
        if (!GetVersionEx(&g_osInfo)) {
            g_amPlatform = VER_PLATFORM_WIN32_WINDOWS;
        } else {
            g_amPlatform = g_osInfo.dwPlatformId;
        }
        g_hInst = hInstance;
        DllInitClasses(TRUE);
        break;
    case DLL_PROCESS_DETACH:
        DllInitClasses(FALSE);
        break;
    default:
        break;
    }
    return TRUE;
}
