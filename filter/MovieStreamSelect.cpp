// IAMStreamSelect on the filter: every video, sound and text track the filter can play, one
// playing per group (0 video, 1 sound, 2 text).
//
// Switching a group's track (SwitchPinTrack, for every group alike). The pin delivers
// whichever track the reader (or, for text, the pin itself) has selected, so a switch is, for
// the pin, a change of what it delivers made with its streaming thread halted
// (CMovieStreamPin::RestartWith: while active the seek protocol, the stamps going on from the
// pin's position). The group says what the new track's type is, how it is selected and how
// the old one comes back:
//   - unconnected, or the new track's type is the connection's: the track switches;
//   - the downstream pin accepts the new type (QueryAccept) and the buffers in use hold a
//     sample of it: the track switches and the next sample carries the type, while stopped or
//     active;
//   - otherwise, while stopped, the graph reconnects the pin with the new type
//     (IFilterGraph2::ReconnectEx); when that fails the old track is selected again, the pin
//     reconnected with the old type, and Enable fails with the reconnection's error;
//   - otherwise, while paused or running: VFW_E_NOT_STOPPED, nothing changed.
// No lock is held while the graph reconnects or the streaming thread is waited for: the graph
// takes its own lock before the filter's, and a streaming thread blocked in delivery needs the
// caller's locks to get out.
#include "filter/MovieSourceFilter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pins/AudioStreamPin.h"
#include "pins/SubtitleStreamPin.h"
#include "pins/VideoStreamPin.h"
#include "reader/MovieText.h"

namespace {

// Holds a reference for a scope.
template <typename T>
class CHeld {
public:
    CHeld() = default;
    ~CHeld()
    {
        if (m_p != nullptr)
            m_p->Release();
    }
    CHeld(const CHeld&) = delete;
    CHeld& operator=(const CHeld&) = delete;
    T** operator&() { return &m_p; }
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }

private:
    T* m_p = nullptr;
};

WCHAR* TaskMemWideCopy(const std::string& utf8)
{
    const std::u16string text = Utf16FromUtf8(utf8);
    auto* psz = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (psz == nullptr)
        return nullptr;
    std::memcpy(psz, text.data(), text.size() * sizeof(WCHAR));
    psz[text.size()] = 0;
    return psz;
}

}  // namespace

STDMETHODIMP CMovieSourceFilter::Count(DWORD* pcStreams)
{
    CheckPointer(pcStreams, E_POINTER);
    CAutoLock lock(&m_cStateLock);
    *pcStreams = m_pReader != nullptr ? DWORD(m_SelectableEntries.size()) : 0;
    return S_OK;
}

