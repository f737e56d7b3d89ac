// The test binary serves no COM class of its own (the module under test does), but the base
// classes it links for the runtime expect a factory table: an empty one.
#include "baseclasses/streams.h"

CFactoryTemplate g_Templates[1] = {};
int g_cTemplates = 0;
