#include "baseclasses/source.h"

#include <cstdio>

CSourceStream::CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* ps, LPCWSTR pPinName)
    : CBaseOutputPin(pObjectName, ps, ps->pStateLock(), phr, pPinName), m_pFilter(ps)
{
    *phr = m_pFilter->AddPin(this);
}

CSourceStream::~CSourceStream()
{
    m_pFilter->RemovePin(this);
}

HRESULT CSourceStream::Active()
{
    CAutoLock lock(m_pFilter->pStateLock());
    if (m_pFilter->IsActive()) {
        return S_FALSE;  // already running; nothing new to set up
    }
    if (!IsConnected()) {
        return NOERROR;  // an unconnected pin streams nothing
    }
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) {
        return hr;
    }
    if (!Create()) {
        return E_FAIL;
    }
    hr = Init();
    if (FAILED(hr)) {
        return hr;
    }
    return Pause();
}

HRESULT CSourceStream::Inactive()
{
    CAutoLock lock(m_pFilter->pStateLock());
    if (!IsConnected()) {
        return NOERROR;
    }
    // Decommit first: a worker waiting in GetDeliveryBuffer then fails, retries, and so
    // sees the command that follows.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (FAILED(hr)) {
        return hr;
    }
    if (ThreadExists()) {
        hr = Stop();
        if (FAILED(hr)) {
            return hr;
        }
        hr = Exit();
        if (FAILED(hr)) {
            return hr;
        }
        Close();
    }
    return NOERROR;
}

DWORD CSourceStream::ThreadProc()
{
    Command com;
    do {
        com = GetRequest();
        if (com != CMD_INIT) {
            Reply((DWORD)E_UNEXPECTED);
        }
    } while (com != CMD_INIT);

    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        OnThreadDestroy();
        Reply((DWORD)hr);
        return 1;
    }
    Reply(NOERROR);

    Command cmd;
    do {
        cmd = GetRequest();
        switch (cmd) {
        case CMD_EXIT:
        case CMD_STOP:
            Reply(NOERROR);
            break;
        case CMD_RUN:
        case CMD_PAUSE:
            Reply(NOERROR);
            DoBufferProcessingLoop();
            break;
        default:
            Reply((DWORD)E_NOTIMPL);
            break;
        }
    } while (cmd != CMD_EXIT);

    hr = OnThreadDestroy();
    return FAILED(hr) ? 1 : 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop()
{
    Command com;
    OnThreadStartPlay();
    do {
        while (!CheckRequest(&com)) {
            IMediaSample* pSample = NULL;
            HRESULT hr = GetDeliveryBuffer(&pSample, NULL, NULL, 0);
            if (FAILED(hr)) {
                // No buffer now (decommitted, or none free): wait a little, and look for a
                // command before trying again.
                Sleep(1);
                continue;
            }
            hr = FillBuffer(pSample);
            if (hr == S_OK) {
                hr = Deliver(pSample);
                pSample->Release();
                if (hr != S_OK) {
                    // Downstream refused it (flushing, stopping, or an error of its own):
                    // nothing more to send until the next command.
                    return S_OK;
                }
            } else if (hr == S_FALSE) {
                pSample->Release();
                DeliverEndOfStream();
                return S_OK;
            } else {
                pSample->Release();
                DeliverEndOfStream();
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
        // A command is pending. CMD_STOP is left for ThreadProc to answer.
        if (com == CMD_RUN || com == CMD_PAUSE) {
            Reply(NOERROR);
        } else if (com != CMD_STOP) {
            Reply((DWORD)E_UNEXPECTED);
        }
    } while (com != CMD_STOP);
    return S_FALSE;
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* pMediaType)
{
    CAutoLock lock(m_pFilter->pStateLock());
    CMediaType mt;
    GetMediaType(&mt);
    return mt == *pMediaType ? NOERROR : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CAutoLock lock(m_pFilter->pStateLock());
    if (iPosition < 0) {
        return E_INVALIDARG;
    }
    if (iPosition > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    return GetMediaType(pMediaType);
}

STDMETHODIMP CSourceStream::QueryId(LPWSTR* Id)
{
    CheckPointer(Id, E_POINTER);
    *Id = NULL;
    const int i = 1 + m_pFilter->FindPinNumber(this);
    if (i < 1) {
        return VFW_E_NOT_FOUND;
    }
    char digits[12];
    const int n = std::snprintf(digits, sizeof digits, "%d", i);
    *Id = (LPWSTR)CoTaskMemAlloc(sizeof(WCHAR) * (size_t)(n + 1));
    if (*Id == NULL) {
        return E_OUTOFMEMORY;
    }
    for (int k = 0; k <= n; ++k) {
        (*Id)[k] = (WCHAR)digits[k];
    }
    return NOERROR;
}
