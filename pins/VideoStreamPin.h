// CVideoStreamPin: the output pin "Video". It offers the movie's frames in five uncompressed
// layouts (YUY2 in two format blocks), records the agreed layout on the filter (stride, flip
// and the reader's pixel format), sizes the allocator for one frame, and on its streaming thread fills one sample per
// movie frame through the filter's CopyVideoFrame.
//
// Output type numbers (the filter keeps the same vocabulary): 1 RGB24, 2 RGB565, 3 RGB555,
// 4 RGB32, 5 YUY2, 6 YV12, 8 UYVY, 9 P010, 10 P210, 11 v210, 12 ARGB32. Positions 0..5 of
// GetMediaType offer 5 (VIDEOINFOHEADER2), 4, 1, 2, 3 (VIDEOINFO) and 5 again in a
// VIDEOINFOHEADER, for every source; after them come the source's own deep and alpha layouts
// (SourceTypes): P010 or P210, then v210 (VIDEOINFOHEADER2 with the colour flags) for a
// source of more than 8 bits per component, then ARGB32 (VIDEOINFOHEADER, straight alpha as
// the codec gives it) for a source with alpha.
//
// Locks: GetMediaType, CheckMediaType, SetMediaType and DecideBufferSize take the filter state
// lock, except on the pin's own streaming thread (a first sample's type is applied there while
// a Stop may hold that lock and wait for the thread). FillBuffer holds m_cPositionLock to
// decide which frame to ask for and to stamp it, and lets it go while the filter reads the frame
// (decode, conversion, copy), so that seeks and position queries never wait for frames being
// decoded; ApplySampleType runs before it, without it.
// Because the streaming thread may replace the connection type without the state lock, m_mt
// has a leaf lock of its own, m_csConnectionType: every read and write of m_mt takes it, and
// nothing else is locked, called or waited for while it is held.
#pragma once

#include "pins/KeyFrameInfo.h"
#include "pins/MovieStreamPin.h"
#include "pins/RateStamps.h"
#include "reader/VideoTrackLook.h"

class CMovieSourceFilter;

class CVideoStreamPin : public CMovieStreamPin, public IKeyFrameInfo {
public:
    // IUnknown through the pin's own (the filter's count); IKeyFrameInfo shares it.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return CMovieStreamPin::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CMovieStreamPin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CMovieStreamPin::Release(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IKeyFrameInfo, any thread: the key frames' display times (after the edit list and the
    // composition offsets) from the reader's table. The QuickTime layer reads every fragment
    // of a fragmented movie when it opens it, so the list is always whole: S_OK.
    STDMETHODIMP GetKeyFrameCount(UINT& nKFs) override;
    STDMETHODIMP GetKeyFrames(const GUID* pFormat, REFERENCE_TIME* pKFs, UINT& nKFs) override;

    // The filter's reader must be open with a video track. *phr is left alone unless a base
    // reports a failure.
    CVideoStreamPin(HRESULT* phr, CMovieSourceFilter* pFilter, LPCWSTR pName);
    ~CVideoStreamPin() override;

    using CMovieStreamPin::GetMediaType;

    // Any thread.
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
    // Any thread: a copy of the connection type taken under m_csConnectionType, so that it is
    // never half of the type the streaming thread is storing.
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;

    // The type the pin would deliver a video track of that look in: the connection's layout
    // for it (the connection type itself when the look changes nothing in it), else, and when
    // unconnected, the first type offered for it that the pin takes. Takes the state lock.
    // S_OK; VFW_E_NO_ACCEPTABLE_TYPES; E_POINTER; E_OUTOFMEMORY.
    HRESULT TypeOfLook(const VideoTrackLook& look, CMediaType* pmt);
    // Whether the buffers of the pin's allocator hold a frame of type mt. State lock held.
    BOOL BuffersHold(const CMediaType& mt);
    // The reader has switched to another video track; pmtNew, when not null, becomes the
    // connection type and the next sample carries it (a change downstream has accepted).
    // Runs inside RestartWith (the state lock and m_cPositionLock held, the streaming thread
    // halted or absent).
    void OnVideoTrackChanged(const CMediaType* pmtNew);

protected:
    // Streaming thread. S_OK: deliver; S_FALSE: the track has no more frames before the stop;
    // an error ends the stream (the framework reports EC_ERRORABORT). The sample's stream
    // times are the media times divided by the rate. The first frame after a new start is
    // the one on screen at the start, so its stream start may lie before 0; the frames after
    // it are the next ones in order.
    HRESULT FillBuffer(IMediaSample* pSample) override;
    // m_cPositionLock held, streaming thread halted or absent.
    void ApplyPosition() override;
    // The filter's key frame, shared by both pins.
    REFERENCE_TIME KeyFrameTimeAtOrBefore(REFERENCE_TIME rt) override;
    // Frames: frame N is the Nth frame the movie shows (after its edit list, from 0); a time
    // inside a frame is that frame, the end of the movie the frame count.
    const GUID& OwnTimeFormat() const override;
    LONGLONG UnitsFromMediaTime(REFERENCE_TIME rt) override;
    REFERENCE_TIME MediaTimeFromUnits(LONGLONG llUnits) override;

