// The reason behind a failed IFileSourceFilter::Load, handed to the caller the COM way: the
// filter answers ISupportErrorInfo for IFileSourceFilter, and each failing Load leaves an error
// object on the calling thread (SetErrorInfo) whose description says what was wrong.
#pragma once

#include "com/oleauto.h"

// Makes an error object describing pszReasonUtf8 (UTF-8) for IFileSourceFilter the calling
// thread's, and returns hr. When no object can be made the thread is left with none.
HRESULT FailLoad(HRESULT hr, const char* pszReasonUtf8);

// Leaves the calling thread without an error object, so that no stale reason outlives a Load
// that succeeded.
void ClearLoadFailure();
