// What the movie says of itself, as players ask for it: IAMMediaContent (title and the like),
// IPropertyBag (the same, the start timecode and the creation time) and IAMExtendedSeeking
// (chapters as markers). Everything read here was fixed when the movie was opened.
#include "filter/MovieSourceFilter.h"

#include <cstring>
#include <cwctype>

#include "pins/AudioStreamPin.h"
#include "reader/MovieProbe.h"
#include "reader/MovieText.h"

namespace {

// Case-insensitive comparison of a wide name with an ASCII one.
bool SameName(LPCOLESTR pszName, const char* pszAscii)
{
    size_t i = 0;
    // Only A to Z are folded, on both sides, so the result does not depend on the locale; any
    // other character must match exactly.
    for (; pszName[i] != 0 && pszAscii[i] != 0; ++i) {
        WCHAR c = pszName[i];
        if (c >= 'A' && c <= 'Z')
            c = WCHAR(c - 'A' + 'a');
        char a = pszAscii[i];
        if (a >= 'A' && a <= 'Z')
            a = char(a - 'A' + 'a');
        if (c != WCHAR(a))
            return false;
    }
    // Both names must end together, otherwise "Titles" would pass for "Title".
    return pszName[i] == 0 && pszAscii[i] == 0;
}

}  // namespace

// A reader alone does not prove that a movie is open, because a failed Load leaves its unopened
// reader in place; at least one pin is required too. Callers hold m_cStateLock while they use the
// result, since Load replaces the reader under that lock.
const MovieDescription* CMovieSourceFilter::Description() const
{
    return m_pReader != nullptr && m_iPins > 0 ? &m_pReader->Description() : nullptr;
}

// Converts UTF-8 text to a BSTR that the caller frees with SysFreeString. Empty text gives
// VFW_E_NOT_FOUND and a null string, which is how the getters below report both a missing tag and
// a missing movie. The pointer is cleared before anything can fail, so it holds either null or a
// whole string.
HRESULT CMovieSourceFilter::TextAsBstr(const std::string& text, BSTR* pbstr)
{
    CheckPointer(pbstr, E_POINTER);
    *pbstr = nullptr;
    if (text.empty())
        return VFW_E_NOT_FOUND;
    const std::u16string wide = Utf16FromUtf8(text);
    *pbstr = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), UINT(wide.size()));
    return *pbstr != nullptr ? S_OK : E_OUTOFMEMORY;
}

// IDispatch: no type library.
STDMETHODIMP CMovieSourceFilter::GetTypeInfoCount(UINT* pctinfo)
{
    CheckPointer(pctinfo, E_POINTER);
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP CMovieSourceFilter::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo)
{
    CheckPointer(ppTInfo, E_POINTER);
    *ppTInfo = nullptr;
    return E_NOTIMPL;
}

// With no names resolved and Invoke refused, the properties can be reached only through the
// IAMMediaContent methods themselves, not by late binding.
STDMETHODIMP CMovieSourceFilter::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CMovieSourceFilter::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}

// IAMMediaContent
STDMETHODIMP CMovieSourceFilter::get_AuthorName(BSTR* pbstr)
{
    CheckPointer(pbstr, E_POINTER);
    CAutoLock lock(&m_cStateLock);
    const MovieDescription* pDescription = Description();
    // Without a movie an empty string stands in for the tag, so TextAsBstr needs no case for it.
    // The temporary lives until the call returns.
    return TextAsBstr(pDescription != nullptr ? pDescription->tags.author : std::string(), pbstr);
}

STDMETHODIMP CMovieSourceFilter::get_Title(BSTR* pbstr)
{
    CheckPointer(pbstr, E_POINTER);
    CAutoLock lock(&m_cStateLock);
    const MovieDescription* pDescription = Description();
    return TextAsBstr(pDescription != nullptr ? pDescription->tags.title : std::string(), pbstr);
}

STDMETHODIMP CMovieSourceFilter::get_Description(BSTR* pbstr)
{
    CheckPointer(pbstr, E_POINTER);
    CAutoLock lock(&m_cStateLock);
    const MovieDescription* pDescription = Description();
    return TextAsBstr(pDescription != nullptr ? pDescription->tags.description : std::string(), pbstr);
}

STDMETHODIMP CMovieSourceFilter::get_Copyright(BSTR* pbstr)
{
    CheckPointer(pbstr, E_POINTER);
    CAutoLock lock(&m_cStateLock);
    const MovieDescription* pDescription = Description();
    return TextAsBstr(pDescription != nullptr ? pDescription->tags.copyright : std::string(), pbstr);
}