STDMETHODIMP CMovieSourceFilter::Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid,
                                      DWORD* pdwGroup, WCHAR** ppszName, IUnknown** ppObject,
                                      IUnknown** ppUnk)
{
    CAutoLock lock(&m_cStateLock);
    if (m_pReader == nullptr || lIndex < 0 || size_t(lIndex) >= m_SelectableEntries.size())
        return E_INVALIDARG;
    const SelectableEntry& selectable = m_SelectableEntries[size_t(lIndex)];
    const size_t iEntry = selectable.iEntry;
    const CatalogueTrack& entry = m_pReader->Catalogue()[iEntry];
    const BOOL bPlaying = IsPlaying(selectable);

    // The type first: the one thing that can fail for want of memory.
    if (ppmt != nullptr) {
        *ppmt = nullptr;
        CMediaType mt;
        HRESULT hr = S_FALSE;
        CMovieStreamPin* pPin = entry.nGroup == kTrackGroupSound  ? static_cast<CMovieStreamPin*>(m_pAudioPin)
                                : entry.nGroup == kTrackGroupText ? static_cast<CMovieStreamPin*>(m_pSubtitlePin)
                                                                  : m_pVideoPin;
        if (bPlaying && pPin != nullptr && pPin->IsConnected()) {
            hr = pPin->ConnectionMediaType(&mt);
        } else if (bPlaying && entry.nGroup == kTrackGroupSound) {
            hr = CAudioStreamPin::MediaTypeOfReader(*m_pReader, &mt);
        } else if (entry.nGroup == kTrackGroupText) {
            hr = CSubtitleStreamPin::MediaTypeOf(entry.language.iso639, TextTrackName(iEntry, selectable.bForcedOnly),
                                                 &mt);
        } else if (entry.nGroup == kTrackGroupVideo && m_pVideoPin != nullptr) {
            VideoTrackLook look;
            hr = m_pReader->DescribeVideoOfEntry(iEntry, &look);
            if (SUCCEEDED(hr))
                hr = static_cast<CVideoStreamPin*>(m_pVideoPin)->TypeOfLook(look, &mt);
        } else if (entry.nGroup == kTrackGroupSound) {
            WAVEFORMATEX wfx;
            DWORD dwMask = 0;
            WORD wValid = 0;
            hr = m_pReader->GetSoundFormatOfEntry(iEntry, &wfx, &dwMask, &wValid);
            if (SUCCEEDED(hr))
                hr = CAudioStreamPin::MediaTypeOfFormat(wfx, dwMask, wValid, &mt);
        }
        if (hr == S_OK) {
            *ppmt = CreateMediaType(&mt);
            if (*ppmt == nullptr)
                return E_OUTOFMEMORY;
        }
    }
    if (ppszName != nullptr) {
        int nOrdinal = 0;
        for (size_t i = 0; i <= iEntry; ++i)
            nOrdinal += m_pReader->Catalogue()[i].nGroup == entry.nGroup ? 1 : 0;
        *ppszName = TaskMemWideCopy(entry.nGroup == kTrackGroupText ? TextTrackName(iEntry, selectable.bForcedOnly)
                                                                     : DisplayNameOfTrack(entry, nOrdinal));
        if (*ppszName == nullptr) {
            if (ppmt != nullptr && *ppmt != nullptr) {
                DeleteMediaType(*ppmt);
                *ppmt = nullptr;
            }
            return E_OUTOFMEMORY;
        }
    }
    if (pdwFlags != nullptr)
        *pdwFlags = bPlaying ? DWORD(AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE) : 0;
    if (plcid != nullptr)
        *plcid = entry.language.lcid;
    if (pdwGroup != nullptr)
        *pdwGroup = DWORD(entry.nGroup);
    if (ppObject != nullptr)
        *ppObject = nullptr;
    if (ppUnk != nullptr)
        *ppUnk = nullptr;
    return S_OK;
}

BOOL CMovieSourceFilter::IsPlaying(const SelectableEntry& selectable) const
{
    const CatalogueTrack& entry = m_pReader->Catalogue()[selectable.iEntry];
    if (entry.nGroup == kTrackGroupText)
        return LONG(selectable.iEntry) == m_lTextEntry && selectable.bForcedOnly == m_bTextForcedOnly;
    return entry.track == m_pReader->m_AudioTrack || entry.track == m_pReader->m_VideoTrack;
}

STDMETHODIMP CMovieSourceFilter::Enable(LONG lIndex, DWORD dwFlags)
{
    SelectableEntry selectable{};
    {
        CAutoLock lock(&m_cStateLock);
        if (m_pReader == nullptr || lIndex < 0 || size_t(lIndex) >= m_SelectableEntries.size())
            return E_INVALIDARG;
        if (dwFlags != AMSTREAMSELECTENABLE_ENABLE)
            return E_NOTIMPL;
        selectable = m_SelectableEntries[size_t(lIndex)];
        if (IsPlaying(selectable))
            return S_OK;
    }
    const size_t iEntry = selectable.iEntry;
    switch (m_pReader->Catalogue()[iEntry].nGroup) {
    case kTrackGroupVideo:
        return SwitchVideoTrack(iEntry);
    case kTrackGroupText:
        return SwitchTextTrack(iEntry, selectable.bForcedOnly);
    default:
        return SwitchSoundTrack(iEntry);
    }
}

