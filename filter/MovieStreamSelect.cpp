// IAMStreamSelect on the filter: every video and sound track the filter can play, one playing
// per group (0 video, 1 sound).
//
// Switching the sound track (SwitchSoundTrack). The audio pin reads whichever track the
// reader has selected, so a switch is, for the pin, a change of what it delivers made with its
// streaming thread halted (CMovieStreamPin::RestartWith: while active the seek protocol, the
// stamps going on from the pin's position):
//   - unconnected, or the new track's type is the connection's: the reader switches;
//   - the downstream pin accepts the new type (QueryAccept): the reader switches and the next
//     sample carries the type, while stopped or active;
//   - otherwise, while stopped, the graph reconnects the pin with the new type
//     (IFilterGraph2::ReconnectEx); when that fails the old track is selected again, the pin
//     reconnected with the old type, and Enable fails with the reconnection's error;
//   - otherwise, while paused or running: VFW_E_NOT_STOPPED, nothing changed.
// No lock is held while the graph reconnects or the streaming thread is waited for: the graph
// takes its own lock before the filter's, and a streaming thread blocked in delivery needs the
// caller's locks to get out.
#include "filter/MovieSourceFilter.h"

#include <cstring>
#include <new>

#include "pins/AudioStreamPin.h"
#include "pins/SubtitleStreamPin.h"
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
    const size_t iEntry = m_SelectableEntries[size_t(lIndex)];
    const CatalogueTrack& entry = m_pReader->Catalogue()[iEntry];
    const BOOL bPlaying = entry.track == m_pReader->m_AudioTrack || entry.track == m_pReader->m_VideoTrack ||
                          LONG(iEntry) == m_lTextEntry;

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
            hr = CSubtitleStreamPin::MediaTypeOf(entry.language.iso639, TextTrackName(iEntry), &mt);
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
        *ppszName = TaskMemWideCopy(DisplayNameOfTrack(entry, nOrdinal));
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

STDMETHODIMP CMovieSourceFilter::Enable(LONG lIndex, DWORD dwFlags)
{
    size_t iEntry = 0;
    {
        CAutoLock lock(&m_cStateLock);
        if (m_pReader == nullptr || lIndex < 0 || size_t(lIndex) >= m_SelectableEntries.size())
            return E_INVALIDARG;
        if (dwFlags != AMSTREAMSELECTENABLE_ENABLE)
            return E_NOTIMPL;
        iEntry = m_SelectableEntries[size_t(lIndex)];
        const CatalogueTrack& entry = m_pReader->Catalogue()[iEntry];
        if (entry.track == m_pReader->m_AudioTrack || entry.track == m_pReader->m_VideoTrack ||
            LONG(iEntry) == m_lTextEntry)
            return S_OK;
        if (entry.nGroup == kTrackGroupVideo)
            return E_NOTIMPL;
    }
    return m_pReader->Catalogue()[iEntry].nGroup == kTrackGroupText ? SwitchTextTrack(iEntry)
                                                                     : SwitchSoundTrack(iEntry);
}

HRESULT CMovieSourceFilter::SwitchSoundTrack(size_t iEntry)
{
    CAudioStreamPin* pPin = m_pAudioPin;
    if (pPin == nullptr)
        return E_UNEXPECTED;

    CMediaType mtNew;
    CMediaType mtOld;
    CHeld<IPin> peer;
    BOOL bActive = FALSE;
    LONG lOldEntry = -1;
    {
        CAutoLock lock(&m_cStateLock);
        WAVEFORMATEX wfx;
        DWORD dwMask = 0;
        WORD wValid = 0;
        HRESULT hr = m_pReader->GetSoundFormatOfEntry(iEntry, &wfx, &dwMask, &wValid);
        if (SUCCEEDED(hr))
            hr = CAudioStreamPin::MediaTypeOfFormat(wfx, dwMask, wValid, &mtNew);
        if (FAILED(hr))
            return hr;
        lOldEntry = m_pReader->SelectedSoundEntry();
        bActive = !IsStopped();
        if (pPin->IsConnected()) {
            hr = pPin->ConnectionMediaType(&mtOld);
            if (FAILED(hr))
                return hr;
            pPin->ConnectedTo(&peer);
        }
    }

    // Switches the reader to entry (under the locks RestartWith holds) and tells the pin.
    HRESULT hrSwitch = S_OK;
    auto Switch = [&](size_t entry, const CMediaType* pmtAttach) {
        return [this, pPin, entry, pmtAttach, &hrSwitch]() {
            hrSwitch = m_pReader->SelectSoundTrack(entry);
            if (SUCCEEDED(hrSwitch))
                hrSwitch = pPin->OnSoundTrackChanged(pmtAttach);
        };
    };

    const BOOL bSameType = peer.get() == nullptr || mtNew == mtOld;
    if (bSameType || peer->QueryAccept(&mtNew) == S_OK) {
        const HRESULT hr = pPin->RestartWith(Switch(iEntry, bSameType ? nullptr : &mtNew));
        return FAILED(hrSwitch) ? hrSwitch : (FAILED(hr) ? hr : S_OK);
    }
    if (bActive)
        return VFW_E_NOT_STOPPED;

    IFilterGraph* pGraph = GetFilterGraph();
    CHeld<IFilterGraph2> graph;
    if (pGraph == nullptr || FAILED(pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph))))
        return VFW_E_TYPE_NOT_ACCEPTED;
    HRESULT hr = pPin->RestartWith(Switch(iEntry, nullptr));
    if (FAILED(hrSwitch))
        return hrSwitch;
    if (FAILED(hr))
        return hr;
    hr = graph->ReconnectEx(static_cast<IPin*>(pPin), &mtNew);
    if (SUCCEEDED(hr))
        return S_OK;
    // The old track again, connected as it was (the failed reconnection left both pins
    // disconnected).
    if (lOldEntry >= 0)
        pPin->RestartWith(Switch(size_t(lOldEntry), nullptr));
    graph->ConnectDirect(static_cast<IPin*>(pPin), peer.get(), &mtOld);
    return hr;
}

