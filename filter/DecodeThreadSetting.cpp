#include "filter/DecodeThreadSetting.h"

const char kDecodeThreadsVariable[] = "QTSOURCE_DECODE_THREADS";
const char kDecodeThreadsValueName[] = "DecodeThreads";
const char kDitherValueName[] = "Dither";

namespace {

// The class key's name: CLSID_QTSourceFilter (filter/MovieSourceGuids.h) in text.
constexpr char kClassKey[] = "CLSID\\{EB1A1DD4-ACCA-4FBF-931C-01297456B288}";
// Beyond any core count: larger values are taken as this (the decoder caps them again).
constexpr LONG kLargestSetting = 1024;

// The variable's value when it is a whole number from 0 up (digits only), else -1.
LONG FromEnvironment()
{
    char szValue[16];
    const DWORD cch = GetEnvironmentVariableA(kDecodeThreadsVariable, szValue, sizeof(szValue));
    if (cch == 0 || cch >= sizeof(szValue))
        return -1;
    LONG lValue = 0;
    for (DWORD i = 0; i < cch; ++i) {
        if (szValue[i] < '0' || szValue[i] > '9')
            return -1;
        lValue = lValue * 10 + (szValue[i] - '0');
        if (lValue > kLargestSetting)
            lValue = kLargestSetting;
    }
    return lValue;
}

// The class key's DWORD value of that name into *pdwValue; FALSE when there is none.
BOOL ClassKeyDword(const char* pszName, DWORD* pdwValue)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kClassKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return FALSE;
    DWORD dwType = 0;
    DWORD dwValue = 0;
    DWORD cbValue = sizeof(dwValue);
    const LSTATUS status = RegQueryValueExA(hKey, pszName, nullptr, &dwType,
                                            reinterpret_cast<BYTE*>(&dwValue), &cbValue);
    RegCloseKey(hKey);
    if (status != ERROR_SUCCESS || dwType != REG_DWORD || cbValue != sizeof(dwValue))
        return FALSE;
    *pdwValue = dwValue;
    return TRUE;
}

// The registry value when it is a DWORD, else -1.
LONG FromRegistry()
{
    DWORD dwValue = 0;
    if (!ClassKeyDword(kDecodeThreadsValueName, &dwValue))
        return -1;
    return dwValue > DWORD(kLargestSetting) ? kLargestSetting : LONG(dwValue);
}

}  // namespace

LONG ReadDecodeThreadSetting()
{
    const LONG lEnvironment = FromEnvironment();
    if (lEnvironment >= 0)
        return lEnvironment;
    const LONG lRegistry = FromRegistry();
    return lRegistry >= 0 ? lRegistry : 0;
}

BOOL ReadDitherSetting()
{
    DWORD dwValue = 1;
    if (!ClassKeyDword(kDitherValueName, &dwValue))
        return TRUE;
    return dwValue != 0 ? TRUE : FALSE;
}
