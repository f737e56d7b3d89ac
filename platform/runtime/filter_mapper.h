// The filter mapper (CLSID_FilterMapper2 and CLSID_FilterMapper): one object with both
// IFilterMapper2 and the old IFilterMapper, keeping registrations in the registry as
// filter_registry.h describes.
//
// Registration is supported; matching (EnumMatchingFilters) is not, because the runtime builds
// no graph on its own: it answers E_NOTIMPL, as do monikers and the old "filter instance"
// calls. Unregistering something that is not registered gives
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), as the real mapper does; callers such as
// AMovieDllRegisterServer2 treat that as success.
//
// Locks: the old interface edits a registration piecewise (filter, then each pin, then each
// pin type), reading and rewriting the record each time; one process-wide lock serialises
// those read-modify-write steps. It is a leaf lock.
#pragma once

#include "baseclasses/streams.h"

namespace runtime {

class CFilterMapper final : public CUnknown, public IFilterMapper2, public IFilterMapper {
public:
    DECLARE_IUNKNOWN

    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr);

    explicit CFilterMapper(LPUNKNOWN pUnkOuter);

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFilterMapper2
    STDMETHODIMP CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                LPCWSTR Description) override;
    STDMETHODIMP UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                  REFCLSID Filter) override;
    // Replaces any earlier registration of the same instance. ppMoniker must be null.
    STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                const REGFILTER2* prf2) override;
    STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch,
                                     DWORD dwMerit, BOOL bInputNeeded, DWORD cInputTypes,
                                     const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
                                     const CLSID* pPinCategoryIn, BOOL bRender,
                                     BOOL bOutputNeeded, DWORD cOutputTypes,
                                     const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut,
                                     const CLSID* pPinCategoryOut) override;

    // IFilterMapper (the legacy category; pins are named and edited one by one)
    STDMETHODIMP RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit) override;
    STDMETHODIMP RegisterFilterInstance(CLSID clsid, LPCWSTR Name, CLSID* MRId) override;
    STDMETHODIMP RegisterPin(CLSID Filter, LPCWSTR Name, BOOL bRendered, BOOL bOutput,
                             BOOL bZero, BOOL bMany, CLSID ConnectsToFilter,
                             LPCWSTR ConnectsToPin) override;
    STDMETHODIMP RegisterPinType(CLSID clsFilter, LPCWSTR strName, CLSID clsMajorType,
                                 CLSID clsSubType) override;
    STDMETHODIMP UnregisterFilter(CLSID Filter) override;
    STDMETHODIMP UnregisterFilterInstance(CLSID MRId) override;
    STDMETHODIMP UnregisterPin(CLSID Filter, LPCWSTR Name) override;
    STDMETHODIMP EnumMatchingFilters(IEnumRegFilters** ppEnum, DWORD dwMerit, BOOL bInputNeeded,
                                     CLSID clsInMaj, CLSID clsInSub, BOOL bRender,
                                     BOOL bOututNeeded, CLSID clsOutMaj,
                                     CLSID clsOutSub) override;
};

}  // namespace runtime
