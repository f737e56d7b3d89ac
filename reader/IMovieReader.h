// IMovieReader: the movie reader as the filter and the pins see it. It declares the five
// reading operations (and the frame lookups) and carries every field of the reader; CQuickTimeMovieReader implements
// the operations with QuickTime. There is no COM here.
//
// Who writes what:
//   - The stream description (m_bDeepSource, m_AudioTrack, m_VideoTrack, m_wfx,
//     m_dwChannelMask, m_wValidBitsPerSample, m_vih2, the
//     frame size, the time scales, the unit factors and the durations) is written by Open on
//     the application's thread before any pin exists; after that only a switch of track
//     (CQuickTimeMovieReader::SelectSoundTrack, SelectVideoTrack) writes the part of its pin,
//     under the filter's state lock with that pin's streaming thread halted. The filter and
//     the pins read it without a lock of its own.
//   - The movie's shared state (its time scale, its current time, its world binding),
//     m_PixelFormat, the sound export component and m_hSoundData are guarded by m_csReader:
//     the video and audio streaming threads share one movie.
//   - m_GWorld and m_SampleWorld are written under m_csReader (PrepareGWorld, SetPixelFormat), and drawn into
//     and read without it by ReadVideoFrame on the video streaming thread; SetPixelFormat
//     never runs during a ReadVideoFrame.
//   - The audio hand-out state (m_pAudioBlock, m_cFramesLeft, m_cbReadOffset,
//     m_dwLeftoverFrame) belongs to the audio pin's streaming thread once the extraction has
//     been prepared, which happens while that pin is created.
#pragma once

#include <vector>

#include "win32/windows.h"
#include "dshow/dvdmedia.h"
#include "quicktime/Movies.h"
#include "quicktime/QDOffscreen.h"
#include "quicktime/Components.h"
#include "reader/VideoMastering.h"

class IMovieReader {
public:
    // Opens the movie file named in UTF-8 (the QuickTime layer's native paths) and describes
    // its streams. S_OK;
    // E_UNEXPECTED when QuickTime is not started or the reader already holds a movie file;
    // E_POINTER for a null name; E_FAIL when the file is no movie, its time scale is unusable
    // (0, or above MOVIE_CLOCK_MAX_SCALE), or it has no usable enabled track.
    virtual HRESULT Open(LPCSTR pszFileName) = 0;
    // Copies m_vih2 (and the stream duration when prtDuration is not null). E_FAIL without
    // a video track, nothing written.
    virtual HRESULT GetVideoFormat(VIDEOINFOHEADER2* pvih2, REFERENCE_TIME* prtDuration) = 0;
    // Copies m_wfx (and the sound track's duration). E_FAIL without a sound track.
    virtual HRESULT GetAudioFormat(WAVEFORMATEX* pwfx, REFERENCE_TIME* prtDuration) = 0;
    // Renders the first frame that starts at or after rtWanted. Called on the video streaming
    // thread; takes m_csReader to find the frame and set the movie's time, and draws it
    // without. S_OK, S_FALSE (no such frame), or an error when the off-screen world cannot be
    // made. The out-pointers may be null and are written only on S_OK.
    virtual HRESULT ReadVideoFrame(REFERENCE_TIME rtWanted, REFERENCE_TIME* prtStart,
                                   REFERENCE_TIME* prtDuration, BYTE** ppbTopRow,
                                   LONG* plRowBytes) = 0;
    // Which frame FindVideoFrame looks for at a position.
    enum class VideoFrameQuery {
        // The frame on screen at the position: the last one that starts at or before it, when
        // it is still shown there (not when an empty edit or the end lies between).
        ShownAt,
        // The last key (sync) frame that starts to be shown at or before the position.
        KeyFrameAtOrBefore,
    };
    // The start and duration (media time, 100 ns) of the frame the query names at
    // rtPosition. Any thread; takes m_csReader for the lookup, which reads the sample tables
    // only (nothing is decoded). S_OK; S_FALSE when there is no such frame (nothing written).
    virtual HRESULT FindVideoFrame(REFERENCE_TIME rtPosition, VideoFrameQuery query,
                                   REFERENCE_TIME* prtStart, REFERENCE_TIME* prtDuration) = 0;
    // The display starts (media time, 100 ns, rising) of every frame the movie shows, in
    // the order shown after its edit list: frame N of the movie starts at (*ppStarts)[N]; and
    // of its key frames; the playing video track's. Built from the tables at the first call
    // for that track (under m_csReader) and kept, unchanged, until the reader goes; the
    // pointers stay valid as long, a switch of track included. Any thread. S_OK;
    // S_FALSE without a video track (empty tables).
    virtual HRESULT GetVideoFrameStarts(const std::vector<REFERENCE_TIME>** ppStarts,
                                        const std::vector<REFERENCE_TIME>** ppKeyStarts) = 0;
    // Hands out up to *pcFrames sample frames from dwStartFrame on. Called on the audio
    // streaming thread; takes m_csReader while it converts. S_OK, S_FALSE (the sound track has
    // ended, *pcFrames 0), or an error.
    virtual HRESULT ReadAudio(DWORD dwStartFrame, DWORD* pdwStartFrame, DWORD* pcFrames,
                              BYTE** ppbFrames) = 0;

