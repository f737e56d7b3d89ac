/*
 * Gathers what a DirectShow filter reports about its streams, markers and tags, and switches its
 * sound stream. AskFilter queries three interfaces in turn and returns one snapshot; an interface
 * the filter lacks just leaves its list empty. ParseSoundChoice turns the option's text into a
 * SoundChoice. ChooseSoundStream resolves that against a snapshot of its own, by position among
 * the sound streams or by track id through ProbeThroughFilter, and then enables the index it
 * found.
 */
#include "tools/TrackFacts.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "com/ocidl.h"
#include "dshow/qnetwork.h"
#include "tools/ComPtr.h"
#include "reader/MovieProbe.h"
#include "tools/MovieSource.h"
#include "tools/ToolError.h"

namespace {

// The length comes from SysStringLen and not from a search for a terminator, so embedded zeros do
// not cut the text short. The caller still owns bstr and must free it.
std::string FromBstr(BSTR bstr)
{
    return bstr != nullptr ? Narrow(std::u16string(reinterpret_cast<const char16_t*>(bstr), SysStringLen(bstr)))
                           : std::string();
}

}  // namespace

const char* GroupName(unsigned long dwGroup)
{
    switch (dwGroup) {
    case 0:
        return "video";
    case 1:
        return "sound";
    case 2:
        return "text";
    default:
        return "other";
    }
}

FilterFacts AskFilter(IBaseFilter* pFilter)
{
    FilterFacts facts;
    ComPtr<IAMStreamSelect> select;
    if (SUCCEEDED(pFilter->QueryInterface(IID_IAMStreamSelect, select.ReceiveVoid()))) {
        DWORD cStreams = 0;
        select->Count(&cStreams);
        for (DWORD i = 0; i < cStreams; ++i) {
            SelectableStream stream;
            stream.lIndex = long(i);
            DWORD dwFlags = 0, dwGroup = 0;
            LCID lcid = 0;
            WCHAR* pszName = nullptr;
            if (FAILED(select->Info(LONG(i), nullptr, &dwFlags, &lcid, &dwGroup, &pszName, nullptr, nullptr)))
                continue;
            stream.dwGroup = dwGroup;
            stream.lcid = lcid;
            stream.bPlaying = (dwFlags & AMSTREAMSELECTINFO_ENABLED) != 0;
            // Info hands over the name in task memory that the caller must release, so it is
            // copied first and then freed.
            if (pszName != nullptr) {
                stream.name = Narrow(std::u16string(reinterpret_cast<const char16_t*>(pszName)));
                CoTaskMemFree(pszName);
            }
            facts.streams.push_back(stream);
        }
    }
    ComPtr<IAMExtendedSeeking> seeking;
    if (SUCCEEDED(pFilter->QueryInterface(IID_IAMExtendedSeeking, seeking.ReceiveVoid()))) {
        LONG cMarkers = 0;
        seeking->get_MarkerCount(&cMarkers);
        // Markers count from 1, unlike the streams above: three markers are asked for as 1, 2 and
        // 3.
        for (LONG n = 1; n <= cMarkers; ++n) {
            ChapterFact chapter;
            BSTR bstr = nullptr;
            // The name is asked for only once the time has been read; if either fails the marker
            // is dropped, so a listed chapter has had both answered.
            if (FAILED(seeking->GetMarkerTime(n, &chapter.dStart)) || FAILED(seeking->GetMarkerName(n, &bstr)))
                continue;
            chapter.title = FromBstr(bstr);
            SysFreeString(bstr);
            facts.chapters.push_back(chapter);
        }
    }
    ComPtr<IPropertyBag> bag;
    if (SUCCEEDED(pFilter->QueryInterface(IID_IPropertyBag, bag.ReceiveVoid()))) {
        // The key is what the tag is filed under and the name is what the bag is asked for; they
        // can differ, as "Author" is filed as "artist".
        const struct {
            const char* key;
            const char16_t* name;
        } names[] = {{"title", u"Title"},           {"artist", u"Author"},        {"copyright", u"Copyright"},
                     {"description", u"Description"}, {"timecode", u"TIMECODE"}, {"creation_time", u"CREATION_TIME"}};
        for (const auto& entry : names) {
            VARIANT var;
            VariantInit(&var);
            // The type is tested before bstrVal is read because a VARIANT is a union. VariantClear
            // then frees the string, and it also runs after a failed Read, which is why
            // VariantInit comes first.
            if (bag->Read(reinterpret_cast<LPCOLESTR>(entry.name), &var, nullptr) == S_OK && var.vt == VT_BSTR)
                facts.tags.emplace_back(entry.key, FromBstr(var.bstrVal));
            VariantClear(&var);
        }
    }
    return facts;
}

