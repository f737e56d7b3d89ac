// The filter mapper: registrations written through both interfaces, kept in the registry as
// DirectShow keeps them, and read back through runtime/filter_registry.h.

#include <cstring>

#include "runtime/filter_registry.h"
#include "tests/runtime/test_support.h"

namespace runtime_test {
namespace {

using runtime::RegisteredFilter;
using runtime::RegisteredPin;

// Filters and a category that exist only here. ctest runs the cases of this binary in
// parallel processes over one registry file, so each case takes identifiers of its own, made
// from its name.
GUID TestGuid(WORD wKind)
{
    const char* pName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    DWORD dwHash = 2166136261u;  // FNV-1a of the test name
    for (const char* p = pName; *p; ++p) {
        dwHash = (dwHash ^ (BYTE)*p) * 16777619u;
    }
    return GUID{dwHash, wKind, 0x4b8e, {0xa2, 0xf1, 0x0e, 0x5d, 0x9c, 0x7b, 0x3a, 0x61}};
}

const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

class MapperTest : public ::testing::Test {
protected:
    MapperTest()
        : CLSID_TestFilterA(TestGuid(1)), CLSID_TestFilterB(TestGuid(2)),
          CLSID_TestCategory(TestGuid(3))
    {
    }
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CreateBuiltin(CLSID_FilterMapper2, IID_IFilterMapper2, &m_mapper2));
        ASSERT_EQ(S_OK, CreateBuiltin(CLSID_FilterMapper, IID_IFilterMapper, &m_mapper));
        Cleanup();  // whatever an earlier run left behind
    }
    void TearDown() override { Cleanup(); }
    void Cleanup()
    {
        m_mapper2->UnregisterFilter(nullptr, nullptr, CLSID_TestFilterA);
        m_mapper2->UnregisterFilter(nullptr, nullptr, CLSID_TestFilterB);
        m_mapper2->UnregisterFilter(&CLSID_TestCategory, nullptr, CLSID_TestFilterA);
    }

    const CLSID CLSID_TestFilterA;
    const CLSID CLSID_TestFilterB;
    const CLSID CLSID_TestCategory;
    Ref<IFilterMapper2> m_mapper2;
    Ref<IFilterMapper> m_mapper;
};

TEST_F(MapperTest, RegistersVersionOnePinsAndReadsThemBack)
{
    // The record a module registers itself with: one output pin for any stream subtype.
    const REGPINTYPES types[] = {{&MEDIATYPE_Stream, &GUID_NULL}, {&MEDIATYPE_Video, nullptr}};
    REGFILTERPINS pin{};
    pin.strName = const_cast<LPWSTR>(u"Output");
    pin.bOutput = TRUE;
    pin.bZero = TRUE;
    pin.bMany = TRUE;
    pin.nMediaTypes = 2;
    pin.lpMediaType = types;
    REGFILTER2 rf2{};
    rf2.dwVersion = 1;
    rf2.dwMerit = MERIT_DO_NOT_USE;
    rf2.cPins = 1;
    rf2.rgPins = &pin;
    ASSERT_EQ(S_OK, m_mapper2->RegisterFilter(CLSID_TestFilterA, u"Test source", nullptr,
                                              nullptr, nullptr, &rf2));

    RegisteredFilter filter;
    ASSERT_EQ(S_OK, runtime::ReadFilterRegistration(nullptr, nullptr, CLSID_TestFilterA, &filter));
    EXPECT_EQ(CLSID_TestFilterA, filter.clsid);
    EXPECT_EQ(u"Test source", filter.name);
    EXPECT_EQ((DWORD)MERIT_DO_NOT_USE, filter.dwMerit);
    ASSERT_EQ(1u, filter.pins.size());
    const RegisteredPin& p = filter.pins[0];
    EXPECT_EQ(u"Output", p.name);
    EXPECT_EQ((DWORD)(REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_ZERO | REG_PINFLAG_B_MANY), p.dwFlags);
    EXPECT_TRUE(p.IsOutput());
    ASSERT_EQ(2u, p.mediaTypes.size());
    EXPECT_EQ(MEDIATYPE_Stream, p.mediaTypes[0].clsMajorType);
    EXPECT_EQ(GUID_NULL, p.mediaTypes[0].clsMinorType);
    EXPECT_EQ(MEDIATYPE_Video, p.mediaTypes[1].clsMajorType);
    EXPECT_EQ(GUID_NULL, p.mediaTypes[1].clsMinorType);  // a null subtype pointer: any
}

