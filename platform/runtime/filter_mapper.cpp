#include "runtime/filter_mapper.h"

#include <algorithm>
#include <new>

#include "runtime/filter_registry.h"

namespace runtime {

namespace {

// Serialises the read-modify-write edits of the old interface across every mapper object.
CCritSec& RegistrationLock()
{
    static CCritSec cs;
    return cs;
}

const CLSID& OrNull(const CLSID* p) { return p ? *p : GUID_NULL; }

RegisteredMediaType FromPinType(const REGPINTYPES& type)
{
    RegisteredMediaType t;
    t.clsMajorType = OrNull(type.clsMajorType);
    t.clsMinorType = OrNull(type.clsMinorType);
    return t;
}

HRESULT PinsFromRegFilter2(const REGFILTER2& rf2, std::vector<RegisteredPin>* pPins)
{
    if (rf2.dwVersion == 1) {
        if (rf2.cPins && !rf2.rgPins) {
            return E_POINTER;
        }
        for (ULONG i = 0; i < rf2.cPins; ++i) {
            const REGFILTERPINS& src = rf2.rgPins[i];
            if (src.nMediaTypes && !src.lpMediaType) {
                return E_POINTER;
            }
            RegisteredPin pin;
            pin.name = src.strName ? std::u16string(src.strName) : std::u16string();
            pin.dwFlags = (src.bRendered ? REG_PINFLAG_B_RENDERER : 0) |
                          (src.bOutput ? REG_PINFLAG_B_OUTPUT : 0) |
                          (src.bZero ? REG_PINFLAG_B_ZERO : 0) |
                          (src.bMany ? REG_PINFLAG_B_MANY : 0);
            pin.clsConnectsToFilter = OrNull(src.clsConnectsToFilter);
            pin.connectsToPin = src.strConnectsToPin ? std::u16string(src.strConnectsToPin)
                                                     : std::u16string();
            for (UINT t = 0; t < src.nMediaTypes; ++t) {
                pin.mediaTypes.push_back(FromPinType(src.lpMediaType[t]));
            }
            pPins->push_back(std::move(pin));
        }
        return S_OK;
    }
    if (rf2.dwVersion == 2) {
        if (rf2.cPins2 && !rf2.rgPins2) {
            return E_POINTER;
        }
        for (ULONG i = 0; i < rf2.cPins2; ++i) {
            const REGFILTERPINS2& src = rf2.rgPins2[i];
            if ((src.nMediaTypes && !src.lpMediaType) || (src.nMediums && !src.lpMedium)) {
                return E_POINTER;
            }
            RegisteredPin pin;
            pin.dwFlags = src.dwFlags;
            pin.cInstances = src.cInstances;
            pin.clsPinCategory = OrNull(src.clsPinCategory);
            for (UINT t = 0; t < src.nMediaTypes; ++t) {
                pin.mediaTypes.push_back(FromPinType(src.lpMediaType[t]));
            }
            pin.mediums.assign(src.lpMedium, src.lpMedium + src.nMediums);
            pPins->push_back(std::move(pin));
        }
        return S_OK;
    }
    return E_INVALIDARG;
}

}  // namespace

CUnknown* WINAPI CFilterMapper::CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr)
{
    auto* pMapper = new (std::nothrow) CFilterMapper(pUnkOuter);
    if (!pMapper && phr) {
        *phr = E_OUTOFMEMORY;
    }
    return pMapper;
}

CFilterMapper::CFilterMapper(LPUNKNOWN pUnkOuter) : CUnknown(NAME("Filter mapper"), pUnkOuter)
{
}

STDMETHODIMP CFilterMapper::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    if (riid == IID_IFilterMapper2) {
        return GetInterface(static_cast<IFilterMapper2*>(this), ppv);
    }
    if (riid == IID_IFilterMapper) {
        return GetInterface(static_cast<IFilterMapper*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CFilterMapper::CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                           LPCWSTR Description)
{
    if (!Description) {
        return E_POINTER;
    }
    // A category is itself an instance of the category of categories; its merit travels in
    // the record's merit field.
    RegisteredFilter category;
    category.clsid = clsidCategory;
    category.name = Description;
    category.dwMerit = dwCategoryMerit;
    CAutoLock lock(&RegistrationLock());
    return WriteFilterRegistration(&CLSID_ActiveMovieCategories, nullptr, category);
}

STDMETHODIMP CFilterMapper::UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                             REFCLSID Filter)
{
    CAutoLock lock(&RegistrationLock());
    return DeleteFilterRegistration(pclsidCategory, szInstance, Filter);
}

STDMETHODIMP CFilterMapper::RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name,
                                           IMoniker** ppMoniker, const CLSID* pclsidCategory,
                                           LPCOLESTR szInstance, const REGFILTER2* prf2)
{
    if (!Name || !prf2) {
        return E_POINTER;
    }
    if (ppMoniker) {
        // Monikers are not part of this runtime; refuse rather than register half-way.
        *ppMoniker = nullptr;
        return E_NOTIMPL;
    }
    RegisteredFilter filter;
    filter.clsid = clsidFilter;
    filter.name = Name;
    filter.dwMerit = prf2->dwMerit;
    const HRESULT hr = PinsFromRegFilter2(*prf2, &filter.pins);
    if (FAILED(hr)) {
        return hr;
    }
    CAutoLock lock(&RegistrationLock());
    DeleteFilterRegistration(pclsidCategory, szInstance, clsidFilter);  // values left over
    return WriteFilterRegistration(pclsidCategory, szInstance, filter);
}

