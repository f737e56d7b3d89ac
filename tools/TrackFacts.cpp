#include "tools/TrackFacts.h"

#include "com/ocidl.h"
#include "dshow/qnetwork.h"
#include "tools/ComPtr.h"
#include "tools/MovieSource.h"
#include "tools/ToolError.h"

namespace {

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
        for (LONG n = 1; n <= cMarkers; ++n) {
            ChapterFact chapter;
            BSTR bstr = nullptr;
            if (FAILED(seeking->GetMarkerTime(n, &chapter.dStart)) || FAILED(seeking->GetMarkerName(n, &bstr)))
                continue;
            chapter.title = FromBstr(bstr);
            SysFreeString(bstr);
            facts.chapters.push_back(chapter);
        }
    }
    ComPtr<IPropertyBag> bag;
    if (SUCCEEDED(pFilter->QueryInterface(IID_IPropertyBag, bag.ReceiveVoid()))) {
        const struct {
            const char* key;
            const char16_t* name;
        } names[] = {{"title", u"Title"},           {"artist", u"Author"},        {"copyright", u"Copyright"},
                     {"description", u"Description"}, {"timecode", u"TIMECODE"}, {"creation_time", u"CREATION_TIME"}};
        for (const auto& entry : names) {
            VARIANT var;
            VariantInit(&var);
            if (bag->Read(reinterpret_cast<LPCOLESTR>(entry.name), &var, nullptr) == S_OK && var.vt == VT_BSTR)
                facts.tags.emplace_back(entry.key, FromBstr(var.bstrVal));
            VariantClear(&var);
        }
    }
    return facts;
}

void ChooseSoundStream(IBaseFilter* pFilter, long lNumber, const std::string& movie)
{
    const FilterFacts facts = AskFilter(pFilter);
    long lSeen = 0;
    for (const SelectableStream& stream : facts.streams) {
        if (stream.dwGroup != 1 || ++lSeen != lNumber)
            continue;
        ComPtr<IAMStreamSelect> select;
        pFilter->QueryInterface(IID_IAMStreamSelect, select.ReceiveVoid());
        const HRESULT hr = select->Enable(LONG(stream.lIndex), AMSTREAMSELECTENABLE_ENABLE);
        if (FAILED(hr))
            Fail(movie, "sound track " + std::to_string(lNumber) + " (" + stream.name +
                            ") cannot be chosen: " + DescribeResult(hr));
        return;
    }
    Fail(movie, "has no sound track " + std::to_string(lNumber) + " for --audio-track (it has " +
                    std::to_string(lSeen) + ")");
}
