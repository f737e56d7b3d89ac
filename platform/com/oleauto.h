// Automation strings (BSTR) and COM's error objects: IErrorInfo, ICreateErrorInfo,
// ISupportErrorInfo, CreateErrorInfo, SetErrorInfo and GetErrorInfo.
//
// An object that supports ISupportErrorInfo for an interface promises that, when a method of
// that interface fails, the thread's error object describes the failure: the caller asks
// InterfaceSupportsErrorInfo, then takes the object with GetErrorInfo (which hands it over and
// leaves the thread with none). SetErrorInfo(0, nullptr) clears the thread's object.
#pragma once

#include "com/unknwn.h"

#if defined(_WIN32)
#include <oleauto.h>
#else

DEFINE_GUID(IID_IErrorInfo, 0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1,
            0x19);
DEFINE_GUID(IID_ICreateErrorInfo, 0x22F03340, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B,
            0xD1, 0x19);
DEFINE_GUID(IID_ISupportErrorInfo, 0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B,
            0x2B, 0xD1, 0x19);

struct IErrorInfo : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSource(BSTR* pBstrSource) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pBstrDescription) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* pBstrHelpFile) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* pdwHelpContext) = 0;
};

struct ICreateErrorInfo : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR szSource) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR szDescription) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR szHelpFile) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD dwHelpContext) = 0;
};

struct ISupportErrorInfo : public IUnknown {
    // S_OK when the object sets an error object on failures of riid's methods, else S_FALSE.
    virtual HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

extern "C" {

// A BSTR holds its length in bytes in the four bytes before the characters and ends in a NUL.
// Null for a null string or when out of memory.
BSTR STDAPICALLTYPE SysAllocString(const OLECHAR* psz);
BSTR STDAPICALLTYPE SysAllocStringLen(const OLECHAR* pch, UINT cch);
void STDAPICALLTYPE SysFreeString(BSTR bstr);
UINT STDAPICALLTYPE SysStringLen(BSTR bstr);

// A new, empty error object with one reference. E_OUTOFMEMORY; E_INVALIDARG for a null pointer.
HRESULT STDAPICALLTYPE CreateErrorInfo(ICreateErrorInfo** pperrinfo);
// Makes perrinfo (may be null) the calling thread's error object, releasing the one before.
// dwReserved must be 0.
HRESULT STDAPICALLTYPE SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
// Hands the calling thread's error object to the caller and leaves the thread without one:
// S_OK with it, S_FALSE (and null) when there is none.
HRESULT STDAPICALLTYPE GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);

}  // extern "C"

#endif  // !_WIN32