STDMETHODIMP CFilterMapper::EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD, BOOL, DWORD, BOOL,
                                                DWORD, const GUID*, const REGPINMEDIUM*,
                                                const CLSID*, BOOL, BOOL, DWORD, const GUID*,
                                                const REGPINMEDIUM*, const CLSID*)
{
    if (ppEnum) {
        *ppEnum = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP CFilterMapper::RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit)
{
    if (!Name) {
        return E_POINTER;
    }
    RegisteredFilter filter;
    filter.clsid = clsid;
    filter.name = Name;
    filter.dwMerit = dwMerit;
    CAutoLock lock(&RegistrationLock());
    DeleteFilterRegistration(nullptr, nullptr, clsid);  // its pins go with it
    return WriteFilterRegistration(nullptr, nullptr, filter);
}

STDMETHODIMP CFilterMapper::RegisterFilterInstance(CLSID, LPCWSTR, CLSID* MRId)
{
    if (MRId) {
        *MRId = GUID_NULL;
    }
    return E_NOTIMPL;
}

STDMETHODIMP CFilterMapper::RegisterPin(CLSID Filter, LPCWSTR Name, BOOL bRendered,
                                        BOOL bOutput, BOOL bZero, BOOL bMany,
                                        CLSID ConnectsToFilter, LPCWSTR ConnectsToPin)
{
    if (!Name) {
        return E_POINTER;
    }
    CAutoLock lock(&RegistrationLock());
    RegisteredFilter filter;
    HRESULT hr = ReadFilterRegistration(nullptr, nullptr, Filter, &filter);
    if (FAILED(hr)) {
        return hr;
    }
    RegisteredPin pin;
    pin.name = Name;
    pin.dwFlags = (bRendered ? REG_PINFLAG_B_RENDERER : 0) | (bOutput ? REG_PINFLAG_B_OUTPUT : 0) |
                  (bZero ? REG_PINFLAG_B_ZERO : 0) | (bMany ? REG_PINFLAG_B_MANY : 0);
    pin.clsConnectsToFilter = ConnectsToFilter;
    pin.connectsToPin = ConnectsToPin ? std::u16string(ConnectsToPin) : std::u16string();
    auto it = std::find_if(filter.pins.begin(), filter.pins.end(),
                           [&](const RegisteredPin& p) { return p.name == pin.name; });
    if (it != filter.pins.end()) {
        *it = std::move(pin);  // registering a pin again replaces it, types and all
    } else {
        filter.pins.push_back(std::move(pin));
    }
    return WriteFilterRegistration(nullptr, nullptr, filter);
}

STDMETHODIMP CFilterMapper::RegisterPinType(CLSID clsFilter, LPCWSTR strName, CLSID clsMajorType,
                                            CLSID clsSubType)
{
    if (!strName) {
        return E_POINTER;
    }
    CAutoLock lock(&RegistrationLock());
    RegisteredFilter filter;
    HRESULT hr = ReadFilterRegistration(nullptr, nullptr, clsFilter, &filter);
    if (FAILED(hr)) {
        return hr;
    }
    auto it = std::find_if(filter.pins.begin(), filter.pins.end(),
                           [&](const RegisteredPin& p) { return p.name == strName; });
    if (it == filter.pins.end()) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    RegisteredMediaType type;
    type.clsMajorType = clsMajorType;
    type.clsMinorType = clsSubType;
    it->mediaTypes.push_back(type);
    return WriteFilterRegistration(nullptr, nullptr, filter);
}

STDMETHODIMP CFilterMapper::UnregisterFilter(CLSID Filter)
{
    CAutoLock lock(&RegistrationLock());
    return DeleteFilterRegistration(nullptr, nullptr, Filter);
}

STDMETHODIMP CFilterMapper::UnregisterFilterInstance(CLSID) { return E_NOTIMPL; }

STDMETHODIMP CFilterMapper::UnregisterPin(CLSID Filter, LPCWSTR Name)
{
    if (!Name) {
        return E_POINTER;
    }
    CAutoLock lock(&RegistrationLock());
    RegisteredFilter filter;
    HRESULT hr = ReadFilterRegistration(nullptr, nullptr, Filter, &filter);
    if (FAILED(hr)) {
        return hr;
    }
    auto it = std::find_if(filter.pins.begin(), filter.pins.end(),
                           [&](const RegisteredPin& p) { return p.name == Name; });
    if (it == filter.pins.end()) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    filter.pins.erase(it);
    return WriteFilterRegistration(nullptr, nullptr, filter);
}

STDMETHODIMP CFilterMapper::EnumMatchingFilters(IEnumRegFilters** ppEnum, DWORD, BOOL, CLSID,
                                                CLSID, BOOL, BOOL, CLSID, CLSID)
{
    if (ppEnum) {
        *ppEnum = nullptr;
    }
    return E_NOTIMPL;
}

}  // namespace runtime