TEST_F(MapperTest, RecordSitsWhereDirectShowKeepsIt)
{
    REGFILTER2 rf2{};
    rf2.dwVersion = 1;
    rf2.dwMerit = MERIT_NORMAL;
    ASSERT_EQ(S_OK, m_mapper2->RegisterFilter(CLSID_TestFilterA, u"Keyed", nullptr, nullptr,
                                              nullptr, &rf2));
    OLECHAR szClsid[40];
    ASSERT_EQ(39, StringFromGUID2(CLSID_TestFilterA, szClsid, 40));
    const std::u16string path = std::u16string(u"CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}"
                                               u"\\Instance\\") + szClsid;
    HKEY hKey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &hKey));
    WCHAR sz[64] = {};
    DWORD cb = sizeof(sz);
    DWORD dwType = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(hKey, u"FriendlyName", nullptr, &dwType,
                                              reinterpret_cast<BYTE*>(sz), &cb));
    EXPECT_EQ((DWORD)REG_SZ, dwType);
    EXPECT_EQ(std::u16string(u"Keyed"), sz);
    cb = sizeof(sz);
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(hKey, u"CLSID", nullptr, &dwType,
                                              reinterpret_cast<BYTE*>(sz), &cb));
    EXPECT_EQ(std::u16string(szClsid), sz);
    cb = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(hKey, u"FilterData", nullptr, &dwType, nullptr, &cb));
    EXPECT_EQ((DWORD)REG_BINARY, dwType);
    EXPECT_GT(cb, 0u);
    RegCloseKey(hKey);
}

