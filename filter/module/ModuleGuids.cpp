// Storage for the module's own identifiers on Windows (its class, the deep video subtypes, the
// side data, key frame and subtitle identifiers, the tool's movie probe, and the network-era
// automation interfaces mingw's strmiids lacks). There DEFINE_GUID only declares the constant
// unless <initguid.h> comes first, and exactly one unit of the module may define it; the
// system's identifiers come from strmiids instead. Elsewhere DEFINE_GUID gives inline
// constants and this unit is not built.
#include <initguid.h>

#include "filter/MovieSourceGuids.h"
#include "filter/VideoSubtypeGuids.h"
#include "filter/MediaSideData.h"
#include "filter/MovieProbeSource.h"
#include "pins/KeyFrameInfo.h"
#include "dshow/subtitles.h"
#include "dshow/qnetwork.h"
