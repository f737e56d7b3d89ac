// The tool serves no COM class (the module does), but the base classes it links for the
// runtime expect a factory table: an empty one.
#include "baseclasses/streams.h"

CFactoryTemplate g_Templates[1] = {};
int g_cTemplates = 0;
