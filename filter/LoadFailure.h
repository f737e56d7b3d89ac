// The reason behind a failed IFileSourceFilter::Load, handed to the caller the COM way: the
// filter answers ISupportErrorInfo for IFileSourceFilter, and each failing Load leaves an error
// object on the calling thread (SetErrorInfo) whose description says what was wrong.
#pragma once

#include "com/oleauto.h"

// Makes an error object for IFileSourceFilter the calling thread's, and returns hr. Its
// description names the file as the caller gave it, then the reason (UTF-8):
// "C:\movies\a.mov: not found", so that an application that shows the description shows
// which file; the reason alone when there is no name (null or empty). When no object can be
// made the thread is left with none.
HRESULT FailLoad(HRESULT hr, LPCOLESTR pszFileName, const char* pszReasonUtf8);

// Leaves the calling thread without an error object, so that no stale reason outlives a Load
// that succeeded.
void ClearLoadFailure();
