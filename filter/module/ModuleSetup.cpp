// The qtsource module: the one class it serves, the data from which that class registers as
// a COM server and as a DirectShow filter, and its exported entry points.
//
// Everything here is constant data or a forward to the base classes. The class factory,
// DllGetClassObject and DllCanUnloadNow are the framework's, driven by g_Templates; the
// module's DllMain hands every notification to the framework's DllEntryPoint, and at an unload
// gives back what the C++ runtime keeps (RuntimeRelease.h).
#include "baseclasses/dllsetup.h"
#include "baseclasses/streams.h"
#include "filter/MovieSourceFilter.h"
#include "filter/MovieSourceGuids.h"
#include "filter/module/RuntimeRelease.h"

namespace {

// The filter registers one output pin that produces a byte stream of any subtype. It is not a
// description of the "Video" and "Audio" pins a loaded filter creates; with a merit of
// MERIT_DO_NOT_USE the graph builder never picks the filter itself, so these records only make
// the filter known under its name.
const AMOVIESETUP_MEDIATYPE sudStreamType = {
    &MEDIATYPE_Stream,  // clsMajorType
    &GUID_NULL,         // clsMinorType: any
};

const AMOVIESETUP_PIN sudOutputPin = {
    const_cast<LPWSTR>(OLESTR("Output")),  // strName
    FALSE,                                 // bRendered
    TRUE,                                  // bOutput
    TRUE,                                  // bZero
    TRUE,                                  // bMany
    &GUID_NULL,                            // clsConnectsToFilter: any filter
    NULL,                                  // strConnectsToPin
    1,                                     // nMediaTypes
    &sudStreamType,                        // lpMediaType
};

const AMOVIESETUP_FILTER sudMovieSource = {
    &CLSID_QTSourceFilter,          // clsID
    OLESTR("Talvenmoor QT source"),  // strName: the filter's name in DirectShow's list
    MERIT_DO_NOT_USE,               // dwMerit
    1,                              // nPins
    &sudOutputPin,                  // lpPin
};

}  // namespace

// The module's factory table: the framework's class factory creates the filter through it.
// No template has an init routine, so loading and unloading the module does no work.
CFactoryTemplate g_Templates[] = {
    {
        OLESTR("KEL QT source"),            // m_Name: the COM class name in the class key
        &CLSID_QTSourceFilter,              // m_ClsID
        CMovieSourceFilter::CreateInstance,  // m_lpfnNew
        NULL,                               // m_lpfnInit
        &sudMovieSource,                    // m_pAMovieSetup_Filter
    },
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

// Writes the class key with its InprocServer32 subkey and the filter's registration.
STDAPI DllRegisterServer()
{
    return AMovieDllRegisterServer2(TRUE);
}

// Removes the filter's registration, then the class key.
STDAPI DllUnregisterServer()
{
    return AMovieDllRegisterServer2(FALSE);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved)
{
    const BOOL bResult = DllEntryPoint(hInstance, dwReason, lpReserved);
    // Unloaded by FreeLibrary (not the process's end): what the runtime keeps goes too.
    if (dwReason == DLL_PROCESS_DETACH && lpReserved == nullptr)
        ReleaseRuntimeAtUnload(hInstance);
    return bResult;
}