    // 1 when the video track's depth is above 16 bits.
    BOOL m_bDeepSource;
    // The samples of the video track's decoded pictures (its first picture, decoded once by
    // Open): bits per component (8 when unknown), whether its chroma has half the rows (4:2:0),
    // and whether an alpha channel comes with it.
    LONG m_lSourceBits;
    BOOL m_bSourceHalfChromaRows;
    BOOL m_bSourceAlpha;
    // The HDR metadata of a PQ or HLG video track (none for any other).
    VideoMastering m_Mastering;
    // Pixel format of m_GWorld; 0 until SetPixelFormat. Guarded by m_csReader.
    OSType m_PixelFormat;
    Movie m_Movie;
    SInt16 m_sRefNum;
    SInt16 m_sResId;
    // The first enabled, usable sound and video tracks; null when there is none.
    Track m_AudioTrack;
    Track m_VideoTrack;
    // PCM as delivered: the track's channel count, its real depth in whole bytes, its rate.
    WAVEFORMATEX m_wfx;
    // The speakers (SPEAKER_ bits, 0: none stated) the channels of m_wfx feed, in the mask's
    // order, which is the order the samples come in; and the bits of each sample the sound
    // fills. Together with m_wfx they make the extensible format of many channels or deep
    // samples.
    DWORD m_dwChannelMask;
    WORD m_wValidBitsPerSample;
    VIDEOINFOHEADER2 m_vih2;
    // Even frame size in pixels.
    LONG m_lWidth;
    LONG m_lHeight;
    // The stream clock: the sample rate with sound, else the movie's time scale.
    LONG m_StreamTimeScale;
    LONG m_MovieTimeScale;
    // Truncated 100-ns units per stream and movie tick. Informational: every conversion uses
    // the exact functions of reader/MovieClock.h.
    LONG m_rtStreamUnit;
    LONG m_rtMovieUnit;
    // In stream ticks.
    LONG m_AudioDuration;
    LONG m_VideoDuration;
    BOOL m_bQuickTimeStarted;
    // Threads the video decoder may use (0: as many as the cores the process may use; 1: the
    // video streaming thread alone). Set by the filter before Open, which hands it to the
    // movie; read-only after.
    LONG m_lDecodeThreads;
    // Whether deep pictures are dithered into the 8-bit layouts. Set by the filter before
    // Open, which hands it to the movie; read-only after.
    BOOL m_bDither;
    // Sound extraction, guarded by m_csReader.
    ComponentInstance m_SoundExporter;
    Handle m_hSoundData;
    LONG m_lFramesPerBlock;
    // Audio hand-out state, audio streaming thread only (see above).
    BYTE* m_pAudioBlock;
    DWORD m_cFramesLeft;
    DWORD m_cbReadOffset;
    // Written under m_csReader; drawn into by the video streaming thread (see above).
    GWorldPtr m_GWorld;
    // A world over the caller's rows (ReadVideoFrameInto), kept while the caller draws into
    // the same rows; the memory stays the caller's. Like m_GWorld.
    GWorldPtr m_SampleWorld;
    // Serialises every use of m_Movie's shared state; recursive for its owner.
    CRITICAL_SECTION m_csReader;
    // The sound track frame at which the m_cFramesLeft frames left over begin; a ReadAudio for
    // another start frame drops them. Audio streaming thread only.
    DWORD m_dwLeftoverFrame;

protected:
    IMovieReader();
    // Not virtual: the reader is destroyed through CQuickTimeMovieReader.
    ~IMovieReader();

    IMovieReader(const IMovieReader&) = delete;
    IMovieReader& operator=(const IMovieReader&) = delete;
};
