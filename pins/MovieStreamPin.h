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
#include <functional>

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

    // Any thread. Copies m_rtPosition under m_cPositionLock, or the start asked for while
    // nothing has been delivered since it was applied.
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;

    // Any thread, no lock held. The seek protocol, written once for every pin: stores the new
    // start and stop (absolute, relative, or for the stop incremental) and applies them.
    // Every documented modifier is honoured:
    //   - AM_SEEKING_SeekToKeyFrame on the start moves it to the key frame at or before it
    //     (the pin's KeyFrameTimeAtOrBefore), the frame then shown;
    //   - AM_SEEKING_ReturnTime writes the start and stop used back, in 100 ns;
    //   - AM_SEEKING_Segment makes the end of this segment an EC_END_OF_SEGMENT instead of an
    //     end of stream (see DoBufferProcessingLoop);
    //   - AM_SEEKING_NoFlush, while the filter is active and a segment is playing, queues the
    //     new positions as the next segment, with no flush and no restart: the streaming
    //     thread takes them up where the current segment ends, stamps going on.
    // Other bits: E_INVALIDARG, nothing stored. No positioning in either: S_FALSE, as
    // documented. A call changing both the start and the stop restarts the stream once, for
    // the start: restarting for the stop first would deliver a segment that announces the new
    // start but whose samples go on from the old position.
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    // Time formats, any thread. Each pin knows media time (preferred) and one format of its
    // own (OwnTimeFormat: frames on the video pin, sample frames on the sound pin). The
    // format can be changed in any state; every position, stop, duration and GetAvailable
    // is then in it, and SetPositions takes its values in it (ReturnTime still writes 100 ns,
    // as documented). ConvertTimeFormat converts between any two formats the pin knows (null:
    // the current one); others give E_INVALIDARG, and IsFormatSupported S_FALSE.
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;

    // Any thread. Rates of 0, below 0, or not finite (NaN, infinity): E_INVALIDARG, nothing
    // stored; others as CSourceSeeking's.
    STDMETHODIMP SetRate(double dRate) override;
    // Any thread. Writes back the capabilities the pin has of those asked: S_OK all of them,
    // S_FALSE some, E_FAIL none (IMediaSeeking's documented contract, which the framework's
    // version leaves out).
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;

    // Called by the filter, holding the state lock, when it leaves the stopped state. Fixes the
    // delivery position from the stored start, then lets the framework start the thread.
    HRESULT Active() override;

    // Changes what the pin delivers without moving its position: fnWhileHalted runs under the
    // filter state lock and m_cPositionLock with the streaming thread halted or absent (the
    // filter switches the pin's track there), then delivery goes on from where it was, with
    // the stamps going on too, as after a new stop. While active this is the seek protocol:
    // begin-flush, stop the thread, fnWhileHalted and reposition, end-flush, run. Called with
    // no lock of the pin or the filter held. The thread's answer to the restart, or S_OK.
    HRESULT RestartWith(const std::function<void()>& fnWhileHalted);

