// Code pages. This platform's ANSI code page is UTF-8 (65001).
#pragma once

#include "win32/winerror.h"

#if !defined(_WIN32)

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001

#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080

extern "C" {

UINT WINAPI GetACP(void);

// Converts UTF-16 to the code page. cbMultiByte 0 asks for the size needed (terminator
// included when cchWideChar is -1). An unpaired surrogate becomes U+FFFD unless
// WC_ERR_INVALID_CHARS is given, which makes it fail with ERROR_NO_UNICODE_TRANSLATION.
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                               int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                               LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                               int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar);

int WINAPI lstrlenW(LPCWSTR lpString);
int WINAPI lstrlenA(LPCSTR lpString);
LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);

}  // extern "C"

#endif  // !_WIN32
