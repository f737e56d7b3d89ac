// Code pages. This platform's ANSI code page is UTF-8 (65001).
#pragma once

#include "win32/winerror.h"

#if !defined(_WIN32)

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080

extern "C" {

UINT WINAPI GetACP(void);
UINT WINAPI GetOEMCP(void);

// CP_ACP, CP_OEMCP, CP_THREAD_ACP and CP_UTF8 are all UTF-8 here; other code pages are refused
// with ERROR_INVALID_PARAMETER, flags other than the *_ERR_INVALID_CHARS ones with
// ERROR_INVALID_FLAGS, and a default character (which UTF-8 never needs) with
// ERROR_INVALID_PARAMETER.
//
// A length of -1 means a NUL-terminated input whose terminator is converted too. An output
// size of 0 asks for the size needed; a short buffer fails with ERROR_INSUFFICIENT_BUFFER.
// Converting UTF-16, an unpaired surrogate becomes U+FFFD unless WC_ERR_INVALID_CHARS is given;
// converting UTF-8, an ill-formed sequence becomes U+FFFD unless MB_ERR_INVALID_CHARS is
// given; either flag makes such input fail with ERROR_NO_UNICODE_TRANSLATION.
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                               int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                               LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                               int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar);

// Comparisons are ordinal by code unit (lstrcmpi folds ASCII letters), not linguistic.
int WINAPI lstrlenW(LPCWSTR lpString);
int WINAPI lstrlenA(LPCSTR lpString);
LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength);
LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2);
int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);

}  // extern "C"

#endif  // !_WIN32
