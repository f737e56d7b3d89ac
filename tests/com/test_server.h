// The in-process server module that the COM tests build, register and load.
//
// It serves every class of one family (TestServerClassId(n) for any n), so that each test,
// running in its own process beside others that share the registry file, registers a class
// key of its own. Its objects answer IUnknown and ITestServerObject.
#pragma once

#include "com/objbase.h"

namespace comtest {

inline CLSID TestServerClassId(WORD n)
{
    return {0x8A1F5C3E, n, 0x4B6D, {0x9E, 0x21, 0x7C, 0x4A, 0x5D, 0x3B, 0x2F, 0x10}};
}

inline bool IsTestServerClassId(REFCLSID rclsid)
{
    CLSID family = TestServerClassId(rclsid.Data2);
    return IsEqualCLSID(rclsid, family);
}

DEFINE_GUID(IID_ITestServerObject, 0x2C7E9B14, 0x61D0, 0x4F3A, 0xB5, 0x88, 0x0D, 0x1E, 0x6F,
            0x27, 0x93, 0xC4);

struct ITestServerObject : public IUnknown {
    // The class the object was made as.
    virtual HRESULT STDMETHODCALLTYPE GetClassId(CLSID* pclsid) = 0;
    // How often this copy of the module has seen DLL_PROCESS_ATTACH (1 once loaded).
    virtual HRESULT STDMETHODCALLTYPE GetAttachCount(LONG* pcAttach) = 0;
    // Objects of this copy of the module alive now, class factories included.
    virtual HRESULT STDMETHODCALLTYPE GetLiveObjectCount(LONG* pcObjects) = 0;
    // At DLL_PROCESS_DETACH the module increments *pcDetach. The counter must outlive the
    // module (static storage), since a module that is never freed detaches at process exit.
    virtual HRESULT STDMETHODCALLTYPE WatchDetach(LONG volatile* pcDetach) = 0;
};

}  // namespace comtest
