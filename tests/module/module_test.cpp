// The qtsource module through its exports: what registration writes and removes, the class
// object it hands out, when it may be unloaded, and the filter created through COM from the
// registry, loading a real movie.
#include "tests/module/module_test_support.h"

#include <vector>

#include "filter/MovieSourceGuids.h"
#include "runtime/filter_registry.h"

namespace {

using moduletest::Braced;
using moduletest::KeyExists;
using moduletest::ModuleTest;
using moduletest::RegistryString;
using moduletest::TheModule;
using moduletest::Wide;

std::u16string ClassKey()
{
    return u"CLSID\\" + Braced(CLSID_QTSourceFilter);
}

HRESULT ReadRegistration(runtime::RegisteredFilter* pFilter)
{
    return runtime::ReadFilterRegistration(nullptr, nullptr, CLSID_QTSourceFilter, pFilter);
}

std::string ModulePath()
{
    char path[MAX_PATH] = {};
    EXPECT_NE(GetModuleFileNameA(TheModule().hModule, path, MAX_PATH), 0u);
    return path;
}

TEST_F(ModuleTest, ExportsOnlyTheFourEntryPoints)
{
    const struct {
        const char* name;
        bool bExported;
    } cases[] = {
        {"DllRegisterServer", true},
        {"DllUnregisterServer", true},
        {"DllGetClassObject", true},
        {"DllCanUnloadNow", true},
        {"DllMain", false},
        {"DllEntryPoint", false},
        {"AMovieDllRegisterServer2", false},
        {"g_Templates", false},
        {"g_cTemplates", false},
        {"QTSourceGetLastErrorText", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetProcAddress(TheModule().hModule, c.name) != nullptr, c.bExported) << c.name;
}

TEST_F(ModuleTest, RegistrationWritesTheClassKeyAndTheFilter)
{
    ASSERT_EQ(TheModule().pfnRegister(), S_OK);

    EXPECT_EQ(RegistryString(HKEY_CLASSES_ROOT, ClassKey(), nullptr), u"KEL QT source");
    const std::u16string server = ClassKey() + u"\\InprocServer32";
    EXPECT_EQ(RegistryString(HKEY_CLASSES_ROOT, server, nullptr), Wide(ModulePath()));
    EXPECT_EQ(RegistryString(HKEY_CLASSES_ROOT, server, u"ThreadingModel"), u"Both");

    runtime::RegisteredFilter filter;
    ASSERT_EQ(ReadRegistration(&filter), S_OK);
    EXPECT_EQ(filter.clsid, CLSID_QTSourceFilter);
    EXPECT_EQ(filter.name, u"Talvenmoor QT source");
    EXPECT_EQ(filter.dwMerit, 0x00200000u);
    ASSERT_EQ(filter.pins.size(), 1u);
    const runtime::RegisteredPin& pin = filter.pins[0];
    EXPECT_EQ(pin.name, u"Output");
    EXPECT_TRUE(pin.IsOutput());
    EXPECT_EQ(pin.dwFlags & REG_PINFLAG_B_RENDERER, 0u);
    EXPECT_NE(pin.dwFlags & REG_PINFLAG_B_ZERO, 0u);
    EXPECT_NE(pin.dwFlags & REG_PINFLAG_B_MANY, 0u);
    EXPECT_EQ(pin.clsConnectsToFilter, GUID_NULL);
    EXPECT_TRUE(pin.connectsToPin.empty());
    ASSERT_EQ(pin.mediaTypes.size(), 1u);
    EXPECT_EQ(pin.mediaTypes[0].clsMajorType, MEDIATYPE_Stream);
    EXPECT_EQ(pin.mediaTypes[0].clsMinorType, GUID_NULL);
}

TEST_F(ModuleTest, RegisteringAgainReplacesTheEarlierRegistration)
{
    ASSERT_EQ(TheModule().pfnRegister(), S_OK);
    ASSERT_EQ(TheModule().pfnRegister(), S_OK);
    std::vector<runtime::RegisteredFilter> filters;
    ASSERT_EQ(runtime::ListFilterRegistrations(nullptr, &filters), S_OK);
    int cOurs = 0;
    for (const auto& filter : filters)
        cOurs += filter.clsid == CLSID_QTSourceFilter ? 1 : 0;
    EXPECT_EQ(cOurs, 1);
    EXPECT_EQ(RegistryString(HKEY_CLASSES_ROOT, ClassKey(), nullptr), u"KEL QT source");
}

TEST_F(ModuleTest, UnregistrationRemovesBothAndMaySucceedTwice)
{
    ASSERT_EQ(TheModule().pfnRegister(), S_OK);
    ASSERT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClassKey() + u"\\InprocServer32"));

