// Code pages and the lstr* string helpers. The ANSI (and OEM) code page of this platform is
// UTF-8, so CP_ACP, CP_OEMCP, CP_THREAD_ACP and CP_UTF8 all convert to and from UTF-8 and
// follow the rules Windows applies to CP_UTF8: flags other than the *_ERR_INVALID_CHARS one
// are refused, and no default character may be given. The test hook of WideCharToMultiByte is
// atomic: a test installs it while other threads may convert.
#include <atomic>
#include <cstring>
#include <string>

#include "win32/CodePageTesting.h"
#include "win32/unicode.h"
#include "win32/windows.h"

namespace {

bool IsUtf8CodePage(UINT codePage)
{
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP ||
           codePage == CP_UTF8;
}

int Fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

std::atomic<WideCharToMultiByteFailureHookForTesting> g_wideToMultiByteHook{nullptr};

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

}  // namespace

extern "C" {

UINT WINAPI GetACP(void) { return CP_UTF8; }
UINT WINAPI GetOEMCP(void) { return CP_UTF8; }

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar)
{
    if (!IsUtf8CodePage(CodePage))
        return Fail(ERROR_INVALID_PARAMETER);
    if (dwFlags & ~DWORD(WC_ERR_INVALID_CHARS))
        return Fail(ERROR_INVALID_FLAGS);
    if (lpDefaultChar || lpUsedDefaultChar)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr))
        return Fail(ERROR_INVALID_PARAMETER);
    const WideCharToMultiByteFailureHookForTesting hook = g_wideToMultiByteHook.load();
    if (hook != nullptr && hook(cbMultiByte))
        return 0;
    // With cchWideChar -1 the terminator is part of the input, and so of the output.
    size_t count = cchWideChar == -1 ? std::char_traits<char16_t>::length(lpWideCharStr) + 1
                                     : static_cast<size_t>(cchWideChar);
    std::string out;
    if (!qtwin32::Utf16ToUtf8(std::u16string_view(lpWideCharStr, count), out,
                              (dwFlags & WC_ERR_INVALID_CHARS) != 0))
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (out.size() > INT32_MAX)
        return Fail(ERROR_INVALID_PARAMETER);
    int needed = static_cast<int>(out.size());
    if (cbMultiByte == 0)
        return needed;
    if (needed > cbMultiByte)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(lpMultiByteStr, out.data(), out.size());
    return needed;
}

void SetWideCharToMultiByteFailureHookForTesting(WideCharToMultiByteFailureHookForTesting hook)
{
    g_wideToMultiByteHook.store(hook);
}

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar)
{
    if (!IsUtf8CodePage(CodePage))
        return Fail(ERROR_INVALID_PARAMETER);
    if (dwFlags & ~DWORD(MB_ERR_INVALID_CHARS))
        return Fail(ERROR_INVALID_FLAGS);
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr))
        return Fail(ERROR_INVALID_PARAMETER);
    size_t count = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    std::u16string out;
    if (!qtwin32::Utf8ToUtf16(std::string_view(lpMultiByteStr, count), out,
                              (dwFlags & MB_ERR_INVALID_CHARS) != 0))
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (out.size() > INT32_MAX)
        return Fail(ERROR_INVALID_PARAMETER);
    int needed = static_cast<int>(out.size());
    if (cchWideChar == 0)
        return needed;
    if (needed > cchWideChar)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(lpWideCharStr, out.data(), out.size() * sizeof(char16_t));
    return needed;
}

int WINAPI lstrlenW(LPCWSTR lpString)
{
    return lpString ? static_cast<int>(std::char_traits<char16_t>::length(lpString)) : 0;
}

int WINAPI lstrlenA(LPCSTR lpString) { return lpString ? static_cast<int>(std::strlen(lpString)) : 0; }

LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2)
{
    if (!lpString1 || !lpString2)
        return nullptr;
    std::char_traits<char16_t>::copy(lpString1, lpString2, std::char_traits<char16_t>::length(lpString2) + 1);
    return lpString1;
}

LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength)
{
    if (!lpString1 || !lpString2 || iMaxLength <= 0)
        return nullptr;
    int i = 0;
    for (; i < iMaxLength - 1 && lpString2[i]; ++i)
        lpString1[i] = lpString2[i];
    lpString1[i] = u'\0';
    return lpString1;
}

LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2)
{
    if (!lpString1 || !lpString2)
        return nullptr;
    lstrcpyW(lpString1 + lstrlenW(lpString1), lpString2);
    return lpString1;
}

// Ordinal comparisons by UTF-16 code unit; the case-insensitive one folds ASCII letters.
int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2)
{
    const char16_t* a = lpString1 ? lpString1 : u"";
    const char16_t* b = lpString2 ? lpString2 : u"";
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a < *b ? -1 : *a > *b ? 1 : 0;
}

int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2)
{
    const char16_t* a = lpString1 ? lpString1 : u"";
    const char16_t* b = lpString2 ? lpString2 : u"";
    for (; *a && FoldAscii(*a) == FoldAscii(*b); ++a, ++b) {
    }
    char16_t ca = FoldAscii(*a), cb = FoldAscii(*b);
    return ca < cb ? -1 : ca > cb ? 1 : 0;
}

}  // extern "C"
