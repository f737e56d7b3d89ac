// The test hook of QTMLTesting.h as the layer's calls ask it.
#pragma once

#include "quicktime/MacTypes.h"
#include "quicktime/QTMLTesting.h"

namespace qt {

// TRUE when the installed test hook makes this call fail; FALSE without a hook.
bool FailsForTesting(SInt32 failurePoint, Size amount);

} // namespace qt
