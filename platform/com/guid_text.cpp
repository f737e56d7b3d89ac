// The registry's text form of a GUID, "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", both ways.
//
// Only the braced form is accepted when parsing: exactly 38 characters, hex digits in either
// case, dashes at their fixed places, nothing after the closing brace. Program identifiers
// ("Vendor.Class.1") are not looked up.

#include "com/objbase.h"

namespace {

// Characters of the braced form, without the terminator.
constexpr int kcchGuidText = 38;

// Positions of the fixed punctuation in the braced form.
constexpr int kDashPositions[] = {9, 14, 19, 24};

const char kHexDigits[] = "0123456789ABCDEF";

void PutHex(LPOLESTR& pch, unsigned long long value, int cDigits)
{
    for (int i = cDigits - 1; i >= 0; --i)
        *pch++ = static_cast<OLECHAR>(kHexDigits[(value >> (4 * i)) & 0xF]);
}

int HexValue(OLECHAR ch)
{
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    return -1;
}

// Reads cDigits hex digits at lpsz[pos]; false when any of them is not a hex digit.
bool GetHex(LPCOLESTR lpsz, int pos, int cDigits, unsigned long long* pValue)
{
    unsigned long long value = 0;
    for (int i = 0; i < cDigits; ++i) {
        int digit = HexValue(lpsz[pos + i]);
        if (digit < 0)
            return false;
        value = (value << 4) | static_cast<unsigned>(digit);
    }
    *pValue = value;
    return true;
}

// Parses the braced form. The length check reads no further than the first terminator, so a
// short string is never read past its end.
bool ParseBracedGuid(LPCOLESTR lpsz, GUID* pGuid)
{
    int cch = 0;
    while (cch <= kcchGuidText && lpsz[cch] != 0)
        ++cch;
    if (cch != kcchGuidText)
        return false;
    if (lpsz[0] != u'{' || lpsz[kcchGuidText - 1] != u'}')
        return false;
    for (int pos : kDashPositions) {
        if (lpsz[pos] != u'-')
            return false;
    }

    unsigned long long data1, data2, data3, value;
    if (!GetHex(lpsz, 1, 8, &data1) || !GetHex(lpsz, 10, 4, &data2) ||
        !GetHex(lpsz, 15, 4, &data3))
        return false;
    GUID guid;
    guid.Data1 = static_cast<DWORD>(data1);
    guid.Data2 = static_cast<WORD>(data2);
    guid.Data3 = static_cast<WORD>(data3);
    // Data4: two bytes before the last dash, six after it.
    static constexpr int kData4Positions[] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!GetHex(lpsz, kData4Positions[i], 2, &value))
            return false;
        guid.Data4[i] = static_cast<BYTE>(value);
    }
    *pGuid = guid;
    return true;
}

HRESULT GuidFromString(LPCOLESTR lpsz, GUID* pGuid, HRESULT hrMalformed)
{
    if (pGuid == nullptr)
        return E_INVALIDARG;
    // No text means the null GUID, as ole32 documents.
    if (lpsz == nullptr) {
        *pGuid = GUID_NULL;
        return S_OK;
    }
    if (!ParseBracedGuid(lpsz, pGuid)) {
        *pGuid = GUID_NULL;
        return hrMalformed;
    }
    return S_OK;
}

HRESULT AllocGuidString(REFGUID rguid, LPOLESTR* lplpsz)
{
    if (lplpsz == nullptr)
        return E_INVALIDARG;
    *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc((kcchGuidText + 1) * sizeof(OLECHAR)));
    if (*lplpsz == nullptr)
        return E_OUTOFMEMORY;
    StringFromGUID2(rguid, *lplpsz, kcchGuidText + 1);
    return S_OK;
}

}  // namespace

extern "C" {

int STDAPICALLTYPE StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax)
{
    if (lpsz == nullptr || cchMax < kcchGuidText + 1)
        return 0;
    LPOLESTR pch = lpsz;
    *pch++ = u'{';
    PutHex(pch, rguid.Data1, 8);
    *pch++ = u'-';
    PutHex(pch, rguid.Data2, 4);
    *pch++ = u'-';
    PutHex(pch, rguid.Data3, 4);
    *pch++ = u'-';
    PutHex(pch, rguid.Data4[0], 2);
    PutHex(pch, rguid.Data4[1], 2);
    *pch++ = u'-';
    for (int i = 2; i < 8; ++i)
        PutHex(pch, rguid.Data4[i], 2);
    *pch++ = u'}';
    *pch = 0;
    return kcchGuidText + 1;
}

HRESULT STDAPICALLTYPE StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz)
{
    return AllocGuidString(rclsid, lplpsz);
}

HRESULT STDAPICALLTYPE StringFromIID(REFIID rclsid, LPOLESTR* lplpsz)
{
    return AllocGuidString(rclsid, lplpsz);
}

HRESULT STDAPICALLTYPE CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid)
{
    return GuidFromString(lpsz, pclsid, CO_E_CLASSSTRING);
}

// ole32 reports malformed interface text as an invalid argument, not as a class string.
HRESULT STDAPICALLTYPE IIDFromString(LPCOLESTR lpsz, LPIID lpiid)
{
    return GuidFromString(lpsz, lpiid, E_INVALIDARG);
}

}  // extern "C"
