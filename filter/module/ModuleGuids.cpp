// Storage for the module's own identifiers on Windows (its class, the deep video subtypes). There DEFINE_GUID only declares
// the constant unless <initguid.h> comes first, and exactly one unit of the module may define
// it; the system's identifiers come from strmiids instead. Elsewhere DEFINE_GUID gives inline
// constants and this unit is not built.
#include <initguid.h>

#include "filter/MovieSourceGuids.h"
#include "filter/VideoSubtypeGuids.h"
#include "filter/MediaSideData.h"
