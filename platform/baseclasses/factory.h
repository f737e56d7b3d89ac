// The module's class-factory table and the COM entry points that serve it.
//
// A module defines g_Templates (one CFactoryTemplate per class it serves) and g_cTemplates.
// DllGetClassObject hands out a CClassFactory for a template; DllCanUnloadNow answers S_OK
// only when no server lock is held and no framework object of the module is alive.
#pragma once

#include "baseclasses/combase.h"
#include "dshow/strmif.h"

class CFactoryTemplate {
public:
    const WCHAR* m_Name;                             // the COM class name
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;                      // creates an object of the class
    LPFNInitRoutine m_lpfnInit;                      // module load/unload hook, or NULL
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter; // registration data, or NULL

    BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const
    {
        CheckPointer(phr, NULL);
        return m_lpfnNew(pUnk, phr);
    }
};

// Defined by the module.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// Set by DllEntryPoint on DLL_PROCESS_ATTACH.
extern HINSTANCE g_hInst;
extern DWORD g_amPlatform;  // VER_PLATFORM_WIN32_WINDOWS when GetVersionEx fails
extern OSVERSIONINFO g_osInfo;

// The class object of one template. A framework object: it counts as live.
class CClassFactory final : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // With an outer unknown only IID_IUnknown may be asked for. The template's creation
    // function runs with a status: no object gives the status (E_OUTOFMEMORY when it still
    // says success); a failed status deletes the object. The interface is then taken
    // through NonDelegatingQueryInterface between a NonDelegatingAddRef and a
    // NonDelegatingRelease, so an object whose query fails destroys itself.
    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv) override;
    // Counts server locks up and down.
    STDMETHODIMP LockServer(BOOL fLock) override;

    static BOOL IsLocked();

private:
    ~CClassFactory() = default;  // through Release only

    const CFactoryTemplate* const m_pTemplate;
    volatile LONG m_cRef;          // interlocked
    static volatile LONG m_cLocked;  // interlocked
};

// Calls every template's init routine with bLoading.
void DllInitClasses(BOOL bLoading);

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv);
STDAPI DllCanUnloadNow();

// The module entry: on DLL_PROCESS_ATTACH turns off thread notifications, records the module
// handle and the platform, and runs the init routines with TRUE; on DLL_PROCESS_DETACH runs
// them with FALSE. Always TRUE.
EXTERN_C BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);
