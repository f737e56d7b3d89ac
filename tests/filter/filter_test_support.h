// Filter objects for tests: one created as the class factory would (CreateInstance, then the
// first reference), released when the holder goes.
#pragma once

#include "filter/MovieSourceFilter.h"

#include <gtest/gtest.h>

namespace filtertest {

class FilterHolder {
public:
    FilterHolder()
    {
        HRESULT hr = S_OK;
        CUnknown* pUnknown = CMovieSourceFilter::CreateInstance(nullptr, &hr);
        EXPECT_EQ(hr, S_OK);
        m_pFilter = static_cast<CMovieSourceFilter*>(pUnknown);
        if (m_pFilter != nullptr)
            m_pFilter->NonDelegatingAddRef();
    }
    ~FilterHolder()
    {
        if (m_pFilter != nullptr) {
            EXPECT_EQ(m_pFilter->NonDelegatingRelease(), 0u);
        }
    }
    FilterHolder(const FilterHolder&) = delete;
    FilterHolder& operator=(const FilterHolder&) = delete;

    CMovieSourceFilter* operator->() const { return m_pFilter; }
    CMovieSourceFilter* get() const { return m_pFilter; }

private:
    CMovieSourceFilter* m_pFilter = nullptr;
};

}  // namespace filtertest
