/*
 * Turns a list of cues held in memory into a stream of text samples, one cue a sample.
 * ApplyPosition turns the current position into a cue index and a base for the stamps; FillBuffer
 * then steps the index by one a call until the cues run out or one starts at or after the stop.
 * m_rtPosition and m_rtStreamTime describe the same moment in media and stream time, so whatever
 * moves one must move the other. A track switch replaces the cues but not the index, so
 * ApplyPosition has to run before the next fill.
 */
#include "pins/SubtitleStreamPin.h"

#include <algorithm>
#include <cstring>

#include "baseclasses/saturatingtime.h"
#include "filter/MovieSourceFilter.h"
#include "reader/MovieText.h"

namespace {

// Buffers of at least this many bytes; a longer cue asks for its own length.
constexpr LONG kSmallestBuffer = 1024;

}  // namespace

CSubtitleStreamPin::CSubtitleStreamPin(HRESULT* phr, CMovieSourceFilter* pFilter, LPCWSTR pName,
                                       std::vector<TextCue> cues, const std::string& iso639,
                                       const std::string& trackName, REFERENCE_TIME rtDuration)
    : CMovieStreamPin(nullptr, nullptr, phr, nullptr, pFilter, pName),
      m_cues(std::move(cues)),
      m_iso639(iso639),
      m_trackName(trackName),
      m_iNextCue(0),
      m_bAttachType(FALSE) {
    m_rtStart = 0;
    m_rtDuration = rtDuration;
    m_rtStop = rtDuration;
}

CSubtitleStreamPin::~CSubtitleStreamPin() = default;

HRESULT CSubtitleStreamPin::MediaTypeOf(const std::string& iso639, const std::string& trackName,
                                        CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    SUBTITLEINFO info;
    // The copies below write no terminators: they stop at 3 bytes and 255 UTF-16 units and rely on
    // these zeros. Equal languages and names also give equal blocks, byte for byte.
    std::memset(&info, 0, sizeof(info));
    // The offset is also the block's end: no further data follows the structure.
    info.dwOffset = sizeof(SUBTITLEINFO);
    const std::string lang = iso639 == "und" ? std::string() : iso639;
    std::memcpy(info.IsoLang, lang.data(), std::min<size_t>(lang.size(), 3));
    const std::u16string name = Utf16FromUtf8(trackName);
    std::memcpy(info.TrackName, name.data(), std::min<size_t>(name.size(), 255) * sizeof(WCHAR));
    // Allocated before the GUIDs are set, so a failure here leaves the caller's type GUIDs as they
    // were.
    BYTE* pbFormat = pmt->AllocFormatBuffer(sizeof(info));
    if (pbFormat == nullptr) return E_OUTOFMEMORY;
    std::memcpy(pbFormat, &info, sizeof(info));
    pmt->SetType(&MEDIATYPE_Subtitle);
    pmt->SetSubtype(&MEDIASUBTYPE_UTF8);
    pmt->SetFormatType(&FORMAT_SubtitleInfo);
    pmt->SetTemporalCompression(FALSE);
    pmt->SetVariableSize();
    return S_OK;
}

HRESULT CSubtitleStreamPin::GetMediaType(CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    CAutoLock lock(m_pFilter->pStateLock());
    return MediaTypeOf(m_iso639, m_trackName, pMediaType);
}

// With a null pmtNew a pending m_bAttachType stays set, so a type not yet sent still goes out.
void CSubtitleStreamPin::OnTextTrackChanged(std::vector<TextCue> cues, const std::string& iso639,
                                            const std::string& trackName,
                                            const CMediaType* pmtNew) {
    m_cues = std::move(cues);
    m_iso639 = iso639;
    m_trackName = trackName;
    if (pmtNew != nullptr) {
        m_mt = *pmtNew;
        m_bAttachType = TRUE;
    }
}

