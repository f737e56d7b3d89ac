// CSource and CBaseFilter as a graph sees them: interfaces, the pin list and its
// identifiers, enumerators, reference forwarding, graph membership, clock and events.
#include "testsource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsource::TestSource;
using testsource::TestStream;

std::u16string Id(IPin* pPin)
{
    LPWSTR psz = NULL;
    if (FAILED(pPin->QueryId(&psz))) {
        return u"<failed>";
    }
    std::u16string s = psz;
    CoTaskMemFree(psz);
    return s;
}

// A filter with three pins; the destroyed pins are recorded in order.
struct ThreePins {
    std::vector<TestStream*> destroyed;
    TestSource* pFilter;
    TestStream* pins[3];

    ThreePins()
    {
        HRESULT hr = S_OK;
        pFilter = new TestSource(&hr);
        pFilter->AddRef();
        const LPCWSTR names[] = {OLESTR("A"), OLESTR("B"), OLESTR("C")};
        for (int i = 0; i < 3; ++i) {
            pins[i] = new TestStream(&hr, pFilter, names[i], &destroyed);
            EXPECT_EQ(hr, S_OK);
        }
    }
};

TEST(BaseclassesFilter, AnswersItsInterfaces)
{
    ThreePins f;
    const struct {
        const char* name;
        const IID& iid;
        HRESULT expected;
    } cases[] = {
        {"IBaseFilter", IID_IBaseFilter, S_OK},
        {"IMediaFilter", IID_IMediaFilter, S_OK},
        {"IPersist", IID_IPersist, S_OK},
        {"IAMovieSetup", IID_IAMovieSetup, S_OK},
        {"IUnknown", IID_IUnknown, S_OK},
        {"IMediaSeeking", IID_IMediaSeeking, E_NOINTERFACE},
        {"IFileSourceFilter", IID_IFileSourceFilter, E_NOINTERFACE},
        {"IPin", IID_IPin, E_NOINTERFACE},
    };
    IBaseFilter* pBase = f.pFilter;
    for (const auto& c : cases) {
        void* pv = &pv;
        EXPECT_EQ(pBase->QueryInterface(c.iid, &pv), c.expected) << c.name;
        if (c.expected == S_OK) {
            EXPECT_EQ(static_cast<IUnknown*>(pv)->Release(), 1u) << c.name;
        } else {
            EXPECT_EQ(pv, nullptr) << c.name;
        }
    }
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(pBase->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, testsource::CLSID_TestSource);
    LPWSTR pVendor = NULL;
    EXPECT_EQ(pBase->QueryVendorInfo(&pVendor), E_NOTIMPL);
    EXPECT_EQ(f.pFilter->Release(), 0u);
}

TEST(BaseclassesFilter, PinsAreFoundByTheirPlaceInTheList)
{
    ThreePins f;
    EXPECT_EQ(f.pFilter->GetPinCount(), 3);
    const struct {
        const char16_t* id;
        int index;  // -1: not found
    } cases[] = {
        {u"1", 0}, {u"2", 1}, {u"3", 2}, {u"0", -1}, {u"4", -1}, {u"", -1}, {u"A", -1}, {u"-1", -1},
    };
    for (const auto& c : cases) {
        IPin* pPin = reinterpret_cast<IPin*>(&f);
        HRESULT hr = f.pFilter->FindPin(c.id, &pPin);
        if (c.index < 0) {
            EXPECT_EQ(hr, VFW_E_NOT_FOUND);
            EXPECT_EQ(pPin, nullptr);
        } else {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(pPin, static_cast<IPin*>(f.pins[c.index]));
            pPin->Release();
        }
    }
    EXPECT_EQ(Id(f.pins[0]), u"1");
    EXPECT_EQ(Id(f.pins[2]), u"3");

    // Removing the middle pin renumbers the ones after it.
    delete f.pins[1];
    EXPECT_EQ(f.pFilter->GetPinCount(), 2);
    EXPECT_EQ(f.pFilter->GetPin(1), f.pins[2]);
    EXPECT_EQ(Id(f.pins[2]), u"2");
    EXPECT_EQ(f.pFilter->GetPin(2), nullptr);
    EXPECT_EQ(f.pFilter->GetPin(-1), nullptr);

    // The filter deletes the pins left, the last one first.
    f.destroyed.clear();
    EXPECT_EQ(f.pFilter->Release(), 0u);
    ASSERT_EQ(f.destroyed.size(), 2u);
    EXPECT_EQ(f.destroyed[0], f.pins[2]);
    EXPECT_EQ(f.destroyed[1], f.pins[0]);
}

