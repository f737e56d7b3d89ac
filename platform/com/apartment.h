// Per-thread COM initialisation, as the rest of this library sees it.
#pragma once

#include "win32/windows.h"

namespace com {

// True when the calling thread has called CoInitialize(Ex) more often than CoUninitialize.
// Everything but task memory and GUID text needs this; the callers answer
// CO_E_NOTINITIALIZED when it is false.
bool IsThreadInitialised();

}  // namespace com