    EXPECT_EQ(TheModule().pfnUnregister(), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey()));
    runtime::RegisteredFilter filter;
    EXPECT_EQ(ReadRegistration(&filter), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    EXPECT_EQ(TheModule().pfnUnregister(), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey()));
}

TEST_F(ModuleTest, UnregisteringWhatWasNeverRegisteredSucceeds)
{
    EXPECT_EQ(TheModule().pfnUnregister(), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey()));
}

// {6B1E2F40-3C55-4D7A-8E21-9F0A4B7C1D52}: a class nobody serves.
DEFINE_GUID(CLSID_NotServed, 0x6b1e2f40, 0x3c55, 0x4d7a, 0x8e, 0x21, 0x9f, 0x0a, 0x4b, 0x7c,
            0x1d, 0x52);

TEST_F(ModuleTest, ClassObjectAnswers)
{
    const struct {
        const char* what;
        const CLSID& clsid;
        const IID& iid;
        HRESULT expected;
    } cases[] = {
        {"class factory", CLSID_QTSourceFilter, IID_IClassFactory, S_OK},
        {"unknown", CLSID_QTSourceFilter, IID_IUnknown, S_OK},
        {"other class", CLSID_NotServed, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"other class, unknown", CLSID_NotServed, IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
        {"other interface", CLSID_QTSourceFilter, IID_IBaseFilter, E_NOINTERFACE},
        {"other interface, persist", CLSID_QTSourceFilter, IID_IPersist, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        void* pv = &pv;
        EXPECT_EQ(TheModule().pfnGetClassObject(c.clsid, c.iid, &pv), c.expected) << c.what;
        if (c.expected != S_OK) {
            EXPECT_EQ(pv, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(pv, nullptr) << c.what;
        IUnknown* pUnk = static_cast<IUnknown*>(pv);
        IClassFactory* pFactory = nullptr;
        EXPECT_EQ(pUnk->QueryInterface(IID_IClassFactory, (void**)&pFactory), S_OK) << c.what;
        if (pFactory != nullptr)
            pFactory->Release();
        EXPECT_EQ(pUnk->Release(), 0u) << c.what;  // handed out with one reference
    }
    EXPECT_EQ(TheModule().pfnCanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, CanUnloadOnlyWithoutObjectsOrLocks)
{
    auto canUnload = TheModule().pfnCanUnloadNow;
    ASSERT_EQ(canUnload(), S_OK);

    IClassFactory* pFactory = nullptr;
    ASSERT_EQ(TheModule().pfnGetClassObject(CLSID_QTSourceFilter, IID_IClassFactory,
                                            (void**)&pFactory),
              S_OK);
    EXPECT_EQ(canUnload(), S_FALSE) << "a class factory lives";

    IBaseFilter* pFilter = nullptr;
    ASSERT_EQ(pFactory->CreateInstance(nullptr, IID_IBaseFilter, (void**)&pFilter), S_OK);
    EXPECT_EQ(pFactory->Release(), 0u);
    EXPECT_EQ(canUnload(), S_FALSE) << "a filter lives";
    EXPECT_EQ(pFilter->Release(), 0u);
    EXPECT_EQ(canUnload(), S_OK);

    ASSERT_EQ(TheModule().pfnGetClassObject(CLSID_QTSourceFilter, IID_IClassFactory,
                                            (void**)&pFactory),
              S_OK);
    ASSERT_EQ(pFactory->LockServer(TRUE), S_OK);
    ASSERT_EQ(pFactory->LockServer(TRUE), S_OK);
    EXPECT_EQ(pFactory->Release(), 0u);
    EXPECT_EQ(canUnload(), S_FALSE) << "locked twice";

    ASSERT_EQ(TheModule().pfnGetClassObject(CLSID_QTSourceFilter, IID_IClassFactory,
                                            (void**)&pFactory),
              S_OK);
    ASSERT_EQ(pFactory->LockServer(FALSE), S_OK);
    EXPECT_EQ(pFactory->Release(), 0u);
    EXPECT_EQ(canUnload(), S_FALSE) << "still locked once";

    ASSERT_EQ(TheModule().pfnGetClassObject(CLSID_QTSourceFilter, IID_IClassFactory,
                                            (void**)&pFactory),
              S_OK);
    ASSERT_EQ(pFactory->LockServer(FALSE), S_OK);
    EXPECT_EQ(pFactory->Release(), 0u);
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(ModuleTest, CoCreateInstanceNeedsTheRegistration)
{
    IBaseFilter* pFilter = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_QTSourceFilter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, (void**)&pFilter),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(pFilter, nullptr);

    ASSERT_EQ(TheModule().pfnRegister(), S_OK);
    ASSERT_EQ(TheModule().pfnUnregister(), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_QTSourceFilter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, (void**)&pFilter),
              REGDB_E_CLASSNOTREG)
        << "after unregistration";
}

// The module's class factory as COM uses it: plain creation of each interface the filter
// answers, aggregation only for IUnknown, and nothing left alive after a refused request.
TEST_F(ModuleTest, FactoryCreatesTheFilterForItsInterfaces)
{
    struct OuterUnknown : public IUnknown {
        STDMETHODIMP QueryInterface(REFIID, void** ppv) override
        {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
    } outer;
    const struct {
        const char* what;
        IUnknown* pOuter;
        const IID& iid;
        HRESULT expected;
    } cases[] = {
        {"IBaseFilter", nullptr, IID_IBaseFilter, S_OK},
        {"IFileSourceFilter", nullptr, IID_IFileSourceFilter, S_OK},
        {"IMediaFilter", nullptr, IID_IMediaFilter, S_OK},
        {"IPersist", nullptr, IID_IPersist, S_OK},
        {"IAMovieSetup", nullptr, IID_IAMovieSetup, S_OK},
        {"IUnknown", nullptr, IID_IUnknown, S_OK},
        {"an interface the filter lacks", nullptr, IID_IPin, E_NOINTERFACE},
        {"aggregated, IUnknown", &outer, IID_IUnknown, S_OK},
        {"aggregated, another interface", &outer, IID_IBaseFilter, E_NOINTERFACE},
    };
    IClassFactory* pFactory = nullptr;
    ASSERT_EQ(TheModule().pfnGetClassObject(CLSID_QTSourceFilter, IID_IClassFactory,
                                            (void**)&pFactory),
              S_OK);
    for (const auto& c : cases) {
        void* pv = &pv;
        EXPECT_EQ(pFactory->CreateInstance(c.pOuter, c.iid, &pv), c.expected) << c.what;
        if (c.expected == S_OK) {
            ASSERT_NE(pv, nullptr) << c.what;
            EXPECT_EQ(static_cast<IUnknown*>(pv)->Release(), 0u) << c.what;  // one reference
        } else {
            EXPECT_EQ(pv, nullptr) << c.what;
        }
    }
    EXPECT_EQ(pFactory->Release(), 0u);
    EXPECT_EQ(TheModule().pfnCanUnloadNow(), S_OK) << "every object created was destroyed";
}

struct PinFacts {
    std::u16string name;
    std::u16string id;
    PIN_DIRECTION direction = PINDIR_INPUT;
    std::vector<GUID> subtypes;
};

std::vector<PinFacts> PinsOf(IBaseFilter* pFilter)
{
    std::vector<PinFacts> pins;
    IEnumPins* pEnum = nullptr;
    EXPECT_EQ(pFilter->EnumPins(&pEnum), S_OK);
    if (pEnum == nullptr)
        return pins;
    IPin* pPin = nullptr;
    while (pEnum->Next(1, &pPin, nullptr) == S_OK) {
        PinFacts facts;
        PIN_INFO info{};
        EXPECT_EQ(pPin->QueryPinInfo(&info), S_OK);
        facts.name = info.achName;
        facts.direction = info.dir;
        if (info.pFilter != nullptr)
            info.pFilter->Release();
        LPWSTR szId = nullptr;
        EXPECT_EQ(pPin->QueryId(&szId), S_OK);
        if (szId != nullptr) {
            facts.id = szId;
            CoTaskMemFree(szId);
        }
        IEnumMediaTypes* pTypes = nullptr;
        EXPECT_EQ(pPin->EnumMediaTypes(&pTypes), S_OK);
        AM_MEDIA_TYPE* pmt = nullptr;
        while (pTypes != nullptr && pTypes->Next(1, &pmt, nullptr) == S_OK) {
            facts.subtypes.push_back(pmt->subtype);
            DeleteMediaType(pmt);
        }
        if (pTypes != nullptr)
            pTypes->Release();
        pins.push_back(facts);
        pPin->Release();
    }
    pEnum->Release();
    return pins;
}

TEST_F(ModuleTest, RegisteredFilterIsCreatedThroughComAndLoadsAMovie)
{
    const std::string& movie = moduletest::SampleMovie();
    ASSERT_FALSE(movie.empty()) << "the ffmpeg command could not make the movie";
    ASSERT_EQ(TheModule().pfnRegister(), S_OK);

    IFileSourceFilter* pSource = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_QTSourceFilter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IFileSourceFilter, (void**)&pSource),
              S_OK);
    IBaseFilter* pFilter = nullptr;
    ASSERT_EQ(pSource->QueryInterface(IID_IBaseFilter, (void**)&pFilter), S_OK);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(pFilter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_QTSourceFilter);
    EXPECT_EQ(TheModule().pfnCanUnloadNow(), S_FALSE);

    const std::u16string path = Wide(movie);
    ASSERT_EQ(pSource->Load(path.c_str(), nullptr), S_OK);
    LPOLESTR szFile = nullptr;
    ASSERT_EQ(pSource->GetCurFile(&szFile, nullptr), S_OK);
    EXPECT_EQ(std::u16string(szFile), path);
    CoTaskMemFree(szFile);

    const std::vector<PinFacts> pins = PinsOf(pFilter);
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0].name, u"Video");
    EXPECT_EQ(pins[1].name, u"Audio");
    EXPECT_EQ(pins[0].id, u"1");  // a pin's place in the list, counted from one
    EXPECT_EQ(pins[1].id, u"2");
    for (const PinFacts& pin : pins)
        EXPECT_EQ(pin.direction, PINDIR_OUTPUT);
    const std::vector<GUID> videoSubtypes = {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB565,
                                             MEDIASUBTYPE_RGB555, MEDIASUBTYPE_RGB32,
                                             MEDIASUBTYPE_YUY2};
    for (const GUID& subtype : videoSubtypes) {
        bool bOffered = false;
        for (const GUID& offered : pins[0].subtypes)
            bOffered = bOffered || offered == subtype;
        EXPECT_TRUE(bOffered);
    }
    ASSERT_EQ(pins[1].subtypes.size(), 1u);
    EXPECT_EQ(pins[1].subtypes[0], MEDIASUBTYPE_PCM);

    pFilter->Release();
    EXPECT_EQ(pSource->Release(), 0u);
    EXPECT_EQ(TheModule().pfnCanUnloadNow(), S_OK);
}

}  // namespace
