// The test in-process server: DllGetClassObject, DllCanUnloadNow and a DllMain that counts
// attach and detach. Built three times with different export lists (see CMakeLists.txt): the
// full server, one without DllCanUnloadNow, and one without DllGetClassObject.

#include "test_server.h"

namespace {

using comtest::ITestServerObject;

// Module-wide counts; every copy of the module (each load) starts them at zero.
LONG volatile g_cAttach = 0;
LONG volatile g_cObjects = 0;             // live objects and class factories
LONG volatile g_cLocks = 0;               // IClassFactory::LockServer
LONG volatile* volatile g_pcDetach = nullptr;

// Counts are read while other threads may change them.
LONG ReadCount(LONG volatile* pc)
{
    return InterlockedCompareExchange(pc, 0, 0);
}

class TestObject final : public ITestServerObject {
public:
    explicit TestObject(REFCLSID rclsid) : m_clsid(rclsid) { InterlockedIncrement(&g_cObjects); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, comtest::IID_ITestServerObject)) {
            *ppv = static_cast<ITestServerObject*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG cRef = InterlockedDecrement(&m_cRef);
        if (cRef == 0) {
            delete this;
            InterlockedDecrement(&g_cObjects);
        }
        return cRef;
    }
    STDMETHODIMP GetClassId(CLSID* pclsid) override
    {
        *pclsid = m_clsid;
        return S_OK;
    }
    STDMETHODIMP GetAttachCount(LONG* pcAttach) override
    {
        *pcAttach = ReadCount(&g_cAttach);
        return S_OK;
    }
    STDMETHODIMP GetLiveObjectCount(LONG* pcObjects) override
    {
        *pcObjects = ReadCount(&g_cObjects);
        return S_OK;
    }
    STDMETHODIMP WatchDetach(LONG volatile* pcDetach) override
    {
        g_pcDetach = pcDetach;
        return S_OK;
    }

private:
    LONG volatile m_cRef = 0;
    const CLSID m_clsid;
};

class TestFactory final : public IClassFactory {
public:
    explicit TestFactory(REFCLSID rclsid) : m_clsid(rclsid) { InterlockedIncrement(&g_cObjects); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG cRef = InterlockedDecrement(&m_cRef);
        if (cRef == 0) {
            delete this;
            InterlockedDecrement(&g_cObjects);
        }
        return cRef;
    }
    STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter != nullptr)
            return CLASS_E_NOAGGREGATION;
        TestObject* pObject = new TestObject(m_clsid);
        pObject->AddRef();
        HRESULT hr = pObject->QueryInterface(riid, ppv);
        pObject->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL fLock) override
    {
        if (fLock)
            InterlockedIncrement(&g_cLocks);
        else
            InterlockedDecrement(&g_cLocks);
        return S_OK;
    }

private:
    LONG volatile m_cRef = 0;
    const CLSID m_clsid;
};

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pvReserved)
{
    (void)hInstance;
    (void)pvReserved;
    if (dwReason == DLL_PROCESS_ATTACH) {
        InterlockedIncrement(&g_cAttach);
    } else if (dwReason == DLL_PROCESS_DETACH) {
        if (LONG volatile* pcDetach = g_pcDetach)
            InterlockedIncrement(pcDetach);
    }
    return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (!comtest::IsTestServerClassId(rclsid))
        return CLASS_E_CLASSNOTAVAILABLE;
    TestFactory* pFactory = new TestFactory(rclsid);
    pFactory->AddRef();
    HRESULT hr = pFactory->QueryInterface(riid, ppv);
    pFactory->Release();
    return hr;
}

HRESULT STDAPICALLTYPE DllCanUnloadNow(void)
{
    return ReadCount(&g_cObjects) == 0 && ReadCount(&g_cLocks) == 0 ? S_OK : S_FALSE;
}

}  // extern "C"
