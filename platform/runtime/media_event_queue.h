// The filter graph's event queue: what IMediaEventSink::Notify feeds and IMediaEvent reads.
//
// Events are queued in the order they arrive. The queue's event handle (manual reset) is
// signalled exactly while events are waiting. EC_COMPLETE has default handling: the graph
// tells the queue how many renderers the graph has when it starts a run, renderers report
// their own EC_COMPLETE, and the queue passes a single EC_COMPLETE (S_OK, 0) on once every one
// of them has reported. CancelDefaultHandling(EC_COMPLETE) passes each report on instead.
//
// Locks: m_csQueue is a leaf lock, held only for short bookkeeping, never while waiting. That
// is what lets Notify be called from streaming threads while the graph holds its own lock and
// waits for those threads to stop (the graph lock is taken before this one, never after).
#pragma once

#include <deque>
#include <vector>

#include "baseclasses/streams.h"

namespace runtime {

class CMediaEventQueue {
public:
    CMediaEventQueue();
    ~CMediaEventQueue();
    CMediaEventQueue(const CMediaEventQueue&) = delete;
    CMediaEventQueue& operator=(const CMediaEventQueue&) = delete;

    bool Valid() const { return m_hPending != nullptr; }

    // IMediaEventSink::Notify, from any thread.
    HRESULT Notify(LONG lEventCode, LONG_PTR lParam1, LONG_PTR lParam2);

    // Graph side: a run begins (renderer count known, earlier reports forgotten), or the graph
    // stopped (reports are ignored until the next run begins).
    void BeginRun(LONG cRenderers);
    void EndRun();

    // IMediaEvent.
    HANDLE EventHandle() const { return m_hPending; }
    // E_ABORT when nothing arrives within msTimeout (INFINITE waits for ever).
    HRESULT GetEvent(LONG* plEventCode, LONG_PTR* plParam1, LONG_PTR* plParam2, DWORD msTimeout);
    // Takes events until EC_COMPLETE, EC_ERRORABORT or EC_USERABORT, discarding the others.
    // E_ABORT with *pEvCode 0 when the time runs out.
    HRESULT WaitForCompletion(DWORD msTimeout, LONG* pEvCode);
    HRESULT CancelDefaultHandling(LONG lEventCode);
    HRESULT RestoreDefaultHandling(LONG lEventCode);
    // AM_MEDIAEVENT_NONOTIFY drops the queue and every later event.
    HRESULT SetNotifyFlags(LONG lNoNotifyFlags);
    LONG NotifyFlags();

private:
    void PushLocked(LONG lEventCode, LONG_PTR lParam1, LONG_PTR lParam2);

    struct Event {
        LONG lCode;
        LONG_PTR lParam1;
        LONG_PTR lParam2;
    };

    CCritSec m_csQueue;
    // All below: guarded by m_csQueue.
    std::deque<Event> m_events;
    BOOL m_bDefaultComplete = TRUE;   // EC_COMPLETE default handling in force
    LONG m_lNotifyFlags = 0;
    BOOL m_bRunning = FALSE;          // between BeginRun and EndRun
    LONG m_cRenderers = 0;
    std::vector<LONG_PTR> m_completed;  // renderers that reported EC_COMPLETE this round
    LONG m_cAnonymousComplete = 0;       // EC_COMPLETE reports that named no filter

    HANDLE m_hPending = nullptr;  // manual reset; set while m_events is not empty
};

}  // namespace runtime