bool ParseSoundChoice(const std::string& text, SoundChoice* pChoice)
{
    const bool bTrackId = text.rfind("i:", 0) == 0;
    const std::string number = bTrackId ? text.substr(2) : text;
    // strtoll would skip leading spaces and take a sign, so a digit is demanded first: " 3", "+3"
    // and "-3" are refused.
    if (number.empty() || !std::isdigit(static_cast<unsigned char>(number[0])))
        return false;
    errno = 0;
    char* pszEnd = nullptr;
    // Base 0 lets an id carry a 0x prefix, so "i:0x10" is 16. A plain number is read in base 10,
    // where "0x10" stops at the x and is refused by the check below.
    const long long ll = std::strtoll(number.c_str(), &pszEnd, bTrackId ? 0 : 10);
    if (errno != 0 || *pszEnd != '\0' || ll < 1 || ll > 0x7FFFFFFF)
        return false;
    pChoice->lNumber = long(ll);
    pChoice->bTrackId = bTrackId;
    return true;
}

void ChooseSoundStream(IBaseFilter* pFilter, const SoundChoice& choice, const std::string& movie)
{
    const FilterFacts facts = AskFilter(pFilter);
    const std::string what = choice.bTrackId ? "track " + std::to_string(choice.lNumber)
                                             : "sound track " + std::to_string(choice.lNumber);
    long lIndex = -1;
    long lSeen = 0;
    if (choice.bTrackId) {
        MovieProbe probe;
        if (!ProbeThroughFilter(pFilter, movie, &probe))
            Fail(movie, "the filter does not say which stream track " + std::to_string(choice.lNumber) + " is");
        for (const TrackProbe& track : probe.tracks) {
            // The range tests come before the lookup in facts.streams, so a track without a usable
            // index is passed over.
            if (track.lTrackId == choice.lNumber && track.lSelectIndex >= 0 &&
                size_t(track.lSelectIndex) < facts.streams.size() && facts.streams[size_t(track.lSelectIndex)].dwGroup == 1)
                lIndex = track.lSelectIndex;
        }
        if (lIndex < 0)
            Fail(movie, "has no sound track of id " + std::to_string(choice.lNumber) +
                            " that the filter offers for --audio-track");
    } else {
        for (const SelectableStream& stream : facts.streams) {
            // Only sound streams advance lSeen, and the loop runs on after a match so that the
            // message below can give the total. With groups 0, 1, 1, 2 and choice 2, the third
            // stream is taken.
            if (stream.dwGroup == 1 && ++lSeen == choice.lNumber)
                lIndex = stream.lIndex;
        }
        if (lIndex < 0)
            Fail(movie, "has no sound track " + std::to_string(choice.lNumber) + " for --audio-track (it has " +
                            std::to_string(lSeen) + ")");
    }
    ComPtr<IAMStreamSelect> select;
    // An index can be found only if AskFilter listed streams through this same interface, so the
    // filter has already answered for it once.
    pFilter->QueryInterface(IID_IAMStreamSelect, select.ReceiveVoid());
    const HRESULT hr = select->Enable(LONG(lIndex), AMSTREAMSELECTENABLE_ENABLE);
    if (FAILED(hr))
        Fail(movie, what + " (" + facts.streams[size_t(lIndex)].name + ") cannot be chosen: " + DescribeResult(hr));
}
