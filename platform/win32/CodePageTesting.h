// Test hook of the code-page conversions. Not part of Windows' API: only tests include this.
#pragma once

#include "win32/windows.h"

#ifdef __cplusplus
extern "C" {
#endif

// Asked by every WideCharToMultiByte whose arguments are valid, on the calling thread, with
// the caller's buffer size (0 for a size query). TRUE makes the call return 0, as a failed
// conversion does, with the last error the hook set. Null, the default, fails nothing.
typedef BOOL (*WideCharToMultiByteFailureHookForTesting)(int cbMultiByte);
void SetWideCharToMultiByteFailureHookForTesting(WideCharToMultiByteFailureHookForTesting hook);

#ifdef __cplusplus
}
#endif
