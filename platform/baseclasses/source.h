// CSource, a filter that owns a list of push pins, and CSourceStream, an output pin that
// pushes samples from its own worker thread.
//
// Locks. CSource owns the filter state lock m_cStateLock (handed to CBaseFilter and to every
// pin as its m_pLock); it guards the pin list as well as everything CBaseFilter guards.
// CSourceStream::Active and Inactive hold it while they command the worker, so the worker
// must never wait for the state lock (it may try it only where no command can be waiting).
//
// The worker's command handshake (CAMThread::CallWorker) is synchronous: every command
// waits for the worker's reply. Replies:
//   before CMD_INIT: every other command gets E_UNEXPECTED;
//   CMD_INIT: OnThreadCreate's failure (the thread then ends with exit code 1), else S_OK;
//   idle: CMD_PAUSE and CMD_RUN get S_OK and start DoBufferProcessingLoop; CMD_STOP and
//         CMD_EXIT get S_OK (CMD_EXIT ends the thread); anything else E_NOTIMPL;
//   streaming: CMD_PAUSE and CMD_RUN get S_OK and streaming goes on; CMD_STOP ends the loop
//         and is answered S_OK from idle; anything else gets E_UNEXPECTED.
#pragma once

#include "baseclasses/amfilter.h"

class CSourceStream;

class CSource : public CBaseFilter {
public:
    CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr);
    CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid);
    // Deletes the pins still in the list, the last one first.
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    CCritSec* pStateLock() { return &m_cStateLock; }

    // Called by CSourceStream's constructor and destructor; under the state lock.
    HRESULT AddPin(CSourceStream* pStream);
    HRESULT RemovePin(CSourceStream* pStream);

    // Finds a pin by its identifier: its 1-based place in the list, in decimal.
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    // The 0-based place of a pin in the list, or -1.
    int FindPinNumber(IPin* iPin);

protected:
    int m_iPins;                    // guarded by m_cStateLock
    CSourceStream** m_paStreams;    // the pins, not referenced; guarded by m_cStateLock
    CCritSec m_cStateLock;          // the filter state lock
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
public:
    // Adds the pin to pms; *phr receives the result of that.
    CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName);
    // Removes the pin from its filter.
    ~CSourceStream() override;

protected:
    // Fills one empty sample: S_OK to deliver it, S_FALSE at the end of the stream, an
    // error to end the stream and report EC_ERRORABORT. Worker thread, no lock held on
    // entry. Commands are looked at only between samples, so a fill must not wait on
    // anything a commanding thread could be holding (the filter state lock in particular).
    // A delivery, on the other hand, may block downstream: a restart flushes downstream
    // first so that it returns.
    virtual HRESULT FillBuffer(IMediaSample* pSamp) = 0;
    // Worker thread hooks: after CMD_INIT, before the thread ends, and each time
    // DoBufferProcessingLoop starts. S_OK here.
    virtual HRESULT OnThreadCreate() { return NOERROR; }
    virtual HRESULT OnThreadDestroy() { return NOERROR; }
    virtual HRESULT OnThreadStartPlay() { return NOERROR; }

public:
    // Under the filter state lock: S_FALSE when the filter is already active, S_OK and no
    // thread when unconnected; else commits the allocator, starts the worker and sends
    // CMD_INIT then CMD_PAUSE.
    HRESULT Active() override;
    // Under the filter state lock: decommits the allocator (so that a worker waiting for a
    // buffer gives up), sends CMD_STOP and CMD_EXIT and waits for the thread to end.
    HRESULT Inactive() override;

    // Any DWORD may arrive as a command, so the enumeration spans them all.
    enum Command : DWORD { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
    HRESULT Init() { return (HRESULT)CallWorker(CMD_INIT); }
    HRESULT Exit() { return (HRESULT)CallWorker(CMD_EXIT); }
    HRESULT Run() { return (HRESULT)CallWorker(CMD_RUN); }
    HRESULT Pause() { return (HRESULT)CallWorker(CMD_PAUSE); }
    HRESULT Stop() { return (HRESULT)CallWorker(CMD_STOP); }
    using CBaseOutputPin::Run;

    // The worker's command loop (see the file comment).
    DWORD ThreadProc() override;
    // OnThreadStartPlay, then until a command arrives: an empty sample (after a failure,
    // Sleep(1) and again), FillBuffer, and Deliver / DeliverEndOfStream / DeliverEndOfStream
    // plus EC_ERRORABORT as FillBuffer answered. A refused delivery ends the loop quietly.
    virtual HRESULT DoBufferProcessingLoop();

    // The single type from GetMediaType(CMediaType*), compared field for field and format
    // byte for byte: S_OK or E_FAIL. Under the filter state lock.
    HRESULT CheckMediaType(const CMediaType* pMediaType) override;
    // Position 0 is GetMediaType(CMediaType*); VFW_S_NO_MORE_ITEMS after it, E_INVALIDARG
    // before it. Under the filter state lock.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // The pin's one type; E_UNEXPECTED here.
    virtual HRESULT GetMediaType(CMediaType* pMediaType) { (void)pMediaType; return E_UNEXPECTED; }

    // The pin's identifier: its 1-based place in the filter's list, in decimal.
    STDMETHODIMP QueryId(LPWSTR* Id) override;

    Command GetRequest() { return (Command)CAMThread::GetRequest(); }
    BOOL CheckRequest(Command* pCom) { return CAMThread::CheckRequest((DWORD*)pCom); }

protected:
    CSource* m_pFilter;  // the owning filter; not referenced
};
