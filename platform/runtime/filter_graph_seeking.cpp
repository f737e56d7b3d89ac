// The filter graph's IMediaSeeking: passed to the streams that end in a renderer (see
// filter_graph.h for how answers combine).

#include <algorithm>

#include "runtime/filter_graph.h"

namespace runtime {

namespace {

// The graph's streams for the length of one call, released at its end.
class Streams {
public:
    explicit Streams(std::vector<IMediaSeeking*> streams) : m_streams(std::move(streams)) {}
    ~Streams()
    {
        for (IMediaSeeking* p : m_streams) {
            p->Release();
        }
    }
    Streams(const Streams&) = delete;
    Streams& operator=(const Streams&) = delete;

    bool Empty() const { return m_streams.empty(); }
    IMediaSeeking* First() const { return m_streams.front(); }
    const std::vector<IMediaSeeking*>& All() const { return m_streams; }

private:
    std::vector<IMediaSeeking*> m_streams;
};

// Every stream's answer; the first failure, else the last answer.
template <class Call>
HRESULT OnEvery(const Streams& streams, Call call)
{
    HRESULT hrTotal = S_OK;
    for (IMediaSeeking* p : streams.All()) {
        const HRESULT hr = call(p);
        if (SUCCEEDED(hrTotal)) {
            hrTotal = hr;
        }
    }
    return hrTotal;
}

// The largest (or, with bLeast, the smallest) value the streams that answer give.
HRESULT Extreme(const Streams& streams, LONGLONG* pValue, bool bLeast,
                HRESULT (STDMETHODCALLTYPE IMediaSeeking::*get)(LONGLONG*))
{
    if (!pValue) {
        return E_POINTER;
    }
    HRESULT hrLast = E_NOTIMPL;
    bool bAny = false;
    for (IMediaSeeking* p : streams.All()) {
        LONGLONG ll = 0;
        hrLast = (p->*get)(&ll);
        if (FAILED(hrLast)) {
            continue;
        }
        if (!bAny || (bLeast ? ll < *pValue : ll > *pValue)) {
            *pValue = ll;
        }
        bAny = true;
    }
    return bAny ? S_OK : hrLast;
}

}  // namespace

STDMETHODIMP CFilterGraph::GetCapabilities(DWORD* pCapabilities)
{
    if (!pCapabilities) {
        return E_POINTER;
    }
    Streams streams(SeekingStreams());
    if (streams.Empty()) {
        *pCapabilities = 0;
        return E_NOTIMPL;
    }
    DWORD dwCommon = ~0u;
    for (IMediaSeeking* p : streams.All()) {
        DWORD dw = 0;
        if (FAILED(p->GetCapabilities(&dw))) {
            dw = 0;
        }
        dwCommon &= dw;
    }
    *pCapabilities = dwCommon;
    return S_OK;
}

STDMETHODIMP CFilterGraph::CheckCapabilities(DWORD* pCapabilities)
{
    if (!pCapabilities) {
        return E_POINTER;
    }
    DWORD dwCommon = 0;
    const HRESULT hr = GetCapabilities(&dwCommon);
    if (FAILED(hr)) {
        return hr;
    }
    // In: the capabilities asked about; out: those of them the graph has.
    const DWORD dwAsked = *pCapabilities;
    *pCapabilities = dwAsked & dwCommon;
    if (*pCapabilities == dwAsked) {
        return S_OK;
    }
    return *pCapabilities ? S_FALSE : E_FAIL;
}

STDMETHODIMP CFilterGraph::IsFormatSupported(const GUID* pFormat)
{
    if (!pFormat) {
        return E_POINTER;
    }
    Streams streams(SeekingStreams());
    if (streams.Empty()) {
        return E_NOTIMPL;
    }
    for (IMediaSeeking* p : streams.All()) {
        if (p->IsFormatSupported(pFormat) != S_OK) {
            return S_FALSE;
        }
    }
    return S_OK;
}

STDMETHODIMP CFilterGraph::QueryPreferredFormat(GUID* pFormat)
{
    if (!pFormat) {
        return E_POINTER;
    }
    Streams streams(SeekingStreams());
    return streams.Empty() ? E_NOTIMPL : streams.First()->QueryPreferredFormat(pFormat);
}

STDMETHODIMP CFilterGraph::GetTimeFormat(GUID* pFormat)
{
    if (!pFormat) {
        return E_POINTER;
    }
    Streams streams(SeekingStreams());
    return streams.Empty() ? E_NOTIMPL : streams.First()->GetTimeFormat(pFormat);
}

STDMETHODIMP CFilterGraph::IsUsingTimeFormat(const GUID* pFormat)
{
    if (!pFormat) {
        return E_POINTER;
    }
    Streams streams(SeekingStreams());
    return streams.Empty() ? E_NOTIMPL : streams.First()->IsUsingTimeFormat(pFormat);
}

STDMETHODIMP CFilterGraph::SetTimeFormat(const GUID* pFormat)
{
    if (!pFormat) {
        return E_POINTER;
    }
    Streams streams(SeekingStreams());
    if (streams.Empty()) {
        return E_NOTIMPL;
    }
    return OnEvery(streams, [&](IMediaSeeking* p) { return p->SetTimeFormat(pFormat); });
}

STDMETHODIMP CFilterGraph::GetDuration(LONGLONG* pDuration)
{
    Streams streams(SeekingStreams());
    return Extreme(streams, pDuration, false, &IMediaSeeking::GetDuration);
}

STDMETHODIMP CFilterGraph::GetStopPosition(LONGLONG* pStop)
{
    Streams streams(SeekingStreams());
    return Extreme(streams, pStop, false, &IMediaSeeking::GetStopPosition);
}

STDMETHODIMP CFilterGraph::GetCurrentPosition(LONGLONG* pCurrent)
{
    Streams streams(SeekingStreams());
    return Extreme(streams, pCurrent, true, &IMediaSeeking::GetCurrentPosition);
}

STDMETHODIMP CFilterGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                             LONGLONG Source, const GUID* pSourceFormat)
{
    if (!pTarget) {
        return E_POINTER;
    }
    Streams streams(SeekingStreams());
    return streams.Empty() ? E_NOTIMPL
                           : streams.First()->ConvertTimeFormat(pTarget, pTargetFormat, Source,
                                                                pSourceFormat);
}

