// What the tool tells the user about the registry the module registers into: which file it
// is, why it cannot be written, and which module path a class is registered with. The
// registry is the Windows layer's file (QTSOURCE_REGISTRY, else under the user's data folder).
#pragma once

#include <string>

#include "win32/windows.h"

// The registry file of this process.
std::string RegistryFile();

// Why the registry file cannot be written, as "cannot write FILE: reason" with the system's
// words for the reason; "" when a file can be made and written beside it.
std::string RegistryWriteProblem();

// The module path registered for clsid (InprocServer32's default value); "" when none is.
std::string RegisteredModule(REFCLSID clsid);
