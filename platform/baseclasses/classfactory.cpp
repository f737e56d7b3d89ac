#include "baseclasses/factory.h"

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

