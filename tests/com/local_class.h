// A class implemented inside the test binary, for CoRegisterClassObject: a class factory and
// the objects it makes, both with observable reference counts.
#pragma once

#include "com/objbase.h"

#include <atomic>

namespace comtest {

// The objects answer IUnknown and IPersist (GetClassID gives the class they were made as).
class LocalObject final : public IPersist {
public:
    explicit LocalObject(REFCLSID rclsid, std::atomic<LONG>* pcLive)
        : m_clsid(rclsid), m_pcLive(pcLive)
    {
        ++*m_pcLive;
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPersist)) {
            *ppv = static_cast<IPersist*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG cRef = --m_cRef;
        if (cRef == 0) {
            --*m_pcLive;
            delete this;
        }
        return cRef;
    }
    STDMETHODIMP GetClassID(CLSID* pClassID) override
    {
        *pClassID = m_clsid;
        return S_OK;
    }

private:
    ~LocalObject() = default;

    std::atomic<ULONG> m_cRef{0};
    const CLSID m_clsid;
    std::atomic<LONG>* const m_pcLive;
};

// Lives on the test's stack: its count starts at 1 for the owner and must come back there.
class LocalFactory final : public IClassFactory {
public:
    explicit LocalFactory(REFCLSID rclsid) : m_clsid(rclsid) {}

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
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }
    STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter != nullptr)
            return CLASS_E_NOAGGREGATION;
        LocalObject* pObject = new LocalObject(m_clsid, &m_cLiveObjects);
        pObject->AddRef();
        HRESULT hr = pObject->QueryInterface(riid, ppv);
        pObject->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

    ULONG RefCount() const { return m_cRef; }
    LONG LiveObjects() const { return m_cLiveObjects; }

private:
    std::atomic<ULONG> m_cRef{1};
    std::atomic<LONG> m_cLiveObjects{0};
    const CLSID m_clsid;
};

// Initialises COM on the calling thread for the lifetime of the holder.
class ComInit {
public:
    explicit ComInit(DWORD dwCoInit = COINIT_MULTITHREADED) : m_hr(CoInitializeEx(nullptr, dwCoInit)) {}
    ~ComInit()
    {
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }
    ComInit(const ComInit&) = delete;
    ComInit& operator=(const ComInit&) = delete;
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};

}  // namespace comtest
