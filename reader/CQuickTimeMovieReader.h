// CQuickTimeMovieReader: the movie reader over QuickTime, the only object of the system that
// calls it. One reader serves one movie file for the filter that created it.
//
// Threads: the constructor, Open and the destructor run on the application's thread (inside
// the filter's Load and its destruction); ReadVideoFrame runs on the video streaming thread and
// ReadAudio on the audio streaming thread, possibly at the same moment. Both take m_csReader
// for every use of the movie's shared state and first set the movie time scale they need,
// because the scale is movie-wide state: the video side works in the movie's own scale, the
// audio side in the sample rate. The video side lets go of it before the frame is decoded and
// converted (MoviesTask reads only the current time it set, which the audio side never
// changes), so the two threads decode at once, each on its own decoder; the sound export
// keeps it, since its start and length are movie times in the scale it set.
//
// Lock order: a pin's position lock, then m_csReader. The reader calls nothing that takes
// another lock while it holds m_csReader.
//
// Source files: CQuickTimeMovieReader.cpp (start-up, opening, stream description, teardown),
// QuickTimeVideoFrames.cpp (rendering), QuickTimeAudioBlocks.cpp (sound conversion, with the
// block arithmetic in AudioBlockRules.h).
#pragma once

#include "reader/IMovieReader.h"
#include "reader/MovieProbe.h"
#include "reader/TrackCatalogue.h"
#include "reader/VideoPicture.h"
#include "reader/VideoTrackLook.h"

#include <memory>

#include <string>
#include <utility>

class CQuickTimeMovieReader : public IMovieReader {
public:
    // Starts QuickTime; never fails (m_bQuickTimeStarted records whether it started).
    CQuickTimeMovieReader();

    HRESULT Open(LPCSTR pszFileName) override;
    HRESULT GetVideoFormat(VIDEOINFOHEADER2* pvih2, REFERENCE_TIME* prtDuration) override;
    HRESULT GetAudioFormat(WAVEFORMATEX* pwfx, REFERENCE_TIME* prtDuration) override;
    HRESULT ReadVideoFrame(REFERENCE_TIME rtWanted, REFERENCE_TIME* prtStart,
                           REFERENCE_TIME* prtDuration, BYTE** ppbTopRow,
                           LONG* plRowBytes) override;
    HRESULT ReadAudio(DWORD dwStartFrame, DWORD* pdwStartFrame, DWORD* pcFrames,
                      BYTE** ppbFrames) override;
    HRESULT FindVideoFrame(REFERENCE_TIME rtPosition, VideoFrameQuery query,
                           REFERENCE_TIME* prtStart, REFERENCE_TIME* prtDuration) override;
    HRESULT GetVideoFrameStarts(const std::vector<REFERENCE_TIME>** ppStarts,
                                const std::vector<REFERENCE_TIME>** ppKeyStarts) override;
    // Releases every QuickTime object, stops QuickTime and frees the staging buffer.
    virtual ~CQuickTimeMovieReader();

    // Chooses the pixel format of the frames rendered from now on. A code other than the
    // current one disposes of the off-screen world, so the next frame is rendered into a new
    // world in that format; the same code keeps it. Takes m_csReader. Called by the filter's
    // SelectVideoType, never while a ReadVideoFrame of the video pin is running. S_OK.
    HRESULT SetPixelFormat(OSType pixelFormat);

    // Renders the first frame that starts at or after rtWanted straight into the caller's
    // memory: m_lHeight rows of the pixel format, lRowBytes apart from pbTopRow, the picture's
    // top row first (below 0: the rows run toward lower addresses, as in a bottom-up bitmap).
    // Video streaming thread, as ReadVideoFrame. S_OK with the frame there; S_FALSE as
    // ReadVideoFrame; E_INVALIDARG, with nothing drawn and the movie's time unchanged, when
    // QuickTime cannot draw into those rows (the caller then copies from ReadVideoFrame's
    // world); E_POINTER.
    HRESULT ReadVideoFrameInto(REFERENCE_TIME rtWanted, REFERENCE_TIME* prtStart,
                               REFERENCE_TIME* prtDuration, BYTE* pbTopRow, LONG lRowBytes);

    // Bytes in one audio block (nBlockAlign x frames per block), preparing the sound
    // extraction on first use; 0 without a sound track or when the extraction cannot be
    // prepared. Called on the application's thread while the audio pin is not streaming.
    LONG GetAudioBlockSize();

