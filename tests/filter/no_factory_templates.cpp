// A test binary serves no COM class of its own, but the framework it links expects the
// module's factory table: an empty one.
#include "baseclasses/streams.h"

CFactoryTemplate g_Templates[1] = {};
int g_cTemplates = 0;