    // Application or graph thread during connection.
    HRESULT CheckMediaType(const CMediaType* pMediaType) override;
    HRESULT SetMediaType(const CMediaType* pMediaType) override;
    HRESULT BreakConnect() override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

private:
    // The type offered at iPosition for a track of that look (GetMediaType's, for the
    // playing one). The builders and checks below work on a look given, the playing track's
    // or one the filter asks about.
    static HRESULT OfferedTypeOf(const VideoTrackLook& look, int iPosition, CMediaType* pMediaType);
    // Fills pMediaType with the offered YUY2 type in a VIDEOINFOHEADER2.
    static HRESULT BuildVideoInfo2Type(const VideoTrackLook& look, CMediaType* pMediaType);
    // Fills pMediaType with an offered type in a VIDEOINFO (numbers 1 to 4) or, for 5, YUY2 in
    // a VIDEOINFOHEADER.
    static HRESULT BuildVideoInfoType(const VideoTrackLook& look, int nVideoType, CMediaType* pMediaType);
    // Adopts the buffer the downstream allocator really hands out (and a type attached to the
    // sample) before the first frame is copied into it. Streaming thread, no lock held.
    HRESULT ApplySampleType(IMediaSample* pSample);
    // The body of FillBuffer, m_cPositionLock held on entry and exit (let go during the
    // reader call): one frame, or S_FALSE at the stop or the end of the track.
    HRESULT FillFrame(IMediaSample* pSample);
    // Gives the sample the reader's HDR metadata, when the movie has some and the sample takes
    // side data (IMediaSideData). Streaming thread.
    void AttachSideData(IMediaSample* pSample) const;
    // The acceptance rules of CheckMediaType, with the lock the caller chose.
    static HRESULT CheckVideoType(const VideoTrackLook& look, const AM_MEDIA_TYPE* pmt);
    // The rules for the deep and alpha layouts (P010, P210, v210, ARGB32): offered for this
    // source, and the block the offered one but for the buffer's own fields.
    static HRESULT CheckSourceType(const VideoTrackLook& look, const AM_MEDIA_TYPE* pmt);
    // The deep and alpha layouts the source offers after the six 8-bit ones, in order: P010
    // (4:2:0) or P210 (4:2:2, 4:4:4, RGB) and v210 for a source of more than 8 bits per
    // component, then ARGB32 for a source with alpha. Fills pnTypes (kMaxSourceTypes long)
    // and returns the count.
    static constexpr int kMaxSourceTypes = 3;
    static int SourceTypes(const VideoTrackLook& look, int* pnTypes);
    static bool OffersType(const VideoTrackLook& look, int nVideoType);
    // Fills pMediaType with the offered type of a number SourceTypes gives.
    static HRESULT BuildSourceType(const VideoTrackLook& look, int nVideoType, CMediaType* pMediaType);

    // Media time of the next frame to ask for. Guarded by m_cPositionLock.
    REFERENCE_TIME m_rtNextTime;
    // The frames' stream times. A rate stored while a fill runs does not bend them: its
    // restart repositions the pin. Guarded by m_cPositionLock.
    CRateStamps m_stamps;
    // The owning filter; it owns the pin.
    CMovieSourceFilter* m_pMovieFilter;
    // Type number recorded by the last successful SetMediaType; 0 before. Under the state lock
    // (or the streaming thread while the filter is active).
    int m_nVideoType;
    // Leaf lock guarding m_mt (see above).
    CCritSec m_csConnectionType;
    // The next FillBuffer first runs ApplySampleType. Written by connection (state lock, filter
    // stopped) and by the streaming thread.
    BOOL m_bCheckSampleType;
    // The next FillBuffer gives its sample the connection type (a switch of track changed
    // it). Written like m_bCheckSampleType.
    BOOL m_bAttachType;
};