    // The largest frame side, in pixels, of a video track the reader plays; a track whose
    // frames are larger is unusable (an RGB32 frame of this size on both sides is 1 GiB).
    static constexpr LONG kMaxFrameSide = 16384;
    // The most channels a sound track the reader plays may have (as many as the QuickTime
    // layer maps to a decoder); a description with more, or with none, is no sound the pins
    // can deliver.
    static constexpr LONG kMaxSoundChannels = 64;

    // Why the last Open failed, in words (UTF-8) for a person: "not found", the QuickTime
    // layer's own account of what is wrong with the file ("no movie atom ('moov') in the
    // file"), or the lack of a usable track; "" after a successful Open. Application's thread.
    const char* OpenFailureText() const { return m_openFailure.c_str(); }

    // Every track of the movie and what the movie says of itself, as Open found them;
    // read-only after Open. Any thread.
    const std::vector<CatalogueTrack>& Catalogue() const { return m_Catalogue; }
    const MovieDescription& Description() const { return m_Description; }

    // The ISO 639-2/T code of the sound language to prefer at Open ("" for none): the first
    // playable sound track of that language plays, else the first enabled one. Set by the
    // filter before Open.
    std::string m_PreferredLanguage;

    // Makes catalogue entry iEntry (a playable sound track) the sound track: the format
    // (m_wfx, the speaker mask, the valid bits), the stream clock and the durations are
    // described anew and the sound extraction is prepared again on the next read. Called by
    // the filter while the audio pin's streaming thread is halted or absent; takes
    // m_csReader. S_OK; E_INVALIDARG for an entry that is no playable sound track; E_FAIL,
    // with the old track kept, when the new one cannot be described.
    HRESULT SelectSoundTrack(size_t iEntry);
    // The catalogue index of the sound track that plays; -1 without one. Any thread.
    LONG SelectedSoundEntry() const;
    // The PCM format catalogue entry iEntry would be delivered in, without selecting it. Any
    // thread (reads what Open fixed). S_OK; E_POINTER; E_INVALIDARG for an entry that is no
    // playable sound track; E_FAIL when it cannot be described.
    HRESULT GetSoundFormatOfEntry(size_t iEntry, WAVEFORMATEX* pwfx, DWORD* pdwChannelMask,
                                  WORD* pwValidBits) const;

    // The look of catalogue entry iEntry (a playable video track), as the video pin would
    // offer it, without selecting it: its first description read and its first picture
    // decoded once, on the caller's thread. Takes m_csReader. S_OK; E_POINTER; E_INVALIDARG
    // for an entry that is no playable video track; E_FAIL when it cannot be described.
    HRESULT DescribeVideoOfEntry(size_t iEntry, VideoTrackLook* pLook);
    // The playing video track's look (the fields the pin reads). Any thread that may read them.
    VideoTrackLook CurrentVideoLook() const;
    // Makes catalogue entry iEntry the video track, with the look DescribeVideoOfEntry gave:
    // it alone of the video tracks is enabled (the movie's video times and its drawing are
    // its), the fields take the look, the movie box its frame, and the worlds of the old frame
    // are disposed of. The stream clock and the durations stay (the movie's). Called by the
    // filter while the video pin's streaming thread is halted or absent; takes m_csReader.
    // S_OK; E_INVALIDARG for an entry that is no playable video track.
    HRESULT SelectVideoTrack(size_t iEntry, const VideoTrackLook& look);
    // The catalogue index of the video track that plays; -1 without one. Any thread.
    LONG SelectedVideoEntry() const;
    // The movie and every track in it as ffprobe would describe them (reader/MovieProbe.h),
    // read from this reader's movie with the movie at the file's own time scale; the scale
    // the pins use is put back before it returns. Takes m_csReader; any thread. An empty
    // probe (bOpened false) before a successful Open. llFileBytes is left 0. The tracks are
    // enabled as the movie now has them (a video track switched in is the enabled one), but
    // for those Open left out: enabled as in the file, with Open's reason as unusable.
    MovieProbe ProbeOpenedMovie();

private:
    void StartQuickTime();
    void StopQuickTime();
    OSErr OpenMovie(LPCSTR pszFileName);
    void CloseMovie();
    HRESULT DescribeStreams();
    BOOL DescribeSoundTrack(std::string* pReason = nullptr);
    BOOL PrepareSoundAtOpen(std::string* pReason);
    // Marks the track's catalogue entry as not playable, for the reason given, and disables the
    // track in the movie. Open only.
    void LeaveOutTrack(Track track, const std::string& reason);
    BOOL SoundFormatOfTrack(Track track, WAVEFORMATEX* pwfx, DWORD* pdwChannelMask,
                            WORD* pwValidBits) const;
    void EndSoundWithTheMedia();
    BOOL DescribeVideoTrack(std::string* pReason);
    // What DescribeVideoTrack reads, for any video track, into *pLook (all but vih2); FALSE,
    // with *pWhyNot saying why, when it cannot be described or the layer's decoder makes no
    // picture of it. Under m_csReader or before any pin exists.
    BOOL DescribeVideoOfTrack(Track track, VideoTrackLook* pLook, std::string* pWhyNot) const;
    // The fields from a look (and the movie box from its frame).
    void ApplyVideoLook(const VideoTrackLook& look);
    // pLook->vih2 from its frame, shape and colour and track's first frame length. The movie
    // at the stream time scale.
    void FillVideoFormat(Track track, VideoTrackLook* pLook);
    void UseVideoMediaClock();
    void BuildVideoFormat();
    REFERENCE_TIME EstimateFrameDuration(Track track);

