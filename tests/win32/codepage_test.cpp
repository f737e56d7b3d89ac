#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/windows.h"

namespace {

// UTF-16 -> UTF-8 of names as Load converts them, and back.
struct WideCase {
    const char* what;
    std::u16string wide;
    std::string utf8;
};

const WideCase kWideCases[] = {
    {"ASCII", u"movie.mov", "movie.mov"},
    {"Latin-1", u"Vid\u00e9o \u00fcber", "Vid\xC3\xA9o \xC3\xBC" "ber"},
    {"CJK", u"\u6620\u50cf.mov", "\xE6\x98\xA0\xE5\x83\x8F.mov"},
    {"surrogate pair", u"a\U0001F3ACb", "a\xF0\x9F\x8E\xAC" "b"},
    {"lone high surrogate at the end", std::u16string(u"ab") + char16_t(0xD83C), "ab\xEF\xBF\xBD"},
    {"lone low surrogate", std::u16string(u"a") + char16_t(0xDFAC) + u"b", "a\xEF\xBF\xBD" "b"},
    {"high surrogate before a letter", std::u16string(1, char16_t(0xD83C)) + u"x", "\xEF\xBF\xBDx"},
    {"pair in the wrong order", std::u16string{char16_t(0xDFAC), char16_t(0xD83C)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
};

TEST(CodePage, AnsiCodePageIsUtf8)
{
    EXPECT_EQ(GetACP(), 65001u);
}

TEST(CodePage, WideToMultiByte)
{
    for (UINT codePage : {UINT(CP_ACP), UINT(CP_UTF8)}) {
        for (const WideCase& c : kWideCases) {
            SCOPED_TRACE(c.what);
            const int withTerminator = int(c.utf8.size()) + 1;
            // Size query: with -1 the terminator is counted.
            EXPECT_EQ(WideCharToMultiByte(codePage, 0, c.wide.c_str(), -1, nullptr, 0, nullptr, nullptr), withTerminator);
            std::vector<char> out(withTerminator + 4, 'X');
            ASSERT_EQ(WideCharToMultiByte(codePage, 0, c.wide.c_str(), -1, out.data(), withTerminator, nullptr, nullptr),
                      withTerminator);
            EXPECT_EQ(std::string(out.data()), c.utf8);
            EXPECT_EQ(out[withTerminator], 'X');
            // An explicit length converts no terminator.
            EXPECT_EQ(WideCharToMultiByte(codePage, 0, c.wide.data(), int(c.wide.size()), out.data(), int(out.size()),
                                          nullptr, nullptr),
                      int(c.utf8.size()));
            // One byte short.
            SetLastError(0);
            EXPECT_EQ(WideCharToMultiByte(codePage, 0, c.wide.c_str(), -1, out.data(), withTerminator - 1, nullptr,
                                          nullptr),
                      0);
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        }
    }
}

TEST(CodePage, StrictFlagsRefuseIllFormedInput)
{
    const char16_t lone[] = {u'a', char16_t(0xD800), 0};
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\x80", -1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
    // Well-formed input passes the strict check.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3\xA9", -1, nullptr, 0), 2);
}

TEST(CodePage, MultiByteToWide)
{
    // The names back again.
    for (const WideCase& c : kWideCases) {
        if (c.utf8.find("\xEF\xBF\xBD") != std::string::npos)
            continue;  // a replaced surrogate does not come back
        SCOPED_TRACE(c.what);
        const int withTerminator = int(c.wide.size()) + 1;
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.utf8.c_str(), -1, nullptr, 0), withTerminator);
        std::vector<WCHAR> out(withTerminator);
        ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, c.utf8.c_str(), -1, out.data(), withTerminator), withTerminator);
        EXPECT_EQ(std::u16string(out.data()), c.wide);
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.utf8.c_str(), -1, out.data(), withTerminator - 1), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    }

    // Ill-formed UTF-8: each maximal ill-formed subsequence becomes one U+FFFD.
    const char16_t R = 0xFFFD;
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string wide;
    };
    const Case cases[] = {
        {"stray continuation byte", "a\x80" "b", {u'a', R, u'b'}},
        {"truncated sequence", "\xE6\x98" "a", {R, u'a'}},
        {"truncated at the end", "a\xF0\x9F\x8E", {u'a', R}},
        {"overlong slash", "\xC0\xAF", {R, R}},
        {"overlong three-byte form", "\xE0\x80\xAF", {R, R, R}},
        {"encoded surrogate", "\xED\xA0\x80", {R, R, R}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
        {"invalid lead byte", "\xFF" "a", {R, u'a'}},
        {"largest code point", "\xF4\x8F\xBF\xBF", {char16_t(0xDBFF), char16_t(0xDFFF)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int n = MultiByteToWideChar(CP_UTF8, 0, c.utf8.data(), int(c.utf8.size()), nullptr, 0);
        ASSERT_EQ(n, int(c.wide.size()));
        std::vector<WCHAR> out(n);
        ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.utf8.data(), int(c.utf8.size()), out.data(), n), n);
        EXPECT_EQ(std::u16string(out.begin(), out.end()), c.wide);
    }
}

