#include <gtest/gtest.h>

#include <cstddef>

#include "com/objbase.h"
#include "win32/windows.h"

// The Windows layouts that file formats and DirectShow structures rely on.
TEST(Win32Types, SizesMatchWindows)
{
    struct Case {
        const char* name;
        size_t size;
        size_t expected;
    };
    const Case cases[] = {
        {"BYTE", sizeof(BYTE), 1},          {"WORD", sizeof(WORD), 2},
        {"DWORD", sizeof(DWORD), 4},        {"LONG", sizeof(LONG), 4},
        {"ULONG", sizeof(ULONG), 4},        {"BOOL", sizeof(BOOL), 4},
        {"LONGLONG", sizeof(LONGLONG), 8},  {"REFERENCE_TIME", sizeof(REFERENCE_TIME), 8},
        {"WCHAR", sizeof(WCHAR), 2},        {"HRESULT", sizeof(HRESULT), 4},
        {"RECT", sizeof(RECT), 16},         {"GUID", sizeof(GUID), 16},
        {"BITMAPINFOHEADER", sizeof(BITMAPINFOHEADER), 40},
        {"WAVEFORMATEX", sizeof(WAVEFORMATEX), 18},
        {"SHORT", sizeof(SHORT), 2},        {"UINT", sizeof(UINT), 4},
        {"ULONGLONG", sizeof(ULONGLONG), 8},
        {"POINT", sizeof(POINT), 8},        {"SIZE", sizeof(SIZE), 8},
        {"LARGE_INTEGER", sizeof(LARGE_INTEGER), 8},
        {"FILETIME", sizeof(FILETIME), 8},  {"RGBQUAD", sizeof(RGBQUAD), 4},
        {"OSVERSIONINFOA", sizeof(OSVERSIONINFOA), 148},
        {"OSVERSIONINFOEXA", sizeof(OSVERSIONINFOEXA), 156},
        // Pointer-sized members make these the 64-bit Windows sizes.
        {"CRITICAL_SECTION", sizeof(CRITICAL_SECTION), 8 + 4 + 4 + 3 * sizeof(void*)},
        {"HANDLE", sizeof(HANDLE), sizeof(void*)},
        {"ULONG_PTR", sizeof(ULONG_PTR), sizeof(void*)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.size, c.expected) << c.name;
}

TEST(Win32Types, WaveFormatIsPacked)
{
    EXPECT_EQ(offsetof(WAVEFORMATEX, nSamplesPerSec), 4u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nAvgBytesPerSec), 8u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nBlockAlign), 12u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, cbSize), 16u);
}

TEST(Win32Types, StructureLayouts)
{
    struct Case {
        const char* field;
        size_t offset;
        size_t expected;
    };
    const Case cases[] = {
        {"GUID.Data2", offsetof(GUID, Data2), 4},
        {"GUID.Data3", offsetof(GUID, Data3), 6},
        {"GUID.Data4", offsetof(GUID, Data4), 8},
        {"BITMAPINFOHEADER.biBitCount", offsetof(BITMAPINFOHEADER, biBitCount), 14},
        {"BITMAPINFOHEADER.biCompression", offsetof(BITMAPINFOHEADER, biCompression), 16},
        {"BITMAPINFOHEADER.biClrImportant", offsetof(BITMAPINFOHEADER, biClrImportant), 36},
        {"RECT.bottom", offsetof(RECT, bottom), 12},
        {"LARGE_INTEGER.HighPart", offsetof(LARGE_INTEGER, u.HighPart), 4},
        {"OSVERSIONINFOA.szCSDVersion", offsetof(OSVERSIONINFOA, szCSDVersion), 20},
        {"OSVERSIONINFOEXA.wProductType", offsetof(OSVERSIONINFOEXA, wProductType), 154},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.offset, c.expected) << c.field;
}

TEST(Win32Types, ConstantValues)
{
    struct Case {
        const char* name;
        uint64_t value;
        uint64_t expected;
    };
    const Case cases[] = {
        {"WAIT_TIMEOUT", WAIT_TIMEOUT, 0x102},
        {"WAIT_FAILED", WAIT_FAILED, 0xFFFFFFFF},
        {"INFINITE", INFINITE, 0xFFFFFFFF},
        {"STILL_ACTIVE", STILL_ACTIVE, 259},
        {"CP_UTF8", CP_UTF8, 65001},
        {"REG_SZ", REG_SZ, 1},
        {"REG_BINARY", REG_BINARY, 3},
        {"REG_DWORD", REG_DWORD, 4},
        {"REG_MULTI_SZ", REG_MULTI_SZ, 7},
        {"KEY_READ", KEY_READ, 0x20019},
        {"KEY_WRITE", KEY_WRITE, 0x20006},
        {"KEY_ALL_ACCESS", KEY_ALL_ACCESS, 0xF003F},
        {"HKEY_CLASSES_ROOT", uint64_t(reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT)), uint64_t(intptr_t(int32_t(0x80000000)))},
        {"HKEY_CURRENT_USER", uint64_t(reinterpret_cast<uintptr_t>(HKEY_CURRENT_USER)), uint64_t(intptr_t(int32_t(0x80000001)))},
        {"ERROR_MORE_DATA", ERROR_MORE_DATA, 234},
        {"ERROR_NO_MORE_ITEMS", ERROR_NO_MORE_ITEMS, 259},
        {"ERROR_KEY_DELETED", ERROR_KEY_DELETED, 1018},
        {"ERROR_REGISTRY_CORRUPT", ERROR_REGISTRY_CORRUPT, 1015},
        {"ERROR_INSUFFICIENT_BUFFER", ERROR_INSUFFICIENT_BUFFER, 122},
        {"ERROR_NO_UNICODE_TRANSLATION", ERROR_NO_UNICODE_TRANSLATION, 1113},
        {"ERROR_DLL_INIT_FAILED", ERROR_DLL_INIT_FAILED, 1114},
        {"ERROR_MOD_NOT_FOUND", ERROR_MOD_NOT_FOUND, 126},
        {"ERROR_PROC_NOT_FOUND", ERROR_PROC_NOT_FOUND, 127},
        {"DLL_PROCESS_ATTACH", DLL_PROCESS_ATTACH, 1},
        {"DLL_PROCESS_DETACH", DLL_PROCESS_DETACH, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.name;
}

TEST(Win32Types, HResultCodes)
{
    struct Case {
        HRESULT hr;
        uint32_t value;
    };
    const Case cases[] = {
        {E_FAIL, 0x80004005u},         {E_POINTER, 0x80004003u},
        {E_NOINTERFACE, 0x80004002u},  {E_OUTOFMEMORY, 0x8007000Eu},
        {E_INVALIDARG, 0x80070057u},   {E_UNEXPECTED, 0x8000FFFFu},
        {E_NOTIMPL, 0x80004001u},      {CLASS_E_CLASSNOTAVAILABLE, 0x80040111u},
        {REGDB_E_CLASSNOTREG, 0x80040154u},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 0x80070002u},
        {HRESULT_FROM_WIN32(ERROR_SUCCESS), 0u},
        {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), 0x80070005u},
        {HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), 0x8007007Au},
        {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), 0x8007007Eu},
        {HRESULT_FROM_WIN32(E_FAIL), 0x80004005u},  // an HRESULT passes through unchanged
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<uint32_t>(c.hr), c.value);
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_FAIL));
}

TEST(Win32Types, WideLiteralsAreUtf16)
{
    LPCOLESTR s = OLESTR("Vid\u00e9o");
    EXPECT_EQ(s[3], 0x00e9);
    EXPECT_EQ(sizeof(s[0]), 2u);
}
