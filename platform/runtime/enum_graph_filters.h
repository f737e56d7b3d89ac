// The filter graph's IEnumFilters: a counted snapshot of the graph's list. When the graph
// changes, Next and Skip answer VFW_E_ENUM_OUT_OF_SYNC until Reset takes a new snapshot.
//
// Locks: m_csEnum guards the enumerator's own fields; it is taken before the graph's lock
// (Next and Skip ask the graph for its version while holding it), never after.
#pragma once

#include <vector>

#include "baseclasses/streams.h"

namespace runtime {

class CFilterGraph;

class CEnumGraphFilters final : public CUnknown, public IEnumFilters {
public:
    DECLARE_IUNKNOWN

    explicit CEnumGraphFilters(CFilterGraph* pGraph);
    ~CEnumGraphFilters();

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cFilters) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumFilters** ppEnum) override;

private:
    void ReleaseAll();

    CFilterGraph* const m_pGraph;  // counted
    CCritSec m_csEnum;
    std::vector<IBaseFilter*> m_filters;  // counted; guarded by m_csEnum
    size_t m_pos = 0;                     // guarded by m_csEnum
    DWORD m_dwVersion = 0;                // guarded by m_csEnum
};

}  // namespace runtime
