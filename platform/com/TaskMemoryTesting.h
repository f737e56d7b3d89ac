// Test hook of the task allocator. Not part of COM's API: only tests include this.
#pragma once

#include "com/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

// Asked by every CoTaskMemAlloc and by every CoTaskMemRealloc that allocates, on the calling
// thread, with the bytes asked for; TRUE makes the call return NULL as when memory is
// exhausted (a failed resize leaves the old block as it was). Null, the default, fails nothing.
typedef BOOL (*CoTaskMemFailureHookForTesting)(SIZE_T cb);
void CoTaskMemSetFailureHookForTesting(CoTaskMemFailureHookForTesting hook);

#ifdef __cplusplus
}
#endif
