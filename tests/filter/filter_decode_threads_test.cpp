// The decode thread setting the filter reads at each Load: the environment variable first, the
// DWORD value under the filter's class key next, 0 (automatic) without either; the reader gets
// it and hands it to the movie.
#include "filter/DecodeThreadSetting.h"
#include "filter_test_support.h"
#include "quicktime/mov/movie_model.h"
#include "tests/reader/scratch_movies.h"

#include <string>

using filtertest::FilterHolder;

namespace {

constexpr char kClassKey[] = "CLSID\\{EB1A1DD4-ACCA-4FBF-931C-01297456B288}";

// What the registry holds under the class key for a case.
enum class Stored { Nothing, Dword, Text };

struct Case {
    const char* situation;
    const char* environment;  // null: the variable is not set
    Stored stored;
    DWORD dwStored;
    LONG lExpected;
};

const Case kCases[] = {
    {"neither", nullptr, Stored::Nothing, 0, 0},
    {"the registry value alone", nullptr, Stored::Dword, 3, 3},
    {"the registry asking for one thread", nullptr, Stored::Dword, 1, 1},
    {"the variable alone", "5", Stored::Nothing, 0, 5},
    {"the variable before the registry", "1", Stored::Dword, 4, 1},
    {"the variable at 0 before the registry", "0", Stored::Dword, 4, 0},
    {"a variable that is no number", "two", Stored::Dword, 2, 2},
    {"a negative variable", "-3", Stored::Nothing, 0, 0},
    {"an empty variable", "", Stored::Dword, 6, 6},
    {"a registry value that is text", nullptr, Stored::Text, 0, 0},
    {"a huge variable", "99999999999", Stored::Nothing, 0, 1024},
};

void Store(Stored stored, DWORD dwValue)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, kClassKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &hKey, nullptr),
              ERROR_SUCCESS);
    RegDeleteValueA(hKey, kDecodeThreadsValueName);
    if (stored == Stored::Dword) {
        EXPECT_EQ(RegSetValueExA(hKey, kDecodeThreadsValueName, 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue)),
                  ERROR_SUCCESS);
    }
    if (stored == Stored::Text) {
        EXPECT_EQ(RegSetValueExA(hKey, kDecodeThreadsValueName, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>("4"), 2),
                  ERROR_SUCCESS);
    }
    RegCloseKey(hKey);
}

TEST(FilterDecodeThreads, LoadReadsTheVariableThenTheRegistry)
{
    const std::string path = movietest::ScratchPath("decode-threads.mov");
    ASSERT_TRUE(movietest::RunFfmpeg("-f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 3 "
                                     "-c:v mjpeg " + path));
    const std::u16string name(path.begin(), path.end());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.situation);
        Store(c.stored, c.dwStored);
        ASSERT_TRUE(SetEnvironmentVariableA(kDecodeThreadsVariable, c.environment));
        FilterHolder filter;
        ASSERT_EQ(filter->Load(name.c_str(), nullptr), S_OK);
        ASSERT_NE(filter->m_pReader, nullptr);
        EXPECT_EQ(filter->m_pReader->m_lDecodeThreads, c.lExpected);
        ASSERT_NE(filter->m_pReader->m_Movie, nullptr);
        EXPECT_EQ(filter->m_pReader->m_Movie->decodeThreads, c.lExpected);
    }
    SetEnvironmentVariableA(kDecodeThreadsVariable, nullptr);
    Store(Stored::Nothing, 0);
}

// The dither of deep pictures: the DWORD value Dither under the same key, on without it.
TEST(FilterDither, LoadReadsTheRegistryValue)
{
    const std::string path = movietest::ScratchPath("dither.mov");
    ASSERT_TRUE(movietest::RunFfmpeg("-f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 3 "
                                     "-c:v mjpeg " + path));
    const std::u16string name(path.begin(), path.end());
    const struct {
        const char* situation;
        Stored stored;
        DWORD dwStored;
        bool bExpected;
    } cases[] = {
        {"no value", Stored::Nothing, 0, true},
        {"0", Stored::Dword, 0, false},
        {"1", Stored::Dword, 1, true},
        {"2", Stored::Dword, 2, true},
        {"text", Stored::Text, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        HKEY hKey = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, kClassKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &hKey, nullptr),
                  ERROR_SUCCESS);
        RegDeleteValueA(hKey, kDitherValueName);
        if (c.stored == Stored::Dword) {
            EXPECT_EQ(RegSetValueExA(hKey, kDitherValueName, 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&c.dwStored), sizeof(DWORD)),
                      ERROR_SUCCESS);
        }
        if (c.stored == Stored::Text) {
            EXPECT_EQ(RegSetValueExA(hKey, kDitherValueName, 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>("0"), 2),
                      ERROR_SUCCESS);
        }
        RegCloseKey(hKey);
        FilterHolder filter;
        ASSERT_EQ(filter->Load(name.c_str(), nullptr), S_OK);
        ASSERT_NE(filter->m_pReader, nullptr);
        EXPECT_EQ(bool(filter->m_pReader->m_bDither), c.bExpected);
        ASSERT_NE(filter->m_pReader->m_Movie, nullptr);
        EXPECT_EQ(filter->m_pReader->m_Movie->dither, c.bExpected);
    }
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kClassKey, 0, KEY_ALL_ACCESS, &hKey) == ERROR_SUCCESS) {
        RegDeleteValueA(hKey, kDitherValueName);
        RegCloseKey(hKey);
    }
}

}  // namespace
