#include "baseclasses/factory.h"

HINSTANCE g_hInst = NULL;
DWORD g_amPlatform = 0;
OSVERSIONINFO g_osInfo;

volatile LONG CClassFactory::m_cLocked = 0;

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : CBaseObject(NAME("Class factory")), m_pTemplate(pTemplate), m_cRef(0)
{
}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    *ppv = NULL;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return NOERROR;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef()
{
    return (ULONG)InterlockedIncrement(&m_cRef);
}

STDMETHODIMP_(ULONG) CClassFactory::Release()
{
    LONG lRef = InterlockedDecrement(&m_cRef);
    if (lRef == 0) {
        delete this;
        return 0;
    }
    return (ULONG)lRef;
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv)
{
    CheckPointer(pv, E_POINTER);
    // An aggregated object can hand out only its non-delegating unknown.
    if (pUnkOuter != NULL && riid != IID_IUnknown) {
        *pv = NULL;
        return E_NOINTERFACE;
    }
    HRESULT hr = NOERROR;
    CUnknown* pObj = m_pTemplate->CreateInstance(pUnkOuter, &hr);
    if (pObj == NULL) {
        *pv = NULL;
        return SUCCEEDED(hr) ? E_OUTOFMEMORY : hr;
    }
    if (FAILED(hr)) {
        delete pObj;
        *pv = NULL;
        return hr;
    }
    // Hold the object across the query so that a failed query destroys it.
    pObj->NonDelegatingAddRef();
    hr = pObj->NonDelegatingQueryInterface(riid, pv);
    pObj->NonDelegatingRelease();
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock)
{
    if (fLock) {
        InterlockedIncrement(&m_cLocked);
    } else {
        InterlockedDecrement(&m_cLocked);
    }
    return NOERROR;
}

BOOL CClassFactory::IsLocked()
{
    return InterlockedCompareExchange(&m_cLocked, 0, 0) > 0;
}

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