HRESULT CMovieSourceFilter::SwitchPinTrack(CMovieStreamPin* pPin, const TrackSwitch& change)
{
    CMediaType mtOld;
    CHeld<IPin> peer;
    BOOL bActive = FALSE;
    {
        CAutoLock lock(&m_cStateLock);
        bActive = !IsStopped();
        if (pPin->IsConnected()) {
            const HRESULT hr = pPin->ConnectionMediaType(&mtOld);
            if (FAILED(hr))
                return hr;
            pPin->ConnectedTo(&peer);
        }
    }

    HRESULT hrSelect = S_OK;
    const BOOL bSameType = peer.get() == nullptr || change.mtNew == mtOld;
    BOOL bInPlace = bSameType;
    if (!bInPlace && peer->QueryAccept(&change.mtNew) == S_OK) {
        CAutoLock lock(&m_cStateLock);
        bInPlace = !change.fnHolds || change.fnHolds(change.mtNew);
    }
    if (bInPlace) {
        const CMediaType* pmtAttach = bSameType ? nullptr : &change.mtNew;
        const HRESULT hr = pPin->RestartWith([&]() { hrSelect = change.fnSelect(pmtAttach); });
        return FAILED(hrSelect) ? hrSelect : (FAILED(hr) ? hr : S_OK);
    }
    if (bActive)
        return VFW_E_NOT_STOPPED;

    IFilterGraph* pGraph = GetFilterGraph();
    CHeld<IFilterGraph2> graph;
    if (pGraph == nullptr || FAILED(pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph))))
        return VFW_E_TYPE_NOT_ACCEPTED;
    HRESULT hr = pPin->RestartWith([&]() { hrSelect = change.fnSelect(nullptr); });
    if (FAILED(hrSelect))
        return hrSelect;
    if (FAILED(hr))
        return hr;
    hr = graph->ReconnectEx(static_cast<IPin*>(pPin), &change.mtNew);
    if (SUCCEEDED(hr))
        return S_OK;
    // The old track again, connected as it was (the failed reconnection left both pins
    // disconnected).
    pPin->RestartWith([&]() { change.fnRestore(); });
    graph->ConnectDirect(static_cast<IPin*>(pPin), peer.get(), &mtOld);
    return hr;
}

// The look of the new track is worked out first, on this thread (it decodes its first
// picture); the reader takes it with the pin's thread halted.
HRESULT CMovieSourceFilter::SwitchVideoTrack(size_t iEntry)
{
    auto* pPin = static_cast<CVideoStreamPin*>(m_pVideoPin);
    if (pPin == nullptr)
        return E_UNEXPECTED;
    TrackSwitch change;
    VideoTrackLook look;
    VideoTrackLook oldLook;
    LONG lOldEntry = -1;
    {
        CAutoLock lock(&m_cStateLock);
        HRESULT hr = m_pReader->DescribeVideoOfEntry(iEntry, &look);
        if (SUCCEEDED(hr))
            hr = pPin->TypeOfLook(look, &change.mtNew);
        if (FAILED(hr))
            return hr;
        lOldEntry = m_pReader->SelectedVideoEntry();
        oldLook = m_pReader->CurrentVideoLook();
    }
    change.fnSelect = [this, pPin, iEntry, &look](const CMediaType* pmtAttach) {
        const HRESULT hr = m_pReader->SelectVideoTrack(iEntry, look);
        if (SUCCEEDED(hr))
            pPin->OnVideoTrackChanged(pmtAttach);
        return hr;
    };
    change.fnRestore = [this, pPin, lOldEntry, &oldLook]() {
        if (lOldEntry >= 0 && SUCCEEDED(m_pReader->SelectVideoTrack(size_t(lOldEntry), oldLook)))
            pPin->OnVideoTrackChanged(nullptr);
    };
    change.fnHolds = [pPin](const CMediaType& mt) { return pPin->BuffersHold(mt); };
    return SwitchPinTrack(pPin, change);
}

