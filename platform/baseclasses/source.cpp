#include "baseclasses/source.h"

namespace {

// The decimal number at the start of a wide string; 0 when there is none.
int WstrToInt(LPCWSTR sz)
{
    int v = 0;
    while (sz != NULL && *sz >= '0' && *sz <= '9' && v < 100000000) {
        v = v * 10 + (*sz - '0');
        ++sz;
    }
    return v;
}

}  // namespace

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid, phr), m_iPins(0), m_paStreams(NULL)
{
}

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid), m_iPins(0), m_paStreams(NULL)
{
}

CSource::~CSource()
{
    // Each pin's destructor takes itself out of the list.
    while (m_iPins != 0) {
        delete m_paStreams[m_iPins - 1];
    }
    ASSERT(m_paStreams == NULL);
}

int CSource::GetPinCount()
{
    CAutoLock lock(&m_cStateLock);
    return m_iPins;
}

CBasePin* CSource::GetPin(int n)
{
    CAutoLock lock(&m_cStateLock);
    if (n >= 0 && n < m_iPins) {
        return m_paStreams[n];
    }
    return NULL;
}

HRESULT CSource::AddPin(CSourceStream* pStream)
{
    CAutoLock lock(&m_cStateLock);
    CSourceStream** paStreams = new (std::nothrow) CSourceStream*[m_iPins + 1];
    if (paStreams == NULL) {
        return E_OUTOFMEMORY;
    }
    for (int i = 0; i < m_iPins; i++) {
        paStreams[i] = m_paStreams[i];
    }
    delete[] m_paStreams;
    m_paStreams = paStreams;
    m_paStreams[m_iPins] = pStream;
    m_iPins++;
    IncrementPinVersion();
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pStream)
{
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; i++) {
        if (m_paStreams[i] != pStream) {
            continue;
        }
        if (m_iPins == 1) {
            delete[] m_paStreams;
            m_paStreams = NULL;
        } else {
            for (int j = i + 1; j < m_iPins; j++) {
                m_paStreams[j - 1] = m_paStreams[j];
            }
        }
        m_iPins--;
        IncrementPinVersion();
        return S_OK;
    }
    return S_FALSE;
}

STDMETHODIMP CSource::FindPin(LPCWSTR Id, IPin** ppPin)
{
    CheckPointer(ppPin, E_POINTER);
    CheckPointer(Id, E_POINTER);
    CBasePin* pPin = GetPin(WstrToInt(Id) - 1);
    *ppPin = pPin;
    if (pPin == NULL) {
        return VFW_E_NOT_FOUND;
    }
    pPin->AddRef();
    return NOERROR;
}

int CSource::FindPinNumber(IPin* iPin)
{
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i) {
        if (static_cast<IPin*>(m_paStreams[i]) == iPin) {
            return i;
        }
    }
    return -1;
}
