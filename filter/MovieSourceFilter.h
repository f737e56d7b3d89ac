// CMovieSourceFilter: the DirectShow source filter for one movie file. It owns the movie
// reader and, through the framework's pin list, the "Video" and "Audio" pins it creates for
// the streams the reader found; its three copy operations are the pins' only way to the
// reader's pixels and sound.
//
// Locks: the filter state lock m_cStateLock (CSource's, also every pin's CBasePin lock)
// guards the pin list, Load from the replacement of the reader to the creation of the pins,
// and SelectVideoType. CopyVideoFrame and CopyAudio take no filter lock: each runs on its
// pin's streaming thread under that pin's own position lock, and the reader serialises its
// uses of the movie's shared state with m_csReader. Lock order: the state lock, a pin's position lock, the
// reader lock.
//
// Ownership: m_pReader and m_pFileName belong to the filter. The destructor destroys the
// reader before the framework destroys the pins, so a pin's destructor must not touch it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "baseclasses/streams.h"
#include "com/ocidl.h"
#include "com/oleauto.h"
#include "dshow/qnetwork.h"
#include "filter/MovieProbeSource.h"
#include "reader/CQuickTimeMovieReader.h"

class CAudioStreamPin;
class CMovieStreamPin;
class CSubtitleStreamPin;