TEST_F(MapperTest, VersionTwoPinsKeepFlagsInstancesMediumsAndCategory)
{
    const REGPINTYPES types[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
    const REGPINMEDIUM medium{CLSID_TestCategory, 7, 9};
    REGFILTERPINS2 pins[2] = {};
    pins[0].dwFlags = REG_PINFLAG_B_RENDERER;
    pins[0].cInstances = 1;
    pins[0].nMediaTypes = 1;
    pins[0].lpMediaType = types;
    pins[1].dwFlags = REG_PINFLAG_B_OUTPUT;
    pins[1].nMediums = 1;
    pins[1].lpMedium = &medium;
    pins[1].clsPinCategory = &CLSID_TestCategory;
    REGFILTER2 rf2{};
    rf2.dwVersion = 2;
    rf2.dwMerit = MERIT_UNLIKELY;
    rf2.cPins2 = 2;
    rf2.rgPins2 = pins;
    ASSERT_EQ(S_OK, m_mapper2->RegisterFilter(CLSID_TestFilterA, u"Two", nullptr,
                                              &CLSID_TestCategory, nullptr, &rf2));
    RegisteredFilter filter;
    ASSERT_EQ(kNotFound,
              runtime::ReadFilterRegistration(nullptr, nullptr, CLSID_TestFilterA, &filter));
    ASSERT_EQ(S_OK, runtime::ReadFilterRegistration(&CLSID_TestCategory, nullptr,
                                                    CLSID_TestFilterA, &filter));
    ASSERT_EQ(2u, filter.pins.size());
    EXPECT_EQ((DWORD)REG_PINFLAG_B_RENDERER, filter.pins[0].dwFlags);
    EXPECT_EQ(1u, filter.pins[0].cInstances);
    ASSERT_EQ(1u, filter.pins[0].mediaTypes.size());
    EXPECT_EQ(MEDIASUBTYPE_PCM, filter.pins[0].mediaTypes[0].clsMinorType);
    EXPECT_EQ(GUID_NULL, filter.pins[0].clsPinCategory);
    ASSERT_EQ(1u, filter.pins[1].mediums.size());
    EXPECT_EQ(CLSID_TestCategory, filter.pins[1].mediums[0].clsMedium);
    EXPECT_EQ(7u, filter.pins[1].mediums[0].dw1);
    EXPECT_EQ(9u, filter.pins[1].mediums[0].dw2);
    EXPECT_EQ(CLSID_TestCategory, filter.pins[1].clsPinCategory);
}

TEST_F(MapperTest, UnregisteringWhatIsNotThereIsFileNotFound)
{
    EXPECT_EQ((HRESULT)0x80070002, kNotFound);
    EXPECT_EQ(kNotFound, m_mapper2->UnregisterFilter(nullptr, nullptr, CLSID_TestFilterB));
    EXPECT_EQ(kNotFound, m_mapper->UnregisterFilter(CLSID_TestFilterB));
    REGFILTER2 rf2{};
    rf2.dwVersion = 1;
    ASSERT_EQ(S_OK, m_mapper2->RegisterFilter(CLSID_TestFilterB, u"B", nullptr, nullptr, nullptr,
                                              &rf2));
    EXPECT_EQ(S_OK, m_mapper2->UnregisterFilter(nullptr, nullptr, CLSID_TestFilterB));
    EXPECT_EQ(kNotFound, m_mapper2->UnregisterFilter(nullptr, nullptr, CLSID_TestFilterB));
    RegisteredFilter filter;
    EXPECT_EQ(kNotFound,
              runtime::ReadFilterRegistration(nullptr, nullptr, CLSID_TestFilterB, &filter));
}

TEST_F(MapperTest, RegisteringAgainReplacesTheRecord)
{
    const REGPINTYPES type{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32};
    REGFILTERPINS pins[2] = {};
    pins[0].strName = const_cast<LPWSTR>(u"First");
    pins[0].nMediaTypes = 1;
    pins[0].lpMediaType = &type;
    pins[1].strName = const_cast<LPWSTR>(u"Second");
    REGFILTER2 rf2{};
    rf2.dwVersion = 1;
    rf2.dwMerit = MERIT_NORMAL;
    rf2.cPins = 2;
    rf2.rgPins = pins;
    ASSERT_EQ(S_OK, m_mapper2->RegisterFilter(CLSID_TestFilterA, u"Old", nullptr, nullptr,
                                              nullptr, &rf2));
    rf2.cPins = 1;
    rf2.dwMerit = MERIT_PREFERRED;
    ASSERT_EQ(S_OK, m_mapper2->RegisterFilter(CLSID_TestFilterA, u"New", nullptr, nullptr,
                                              nullptr, &rf2));
    RegisteredFilter filter;
    ASSERT_EQ(S_OK, runtime::ReadFilterRegistration(nullptr, nullptr, CLSID_TestFilterA, &filter));
    EXPECT_EQ(u"New", filter.name);
    EXPECT_EQ((DWORD)MERIT_PREFERRED, filter.dwMerit);
    ASSERT_EQ(1u, filter.pins.size());
    EXPECT_EQ(u"First", filter.pins[0].name);
}

TEST_F(MapperTest, OldInterfaceBuildsTheRecordPieceByPiece)
{
    EXPECT_EQ(kNotFound, m_mapper->RegisterPin(CLSID_TestFilterA, u"In", TRUE, FALSE, FALSE,
                                               FALSE, GUID_NULL, nullptr));
    ASSERT_EQ(S_OK, m_mapper->RegisterFilter(CLSID_TestFilterA, u"Legacy", MERIT_NORMAL));
    ASSERT_EQ(S_OK, m_mapper->RegisterPin(CLSID_TestFilterA, u"In", TRUE, FALSE, FALSE, FALSE,
                                          GUID_NULL, nullptr));
    ASSERT_EQ(S_OK, m_mapper->RegisterPin(CLSID_TestFilterA, u"Out", FALSE, TRUE, TRUE, TRUE,
                                          CLSID_TestFilterB, u"Peer"));
    ASSERT_EQ(S_OK, m_mapper->RegisterPinType(CLSID_TestFilterA, u"In", MEDIATYPE_Audio,
                                              MEDIASUBTYPE_PCM));
    ASSERT_EQ(S_OK, m_mapper->RegisterPinType(CLSID_TestFilterA, u"In", MEDIATYPE_Audio,
                                              MEDIASUBTYPE_IEEE_FLOAT));
    EXPECT_EQ(kNotFound, m_mapper->RegisterPinType(CLSID_TestFilterA, u"Missing",
                                                   MEDIATYPE_Audio, GUID_NULL));

    RegisteredFilter filter;
    ASSERT_EQ(S_OK, runtime::ReadFilterRegistration(nullptr, nullptr, CLSID_TestFilterA, &filter));
    EXPECT_EQ(u"Legacy", filter.name);
    EXPECT_EQ((DWORD)MERIT_NORMAL, filter.dwMerit);
    ASSERT_EQ(2u, filter.pins.size());
    EXPECT_EQ(u"In", filter.pins[0].name);
    EXPECT_EQ((DWORD)REG_PINFLAG_B_RENDERER, filter.pins[0].dwFlags);
    ASSERT_EQ(2u, filter.pins[0].mediaTypes.size());
    EXPECT_EQ(MEDIASUBTYPE_IEEE_FLOAT, filter.pins[0].mediaTypes[1].clsMinorType);
    EXPECT_EQ(u"Out", filter.pins[1].name);
    EXPECT_EQ(CLSID_TestFilterB, filter.pins[1].clsConnectsToFilter);
    EXPECT_EQ(u"Peer", filter.pins[1].connectsToPin);

    EXPECT_EQ(S_OK, m_mapper->UnregisterPin(CLSID_TestFilterA, u"In"));
    EXPECT_EQ(kNotFound, m_mapper->UnregisterPin(CLSID_TestFilterA, u"In"));
    ASSERT_EQ(S_OK, runtime::ReadFilterRegistration(nullptr, nullptr, CLSID_TestFilterA, &filter));
    ASSERT_EQ(1u, filter.pins.size());
    EXPECT_EQ(u"Out", filter.pins[0].name);

    // The new interface sees the same record, and removes it.
    EXPECT_EQ(S_OK, m_mapper2->UnregisterFilter(nullptr, nullptr, CLSID_TestFilterA));
    EXPECT_EQ(kNotFound, m_mapper->UnregisterFilter(CLSID_TestFilterA));
}

TEST_F(MapperTest, ListsTheRegistrationsOfACategory)
{
    REGFILTER2 rf2{};
    rf2.dwVersion = 1;
    ASSERT_EQ(S_OK, m_mapper2->RegisterFilter(CLSID_TestFilterA, u"Listed", nullptr,
                                              &CLSID_TestCategory, nullptr, &rf2));
    std::vector<RegisteredFilter> filters;
    ASSERT_EQ(S_OK, runtime::ListFilterRegistrations(&CLSID_TestCategory, &filters));
    ASSERT_EQ(1u, filters.size());
    EXPECT_EQ(u"Listed", filters[0].name);
    EXPECT_EQ(S_OK, m_mapper2->UnregisterFilter(&CLSID_TestCategory, nullptr, CLSID_TestFilterA));
    ASSERT_EQ(S_OK, runtime::ListFilterRegistrations(&CLSID_TestCategory, &filters));
    EXPECT_TRUE(filters.empty());

    // The category itself is listed among the categories, with its merit.
    ASSERT_EQ(S_OK, m_mapper2->CreateCategory(CLSID_TestCategory, MERIT_NORMAL, u"Test things"));
    RegisteredFilter category;
    ASSERT_EQ(S_OK, runtime::ReadFilterRegistration(&CLSID_ActiveMovieCategories, nullptr,
                                                    CLSID_TestCategory, &category));
    EXPECT_EQ(u"Test things", category.name);
    EXPECT_EQ((DWORD)MERIT_NORMAL, category.dwMerit);
    EXPECT_EQ(S_OK, runtime::DeleteFilterRegistration(&CLSID_ActiveMovieCategories, nullptr,
                                                      CLSID_TestCategory));
}

TEST_F(MapperTest, RefusesWhatItDoesNotSupport)
{
    REGFILTER2 rf2{};
    rf2.dwVersion = 3;
    EXPECT_EQ(E_INVALIDARG, m_mapper2->RegisterFilter(CLSID_TestFilterA, u"x", nullptr, nullptr,
                                                      nullptr, &rf2));
    rf2.dwVersion = 1;
    IMoniker* pMoniker = reinterpret_cast<IMoniker*>(0x1);
    EXPECT_EQ(E_NOTIMPL, m_mapper2->RegisterFilter(CLSID_TestFilterA, u"x", &pMoniker, nullptr,
                                                   nullptr, &rf2));
    EXPECT_EQ(nullptr, pMoniker);
    EXPECT_EQ(E_POINTER, m_mapper2->RegisterFilter(CLSID_TestFilterA, u"x", nullptr, nullptr,
                                                   nullptr, nullptr));
    IEnumMoniker* pEnum = nullptr;
    EXPECT_EQ(E_NOTIMPL, m_mapper2->EnumMatchingFilters(&pEnum, 0, FALSE, 0, FALSE, 0, nullptr,
                                                        nullptr, nullptr, FALSE, FALSE, 0,
                                                        nullptr, nullptr, nullptr));
    RegisteredFilter filter;
    EXPECT_EQ(kNotFound,
              runtime::ReadFilterRegistration(nullptr, nullptr, CLSID_TestFilterA, &filter));
}

// A module's setup records, registered by the framework through either interface, read back
// the same.
TEST_F(MapperTest, SetupRecordsReadBackTheSameThroughEitherInterface)
{
    const AMOVIESETUP_MEDIATYPE type{&MEDIATYPE_Stream, &GUID_NULL};
    const AMOVIESETUP_PIN pin{const_cast<LPWSTR>(u"Output"), FALSE, TRUE, TRUE, TRUE, &GUID_NULL,
                              nullptr, 1, &type};
    const AMOVIESETUP_FILTER setup{&CLSID_TestFilterA, u"Setup filter", MERIT_DO_NOT_USE, 1, &pin};

    ASSERT_EQ(S_OK, AMovieSetupRegisterFilter2(&setup, m_mapper2.Get(), TRUE));
    RegisteredFilter viaNew;
    ASSERT_EQ(S_OK, runtime::ReadFilterRegistration(nullptr, nullptr, CLSID_TestFilterA, &viaNew));
    ASSERT_EQ(S_OK, AMovieSetupRegisterFilter2(&setup, m_mapper2.Get(), FALSE));
    EXPECT_EQ(S_OK, AMovieSetupRegisterFilter2(&setup, m_mapper2.Get(), FALSE));  // again: fine

    ASSERT_EQ(S_OK, AMovieSetupRegisterFilter(&setup, m_mapper.Get(), TRUE));
    RegisteredFilter viaOld;
    ASSERT_EQ(S_OK, runtime::ReadFilterRegistration(nullptr, nullptr, CLSID_TestFilterA, &viaOld));
    EXPECT_EQ(S_OK, AMovieSetupRegisterFilter(&setup, m_mapper.Get(), FALSE));
    EXPECT_EQ(S_OK, AMovieSetupRegisterFilter(&setup, m_mapper.Get(), FALSE));

    for (const RegisteredFilter* p : {&viaNew, &viaOld}) {
        EXPECT_EQ(u"Setup filter", p->name);
        EXPECT_EQ((DWORD)MERIT_DO_NOT_USE, p->dwMerit);
        ASSERT_EQ(1u, p->pins.size());
        EXPECT_EQ(u"Output", p->pins[0].name);
        EXPECT_EQ((DWORD)(REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_ZERO | REG_PINFLAG_B_MANY),
                  p->pins[0].dwFlags);
        ASSERT_EQ(1u, p->pins[0].mediaTypes.size());
        EXPECT_EQ(MEDIATYPE_Stream, p->pins[0].mediaTypes[0].clsMajorType);
        EXPECT_EQ(GUID_NULL, p->pins[0].mediaTypes[0].clsMinorType);
    }
    RegisteredFilter gone;
    EXPECT_EQ(kNotFound,
              runtime::ReadFilterRegistration(nullptr, nullptr, CLSID_TestFilterA, &gone));
}

TEST(RuntimeFilterData, RoundTripsEveryField)
{
    const CLSID CLSID_TestFilterA = TestGuid(1), CLSID_TestFilterB = TestGuid(2);
    const CLSID CLSID_TestCategory = TestGuid(3);
    RegisteredPin pin;
    pin.name = u"P\u00e9";  // not ASCII
    pin.dwFlags = REG_PINFLAG_B_MANY;
    pin.cInstances = 3;
    pin.clsPinCategory = CLSID_TestCategory;
    pin.clsConnectsToFilter = CLSID_TestFilterB;
    pin.connectsToPin = u"Other";
    pin.mediaTypes = {{MEDIATYPE_Video, MEDIASUBTYPE_YUY2}, {MEDIATYPE_Audio, GUID_NULL}};
    pin.mediums = {{CLSID_TestFilterA, 1, 2}};
    const std::vector<BYTE> data = runtime::EncodeFilterData(0x123456, {pin, RegisteredPin{}});
    DWORD dwMerit = 0;
    std::vector<RegisteredPin> pins;
    ASSERT_EQ(S_OK, runtime::DecodeFilterData(data.data(), data.size(), &dwMerit, &pins));
    EXPECT_EQ(0x123456u, dwMerit);
    ASSERT_EQ(2u, pins.size());
    EXPECT_EQ(pin.name, pins[0].name);
    EXPECT_EQ(pin.dwFlags, pins[0].dwFlags);
    EXPECT_EQ(pin.cInstances, pins[0].cInstances);
    EXPECT_EQ(pin.clsPinCategory, pins[0].clsPinCategory);
    EXPECT_EQ(pin.clsConnectsToFilter, pins[0].clsConnectsToFilter);
    EXPECT_EQ(pin.connectsToPin, pins[0].connectsToPin);
    ASSERT_EQ(2u, pins[0].mediaTypes.size());
    EXPECT_EQ(MEDIASUBTYPE_YUY2, pins[0].mediaTypes[0].clsMinorType);
    ASSERT_EQ(1u, pins[0].mediums.size());
    EXPECT_EQ(2u, pins[0].mediums[0].dw2);
    EXPECT_TRUE(pins[1].name.empty());
    EXPECT_TRUE(pins[1].mediaTypes.empty());
}

// Corrupt records: every truncation, a wrong tag, trailing bytes, counts larger than the data.
TEST(RuntimeFilterData, RefusesEveryMalformedRecord)
{
    RegisteredPin pin;
    pin.name = u"Output";
    pin.mediaTypes = {{MEDIATYPE_Stream, GUID_NULL}};
    const std::vector<BYTE> good = runtime::EncodeFilterData(MERIT_NORMAL, {pin});
    const HRESULT hrCorrupt = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    DWORD dwMerit = 0xdead;
    std::vector<RegisteredPin> pins;
    for (size_t cb = 0; cb < good.size(); ++cb) {
        EXPECT_EQ(hrCorrupt, runtime::DecodeFilterData(good.data(), cb, &dwMerit, &pins))
            << "truncated to " << cb;
    }
    std::vector<BYTE> bad = good;
    bad[0] = 'X';
    EXPECT_EQ(hrCorrupt, runtime::DecodeFilterData(bad.data(), bad.size(), &dwMerit, &pins));
    bad = good;
    bad.push_back(0);
    EXPECT_EQ(hrCorrupt, runtime::DecodeFilterData(bad.data(), bad.size(), &dwMerit, &pins));
    // Offsets of the counts: pin count at 8; the pin's name length at 12 + 40.
    for (size_t offset : {size_t(8), size_t(52)}) {
        bad = good;
        bad[offset + 3] = 0x7f;  // a count near 2^31
        EXPECT_EQ(hrCorrupt, runtime::DecodeFilterData(bad.data(), bad.size(), &dwMerit, &pins))
            << "count at " << offset;
    }
    EXPECT_EQ(0xdeadu, dwMerit);  // nothing written on failure
    EXPECT_TRUE(pins.empty());
}

}  // namespace
}  // namespace runtime_test
