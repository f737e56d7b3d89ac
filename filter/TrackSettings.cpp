#include "filter/TrackSettings.h"

#include <cstring>

#include "reader/TrackLanguage.h"

const char kPreferredLanguageVariable[] = "QTSOURCE_PREFERRED_LANGUAGE";
const char kPreferredLanguageValueName[] = "PreferredLanguage";
const char kSubtitlePinVariable[] = "QTSOURCE_SUBTITLE_PIN";
const char kSubtitlePinValueName[] = "SubtitlePin";

namespace {

// The class key's name: CLSID_QTSourceFilter (filter/MovieSourceGuids.h) in text.
constexpr char kClassKey[] = "CLSID\\{EB1A1DD4-ACCA-4FBF-931C-01297456B288}";

// The variable's text; false when it is not set (or longer than any setting).
bool FromEnvironment(const char* pszName, std::string* pText)
{
    char szValue[64];
    const DWORD cch = GetEnvironmentVariableA(pszName, szValue, sizeof(szValue));
    if (cch == 0 || cch >= sizeof(szValue))
        return false;
    pText->assign(szValue, cch);
    return true;
}

// The value under the class key: its text for a string, its number in decimal for a DWORD;
// false when there is no such value.
bool FromRegistry(const char* pszName, std::string* pText)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kClassKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    BYTE ab[64] = {};
    DWORD dwType = 0;
    DWORD cb = sizeof(ab) - 1;
    const LSTATUS status = RegQueryValueExA(hKey, pszName, nullptr, &dwType, ab, &cb);
    RegCloseKey(hKey);
    if (status != ERROR_SUCCESS)
        return false;
    if (dwType == REG_DWORD && cb == sizeof(DWORD)) {
        DWORD dw = 0;
        std::memcpy(&dw, ab, sizeof(dw));
        *pText = std::to_string(dw);
        return true;
    }
    if (dwType == REG_SZ) {
        pText->assign(reinterpret_cast<const char*>(ab));
        return true;
    }
    return false;
}

bool ReadSetting(const char* pszVariable, const char* pszValueName, std::string* pText)
{
    return FromEnvironment(pszVariable, pText) || FromRegistry(pszValueName, pText);
}

}  // namespace

std::string ReadPreferredLanguageSetting()
{
    std::string text;
    if (!ReadSetting(kPreferredLanguageVariable, kPreferredLanguageValueName, &text))
        return std::string();
    return LanguageOfSetting(text.c_str());
}

BOOL ReadSubtitlePinSetting()
{
    std::string text;
    if (!ReadSetting(kSubtitlePinVariable, kSubtitlePinValueName, &text))
        return TRUE;
    return text == "0" ? FALSE : TRUE;
}