// The getters from here on leave the caller's pointer untouched.
STDMETHODIMP CMovieSourceFilter::get_Rating(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CMovieSourceFilter::get_BaseURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CMovieSourceFilter::get_LogoURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CMovieSourceFilter::get_LogoIconURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CMovieSourceFilter::get_WatermarkURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CMovieSourceFilter::get_MoreInfoURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CMovieSourceFilter::get_MoreInfoBannerImage(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CMovieSourceFilter::get_MoreInfoBannerURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CMovieSourceFilter::get_MoreInfoText(BSTR*) { return E_NOTIMPL; }

// IQTSourceMovieProbe
STDMETHODIMP CMovieSourceFilter::GetMovieProbe(BYTE** ppbProbe, DWORD* pcbProbe)
{
    CheckPointer(ppbProbe, E_POINTER);
    CheckPointer(pcbProbe, E_POINTER);
    *ppbProbe = nullptr;
    *pcbProbe = 0;
    CAutoLock lock(&m_cStateLock);
    if (m_pReader == nullptr || m_iPins == 0)
        return E_UNEXPECTED;
    // The probe is a local copy, so the stream indexes filled in below do not reach the reader.
    MovieProbe probe = m_pReader->ProbeOpenedMovie();
    // Which stream of IAMStreamSelect each track is.
    for (size_t i = 0; i < m_SelectableEntries.size(); ++i) {
        // Tracks are matched by ID, not by position. A text track with forced cues has two entries
        // in m_SelectableEntries: if entries 2 and 3 are its full and forced-only forms, it gets
        // lSelectIndex 2 and lForcedSelectIndex 3. Tracks that are not offered keep the values the
        // probe came with.
        const LONG lTrackId = m_pReader->Catalogue()[m_SelectableEntries[i].iEntry].lTrackId;
        for (TrackProbe& track : probe.tracks) {
            if (track.lTrackId == lTrackId)
                (m_SelectableEntries[i].bForcedOnly ? track.lForcedSelectIndex : track.lSelectIndex) = long(i);
        }
    }
    const std::vector<uint8_t> bytes = EncodeMovieProbe(probe);
    // The out parameters are set only once the block is filled, so a failed allocation leaves them
    // null and 0.
    BYTE* pb = static_cast<BYTE*>(CoTaskMemAlloc(bytes.size()));
    if (pb == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(pb, bytes.data(), bytes.size());
    *ppbProbe = pb;
    *pcbProbe = DWORD(bytes.size());
    return S_OK;
}

// IPropertyBag
STDMETHODIMP CMovieSourceFilter::Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog)
{
    // Nothing is reported to the log: a property the movie lacks is an answer, not an error.
    (void)pErrorLog;
    CheckPointer(pszPropName, E_POINTER);
    CheckPointer(pVar, E_POINTER);
    // The value can only be returned as a string, so a variant that asks for another type is
    // refused rather than converted.
    if (pVar->vt != VT_EMPTY && pVar->vt != VT_BSTR)
        return E_FAIL;
    CAutoLock lock(&m_cStateLock);
    const MovieDescription* pDescription = Description();
    if (pDescription == nullptr)
        return E_INVALIDARG;
    const std::string* pValue = nullptr;
    // Several names lead to the same author tag; a name that matches none leaves pValue null.
    if (SameName(pszPropName, "Title"))
        pValue = &pDescription->tags.title;
    else if (SameName(pszPropName, "Author") || SameName(pszPropName, "AuthorName") ||
             SameName(pszPropName, "Artist"))
        pValue = &pDescription->tags.author;
    else if (SameName(pszPropName, "Copyright"))
        pValue = &pDescription->tags.copyright;
    else if (SameName(pszPropName, "Description"))
        pValue = &pDescription->tags.description;
    else if (SameName(pszPropName, "TIMECODE"))
        pValue = &pDescription->timecode;
    else if (SameName(pszPropName, "CREATION_TIME"))
        pValue = &pDescription->creationTime;
    // An unknown name and a known one without a value get the same answer.
    if (pValue == nullptr || pValue->empty())
        return E_INVALIDARG;
    BSTR bstr = nullptr;
    // The new string is made before the old one is freed, so a failure leaves the caller's variant
    // as it was.
    const HRESULT hr = TextAsBstr(*pValue, &bstr);
    if (FAILED(hr))
        return hr;
    // A VT_BSTR variant comes in owning its string, which must therefore be valid or null. With
    // VT_EMPTY the field may hold anything and is not freed.
    if (pVar->vt == VT_BSTR)
        SysFreeString(pVar->bstrVal);
    pVar->vt = VT_BSTR;
    pVar->bstrVal = bstr;
    return S_OK;
}

STDMETHODIMP CMovieSourceFilter::Write(LPCOLESTR, VARIANT*) { return E_NOTIMPL; }

// IAMExtendedSeeking
STDMETHODIMP CMovieSourceFilter::get_ExSeekCapabilities(LONG* pExCapabilities)
{
    CheckPointer(pExCapabilities, E_POINTER);
    CAutoLock lock(&m_cStateLock);
    const MovieDescription* pDescription = Description();
    // Plain seeking is reported even before a movie is loaded; marker seeking needs at least one
    // chapter.
    LONG lCaps = AM_EXSEEK_CANSEEK;
    if (pDescription != nullptr && !pDescription->chapters.empty())
        lCaps |= AM_EXSEEK_MARKERSEEK;
    *pExCapabilities = lCaps;
    return S_OK;
}

STDMETHODIMP CMovieSourceFilter::get_MarkerCount(LONG* pMarkerCount)
{
    CheckPointer(pMarkerCount, E_POINTER);
    CAutoLock lock(&m_cStateLock);
    const MovieDescription* pDescription = Description();
    *pMarkerCount = pDescription != nullptr ? LONG(pDescription->chapters.size()) : 0;
    return S_OK;
}

STDMETHODIMP CMovieSourceFilter::get_CurrentMarker(LONG* pCurrentMarker)
{
    CheckPointer(pCurrentMarker, E_POINTER);
    *pCurrentMarker = 0;
    REFERENCE_TIME rtPosition = 0;
    CMovieStreamPin* pPin = nullptr;
    {
        CAutoLock lock(&m_cStateLock);
        const MovieDescription* pDescription = Description();
        if (pDescription == nullptr || pDescription->chapters.empty())
            return VFW_E_NOT_FOUND;
        // The video pin's position is preferred, the audio pin's is used without one. The cast
        // gives both branches the same pointer type.
        pPin = m_pVideoPin != nullptr ? m_pVideoPin : static_cast<CMovieStreamPin*>(m_pAudioPin);
    }
    // The position is asked for without the state lock: a pin takes only its own lock.
    if (pPin != nullptr)
        pPin->GetCurrentPosition(&rtPosition);
    CAutoLock lock(&m_cStateLock);
    // The reader is still the one checked above, because Load refuses another movie while the
    // filter has pins.
    const auto& chapters = m_pReader->Description().chapters;
    // Markers count from 1, and a position before the first chapter also gives 1. The last chapter
    // in the list that starts at or before the position wins: with starts at 0, 60 and 120 s, a
    // position of 75 s sets 1, then 2, and the third is passed over.
    LONG lMarker = 1;
    for (size_t i = 0; i < chapters.size(); ++i) {
        if (chapters[i].rtStart <= rtPosition)
            lMarker = LONG(i + 1);
    }
    *pCurrentMarker = lMarker;
    return S_OK;
}

STDMETHODIMP CMovieSourceFilter::GetMarkerTime(LONG MarkerNum, double* pMarkerTime)
{
    CheckPointer(pMarkerTime, E_POINTER);
    CAutoLock lock(&m_cStateLock);
    const MovieDescription* pDescription = Description();
    // The test for numbers below 1 must come before the conversion to size_t, and it keeps
    // MarkerNum - 1 from going below index 0. Chapter starts are in 100 ns units, so 600000000 is
    // returned as 60.0 seconds.
    if (pDescription == nullptr || MarkerNum < 1 || size_t(MarkerNum) > pDescription->chapters.size())
        return E_INVALIDARG;
    *pMarkerTime = double(pDescription->chapters[size_t(MarkerNum - 1)].rtStart) / 1e7;
    return S_OK;
}

STDMETHODIMP CMovieSourceFilter::GetMarkerName(LONG MarkerNum, BSTR* pbstrMarkerName)
{
    CheckPointer(pbstrMarkerName, E_POINTER);
    *pbstrMarkerName = nullptr;
    CAutoLock lock(&m_cStateLock);
    const MovieDescription* pDescription = Description();
    if (pDescription == nullptr || MarkerNum < 1 || size_t(MarkerNum) > pDescription->chapters.size())
        return E_INVALIDARG;
    const std::string& title = pDescription->chapters[size_t(MarkerNum - 1)].title;
    // A chapter without a title is named by its number, such as "Chapter 3", so a valid marker
    // does not end in VFW_E_NOT_FOUND.
    return TextAsBstr(title.empty() ? "Chapter " + std::to_string(MarkerNum) : title, pbstrMarkerName);
}

STDMETHODIMP CMovieSourceFilter::put_PlaybackSpeed(double) { return E_NOTIMPL; }

// Reports the rate of the video pin, or of the audio pin without one, and 1.0 when there is
// neither. As in get_CurrentMarker, the state lock covers only the choice of pin and is released
// before the pin is called.
STDMETHODIMP CMovieSourceFilter::get_PlaybackSpeed(double* pSpeed)
{
    CheckPointer(pSpeed, E_POINTER);
    CMovieStreamPin* pPin = nullptr;
    {
        CAutoLock lock(&m_cStateLock);
        pPin = m_pVideoPin != nullptr ? m_pVideoPin : static_cast<CMovieStreamPin*>(m_pAudioPin);
    }
    *pSpeed = 1.0;
    return pPin != nullptr ? pPin->GetRate(pSpeed) : S_OK;
}