TEST(BaseclassesFilter, PinReferencesAreTheFiltersAndPinInterfaces)
{
    ThreePins f;
    IPin* pPin = f.pins[0];
    EXPECT_EQ(pPin->AddRef(), 2u);  // the filter's count
    EXPECT_EQ(f.pFilter->AddRef(), 3u);
    EXPECT_EQ(f.pFilter->Release(), 2u);
    EXPECT_EQ(pPin->Release(), 1u);

    const struct {
        const char* name;
        const IID& iid;
        HRESULT expected;
    } cases[] = {
        {"IPin", IID_IPin, S_OK},
        {"IQualityControl", IID_IQualityControl, S_OK},
        {"IUnknown", IID_IUnknown, S_OK},
        {"IMemInputPin", IID_IMemInputPin, E_NOINTERFACE},
        {"IBaseFilter", IID_IBaseFilter, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        void* pv = &pv;
        EXPECT_EQ(pPin->QueryInterface(c.iid, &pv), c.expected) << c.name;
        if (c.expected == S_OK) {
            EXPECT_EQ(static_cast<IUnknown*>(pv)->Release(), 1u) << c.name;
        } else {
            EXPECT_EQ(pv, nullptr) << c.name;
        }
    }

    PIN_INFO info;
    ASSERT_EQ(pPin->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(f.pFilter));
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_EQ(std::u16string(info.achName), u"A");
    EXPECT_EQ(info.pFilter->Release(), 1u);

    Quality q = {Famine, 1000, 0, 0};
    EXPECT_EQ(f.pins[0]->Notify(f.pFilter, q), E_NOTIMPL);
    // An output pin takes no stream control.
    EXPECT_EQ(pPin->EndOfStream(), E_UNEXPECTED);
    EXPECT_EQ(pPin->BeginFlush(), E_UNEXPECTED);
    EXPECT_EQ(pPin->EndFlush(), E_UNEXPECTED);
    EXPECT_EQ(f.pFilter->Release(), 0u);
}

TEST(BaseclassesFilter, EnumPinsWalksAndResynchronises)
{
    ThreePins f;
    IEnumPins* pEnum = NULL;
    ASSERT_EQ(f.pFilter->EnumPins(&pEnum), S_OK);
    EXPECT_EQ(f.pFilter->AddRef(), 3u);  // the enumerator holds the filter
    f.pFilter->Release();

    IPin* got[3] = {};
    ULONG cFetched = 0;
    EXPECT_EQ(pEnum->Next(2, got, &cFetched), S_OK);
    EXPECT_EQ(cFetched, 2u);
    EXPECT_EQ(got[0], static_cast<IPin*>(f.pins[0]));
    EXPECT_EQ(got[1], static_cast<IPin*>(f.pins[1]));
    got[0]->Release();
    got[1]->Release();
    EXPECT_EQ(pEnum->Next(2, got, &cFetched), S_FALSE);
    EXPECT_EQ(cFetched, 1u);
    got[0]->Release();
    EXPECT_EQ(pEnum->Next(2, got, NULL), E_INVALIDARG);  // more than one needs a count
    EXPECT_EQ(pEnum->Reset(), S_OK);
    EXPECT_EQ(pEnum->Skip(3), S_OK);
    EXPECT_EQ(pEnum->Skip(1), S_FALSE);

    // After the pin list changes the enumerator is out of step until reset.
    delete f.pins[2];
    EXPECT_EQ(pEnum->Next(1, got, NULL), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(pEnum->Reset(), S_OK);
    IEnumPins* pClone = NULL;
    ASSERT_EQ(pEnum->Clone(&pClone), S_OK);
    int cPins = 0;
    while (pClone->Next(1, got, NULL) == S_OK) {
        got[0]->Release();
        ++cPins;
    }
    EXPECT_EQ(cPins, 2);
    pClone->Release();
    pEnum->Release();
    EXPECT_EQ(f.pFilter->Release(), 0u);
}

TEST(BaseclassesFilter, SourcePinOffersOneType)
{
    ThreePins f;
    TestStream* pPin = f.pins[0];
    CMediaType expected;
    testsource::BuildOfferedType(&expected);

    const struct {
        int position;
        HRESULT result;
    } positions[] = {{-1, E_INVALIDARG}, {0, S_OK}, {1, VFW_S_NO_MORE_ITEMS}, {5, VFW_S_NO_MORE_ITEMS}};
    for (const auto& p : positions) {
        CMediaType mt;
        EXPECT_EQ(pPin->GetMediaType(p.position, &mt), p.result) << p.position;
        if (p.result == S_OK) {
            EXPECT_TRUE(mt == expected);
        }
    }

    CMediaType otherFormat = expected;
    otherFormat.Format()[8] ^= 1;
    CMediaType otherSubtype = expected;
    otherSubtype.SetSubtype(&MEDIASUBTYPE_RGB24);
    EXPECT_EQ(pPin->CheckMediaType(&expected), S_OK);
    EXPECT_EQ(pPin->CheckMediaType(&otherFormat), E_FAIL);
    EXPECT_EQ(pPin->CheckMediaType(&otherSubtype), E_FAIL);
    EXPECT_EQ(pPin->QueryAccept(&expected), S_OK);
    EXPECT_EQ(pPin->QueryAccept(&otherSubtype), S_FALSE);

    IEnumMediaTypes* pEnum = NULL;
    ASSERT_EQ(pPin->EnumMediaTypes(&pEnum), S_OK);
    AM_MEDIA_TYPE* types[2] = {};
    ULONG cFetched = 0;
    EXPECT_EQ(pEnum->Next(2, types, &cFetched), S_FALSE);
    ASSERT_EQ(cFetched, 1u);
    EXPECT_TRUE(*static_cast<CMediaType*>(types[0]) == expected);
    DeleteMediaType(types[0]);
    EXPECT_EQ(pEnum->Reset(), S_OK);
    EXPECT_EQ(pEnum->Skip(1), S_OK);
    EXPECT_EQ(pEnum->Skip(1), S_FALSE);
    pEnum->Release();
    EXPECT_EQ(f.pFilter->Release(), 0u);
}

class FakeClock final : public IReferenceClock {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_ref.Add(); }
    STDMETHODIMP_(ULONG) Release() override { return m_ref.Drop(); }
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override
    {
        *pTime = m_rtNow;
        return S_OK;
    }
    STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override { return E_NOTIMPL; }
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
    fakes::RefCounted m_ref;
    REFERENCE_TIME m_rtNow = 0;
};

TEST(BaseclassesFilter, GraphClockAndEvents)
{
    ThreePins f;
    fakes::FakeGraph graph;
    FILTER_INFO info;
    ASSERT_EQ(f.pFilter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.achName[0], 0);
    EXPECT_EQ(info.pGraph, nullptr);
    EXPECT_EQ(f.pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0), E_NOTIMPL);  // not in a graph

    ASSERT_EQ(f.pFilter->JoinFilterGraph(&graph, OLESTR("Source")), S_OK);
    EXPECT_EQ(graph.m_ref.Refs(), 1);  // the filter keeps no reference on its graph
    ASSERT_EQ(f.pFilter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"Source");
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(&graph));
    info.pGraph->Release();

    // EC_COMPLETE names its filter.
    EXPECT_EQ(f.pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0), S_OK);
    EXPECT_EQ(f.pFilter->NotifyEvent(EC_ERRORABORT, E_FAIL, 7), S_OK);
    const auto events = graph.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].param2, (LONG_PTR) static_cast<IBaseFilter*>(f.pFilter));
    EXPECT_EQ(events[1].param1, (LONG_PTR)E_FAIL);
    EXPECT_EQ(events[1].param2, 7);

    // Stream time is the clock's time since the run started.
    CRefTime rt;
    EXPECT_EQ(f.pFilter->StreamTime(rt), VFW_E_NO_CLOCK);
    FakeClock clock;
    ASSERT_EQ(f.pFilter->SetSyncSource(&clock), S_OK);
    EXPECT_EQ(clock.m_ref.Refs(), 2);
    ASSERT_EQ(f.pFilter->Run(1000), S_OK);  // no pin is connected: nothing to activate
    clock.m_rtNow = 4500;
    ASSERT_EQ(f.pFilter->StreamTime(rt), S_OK);
    EXPECT_EQ(rt.m_time, 3500);
    IReferenceClock* pGot = NULL;
    ASSERT_EQ(f.pFilter->GetSyncSource(&pGot), S_OK);
    EXPECT_EQ(pGot, &clock);
    pGot->Release();
    ASSERT_EQ(f.pFilter->Stop(), S_OK);
    ASSERT_EQ(f.pFilter->SetSyncSource(NULL), S_OK);
    EXPECT_EQ(clock.m_ref.Refs(), 1);

    ASSERT_EQ(f.pFilter->JoinFilterGraph(NULL, NULL), S_OK);
    EXPECT_EQ(f.pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0), E_NOTIMPL);
    EXPECT_EQ(f.pFilter->Release(), 0u);
}

}  // namespace