TEST(CodePage, ArgumentErrors)
{
    static char out[8];
    static WCHAR wide[8];
    static BOOL used = FALSE;
    struct Case {
        const char* what;
        int (*call)();
        DWORD error;
    };
    const Case cases[] = {
        {"a code page other than UTF-8", [] { return WideCharToMultiByte(1252, 0, u"a", -1, out, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"a flag UTF-8 does not take",
         [] { return WideCharToMultiByte(CP_UTF8, 0x400, u"a", -1, out, 8, nullptr, nullptr); }, ERROR_INVALID_FLAGS},
        {"a default character", [] { return WideCharToMultiByte(CP_ACP, 0, u"a", -1, out, 8, "?", nullptr); },
         ERROR_INVALID_PARAMETER},
        {"a used-default flag", [] { return WideCharToMultiByte(CP_ACP, 0, u"a", -1, out, 8, nullptr, &used); },
         ERROR_INVALID_PARAMETER},
        {"no input", [] { return WideCharToMultiByte(CP_ACP, 0, nullptr, -1, out, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"zero-length input", [] { return WideCharToMultiByte(CP_ACP, 0, u"a", 0, out, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"a size without a buffer", [] { return WideCharToMultiByte(CP_ACP, 0, u"a", -1, nullptr, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"a code page other than UTF-8 (to wide)", [] { return MultiByteToWideChar(437, 0, "a", -1, wide, 8); },
         ERROR_INVALID_PARAMETER},
        {"a precomposed flag", [] { return MultiByteToWideChar(CP_UTF8, 1, "a", -1, wide, 8); }, ERROR_INVALID_FLAGS},
        {"a negative length", [] { return MultiByteToWideChar(CP_UTF8, 0, "a", -2, wide, 8); }, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST(CodePage, StringHelpers)
{
    WCHAR buffer[16];
    EXPECT_EQ(lstrlenW(u"Video"), 5);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenA("Audio"), 5);
    EXPECT_EQ(lstrcpyW(buffer, u"Vid"), buffer);
    EXPECT_EQ(lstrcatW(buffer, u"eo"), buffer);
    EXPECT_EQ(std::u16string(buffer), u"Video");
    EXPECT_EQ(std::u16string(lstrcpynW(buffer, u"Audio", 4)), u"Aud");

    struct Case {
        const char16_t* a;
        const char16_t* b;
        int sensitive;    // sign of lstrcmpW
        int insensitive;  // sign of lstrcmpiW
    };
    const Case cases[] = {
        {u"Video", u"Video", 0, 0}, {u"Video", u"video", -1, 0}, {u"Audio", u"Video", -1, -1},
        {u"Vid", u"Video", -1, -1}, {u"Video", u"Vid", 1, 1},    {u"", u"", 0, 0},
        {u"\u00e9", u"e", 1, 1},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(lstrcmpW(c.a, c.b)), c.sensitive);
        EXPECT_EQ(sign(lstrcmpiW(c.a, c.b)), c.insensitive);
    }
}

}  // namespace