std::string CMovieSourceFilter::TextTrackName(size_t iEntry) const
{
    const auto& catalogue = m_pReader->Catalogue();
    int nOrdinal = 0;
    for (size_t i = 0; i <= iEntry; ++i)
        nOrdinal += catalogue[i].nGroup == kTrackGroupText ? 1 : 0;
    return DisplayNameOfTrack(catalogue[iEntry], nOrdinal);
}

// As SwitchSoundTrack: the cues are read first, on this thread; the pin takes them with its
// thread halted.
HRESULT CMovieSourceFilter::SwitchTextTrack(size_t iEntry)
{
    CSubtitleStreamPin* pPin = m_pSubtitlePin;
    if (pPin == nullptr)
        return E_UNEXPECTED;
    CMediaType mtNew;
    CMediaType mtOld;
    CHeld<IPin> peer;
    BOOL bActive = FALSE;
    std::vector<TextCue> cues;
    std::string iso639, name;
    LONG lOldEntry = -1;
    {
        CAutoLock lock(&m_cStateLock);
        const CatalogueTrack& entry = m_pReader->Catalogue()[iEntry];
        iso639 = entry.language.iso639;
        name = TextTrackName(iEntry);
        HRESULT hr = CSubtitleStreamPin::MediaTypeOf(iso639, name, &mtNew);
        if (FAILED(hr))
            return hr;
        cues = ReadTextCues(m_pReader->m_Movie, entry.track);
        lOldEntry = m_lTextEntry;
        bActive = !IsStopped();
        if (pPin->IsConnected()) {
            hr = pPin->ConnectionMediaType(&mtOld);
            if (FAILED(hr))
                return hr;
            pPin->ConnectedTo(&peer);
        }
    }
    auto Switch = [&](LONG lEntry, std::vector<TextCue>* pCues, const std::string& lang, const std::string& text,
                      const CMediaType* pmtAttach) {
        return [this, pPin, lEntry, pCues, lang, text, pmtAttach]() {
            pPin->OnTextTrackChanged(std::move(*pCues), lang, text, pmtAttach);
            m_lTextEntry = lEntry;
        };
    };
    const BOOL bSameType = peer.get() == nullptr || mtNew == mtOld;
    if (bSameType || peer->QueryAccept(&mtNew) == S_OK)
        return pPin->RestartWith(Switch(LONG(iEntry), &cues, iso639, name, bSameType ? nullptr : &mtNew));
    if (bActive)
        return VFW_E_NOT_STOPPED;
    IFilterGraph* pGraph = GetFilterGraph();
    CHeld<IFilterGraph2> graph;
    if (pGraph == nullptr || FAILED(pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph))))
        return VFW_E_TYPE_NOT_ACCEPTED;
    std::vector<TextCue> oldCues;
    std::string oldIso639, oldName;
    {
        CAutoLock lock(&m_cStateLock);
        const CatalogueTrack& old = m_pReader->Catalogue()[size_t(lOldEntry)];
        oldCues = ReadTextCues(m_pReader->m_Movie, old.track);
        oldIso639 = old.language.iso639;
        oldName = TextTrackName(size_t(lOldEntry));
    }
    HRESULT hr = pPin->RestartWith(Switch(LONG(iEntry), &cues, iso639, name, nullptr));
    if (FAILED(hr))
        return hr;
    hr = graph->ReconnectEx(static_cast<IPin*>(pPin), &mtNew);
    if (SUCCEEDED(hr))
        return S_OK;
    pPin->RestartWith(Switch(lOldEntry, &oldCues, oldIso639, oldName, nullptr));
    graph->ConnectDirect(static_cast<IPin*>(pPin), peer.get(), &mtOld);
    return hr;
}