protected:
    // The streaming thread: the framework's command loop (INIT, then PAUSE/RUN stream, STOP
    // and EXIT answered). Marks the thread as this pin's (OnStreamingThread).
    DWORD ThreadProc() override;

    // Streaming thread, no lock held on entry; each time the buffer loop begins. Marks the
    // next sample as a discontinuity and announces the segment that the last repositioning
    // fixed (m_rtSegmentStart, m_rtSegmentStop, m_dSegmentRate), not the stored seeking values:
    // a seek on another thread may have stored a new start that it has not yet applied.
    HRESULT OnThreadStartPlay() override;

    // Streaming thread: the framework's buffer loop, except where a segment ends (a fill
    // gives S_FALSE). A segment set with AM_SEEKING_Segment, or one followed by a segment
    // queued with AM_SEEKING_NoFlush, then ends with EC_END_OF_SEGMENT (the stream time
    // reached, the segment's number) instead of an end of stream, and the thread waits for
    // the next queued segment (announced, then delivered with stamps that go on) or for a
    // command. No lock held on entry.
    HRESULT DoBufferProcessingLoop() override;

    // The pin's own time format besides media time (TIME_FORMAT_NONE: none), and conversions
    // between it and media time: a media time inside a unit converts to that unit. Any
    // thread, m_cPositionLock held or not; may take the reader's lock.
    virtual const GUID& OwnTimeFormat() const;
    virtual LONGLONG UnitsFromMediaTime(REFERENCE_TIME rt);
    virtual REFERENCE_TIME MediaTimeFromUnits(LONGLONG llUnits);

    // The start of the key frame shown at or before rt (media time); rt itself when there is
    // none or the pin has no key frames. Called by SetPositions with m_cPositionLock held;
    // may take the reader's lock (the lock order allows it).
    virtual REFERENCE_TIME KeyFrameTimeAtOrBefore(REFERENCE_TIME rt);

    // Applies a changed start, stop or rate. Not active: reposition under the filter state
    // lock. Active: begin-flush, stop the thread, reposition, end-flush, run the thread again.
    // Called with no lock of the pin held (CSourceSeeking releases the seeking lock before
    // it calls the Change notifications).
    virtual HRESULT RestartStream();
    // RestartStream, running fnWhileHalted (may be empty) just before the repositioning.
    HRESULT RestartStreamWith(const std::function<void()>& fnWhileHalted);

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
    // Reposition for a new start, cleared by each pin's fill that delivers. Guarded by
    // m_cPositionLock.
    BOOL m_bAtNewStart;
    // The current segment was set with AM_SEEKING_Segment: its end is an EC_END_OF_SEGMENT.
    // Written by SetPositions for every new start or stop. Guarded by m_cPositionLock.
    BOOL m_bSegmentSeek;
    // A seek with AM_SEEKING_NoFlush stored positions that the streaming thread takes up when
    // the current segment ends. Guarded by m_cPositionLock.
    BOOL m_bSegmentQueued;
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
    // A value between media time and a format the pin knows (the current one for null).
    // FALSE for a format it does not know.
    BOOL ToFormat(REFERENCE_TIME rt, const GUID* pFormat, LONGLONG* pValue);
    BOOL FromFormat(LONGLONG llValue, const GUID* pFormat, REFERENCE_TIME* prt);
    // The format positions are given in. Guarded by m_cPositionLock.
    GUID m_TimeFormat;

    // Streaming thread, at the end of a segment: TRUE when it ends with EC_END_OF_SEGMENT
    // (the thread then waits, WaitForQueuedSegment), FALSE when the stream ends.
    BOOL EndSegment();
    // Streaming thread: waits until a queued segment is taken up (TRUE: announced, delivery
    // goes on) or a command arrives (FALSE).
    BOOL WaitForQueuedSegment();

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
    // Streaming thread only: the segment ended with EC_END_OF_SEGMENT and the thread waits
    // for the next; cleared at every start of streaming.
    BOOL m_bAtSegmentEnd;
    // Stream time reached at the last end of segment, and the number of segments ended since
    // the last start of streaming: EC_END_OF_SEGMENT's parameters (the first points here, so
    // it stays valid while the pin lives). Streaming thread only.
    REFERENCE_TIME m_rtEndOfSegment;
    DWORD m_dwSegmentNumber;
    // The positions a seek with AM_SEEKING_NoFlush queued, and whether it asked for a segment
    // too. Guarded by m_cPositionLock.
    REFERENCE_TIME m_rtQueuedStart;
    REFERENCE_TIME m_rtQueuedStop;
    BOOL m_bQueuedSegmentSeek;
    // Set by a seek that queues a segment, to wake a streaming thread waiting at the end of
    // one; m_bSegmentQueued says whether there is one to take. Auto-reset.
    CAMEvent m_evSegmentQueued;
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
