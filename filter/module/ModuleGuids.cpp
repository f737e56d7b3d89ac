// Storage for the module's own class identifier on Windows. There DEFINE_GUID only declares
// the constant unless <initguid.h> comes first, and exactly one unit of the module may define
// it; the system's identifiers come from strmiids instead. Elsewhere DEFINE_GUID gives inline
// constants and this unit is not built.
#include <initguid.h>

#include "filter/MovieSourceGuids.h"