HRESULT CMovieSourceFilter::SwitchSoundTrack(size_t iEntry)
{
    CAudioStreamPin* pPin = m_pAudioPin;
    if (pPin == nullptr)
        return E_UNEXPECTED;
    TrackSwitch change;
    LONG lOldEntry = -1;
    {
        CAutoLock lock(&m_cStateLock);
        WAVEFORMATEX wfx;
        DWORD dwMask = 0;
        WORD wValid = 0;
        HRESULT hr = m_pReader->GetSoundFormatOfEntry(iEntry, &wfx, &dwMask, &wValid);
        if (SUCCEEDED(hr))
            hr = CAudioStreamPin::MediaTypeOfFormat(wfx, dwMask, wValid, &change.mtNew);
        if (FAILED(hr))
            return hr;
        lOldEntry = m_pReader->SelectedSoundEntry();
    }
    // Switches the reader to entry (under the locks RestartWith holds) and tells the pin.
    auto Select = [this, pPin](size_t entry, const CMediaType* pmtAttach) {
        HRESULT hr = m_pReader->SelectSoundTrack(entry);
        if (SUCCEEDED(hr))
            hr = pPin->OnSoundTrackChanged(pmtAttach);
        return hr;
    };
    change.fnSelect = [Select, iEntry](const CMediaType* pmtAttach) { return Select(iEntry, pmtAttach); };
    change.fnRestore = [Select, lOldEntry]() {
        if (lOldEntry >= 0)
            Select(size_t(lOldEntry), nullptr);
    };
    return SwitchPinTrack(pPin, change);
}

std::string CMovieSourceFilter::TextTrackName(size_t iEntry, BOOL bForcedOnly) const
{
    const auto& catalogue = m_pReader->Catalogue();
    int nOrdinal = 0;
    for (size_t i = 0; i <= iEntry; ++i)
        nOrdinal += catalogue[i].nGroup == kTrackGroupText ? 1 : 0;
    // A track of forced cues says so in its display name already.
    return DisplayNameOfTrack(catalogue[iEntry], nOrdinal) + (bForcedOnly && !catalogue[iEntry].bForced ? " [forced]" : "");
}

std::vector<TextCue> CMovieSourceFilter::CuesOfTextEntry(size_t iEntry, BOOL bForcedOnly) const
{
    std::vector<TextCue> cues = ReadTextCues(m_pReader->m_Movie, m_pReader->Catalogue()[iEntry].track);
    if (bForcedOnly)
        cues.erase(std::remove_if(cues.begin(), cues.end(), [](const TextCue& cue) { return !cue.bForced; }), cues.end());
    return cues;
}

// As SwitchSoundTrack: the cues (the new track's, and the old one's to come back to) are
// read first, on this thread; the pin takes them with its thread halted.
HRESULT CMovieSourceFilter::SwitchTextTrack(size_t iEntry, BOOL bForcedOnly)
{
    CSubtitleStreamPin* pPin = m_pSubtitlePin;
    if (pPin == nullptr)
        return E_UNEXPECTED;
    struct TextTrack {
        LONG lEntry = -1;
        BOOL bForcedOnly = FALSE;
        std::vector<TextCue> cues;
        std::string iso639, name;
    };
    TrackSwitch change;
    TextTrack next, old;
    {
        CAutoLock lock(&m_cStateLock);
        auto Read = [this](LONG lEntry, BOOL bForced, TextTrack* pTrack) {
            pTrack->lEntry = lEntry;
            pTrack->bForcedOnly = bForced;
            pTrack->iso639 = m_pReader->Catalogue()[size_t(lEntry)].language.iso639;
            pTrack->name = TextTrackName(size_t(lEntry), bForced);
            pTrack->cues = CuesOfTextEntry(size_t(lEntry), bForced);
        };
        Read(LONG(iEntry), bForcedOnly, &next);
        if (m_lTextEntry >= 0)
            Read(m_lTextEntry, m_bTextForcedOnly, &old);
        const HRESULT hr = CSubtitleStreamPin::MediaTypeOf(next.iso639, next.name, &change.mtNew);
        if (FAILED(hr))
            return hr;
    }
    // The cues are moved into the pin: each track is given to it at most once.
    auto Select = [this, pPin](TextTrack* pTrack, const CMediaType* pmtAttach) {
        pPin->OnTextTrackChanged(std::move(pTrack->cues), pTrack->iso639, pTrack->name, pmtAttach);
        m_lTextEntry = pTrack->lEntry;
        m_bTextForcedOnly = pTrack->bForcedOnly;
    };
    change.fnSelect = [Select, &next](const CMediaType* pmtAttach) {
        Select(&next, pmtAttach);
        return S_OK;
    };
    change.fnRestore = [Select, &old]() {
        if (old.lEntry >= 0)
            Select(&old, nullptr);
    };
    return SwitchPinTrack(pPin, change);
}