class CMovieSourceFilter : public CSource,
                           public IFileSourceFilter,
                           public ISupportErrorInfo,
                           public IAMStreamSelect,
                           public IAMExtendedSeeking,
                           public IAMMediaContent,
                           public IPropertyBag,
                           public IQTSourceMovieProbe {
public:
    // The class factory's creation function: a filter with no reference yet, or null with
    // E_OUTOFMEMORY in *phr.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN

    // IFileSourceFilter, ISupportErrorInfo, IAMStreamSelect, IAMExtendedSeeking,
    // IAMMediaContent (and IDispatch), IPropertyBag, IQTSourceMovieProbe, IBaseFilter (with IMediaFilter and
    // IPersist), IAMovieSetup and IUnknown; seeking belongs to the pins.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // ISupportErrorInfo: S_OK for IFileSourceFilter, whose failing Load leaves an error object
    // with the reason on the calling thread; S_FALSE for every other interface. Any thread.
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override;

    // IFileSourceFilter. Application's thread.
    // Opens the movie and creates the pins, under the state lock. S_OK; E_POINTER for a null
    // name; E_OUTOFMEMORY; E_UNEXPECTED when the filter already has pins; E_FAIL when the file
    // gives no pin; the conversion's error when the name is no valid UTF-16. The QuickTime
    // layer gets the name in UTF-8.
    // The media type is ignored. A failure leaves an error object (GetErrorInfo) whose
    // description gives the reason; a success leaves the thread without one.
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    // A CoTaskMemAlloc copy of the name of the last successful Load (null before), which the
    // caller frees. E_POINTER; E_OUTOFMEMORY when the copy cannot be had. pmt is not touched.
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    // IAMStreamSelect: every video, sound and text track the filter can play (text tracks only
    // with a Subtitle pin; a text track with some forced cues once more, as those cues alone),
    // in the movie's order (MovieStreamSelect.cpp). Application's thread. Count, Info and
    // Enable before a Load see no stream. Info: E_INVALIDARG for an index out of range; every
    // out-pointer may be null; *ppmt a CreateMediaType copy (the connection type of the playing
    // track, the type the pin would deliver another track in), the name a CoTaskMemAlloc
    // string, *ppObject and *ppUnk null. Enable: E_INVALIDARG for an index out of range,
    // E_NOTIMPL for flags other than AMSTREAMSELECTENABLE_ENABLE; a track of any group
    // switches as MovieStreamSelect.cpp describes.
    STDMETHODIMP Count(DWORD* pcStreams) override;
    STDMETHODIMP Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid,
                      DWORD* pdwGroup, WCHAR** ppszName, IUnknown** ppObject,
                      IUnknown** ppUnk) override;
    STDMETHODIMP Enable(LONG lIndex, DWORD dwFlags) override;

    // IDispatch of IAMExtendedSeeking and IAMMediaContent: no type information (0 and
    // E_NOTIMPL); the interfaces are called through their vtables.
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                               DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                        DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                        UINT* puArgErr) override;

    // IAMExtendedSeeking: the movie's chapters as markers, numbered from 1, times in seconds
    // (MovieFacts.cpp). Any thread. E_POINTER; E_INVALIDARG for a marker number out of range;
    // get_CurrentMarker VFW_E_NOT_FOUND without chapters, else the last chapter that starts at
    // or before the position of the first pin. The playback speed is the pins' rate (get
    // only; put_PlaybackSpeed E_NOTIMPL: the rate is set through IMediaSeeking).
    STDMETHODIMP get_ExSeekCapabilities(LONG* pExCapabilities) override;
    STDMETHODIMP get_MarkerCount(LONG* pMarkerCount) override;
    STDMETHODIMP get_CurrentMarker(LONG* pCurrentMarker) override;
    STDMETHODIMP GetMarkerTime(LONG MarkerNum, double* pMarkerTime) override;
    STDMETHODIMP GetMarkerName(LONG MarkerNum, BSTR* pbstrMarkerName) override;
    STDMETHODIMP put_PlaybackSpeed(double Speed) override;
    STDMETHODIMP get_PlaybackSpeed(double* pSpeed) override;

    // IAMMediaContent: the title, author, copyright and description the movie states, as
    // BSTRs the caller frees. E_POINTER; VFW_E_NOT_FOUND when the movie states none (or
    // before a Load); the other properties E_NOTIMPL.
    STDMETHODIMP get_AuthorName(BSTR* pbstr) override;
    STDMETHODIMP get_Title(BSTR* pbstr) override;
    STDMETHODIMP get_Rating(BSTR* pbstr) override;
    STDMETHODIMP get_Description(BSTR* pbstr) override;
    STDMETHODIMP get_Copyright(BSTR* pbstr) override;
    STDMETHODIMP get_BaseURL(BSTR* pbstr) override;
    STDMETHODIMP get_LogoURL(BSTR* pbstr) override;
    STDMETHODIMP get_LogoIconURL(BSTR* pbstr) override;
    STDMETHODIMP get_WatermarkURL(BSTR* pbstr) override;
    STDMETHODIMP get_MoreInfoURL(BSTR* pbstr) override;
    STDMETHODIMP get_MoreInfoBannerImage(BSTR* pbstr) override;
    STDMETHODIMP get_MoreInfoBannerURL(BSTR* pbstr) override;
    STDMETHODIMP get_MoreInfoText(BSTR* pbstr) override;

    // IPropertyBag, read-only: "Title", "Author" (also "AuthorName", "Artist"), "Copyright",
    // "Description", "TIMECODE" and "CREATION_TIME", case-insensitive, as VT_BSTR (pVar
    // VT_EMPTY or VT_BSTR on entry). E_POINTER; E_INVALIDARG for a name the movie gives no
    // value for; E_FAIL for another variant type asked for. Write: E_NOTIMPL.
    STDMETHODIMP Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) override;

    // IQTSourceMovieProbe (filter/MovieProbeSource.h). Takes the state lock (the reader stays
    // while it is read), then the reader's own.
    STDMETHODIMP GetMovieProbe(BYTE** ppbProbe, DWORD* pcbProbe) override;
    STDMETHODIMP Write(LPCOLESTR pszPropName, VARIANT* pVar) override;

    // Video streaming thread, the video pin's position lock held. Has the reader render the
    // first frame at or after rtWanted and places its m_lHeight rows in pbDest, m_lStride
    // bytes apart, bottom-up when m_bFlip is set (except YUY2, always top-down): drawn there
    // directly when the sample holds whole rows the reader can draw into, else copied from
    // the reader's world. 0 with the
    // frame copied; the reader's 1 or error unchanged, nothing copied; VFW_E_BUFFER_OVERFLOW,
    // nothing copied, when lDestSize bytes cannot hold the rows.
    HRESULT CopyVideoFrame(REFERENCE_TIME rtWanted, REFERENCE_TIME* prtStart,
                           REFERENCE_TIME* prtDuration, BYTE* pbDest, long lDestSize);
    // Audio streaming thread, the audio pin's position lock held. Copies up to *plFrames sample
    // frames from dwStartFrame into pbDest and stores the count copied in *plFrames. 0; the
    // reader's 1 or error unchanged, *plFrames untouched.
    HRESULT CopyAudio(DWORD dwStartFrame, LONG* plFrames, BYTE* pbDest);
    // Any thread. Where a seek to the key frame lands for both pins, so that sound and
    // pictures start together: the start of the video track's key frame shown at or before
    // rt, or rt itself without video or a key frame before it.
    REFERENCE_TIME KeyFrameTimeAtOrBefore(REFERENCE_TIME rt);
    // Under the state lock (the video pin's SetMediaType). Records the output type number and
    // gives the reader the matching QuickTime pixel format.
    void SelectVideoType(int nVideoType);

    // Own fields. The pins read m_pReader; the video pin writes m_lStride and m_bFlip before it
    // calls SelectVideoType. None changes while the pins stream.
    LPOLESTR m_pFileName;
    CQuickTimeMovieReader* m_pReader;
    LONG m_lStride;
    BOOL m_bFlip;
    int m_VideoType;
    // TRUE (from creation): CopyVideoFrame has the reader draw straight into the sample where
    // its rows can take the frame; FALSE: always through the reader's world and a copy. Tests
    // set it to run both paths; it never changes while the pins stream.
    BOOL m_bDrawIntoSample;
    // The pins LoadMovie made (null for none); they belong to the framework's pin list and
    // live as long as the filter. Written under the state lock by Load only.
    CMovieStreamPin* m_pVideoPin;
    CAudioStreamPin* m_pAudioPin;
    CSubtitleStreamPin* m_pSubtitlePin;
    // The catalogue index of the text track the Subtitle pin delivers; -1 without the pin;
    // and whether it delivers that track's forced cues only. Under the state lock.
    LONG m_lTextEntry;
    BOOL m_bTextForcedOnly = FALSE;

