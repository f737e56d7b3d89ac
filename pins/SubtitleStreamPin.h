// CSubtitleStreamPin: the output pin "Subtitle". It delivers a text track's cues, one UTF-8
// text a sample, stamped with the cue's start and stop, in the type Windows' subtitle
// renderers take (MEDIATYPE_Subtitle, MEDIASUBTYPE_UTF8, FORMAT_SubtitleInfo). The cues are
// read from the track when the pin is made (or its track switched) and kept in memory, so the
// streaming thread never calls the reader. It seeks as the other pins do: a new start
// delivers from the first cue still showing there, the stop ends the stream before the first
// cue that starts at or after it, and stamps are divided by the rate.
//
// Locks: GetMediaType and DecideBufferSize take the filter state lock; FillBuffer holds
// m_cPositionLock for the whole fill (it only copies from memory).
#pragma once

#include <string>
#include <vector>

#include "dshow/subtitles.h"
#include "pins/MovieStreamPin.h"
#include "pins/RateStamps.h"
#include "reader/TrackCatalogue.h"

class CMovieSourceFilter;

class CSubtitleStreamPin : public CMovieStreamPin {
public:
    // The pin over cues (in time order) with the track's language and display name.
    CSubtitleStreamPin(HRESULT* phr, CMovieSourceFilter* pFilter, LPCWSTR pName,
                       std::vector<TextCue> cues, const std::string& iso639,
                       const std::string& trackName, REFERENCE_TIME rtDuration);
    ~CSubtitleStreamPin() override;

    using CMovieStreamPin::GetMediaType;

    // The type for a track of that language and name.
    static HRESULT MediaTypeOf(const std::string& iso639, const std::string& trackName,
                               CMediaType* pmt);

    // After the filter chose another text track: its cues, language and name; pmtNew, when not
    // null, becomes the connection type and rides on the next sample. Inside RestartWith.
    void OnTextTrackChanged(std::vector<TextCue> cues, const std::string& iso639,
                            const std::string& trackName, const CMediaType* pmtNew);

protected:
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT GetMediaType(CMediaType* pMediaType) override;
    void ApplyPosition() override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

private:
    // Written at construction and by OnTextTrackChanged (thread halted); read by the
    // streaming thread and, under the state lock, by GetMediaType and DecideBufferSize.
    std::vector<TextCue> m_cues;
    std::string m_iso639;
    std::string m_trackName;
    // The next cue to deliver. Guarded by m_cPositionLock.
    size_t m_iNextCue;
    // The cues' stream times. Guarded by m_cPositionLock.
    CRateStamps m_stamps;
    // The next sample carries m_mt. Guarded by m_cPositionLock.
    BOOL m_bAttachType;
};
