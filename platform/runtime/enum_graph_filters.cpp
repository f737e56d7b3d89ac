#include "runtime/enum_graph_filters.h"

#include <algorithm>
#include <new>

#include "runtime/filter_graph.h"

namespace runtime {

CEnumGraphFilters::CEnumGraphFilters(CFilterGraph* pGraph)
    : CUnknown(NAME("Graph filter enumerator"), nullptr), m_pGraph(pGraph)
{
    m_pGraph->AddRef();
    m_dwVersion = m_pGraph->SnapshotFilters(&m_filters);
}

CEnumGraphFilters::~CEnumGraphFilters()
{
    ReleaseAll();
    m_pGraph->Release();
}

STDMETHODIMP CEnumGraphFilters::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    if (riid == IID_IEnumFilters) {
        return GetInterface(static_cast<IEnumFilters*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CEnumGraphFilters::Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched)
{
    if (!ppFilter || (cFilters > 1 && !pcFetched)) {
        return E_POINTER;
    }
    if (pcFetched) {
        *pcFetched = 0;
    }
    CAutoLock lock(&m_csEnum);
    if (m_pGraph->Version() != m_dwVersion) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    ULONG cFetched = 0;
    while (cFetched < cFilters && m_pos < m_filters.size()) {
        ppFilter[cFetched] = m_filters[m_pos++];
        ppFilter[cFetched]->AddRef();
        ++cFetched;
    }
    if (pcFetched) {
        *pcFetched = cFetched;
    }
    return cFetched == cFilters ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumGraphFilters::Skip(ULONG cFilters)
{
    CAutoLock lock(&m_csEnum);
    if (m_pGraph->Version() != m_dwVersion) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    if (m_filters.size() - m_pos < cFilters) {
        m_pos = m_filters.size();
        return S_FALSE;
    }
    m_pos += cFilters;
    return S_OK;
}

STDMETHODIMP CEnumGraphFilters::Reset()
{
    CAutoLock lock(&m_csEnum);
    ReleaseAll();
    m_dwVersion = m_pGraph->SnapshotFilters(&m_filters);
    m_pos = 0;
    return S_OK;
}

STDMETHODIMP CEnumGraphFilters::Clone(IEnumFilters** ppEnum)
{
    if (!ppEnum) {
        return E_POINTER;
    }
    *ppEnum = nullptr;
    auto* pClone = new (std::nothrow) CEnumGraphFilters(m_pGraph);
    if (!pClone) {
        return E_OUTOFMEMORY;
    }
    {
        CAutoLock lock(&m_csEnum);
        pClone->m_pos = std::min(m_pos, pClone->m_filters.size());
    }
    return pClone->NonDelegatingQueryInterface(IID_IEnumFilters, reinterpret_cast<void**>(ppEnum));
}

void CEnumGraphFilters::ReleaseAll()
{
    for (IBaseFilter* p : m_filters) {
        p->Release();
    }
    m_filters.clear();
}

}  // namespace runtime