HRESULT CSubtitleStreamPin::DecideBufferSize(IMemAllocator* pAlloc,
                                             ALLOCATOR_PROPERTIES* pRequest) {
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    CAutoLock lock(m_pFilter->pStateLock());
    // Cues of 300 and 5000 bytes ask for 5000; if none exceeds 1024, the request is 1024. A larger
    // request already in pRequest is kept.
    LONG cbLongest = kSmallestBuffer;
    for (const TextCue& cue : m_cues)
        cbLongest = std::max(cbLongest, static_cast<LONG>(cue.text.size()));
    if (pRequest->cBuffers < 2) pRequest->cBuffers = 2;
    if (pRequest->cbBuffer < cbLongest) pRequest->cbBuffer = cbLongest;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr)) return hr;
    // A buffer smaller than requested is accepted, because FillBuffer measures each cue against
    // its sample.
    return actual.cbBuffer > 0 ? S_OK : E_FAIL;
}

void CSubtitleStreamPin::ApplyPosition() {
    // Without a new start the stream goes on from where the last fill left it, and only the base
    // and rate are renewed.
    if (m_bStartChanged) {
        m_bStartChanged = FALSE;
        m_rtStreamTime = 0;
        m_rtPosition = m_rtStart;
    }
    // Must follow the block above, which may reset both times. After a start at 10 s at rate 2, a
    // cue from 14 to 16 s is stamped 2 to 3 s.
    m_stamps.Rebase(m_rtPosition, m_rtStreamTime, m_dRateSeeking);
    // The first cue still showing at the position.
    m_iNextCue = 0;
    while (m_iNextCue < m_cues.size() && m_cues[m_iNextCue].rtStop <= m_rtPosition) ++m_iNextCue;
}

HRESULT CSubtitleStreamPin::FillBuffer(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    CAutoLock lock(&m_cPositionLock);
    // Only the cue's start is held against the stop: a cue that begins before it is delivered with
    // its full length.
    if (m_iNextCue >= m_cues.size() || m_cues[m_iNextCue].rtStart >= m_rtStop) {
        m_bStreamEnded = TRUE;
        return S_FALSE;
    }
    const TextCue& cue = m_cues[m_iNextCue];
    BYTE* pbBuffer = nullptr;
    HRESULT hr = pSample->GetPointer(&pbBuffer);
    if (FAILED(hr)) return hr;
    if (static_cast<size_t>(pSample->GetSize()) < cue.text.size()) return VFW_E_BUFFER_OVERFLOW;
    std::memcpy(pbBuffer, cue.text.data(), cue.text.size());
    pSample->SetActualDataLength(static_cast<LONG>(cue.text.size()));
    if (m_bAttachType) {
        pSample->SetMediaType(&m_mt);
        m_bAttachType = FALSE;
    }
    // Comes before any stamp is computed, since it may move the base to the end of the last cue.
    m_stamps.FollowSegmentRate(m_dSegmentRate, m_rtPosition, m_rtStreamTime);
    pSample->SetSyncPoint(TRUE);
    pSample->SetDiscontinuity(m_bDiscontinuity);
    m_bDiscontinuity = FALSE;
    // A cue already showing at a new start begins there.
    const REFERENCE_TIME rtMediaStart = std::max(cue.rtStart, m_stamps.rtBaseMedia);
    // Position 10 s inside a cue from 8 to 12 s at rate 2 gives 0 to 1 s; unclamped, the start
    // would be -1 s.
    REFERENCE_TIME rtStreamStart = m_stamps.StreamTime(rtMediaStart);
    REFERENCE_TIME rtStreamStop = m_stamps.StreamTime(cue.rtStop);
    pSample->SetTime(&rtStreamStart, &rtStreamStop);
    // The media times keep the cue's own start, even where the stamp was clamped.
    LONGLONG llMediaStart = cue.rtStart;
    LONGLONG llMediaStop = cue.rtStop;
    pSample->SetMediaTime(&llMediaStart, &llMediaStop);
    // The index and both times advance only here, so a fill that failed above leaves the same cue
    // next.
    m_rtStreamTime = rtStreamStop;
    m_rtPosition = cue.rtStop;
    ++m_iNextCue;
    return S_OK;
}
