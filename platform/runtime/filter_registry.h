// Filter registrations as the filter mapper keeps them in the registry, and a C++ API to read
// them back (for tests and the qtsource tool).
//
// A filter registered in a category lives under
//     HKEY_CLASSES_ROOT\CLSID\{category}\Instance\{instance}
// where {instance} is the instance name given at registration or, without one, the filter's
// class identifier in braces. The key holds three values:
//     "FriendlyName"  REG_SZ     the filter's name
//     "CLSID"         REG_SZ     the filter's class identifier, braced
//     "FilterData"    REG_BINARY merit, pins and media types, encoded as below
// Filters registered without a category (and every filter of the old IFilterMapper) are in
// CLSID_LegacyAmFilterCategory.
//
// FilterData layout (all integers little-endian DWORDs; a GUID is its 16 bytes in the order
// Data1 (LE), Data2 (LE), Data3 (LE), Data4; a string is a DWORD count of UTF-16 units followed
// by the units, with no terminator):
//     "QFD1" (4 bytes), merit, pin count, then per pin:
//         flags (REG_PINFLAG_B_*), instance count, pin category GUID, connects-to-filter GUID,
//         name string, connects-to-pin string,
//         media type count, then per type: major type GUID, subtype GUID,
//         medium count, then per medium: medium GUID, dw1, dw2.
// The data ends exactly after the last pin; anything else is refused as corrupt.
#pragma once

#include <string>
#include <vector>

#include "dshow/dshow.h"

namespace runtime {

struct RegisteredMediaType {
    CLSID clsMajorType = GUID_NULL;
    CLSID clsMinorType = GUID_NULL;  // GUID_NULL: any subtype
};

struct RegisteredPin {
    std::u16string name;               // empty for pins registered through REGFILTERPINS2
    DWORD dwFlags = 0;                 // REG_PINFLAG_B_ZERO | _RENDERER | _MANY | _OUTPUT
    UINT cInstances = 0;
    CLSID clsPinCategory = GUID_NULL;  // GUID_NULL: none
    CLSID clsConnectsToFilter = GUID_NULL;
    std::u16string connectsToPin;
    std::vector<RegisteredMediaType> mediaTypes;
    std::vector<REGPINMEDIUM> mediums;

    bool IsOutput() const { return (dwFlags & REG_PINFLAG_B_OUTPUT) != 0; }
};

struct RegisteredFilter {
    CLSID clsid = GUID_NULL;
    std::u16string name;
    DWORD dwMerit = 0;
    std::vector<RegisteredPin> pins;
};

// FilterData encoding. DecodeFilterData returns S_OK, or HRESULT_FROM_WIN32(ERROR_INVALID_DATA)
// when the bytes are not a complete, well-formed record.
std::vector<BYTE> EncodeFilterData(DWORD dwMerit, const std::vector<RegisteredPin>& pins);
HRESULT DecodeFilterData(const BYTE* pbData, size_t cbData, DWORD* pdwMerit,
                         std::vector<RegisteredPin>* pPins);

// The instance key name for a registration: szInstance when given, else the braced CLSID.
std::u16string FilterInstanceName(REFCLSID clsidFilter, LPCWSTR szInstance);

// Registry access. pclsidCategory null means CLSID_LegacyAmFilterCategory. Errors are the
// registry's as HRESULTs: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when no such registration.
HRESULT WriteFilterRegistration(const CLSID* pclsidCategory, LPCWSTR szInstance,
                                const RegisteredFilter& filter);
HRESULT ReadFilterRegistration(const CLSID* pclsidCategory, LPCWSTR szInstance,
                               REFCLSID clsidFilter, RegisteredFilter* pFilter);
HRESULT DeleteFilterRegistration(const CLSID* pclsidCategory, LPCWSTR szInstance,
                                 REFCLSID clsidFilter);
// Every registration of a category, in the registry's key order; registrations that cannot be
// read are skipped.
HRESULT ListFilterRegistrations(const CLSID* pclsidCategory,
                                std::vector<RegisteredFilter>* pFilters);

}  // namespace runtime
