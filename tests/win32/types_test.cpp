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
