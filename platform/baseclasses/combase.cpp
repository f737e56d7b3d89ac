#include "baseclasses/combase.h"

volatile LONG CBaseObject::m_cObjects = 0;

CBaseObject::CBaseObject(LPCTSTR pName) : m_pName(pName)
{
    InterlockedIncrement(&m_cObjects);
}

CBaseObject::~CBaseObject()
{
    InterlockedDecrement(&m_cObjects);
}

LONG CBaseObject::ObjectsActive()
{
    return InterlockedCompareExchange(&m_cObjects, 0, 0);
}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk)
    : CBaseObject(pName),
      m_cRef(0),
      m_NonDelegating(this),
      m_pUnknown(pUnk != NULL ? pUnk : &m_NonDelegating)
{
}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(pName, pUnk)
{
    (void)phr;  // construction cannot fail
}

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IUnknown) {
        return GetInterface(&m_NonDelegating, ppv);
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef()
{
    return (ULONG)InterlockedIncrement(&m_cRef);
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease()
{
    LONG lRef = InterlockedDecrement(&m_cRef);
    if (lRef == 0) {
        // A destructor that hands out and takes back a reference must not come back here.
        m_cRef = 1;
        delete this;
        return 0;
    }
    return (ULONG)(lRef > 1 ? lRef : 1);
}

STDAPI GetInterface(LPUNKNOWN pUnk, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    *ppv = pUnk;
    pUnk->AddRef();
    return NOERROR;
}

STDAPI AMGetWideString(LPCWSTR psz, LPWSTR* ppszReturn)
{
    CheckPointer(ppszReturn, E_POINTER);
    *ppszReturn = NULL;
    CheckPointer(psz, E_POINTER);
    const size_t cb = sizeof(WCHAR) * ((size_t)lstrlenW(psz) + 1);
    *ppszReturn = (LPWSTR)CoTaskMemAlloc(cb);
    if (*ppszReturn == NULL) {
        return E_OUTOFMEMORY;
    }
    CopyMemory(*ppszReturn, psz, cb);
    return NOERROR;
}
