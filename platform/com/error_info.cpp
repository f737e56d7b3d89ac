// COM's error objects: the object CreateErrorInfo makes, and the calling thread's current
// error object that SetErrorInfo and GetErrorInfo hand over.
//
// Threads: an error object belongs to whoever holds a reference; its fields are written
// through ICreateErrorInfo before it is handed on and only read after, as COM's rules have it,
// so it needs no lock. t_errorInfo is per thread.
#include "com/objbase.h"
#include "com/oleauto.h"

#include <atomic>
#include <new>

namespace {

class CErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
public:
    CErrorInfo() = default;
    CErrorInfo(const CErrorInfo&) = delete;
    CErrorInfo& operator=(const CErrorInfo&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IErrorInfo)
            *ppv = static_cast<IErrorInfo*>(this);
        else if (riid == IID_ICreateErrorInfo)
            *ppv = static_cast<ICreateErrorInfo*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG cRef = --m_cRef;
        if (cRef == 0)
            delete this;
        return cRef;
    }

    // IErrorInfo: each string is a new BSTR the caller frees (null when it was never set).
    STDMETHODIMP GetGUID(GUID* pGUID) override
    {
        if (pGUID == nullptr)
            return E_INVALIDARG;
        *pGUID = m_guid;
        return S_OK;
    }
    STDMETHODIMP GetSource(BSTR* pBstr) override { return Copy(m_bstrSource, pBstr); }
    STDMETHODIMP GetDescription(BSTR* pBstr) override { return Copy(m_bstrDescription, pBstr); }
    STDMETHODIMP GetHelpFile(BSTR* pBstr) override { return Copy(m_bstrHelpFile, pBstr); }
    STDMETHODIMP GetHelpContext(DWORD* pdw) override
    {
        if (pdw == nullptr)
            return E_INVALIDARG;
        *pdw = m_dwHelpContext;
        return S_OK;
    }

    // ICreateErrorInfo
    STDMETHODIMP SetGUID(REFGUID rguid) override
    {
        m_guid = rguid;
        return S_OK;
    }
    STDMETHODIMP SetSource(LPOLESTR sz) override { return Replace(&m_bstrSource, sz); }
    STDMETHODIMP SetDescription(LPOLESTR sz) override { return Replace(&m_bstrDescription, sz); }
    STDMETHODIMP SetHelpFile(LPOLESTR sz) override { return Replace(&m_bstrHelpFile, sz); }
    STDMETHODIMP SetHelpContext(DWORD dw) override
    {
        m_dwHelpContext = dw;
        return S_OK;
    }

private:
    ~CErrorInfo()
    {
        SysFreeString(m_bstrSource);
        SysFreeString(m_bstrDescription);
        SysFreeString(m_bstrHelpFile);
    }

    static HRESULT Copy(BSTR bstr, BSTR* pBstr)
    {
        if (pBstr == nullptr)
            return E_INVALIDARG;
        *pBstr = nullptr;
        if (bstr == nullptr)
            return S_OK;
        *pBstr = SysAllocStringLen(bstr, SysStringLen(bstr));
        return *pBstr != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT Replace(BSTR* pField, LPOLESTR sz)
    {
        BSTR bstr = nullptr;
        if (sz != nullptr) {
            bstr = SysAllocString(sz);
            if (bstr == nullptr)
                return E_OUTOFMEMORY;
        }
        SysFreeString(*pField);
        *pField = bstr;
        return S_OK;
    }

    std::atomic<ULONG> m_cRef{1};
    GUID m_guid = GUID_NULL;
    BSTR m_bstrSource = nullptr;
    BSTR m_bstrDescription = nullptr;
    BSTR m_bstrHelpFile = nullptr;
    DWORD m_dwHelpContext = 0;
};

// The calling thread's error object, with one reference; null when it has none. The holder
// releases it when the thread ends.
struct ThreadErrorInfo {
    IErrorInfo* pInfo = nullptr;
    ~ThreadErrorInfo()
    {
        if (pInfo != nullptr)
            pInfo->Release();
    }
};
thread_local ThreadErrorInfo t_errorInfo;

}  // namespace

extern "C" {

HRESULT STDAPICALLTYPE CreateErrorInfo(ICreateErrorInfo** pperrinfo)
{
    if (pperrinfo == nullptr)
        return E_INVALIDARG;
    CErrorInfo* pInfo = new (std::nothrow) CErrorInfo();
    *pperrinfo = pInfo;
    return pInfo != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDAPICALLTYPE SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo)
{
    if (dwReserved != 0)
        return E_INVALIDARG;
    if (perrinfo != nullptr)
        perrinfo->AddRef();
    IErrorInfo* pOld = t_errorInfo.pInfo;
    t_errorInfo.pInfo = perrinfo;
    if (pOld != nullptr)
        pOld->Release();
    return S_OK;
}

HRESULT STDAPICALLTYPE GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo)
{
    if (dwReserved != 0 || pperrinfo == nullptr)
        return E_INVALIDARG;
    *pperrinfo = t_errorInfo.pInfo;
    t_errorInfo.pInfo = nullptr;
    return *pperrinfo != nullptr ? S_OK : S_FALSE;
}

}  // extern "C"
