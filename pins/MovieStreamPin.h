// CMovieStreamPin: the common base of the filter's two output pins. It joins the framework's
// push-source pin (CSourceStream, which owns the streaming thread) with its seeking base
// (CSourceSeeking) and adds what both pins share: the streaming thread's command loop, the
// segment announced each time streaming starts, the restart that applies a new start, stop or
// rate while the filter is active, and the current media position.
//
// Lock order: the filter state lock (the CSource lock, every pin's CBasePin lock), then a pin's
// m_cPositionLock, then the reader's m_csReader. No thread holds m_cPositionLock while it waits
// for the filter state lock, and no lock of the pin is held while a thread waits for the
// streaming thread to answer a command.
//
// Threads:
//   - the streaming thread runs ThreadProc, OnThreadStartPlay and each pin's FillBuffer;
//   - the application's and the graph's threads run IMediaSeeking, Active/Inactive (under the
//     filter state lock) and connection.
//
// Stream times: every sample carries (media time - time offset). ApplyPosition sets the
// offset to m_rtPosition - m_rtStreamTime, so delivery continues at stream time m_rtStreamTime
// from media time m_rtPosition. A new start (and every activation) sets m_rtStreamTime to 0
// and m_rtPosition to m_rtStart; a new stop or rate keeps both, so the stamps go on.
//
// Stop: each pin's FillBuffer ends the stream at m_rtStop (the video pin before the first frame
// that starts at or after it, the audio pin at the sample frame at or after it).
#pragma once

#include <atomic>

#include "baseclasses/streams.h"

class CMovieStreamPin : public CSourceStream, public CSourceSeeking {
public:
    // pLock guards the seeking values; null makes m_cPositionLock that lock (what both
    // concrete pins pass). The framework's registration result lands in *phr.
    CMovieStreamPin(LPCTSTR pObjectName, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock,
                    CSource* pFilter, LPCWSTR pName);
    ~CMovieStreamPin() override;

    CMovieStreamPin(const CMovieStreamPin&) = delete;
    CMovieStreamPin& operator=(const CMovieStreamPin&) = delete;

    // Both IPin and IMediaSeeking answer with the pin's own unknown, so the seeking interface
    // shares the pin's identity and reference count (the filter's).
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Any thread. Copies m_rtPosition under m_cPositionLock.
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;

    // Any thread, no lock held. As CSourceSeeking's, except that a call changing both the
    // start and the stop stores both and restarts the stream once, for the start: restarting
    // for the stop first would deliver a segment that announces the new start but whose
    // samples go on from the old position.
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;

    // Called by the filter, holding the state lock, when it leaves the stopped state. Fixes the
    // delivery position from the stored start, then lets the framework start the thread.
    HRESULT Active() override;

protected:
    // The streaming thread: the framework's command loop (INIT, then PAUSE/RUN stream, STOP
    // and EXIT answered). Marks the thread as this pin's (OnStreamingThread).
    DWORD ThreadProc() override;

    // Streaming thread, no lock held on entry; each time the buffer loop begins. Marks the
    // next sample as a discontinuity and announces the segment that the last repositioning
    // fixed (m_rtSegmentStart, m_rtSegmentStop, m_dSegmentRate), not the stored seeking values:
    // a seek on another thread may have stored a new start that it has not yet applied.
    HRESULT OnThreadStartPlay() override;

    // Applies a changed start, stop or rate. Not active: reposition under the filter state
    // lock. Active: begin-flush, stop the thread, reposition, end-flush, run the thread again.
    // Called with no lock of the pin held (CSourceSeeking releases the seeking lock before
    // it calls the Change notifications).
    virtual HRESULT RestartStream();

    // Works out where delivery continues from m_rtPosition, m_rtStreamTime and
    // m_bStartChanged. Called with m_cPositionLock held and the streaming thread halted or
    // absent, so it never runs during a FillBuffer.
    virtual void ApplyPosition() = 0;

    // CSourceSeeking notifications; the seeking lock is not held. Always S_OK. A new stop
    // while the filter is active and the stream still running is simply obeyed by the next
    // fills when it lies after the current position; any other change restarts the stream.
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override;
    HRESULT ChangeRate() override;