    HRESULT BindMovie(GWorldPtr world);
    HRESULT PrepareGWorld();
    HRESULT PrepareSampleWorld(BYTE* pbTopRow, LONG lRowBytes);
    // Disposes of both drawing worlds (the reader's own and the one over a sample's rows);
    // the next frame makes them anew at the movie box and pixel format of that time. Called
    // with m_csReader held, or from the destructor.
    void DisposeWorlds();
    HRESULT DrawVideoFrame(REFERENCE_TIME rtWanted, BYTE* pbTopRow, LONG lRowBytes,
                           TimeValue* ptStart, TimeValue* ptDuration);
    void ReportFrameTimes(TimeValue tStart, TimeValue tDuration, REFERENCE_TIME* prtStart,
                          REFERENCE_TIME* prtDuration) const;
    void FindVideoSample(TimeValue tMovie, TimeValue* ptStart, TimeValue* ptDuration);
    void SpanFrameAcrossEdits(TimeValue* ptStart, TimeValue* ptDuration);

    // The video track's picture as drawn, from its first description; written by Open only,
    // read-only after (BuildVideoFormat copies it into m_vih2).
    VideoPictureShape m_PictureShape;
    VideoColour m_PictureColour;

    // *pLayerText (may be null) receives the QuickTime layer's account of a failure.
    HRESULT PrepareAudio(std::string* pLayerText = nullptr);
    HRESULT ConvertAudioBlock(DWORD dwStartFrame);
    OSErr TryConvert(DWORD dwStartFrame, DWORD cFramesWanted, UInt32* pcFrames,
                     UInt32* pcbDataOffset);
    // Records why Open failed and returns hr.
    HRESULT FailOpen(HRESULT hr, std::string text);

    // Written by Open on the application's thread; read by the filter after it returns.
    std::string m_openFailure;
    // The movie's time scale as the file gives it (the pins change the movie's). Written by
    // Open only, read-only after.
    TimeScale m_FileTimeScale = 0;
    std::vector<CatalogueTrack> m_Catalogue;
    // The tracks Open left out (by id) and why; written by Open only, read-only after.
    std::vector<std::pair<LONG, std::string>> m_LeftOutTracks;
    MovieDescription m_Description;
    // Drops the sound extraction state, so that the next read prepares it for m_AudioTrack.
    // Under m_csReader.
    void ResetSoundExtraction();
    // The frame and key frame tables of GetVideoFrameStarts, one pair per video track that
    // has played (null: none), each built once under m_csReader and read-only after; kept
    // until the reader goes, so that a pointer handed out stays valid across a switch of
    // track. The list itself is under m_csReader.
    struct FrameStartTables {
        Track track = nullptr;
        std::vector<REFERENCE_TIME> starts;
        std::vector<REFERENCE_TIME> keyStarts;
    };
    std::vector<std::unique_ptr<FrameStartTables>> m_FrameStartTables;
    // Every start of a shown sample (or sync sample, with nextTimeSyncSample) in movie time,
    // as 100 ns. Under m_csReader, the movie at its own time scale.
    void ListVideoStarts(SInt16 interestingTimeFlags, std::vector<REFERENCE_TIME>* pStarts);
};