STDMETHODIMP CFilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                        DWORD dwStopFlags)
{
    Streams streams(SeekingStreams());
    if (streams.Empty()) {
        return E_NOTIMPL;
    }
    // Each stream gets the caller's values; the first stream's answers (AM_SEEKING_ReturnTime)
    // are the ones handed back.
    const LONGLONG llCurrent = pCurrent ? *pCurrent : 0;
    const LONGLONG llStop = pStop ? *pStop : 0;
    bool bFirst = true;
    const HRESULT hr = OnEvery(streams, [&](IMediaSeeking* p) {
        LONGLONG llMyCurrent = llCurrent, llMyStop = llStop;
        const HRESULT hrStream = p->SetPositions(pCurrent ? &llMyCurrent : nullptr,
                                                 dwCurrentFlags, pStop ? &llMyStop : nullptr,
                                                 dwStopFlags);
        if (bFirst) {
            if (pCurrent) {
                *pCurrent = llMyCurrent;
            }
            if (pStop) {
                *pStop = llMyStop;
            }
            bFirst = false;
        }
        return hrStream;
    });
    RestartCompletion();
    return hr;
}

STDMETHODIMP CFilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    Streams streams(SeekingStreams());
    return streams.Empty() ? E_NOTIMPL : streams.First()->GetPositions(pCurrent, pStop);
}

STDMETHODIMP CFilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    Streams streams(SeekingStreams());
    return streams.Empty() ? E_NOTIMPL : streams.First()->GetAvailable(pEarliest, pLatest);
}

STDMETHODIMP CFilterGraph::SetRate(double dRate)
{
    Streams streams(SeekingStreams());
    if (streams.Empty()) {
        return E_NOTIMPL;
    }
    const HRESULT hr = OnEvery(streams, [&](IMediaSeeking* p) { return p->SetRate(dRate); });
    RestartCompletion();
    return hr;
}

STDMETHODIMP CFilterGraph::GetRate(double* pdRate)
{
    if (!pdRate) {
        return E_POINTER;
    }
    Streams streams(SeekingStreams());
    return streams.Empty() ? E_NOTIMPL : streams.First()->GetRate(pdRate);
}

STDMETHODIMP CFilterGraph::GetPreroll(LONGLONG* pllPreroll)
{
    Streams streams(SeekingStreams());
    return Extreme(streams, pllPreroll, false, &IMediaSeeking::GetPreroll);
}

}  // namespace runtime