protected:
    CMovieSourceFilter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CMovieSourceFilter() override;

private:
    // Replaces the reader, opens the movie named in UTF-8 and creates the pins. State lock
    // held. TRUE when at least one pin was created; otherwise *ppszReason says why (a string
    // of the reader's or a literal, valid while the reader lives).
    BOOL LoadMovie(LPCSTR pszFileName, const char** ppszReason);

    // What IAMStreamSelect numbers, in order: catalogue indices, a text track with some
    // forced cues twice (the whole track, then its forced cues alone). Written by Load under
    // the state lock, read-only after.
    struct SelectableEntry {
        size_t iEntry;
        BOOL bForcedOnly;
    };
    std::vector<SelectableEntry> m_SelectableEntries;
    // Whether that entry is the one its group plays. State lock held.
    BOOL IsPlaying(const SelectableEntry& selectable) const;
    // What switching a pin to another track of its group takes (MovieStreamSelect.cpp).
    struct TrackSwitch {
        CMediaType mtNew;  // the pin's type for the new track
        // Selects the new track; pmtAttach, when not null, is the type the next sample
        // carries. Runs inside the pin's RestartWith.
        std::function<HRESULT(const CMediaType* pmtAttach)> fnSelect;
        // Selects the old track again, after a failed reconnection; inside RestartWith.
        std::function<void()> fnRestore;
        // Whether the buffers in use hold a sample of that type (state lock held); empty when
        // any does.
        std::function<BOOL(const CMediaType&)> fnHolds;
    };
    // Switches pPin to the track change describes, by the rules of MovieStreamSelect.cpp.
    // No lock held.
    HRESULT SwitchPinTrack(CMovieStreamPin* pPin, const TrackSwitch& change);
    // Switches the sound to catalogue entry iEntry. No lock held.
    HRESULT SwitchSoundTrack(size_t iEntry);
    // Switches the Subtitle pin to text entry iEntry (its forced cues alone when
    // bForcedOnly). No lock held.
    HRESULT SwitchTextTrack(size_t iEntry, BOOL bForcedOnly);
    // The cues the Subtitle pin delivers for text entry iEntry. State lock held.
    std::vector<TextCue> CuesOfTextEntry(size_t iEntry, BOOL bForcedOnly) const;
    // Switches the Video pin to video entry iEntry. No lock held.
    HRESULT SwitchVideoTrack(size_t iEntry);
    // The Subtitle pin's name for a text entry: its display name (with " [forced]" for a
    // track of forced cues, or its forced cues alone).
    std::string TextTrackName(size_t iEntry, BOOL bForcedOnly = FALSE) const;
    // The movie's description, or null before a Load.
    const MovieDescription* Description() const;
    // A BSTR of a UTF-8 text; VFW_E_NOT_FOUND for "".
    static HRESULT TextAsBstr(const std::string& text, BSTR* pbstr);
};
