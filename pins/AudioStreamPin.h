// CAudioStreamPin: the output pin "Audio". It offers one PCM type in the reader's format and on
// its streaming thread fills each sample with as many whole sample frames as it holds, taken
// from the reader through the filter's CopyAudio. Samples are stamped from the count of sample
// frames since the start of the movie; after every repositioning delivery resumes at a whole
// reader block. The stream ends when the reader has no more sound, at the stop (cut at the
// first sample frame at or after it), or at once when the rate lies outside 0.9999 to 1.0001.
//
// The type's format block is the reader's 18-byte WAVEFORMATEX for up to two channels of up to
// 16 bits; beyond either, a WAVEFORMATEXTENSIBLE of the same PCM with the reader's speaker
// mask and valid bits, as Windows' audio renderers require.
//
// A sample frame is nBlockAlign bytes of the reader's WAVEFORMATEX: one sample per channel.
//
// Locks: GetMediaType and DecideBufferSize take the filter state lock; FillBuffer holds
// m_cPositionLock to decide what to read and to stamp it, and lets it go while the filter reads
// the sound, so that seeks and position queries never wait for blocks being decoded.
#pragma once

#include "pins/MovieStreamPin.h"

class CMovieSourceFilter;
class IMovieReader;

class CAudioStreamPin : public CMovieStreamPin {
public:
    // The filter's reader must be open with a sound track. *phr becomes E_FAIL when a reader
    // block holds no whole sample frame (the filter then discards the pin).
    CAudioStreamPin(HRESULT* phr, CMovieSourceFilter* pFilter, LPCWSTR pName);
    ~CAudioStreamPin() override;

    using CMovieStreamPin::GetMediaType;

    // The type the pin offers for the reader's sound format as it is now. Any thread that
    // holds the filter state lock (the format changes only under it).
    static HRESULT MediaTypeOfReader(const IMovieReader& reader, CMediaType* pmt);
    // The same for a format given field by field (another track's, before it plays).
    static HRESULT MediaTypeOfFormat(const WAVEFORMATEX& wfx, DWORD dwChannelMask,
                                     WORD wValidBitsPerSample, CMediaType* pmt);

    // After the filter made another track the reader's sound track: the blocks, the duration
    // and, when pmtNew is not null, the connection type, which the next sample then carries
    // (a format change the downstream pin has accepted). Runs inside RestartWith (the filter
    // state lock and m_cPositionLock held, the streaming thread halted or absent). S_OK;
    // E_FAIL when a reader block of the new track holds no whole sample frame.
    HRESULT OnSoundTrackChanged(const CMediaType* pmtNew);

protected:
    // Streaming thread. S_OK: deliver; S_FALSE: no more sound, or a rate the pin does not
    // play; an error ends the stream (the framework reports EC_ERRORABORT).
    HRESULT FillBuffer(IMediaSample* pSample) override;
    // Any thread connecting the pin. The single PCM type.
    HRESULT GetMediaType(CMediaType* pMediaType) override;
    // m_cPositionLock held, streaming thread halted or absent.
    void ApplyPosition() override;
    // The filter's key frame, shared by both pins.
    REFERENCE_TIME KeyFrameTimeAtOrBefore(REFERENCE_TIME rt) override;
    // Sample frames at the sound's rate, from the movie's start; a time inside a sample frame
    // is that frame, the end of the movie its length in them.
    const GUID& OwnTimeFormat() const override;
    LONGLONG UnitsFromMediaTime(REFERENCE_TIME rt) override;
    REFERENCE_TIME MediaTimeFromUnits(LONGLONG llUnits) override;
    // Application or graph thread during connection.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

private:
    // The body of FillBuffer, m_cPositionLock held on entry and exit (let go during the
    // reader call).
    HRESULT FillFrames(IMediaSample* pSample);
    // The sample frame at which the stop ends the sound: the first at or after m_rtStop.
    // m_cPositionLock held.
    DWORD StopFrame() const;

    // Media time at which the next sample starts. Guarded by m_cPositionLock.
    REFERENCE_TIME m_rtNextTime;
    // Subtracted from media times to give stream times. Guarded by m_cPositionLock.
    REFERENCE_TIME m_rtTimeOffset;
    // Index of the next sample frame to read. Guarded by m_cPositionLock.
    DWORD m_dwFrame;
    // The reader's m_wfx; not owned, valid while the filter keeps that reader.
    const WAVEFORMATEX* m_pwfx;
    // Sample frames in one reader block; fixed at construction, never 0 in a kept pin.
    LONG m_lBlockFrames;
    // The owning filter; it owns the pin.
    CMovieSourceFilter* m_pMovieFilter;
    // Sample frames per allocator buffer as settled by the last DecideBufferSize; 0 until the
    // first negotiation. Under the filter state lock.
    LONG m_lBufferFrames;
    // The next sample carries m_mt (the connection type changed with the track). Guarded by
    // m_cPositionLock.
    BOOL m_bAttachType;
};
