// Self-registration: the COM class keys of the module's templates and their filters'
// registration with the filter mapper.
#pragma once

#include "baseclasses/factory.h"

// Registers (TRUE) or unregisters (FALSE) every template of g_Templates.
//
// Registering: for each template the key HKEY_CLASSES_ROOT\CLSID\{clsid} with the template
// name as its default value, below it "InprocServer32" with the module's path as default
// value and "ThreadingModel" = "Both"; then, through a new filter mapper (IFilterMapper2,
// else IFilterMapper), each template's filter is unregistered and registered again.
// Unregistering: each filter is unregistered, then, if all went well, each class key is
// deleted with everything below it. "Not found" (0x80070002) from the mapper, and a class
// key already gone, count as success. The first failure ends the work and is returned;
// registry and module-path failures are Win32 errors in HRESULT form.
STDAPI AMovieDllRegisterServer2(BOOL bRegister);

// The filter mapper part alone, for one filter.
HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper2* pIFM2,
                                   BOOL bRegister);
HRESULT AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper* pIFM,
                                  BOOL bRegister);

// The class key alone: HKEY_CLASSES_ROOT\CLSID\{clsServer} with its InprocServer32 subkey.
STDAPI AMovieSetupRegisterServer(CLSID clsServer, LPCWSTR szDescription, LPCWSTR szFileName,
                                 LPCWSTR szThreadingModel = OLESTR("Both"),
                                 LPCWSTR szServerType = OLESTR("InprocServer32"));
STDAPI AMovieSetupUnregisterServer(CLSID clsServer);