    // TRUE on this pin's streaming thread.
    BOOL OnStreamingThread() const;

    // Stream time reached by the samples delivered since the pin was last positioned at a new
    // start: each pin sets it to the stream end time of every sample it delivers. Guarded by
    // m_cPositionLock.
    REFERENCE_TIME m_rtStreamTime;
    // Media time at which the next sample begins; what GetCurrentPosition reports. Guarded by
    // m_cPositionLock.
    REFERENCE_TIME m_rtPosition;
    // The next sample carries the discontinuity property. Guarded by m_cPositionLock.
    BOOL m_bDiscontinuity;
    // Guards the seeking values (it is CSourceSeeking's m_pLock) and the delivery position.
    CCritSec m_cPositionLock;
    // ChangeStart stored a start that ApplyPosition has not applied yet. Guarded by
    // m_cPositionLock; never pending between calls.
    BOOL m_bStartChanged;
    // The pin was positioned at a new start and has delivered nothing since: the video pin's
    // next frame is the one on screen at the start (it may begin before it, and is then
    // stamped before stream time 0), not the first that begins at or after it. Set by
    // Reposition for a new start, cleared by the fill that delivers. Guarded by
    // m_cPositionLock.
    BOOL m_bAtNewStart;
    // The last FillBuffer ended the stream (no more data, the stop reached, or an error): the
    // thread is idle or about to be. Set by each pin's FillBuffer in the same hold of
    // m_cPositionLock in which it decided, so that ChangeStop, which reads it under that lock
    // after the new stop was stored, never mistakes an ended stream for one still running.
    // Cleared whenever the pin is positioned. Guarded by m_cPositionLock.
    BOOL m_bStreamEnded;
    // The segment that delivery runs in: the start the delivery position was last computed
    // from, and the stop and rate stored when it was. Fixed together with the position by
    // Reposition, announced by OnThreadStartPlay; the audio pin plays only at m_dSegmentRate.
    // Guarded by m_cPositionLock.
    REFERENCE_TIME m_rtSegmentStart;
    REFERENCE_TIME m_rtSegmentStop;
    double m_dSegmentRate;

    // The filter state lock, or null on this pin's streaming thread: there the thread may be
    // what a Stop holding that lock waits for, and the connection it reads cannot change while
    // the filter is active.
    CCritSec* StateLockUnlessStreaming() const;

private:
    // Runs ApplyPosition and fixes the segment from the same seeking values. A start counts
    // only once it is applied (at an activation, or by the ApplyPosition after ChangeStart):
    // a restart for a stop or rate goes on from the old position, so its segment keeps the old
    // start even when a new one is already stored. Called with m_cPositionLock held and the
    // streaming thread halted or absent.
    void Reposition(BOOL bNewStart);

    // The streaming thread's identifier while ThreadProc runs, else 0 (no thread has it).
    // Written by the streaming thread, read by any: atomic. (Not a thread_local pointer: mingw
    // emulates those with state its runtime never frees when the module unloads.)
    std::atomic<DWORD> m_dwStreamingThreadId{0};
    // The thread inside a SetPositions that changes the start as well as the stop, else 0:
    // that call's ChangeStop leaves the restart to the ChangeStart that follows. A stop set on
    // another thread meanwhile still restarts; when two such calls overlap, one may restart
    // once more than needed, never less. Atomic, any thread.
    std::atomic<DWORD> m_dwStartFollowsStopThread{0};
    // Counts the activations that started a thread, so that a restart can tell whether a
    // Stop and a Pause on another thread replaced the thread it halted. Under the filter
    // state lock.
    LONG m_cActivations;
};

// Holds a lock for a scope when there is one to hold.
class COptionalAutoLock {
public:
    explicit COptionalAutoLock(CCritSec* pLock) : m_pLock(pLock) {
        if (m_pLock) m_pLock->Lock();
    }
    ~COptionalAutoLock() {
        if (m_pLock) m_pLock->Unlock();
    }
    COptionalAutoLock(const COptionalAutoLock&) = delete;
    COptionalAutoLock& operator=(const COptionalAutoLock&) = delete;

private:
    CCritSec* const m_pLock;
};
