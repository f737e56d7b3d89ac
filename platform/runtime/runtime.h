// The runtime's built-in classes, registered as class objects of the process so that
// CoCreateInstance finds them without the registry: CLSID_MemoryAllocator,
// CLSID_FilterMapper2, CLSID_FilterMapper, CLSID_FilterGraph and CLSID_SystemClock.
//
// The tool and the tests call RuntimeRegisterBuiltinClasses once before creating anything and
// RuntimeRevokeBuiltinClasses when done, on a thread where COM is initialised (registering a
// class object needs it). Calls nest: a second registration only counts (and
// answers S_FALSE); the classes are revoked when the last registration is.
#pragma once

#include "win32/windows.h"

HRESULT RuntimeRegisterBuiltinClasses();
HRESULT RuntimeRevokeBuiltinClasses();
