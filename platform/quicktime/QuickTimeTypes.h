// Opaque names of the QuickDraw and Component Manager types the Movie Toolbox declarations
// mention. Quickdraw.h, QDOffscreen.h and Components.h complete them; a client that only
// passes them through needs nothing more than this.
#pragma once

#include "quicktime/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueGrafPtr* GrafPtr;
typedef GrafPtr CGrafPtr;
typedef CGrafPtr GWorldPtr;
typedef struct GDevice GDevice;
typedef GDevice* GDPtr;
typedef GDPtr* GDHandle;
typedef struct PixMap PixMap;
typedef PixMap* PixMapPtr;
typedef PixMapPtr* PixMapHandle;
typedef struct ComponentInstanceRecord* ComponentInstance;

#ifdef __cplusplus
}
#endif
