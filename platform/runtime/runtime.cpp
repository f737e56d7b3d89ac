#include "runtime/runtime.h"

#include <new>

#include "baseclasses/streams.h"
#include "runtime/filter_graph.h"
#include "runtime/filter_mapper.h"
#include "runtime/memory_allocator.h"
#include "runtime/system_clock.h"

namespace {

// The class object of one built-in class. COM holds it from CoRegisterClassObject to
// CoRevokeClassObject; its reference count only decides when it is deleted.
class CBuiltinClassFactory final : public IClassFactory {
public:
    explicit CBuiltinClassFactory(LPFNNewCOMObject lpfnNew) : m_lpfnNew(lpfnNew) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)InterlockedIncrement(&m_cRef); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG cRef = InterlockedDecrement(&m_cRef);
        if (cRef == 0) {
            delete this;
        }
        return (ULONG)cRef;
    }

    STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override
    {
        if (!ppv) {
            return E_POINTER;
        }
        *ppv = nullptr;
        // An aggregated object hands its outer object the non-delegating unknown only.
        if (pUnkOuter && riid != IID_IUnknown) {
            return E_NOINTERFACE;
        }
        HRESULT hr = S_OK;
        CUnknown* pObject = m_lpfnNew(pUnkOuter, &hr);
        if (!pObject) {
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
        }
        // The add and release around the query destroy an object whose query fails.
        pObject->NonDelegatingAddRef();
        hr = pObject->NonDelegatingQueryInterface(riid, ppv);
        pObject->NonDelegatingRelease();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }  // built in: never unloaded

private:
    const LPFNNewCOMObject m_lpfnNew;
    LONG volatile m_cRef = 1;  // the creator's
};

struct BuiltinClass {
    const CLSID* pclsid;
    LPFNNewCOMObject lpfnNew;
};

const BuiltinClass kBuiltinClasses[] = {
    {&CLSID_MemoryAllocator, runtime::CMemoryAllocator::CreateInstance},
    {&CLSID_FilterMapper2, runtime::CFilterMapper::CreateInstance},
    {&CLSID_FilterMapper, runtime::CFilterMapper::CreateInstance},
    {&CLSID_FilterGraph, runtime::CFilterGraph::CreateInstance},
    {&CLSID_SystemClock, runtime::CSystemClock::CreateInstance},
};
constexpr size_t kBuiltinCount = sizeof(kBuiltinClasses) / sizeof(kBuiltinClasses[0]);

// Guarded by RegistrationLock().
LONG g_cRegistrations = 0;
DWORD g_dwCookies[kBuiltinCount] = {};

CCritSec& RegistrationLock()
{
    static CCritSec cs;
    return cs;
}

void RevokeLocked()
{
    for (DWORD& dwCookie : g_dwCookies) {
        if (dwCookie) {
            CoRevokeClassObject(dwCookie);
            dwCookie = 0;
        }
    }
}

}  // namespace

HRESULT RuntimeRegisterBuiltinClasses()
{
    CAutoLock lock(&RegistrationLock());
    if (g_cRegistrations > 0) {
        ++g_cRegistrations;
        return S_FALSE;
    }
    for (size_t i = 0; i < kBuiltinCount; ++i) {
        auto* pFactory = new (std::nothrow) CBuiltinClassFactory(kBuiltinClasses[i].lpfnNew);
        if (!pFactory) {
            RevokeLocked();
            return E_OUTOFMEMORY;
        }
        const HRESULT hr = CoRegisterClassObject(*kBuiltinClasses[i].pclsid, pFactory,
                                                 CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                                 &g_dwCookies[i]);
        pFactory->Release();  // COM holds its own reference from here on
        if (FAILED(hr)) {
            RevokeLocked();
            return hr;
        }
    }
    g_cRegistrations = 1;
    return S_OK;
}

HRESULT RuntimeRevokeBuiltinClasses()
{
    CAutoLock lock(&RegistrationLock());
    if (g_cRegistrations == 0) {
        return S_FALSE;
    }
    if (--g_cRegistrations == 0) {
        RevokeLocked();
    }
    return S_OK;
}
