// GUID text: StringFromGUID2, StringFromCLSID/IID, CLSIDFromString/IIDFromString.

#include "com/objbase.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// UTF-16 text to ASCII for readable failure messages and comparisons.
std::string Narrow(LPCOLESTR psz)
{
    std::string s;
    for (; *psz; ++psz)
        s += static_cast<char>(*psz);
    return s;
}

std::u16string Widen(const char* psz)
{
    std::u16string s;
    for (; *psz; ++psz)
        s += static_cast<char16_t>(*psz);
    return s;
}

struct GuidTextCase {
    GUID guid;
    const char* pszUpper;   // what StringFromGUID2 writes
};

const GuidTextCase kGuidTexts[] = {
    {GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
    {IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
    {IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
    {{0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}},
     "{E436EBB3-524F-11CE-9F53-0020AF0BA770}"},
    {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
     "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
    // Every nibble distinct, so a swapped field or byte shows.
    {{0x01234567, 0x89AB, 0xCDEF, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}},
     "{01234567-89AB-CDEF-1032-547698BADCFE}"},
};

TEST(ComGuidText, StringFromGUID2WritesBracedUpperCase)
{
    for (const GuidTextCase& c : kGuidTexts) {
        OLECHAR sz[40];
        EXPECT_EQ(StringFromGUID2(c.guid, sz, 39), 39) << c.pszUpper;
        EXPECT_EQ(Narrow(sz), c.pszUpper);
    }
}

TEST(ComGuidText, StringFromGUID2RefusesShortBuffer)
{
    OLECHAR sz[39];
    for (int cch : {0, 1, 38}) {
        for (OLECHAR& ch : sz)
            ch = u'#';
        EXPECT_EQ(StringFromGUID2(IID_IUnknown, sz, cch), 0) << cch;
        EXPECT_EQ(sz[0], u'#') << "nothing is written into a short buffer";
    }
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, nullptr, 39), 0);
}

TEST(ComGuidText, RoundTripsInEitherCase)
{
    for (const GuidTextCase& c : kGuidTexts) {
        std::string lower = c.pszUpper;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::string mixed = c.pszUpper;
        for (size_t i = 0; i < mixed.size(); i += 2)
            mixed[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(mixed[i])));
        for (const std::string& text : {std::string(c.pszUpper), lower, mixed}) {
            std::u16string wide = Widen(text.c_str());
            CLSID clsid = {0x1, 0x2, 0x3, {4}};
            EXPECT_EQ(CLSIDFromString(wide.c_str(), &clsid), S_OK) << text;
            EXPECT_TRUE(IsEqualGUID(clsid, c.guid)) << text;
            IID iid = {0x1, 0x2, 0x3, {4}};
            EXPECT_EQ(IIDFromString(wide.c_str(), &iid), S_OK) << text;
            EXPECT_TRUE(IsEqualGUID(iid, c.guid)) << text;
        }
    }
}

TEST(ComGuidText, StringFromCLSIDAndIIDAllocateTaskMemory)
{
    for (const GuidTextCase& c : kGuidTexts) {
        LPOLESTR psz = nullptr;
        ASSERT_EQ(StringFromCLSID(c.guid, &psz), S_OK);
        ASSERT_NE(psz, nullptr);
        EXPECT_EQ(Narrow(psz), c.pszUpper);
        CoTaskMemFree(psz);

        psz = nullptr;
        ASSERT_EQ(StringFromIID(c.guid, &psz), S_OK);
        ASSERT_NE(psz, nullptr);
        EXPECT_EQ(Narrow(psz), c.pszUpper);
        CoTaskMemFree(psz);
    }
    EXPECT_EQ(StringFromCLSID(IID_IUnknown, nullptr), E_INVALIDARG);
}

struct MalformedCase {
    const char* pszWhat;
    const char* pszText;
};

const MalformedCase kMalformed[] = {
    {"empty", ""},
    {"no braces", "00000000-0000-0000-C000-000000000046"},
    {"no opening brace", "00000000-0000-0000-C000-000000000046}"},
    {"no closing brace", "{00000000-0000-0000-C000-000000000046"},
    {"parentheses", "(00000000-0000-0000-C000-000000000046)"},
    {"one digit short", "{0000000-0000-0000-C000-000000000046}"},
    {"one digit long", "{00000000-0000-0000-C000-0000000000460}"},
    {"short last group", "{00000000-0000-0000-C000-00000000004}"},
    {"bad hex digit", "{0000000G-0000-0000-C000-000000000046}"},
    {"bad hex in last group", "{00000000-0000-0000-C000-00000000004Z}"},
    {"space for a digit", "{00000000-0000-0000-C000-0000000000 6}"},
    {"dash moved left", "{0000000-00000-0000-C000-000000000046}"},
    {"dash moved right", "{00000000-0000-0000-C0000-00000000046}"},
    {"dash missing", "{00000000-0000-0000-C000+000000000046}"},
    {"no dashes", "{00000000000000000C000000000000046000}"},
    {"trailing character", "{00000000-0000-0000-C000-000000000046}x"},
    {"trailing space", "{00000000-0000-0000-C000-000000000046} "},
    {"leading space", " {00000000-0000-0000-C000-000000000046}"},
    {"sign in a field", "{+0000000-0000-0000-C000-000000000046}"},
    {"program identifier", "Vendor.Class.1"},
};

TEST(ComGuidText, MalformedTextIsRefused)
{
    for (const MalformedCase& c : kMalformed) {
        std::u16string wide = Widen(c.pszText);
        CLSID clsid = IID_IClassFactory;
        EXPECT_EQ(CLSIDFromString(wide.c_str(), &clsid), CO_E_CLASSSTRING) << c.pszWhat;
        EXPECT_TRUE(IsEqualGUID(clsid, GUID_NULL)) << c.pszWhat;
        IID iid = IID_IClassFactory;
        EXPECT_EQ(IIDFromString(wide.c_str(), &iid), E_INVALIDARG) << c.pszWhat;
        EXPECT_TRUE(IsEqualGUID(iid, GUID_NULL)) << c.pszWhat;
    }
}

TEST(ComGuidText, NonAsciiDigitIsRefused)
{
    // Full-width digit one (U+FF11) in place of a hex digit.
    std::u16string wide = Widen("{00000000-0000-0000-C000-000000000046}");
    wide[1] = u'\xFF11';
    CLSID clsid;
    EXPECT_EQ(CLSIDFromString(wide.c_str(), &clsid), CO_E_CLASSSTRING);
}

TEST(ComGuidText, NullTextIsTheNullGuid)
{
    CLSID clsid = IID_IClassFactory;
    EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, GUID_NULL));
    IID iid = IID_IClassFactory;
    EXPECT_EQ(IIDFromString(nullptr, &iid), S_OK);
    EXPECT_TRUE(IsEqualGUID(iid, GUID_NULL));
}

TEST(ComGuidText, NullResultPointerIsRefused)
{
    EXPECT_EQ(CLSIDFromString(u"{00000000-0000-0000-C000-000000000046}", nullptr), E_INVALIDARG);
    EXPECT_EQ(IIDFromString(u"{00000000-0000-0000-C000-000000000046}", nullptr), E_INVALIDARG);
}

}  // namespace
