// The module machinery: the class factory, DllGetClassObject, DllCanUnloadNow,
// DllEntryPoint and AMovieDllRegisterServer2, over this test's own template table.
#include "testsource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

[[maybe_unused]] auto* const g_com = ::testing::AddGlobalTestEnvironment(new testsource::ComEnvironment);

DEFINE_GUID(CLSID_ModuleFilter, 0x3c0e7d61, 0x2b9a, 0x4f05, 0xa1, 0x7e, 0x51, 0x0c, 0x93, 0x2d, 0x4e, 0x18);
DEFINE_GUID(CLSID_Scripted, 0x3c0e7d62, 0x2b9a, 0x4f05, 0xa1, 0x7e, 0x51, 0x0c, 0x93, 0x2d, 0x4e, 0x18);
DEFINE_GUID(CLSID_Unknown, 0x3c0e7d63, 0x2b9a, 0x4f05, 0xa1, 0x7e, 0x51, 0x0c, 0x93, 0x2d, 0x4e, 0x18);

// A source filter with one pin, as a module would serve it.
class CModuleFilter : public CSource {
public:
    CModuleFilter(LPUNKNOWN pUnk, HRESULT* phr) : CSource(NAME("module filter"), pUnk, CLSID_ModuleFilter)
    {
        new testsource::TestStream(phr, this, OLESTR("Output"));
    }
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
    {
        return new (std::nothrow) CModuleFilter(pUnk, phr);
    }
};

// What the scripted class's creation function does.
enum class Creation { Object, NullWithSuccess, NullWithError, ObjectWithError };
Creation g_creation = Creation::Object;
bool g_bScriptedDestroyed = false;

class CScripted : public CUnknown {
public:
    CScripted(LPUNKNOWN pUnk) : CUnknown(NAME("scripted"), pUnk) {}
    ~CScripted() override { g_bScriptedDestroyed = true; }
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
    {
        switch (g_creation) {
        case Creation::Object:
            return new CScripted(pUnk);
        case Creation::NullWithSuccess:
            return NULL;
        case Creation::NullWithError:
            *phr = E_ABORT;
            return NULL;
        case Creation::ObjectWithError:
            *phr = E_FAIL;
            return new CScripted(pUnk);
        }
        return NULL;
    }
};

std::vector<std::pair<BOOL, CLSID>> g_initCalls;
void CALLBACK InitRoutine(BOOL bLoading, const CLSID* pclsid)
{
    g_initCalls.push_back({bLoading, *pclsid});
}

const AMOVIESETUP_MEDIATYPE sudStream = {&MEDIATYPE_Stream, &GUID_NULL};
const AMOVIESETUP_PIN sudPin = {(LPWSTR)OLESTR("Output"), FALSE, TRUE, TRUE, TRUE, &GUID_NULL, NULL, 1, &sudStream};
const AMOVIESETUP_FILTER sudFilter = {&CLSID_ModuleFilter, OLESTR("Module filter"), MERIT_DO_NOT_USE, 1, &sudPin};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {OLESTR("Module filter class"), &CLSID_ModuleFilter, CModuleFilter::CreateInstance, NULL, &sudFilter},
    {OLESTR("Scripted class"), &CLSID_Scripted, CScripted::CreateInstance, InitRoutine, NULL},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

namespace {

IClassFactory* GetFactory(REFCLSID clsid)
{
    IClassFactory* pFactory = NULL;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, (void**)&pFactory), S_OK);
    return pFactory;
}

TEST(BaseclassesModule, ClassObjectAnswers)
{
    const struct {
        const char* what;
        const CLSID& clsid;
        const IID& iid;
        HRESULT expected;
    } cases[] = {
        {"class factory", CLSID_ModuleFilter, IID_IClassFactory, S_OK},
        {"unknown", CLSID_ModuleFilter, IID_IUnknown, S_OK},
        {"second template", CLSID_Scripted, IID_IClassFactory, S_OK},
        {"other interface", CLSID_ModuleFilter, IID_IBaseFilter, E_NOINTERFACE},
        {"other class", CLSID_Unknown, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"other class and interface", CLSID_Unknown, IID_IPin, E_NOINTERFACE},
    };
    const LONG cBefore = CBaseObject::ObjectsActive();
    for (const auto& c : cases) {
        void* pv = &pv;
        EXPECT_EQ(DllGetClassObject(c.clsid, c.iid, &pv), c.expected) << c.what;
        if (c.expected == S_OK) {
            ASSERT_NE(pv, nullptr);
            EXPECT_EQ(CBaseObject::ObjectsActive(), cBefore + 1) << c.what;
            EXPECT_EQ(static_cast<IUnknown*>(pv)->Release(), 0u) << c.what;  // one reference
        } else {
            EXPECT_EQ(pv, nullptr) << c.what;
        }
    }
    EXPECT_EQ(CBaseObject::ObjectsActive(), cBefore);
}

TEST(BaseclassesModule, FactoryCreateInstance)
{
    struct OuterUnknown : public IUnknown {
        STDMETHODIMP QueryInterface(REFIID, void** ppv) override
        {
            *ppv = NULL;
            return E_NOINTERFACE;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
    } outer;
    const struct {
        const char* what;
        Creation creation;
        IUnknown* pOuter;
        const IID& iid;
        HRESULT expected;
        bool bCreatedAndDestroyed;
    } cases[] = {
        {"plain", Creation::Object, NULL, IID_IUnknown, S_OK, false},
        {"aggregated, IUnknown", Creation::Object, &outer, IID_IUnknown, S_OK, false},
        {"aggregated, other interface", Creation::Object, &outer, IID_IPin, E_NOINTERFACE, false},
        {"query fails: the object destroys itself", Creation::Object, NULL, IID_IPin, E_NOINTERFACE, true},
        {"no object, success status", Creation::NullWithSuccess, NULL, IID_IUnknown, E_OUTOFMEMORY, false},
        {"no object, error status", Creation::NullWithError, NULL, IID_IUnknown, E_ABORT, false},
        {"object with an error status is destroyed", Creation::ObjectWithError, NULL, IID_IUnknown, E_FAIL, true},
    };
    IClassFactory* pFactory = GetFactory(CLSID_Scripted);
    ASSERT_NE(pFactory, nullptr);
    const LONG cBefore = CBaseObject::ObjectsActive();
    for (const auto& c : cases) {
        g_creation = c.creation;
        g_bScriptedDestroyed = false;
        void* pv = &pv;
        EXPECT_EQ(pFactory->CreateInstance(c.pOuter, c.iid, &pv), c.expected) << c.what;
        EXPECT_EQ(g_bScriptedDestroyed, c.bCreatedAndDestroyed) << c.what;
        if (c.expected == S_OK) {
            ASSERT_NE(pv, nullptr);
            EXPECT_EQ(CBaseObject::ObjectsActive(), cBefore + 1) << c.what;
            // One reference, even for the aggregated object's own unknown.
            EXPECT_EQ(static_cast<IUnknown*>(pv)->Release(), 0u) << c.what;
            EXPECT_TRUE(g_bScriptedDestroyed) << c.what;
        } else {
            EXPECT_EQ(pv, nullptr) << c.what;
        }
        EXPECT_EQ(CBaseObject::ObjectsActive(), cBefore) << c.what;
    }
    g_creation = Creation::Object;
    pFactory->Release();
}

TEST(BaseclassesModule, CanUnloadFollowsLiveObjectsAndLocks)
{
    ASSERT_EQ(DllCanUnloadNow(), S_OK);

    IClassFactory* pFactory = GetFactory(CLSID_ModuleFilter);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the factory itself is alive
    EXPECT_EQ(pFactory->LockServer(TRUE), S_OK);

    IBaseFilter* pFilter = NULL;
    ASSERT_EQ(pFactory->CreateInstance(NULL, IID_IBaseFilter, (void**)&pFilter), S_OK);
    pFactory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // locked, and a filter is alive

    pFactory = GetFactory(CLSID_ModuleFilter);
    EXPECT_EQ(pFactory->LockServer(FALSE), S_OK);
    pFactory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the filter and its pin

    IEnumPins* pEnum = NULL;
    ASSERT_EQ(pFilter->EnumPins(&pEnum), S_OK);
    IPin* pPin = NULL;
    ASSERT_EQ(pEnum->Next(1, &pPin, NULL), S_OK);
    pEnum->Release();
    pFilter->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the pin keeps its filter
    pPin->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // Locks alone also keep the module.
    pFactory = GetFactory(CLSID_ModuleFilter);
    pFactory->LockServer(TRUE);
    pFactory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    pFactory = GetFactory(CLSID_ModuleFilter);
    pFactory->LockServer(FALSE);
    pFactory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(BaseclassesModule, EntryPointRunsInitRoutines)
{
    g_initCalls.clear();
    HINSTANCE hModule = (HINSTANCE)GetModuleHandleA(NULL);
    EXPECT_TRUE(DllEntryPoint(hModule, DLL_PROCESS_ATTACH, NULL));
    EXPECT_EQ(g_hInst, hModule);
    OSVERSIONINFOA osvi = {};
    osvi.dwOSVersionInfoSize = sizeof(osvi);
    EXPECT_EQ(g_amPlatform, GetVersionExA(&osvi) ? osvi.dwPlatformId : (DWORD)VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_TRUE(DllEntryPoint(hModule, DLL_THREAD_ATTACH, NULL));
    EXPECT_TRUE(DllEntryPoint(hModule, DLL_PROCESS_DETACH, NULL));
    // Only the template with a routine, loading then unloading.
    ASSERT_EQ(g_initCalls.size(), 2u);
    EXPECT_EQ(g_initCalls[0].first, TRUE);
    EXPECT_EQ(g_initCalls[0].second, CLSID_Scripted);
    EXPECT_EQ(g_initCalls[1].first, FALSE);
}

// Filter mappers that record what they are asked.
class FakeMapper2 final : public IFilterMapper2 {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IFilterMapper2) {
            *ppv = static_cast<IFilterMapper2*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_ref.Add(); }
    STDMETHODIMP_(ULONG) Release() override { return m_ref.Drop(); }
    STDMETHODIMP CreateCategory(REFCLSID, DWORD, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterFilter(const CLSID* pCategory, LPCOLESTR szInstance, REFCLSID clsid) override
    {
        m_calls.push_back("unregister");
        EXPECT_EQ(pCategory, nullptr);
        EXPECT_EQ(szInstance, nullptr);
        EXPECT_EQ(clsid, CLSID_ModuleFilter);
        return m_hrUnregister;
    }
    STDMETHODIMP RegisterFilter(REFCLSID clsid, LPCWSTR Name, IMoniker** ppMoniker, const CLSID* pCategory,
                                LPCOLESTR szInstance, const REGFILTER2* prf2) override
    {
        m_calls.push_back("register");
        EXPECT_EQ(clsid, CLSID_ModuleFilter);
        EXPECT_EQ(lstrcmpW(Name, OLESTR("Module filter")), 0);
        EXPECT_EQ(ppMoniker, nullptr);
        EXPECT_EQ(pCategory, nullptr);
        EXPECT_EQ(szInstance, nullptr);
        m_rf2 = *prf2;
        return m_hrRegister;
    }
    STDMETHODIMP EnumMatchingFilters(IEnumMoniker**, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*,
                                     const REGPINMEDIUM*, const CLSID*, BOOL, BOOL, DWORD, const GUID*,
                                     const REGPINMEDIUM*, const CLSID*) override
    {
        return E_NOTIMPL;
    }

    fakes::RefCounted m_ref;
    std::vector<std::string> m_calls;
    REGFILTER2 m_rf2 = {};
    HRESULT m_hrUnregister = S_OK;
    HRESULT m_hrRegister = S_OK;
};

class FakeMapper final : public IFilterMapper {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IFilterMapper) {
            *ppv = static_cast<IFilterMapper*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_ref.Add(); }
    STDMETHODIMP_(ULONG) Release() override { return m_ref.Drop(); }
    STDMETHODIMP RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit) override
    {
        EXPECT_EQ(clsid, CLSID_ModuleFilter);
        EXPECT_EQ(lstrcmpW(Name, OLESTR("Module filter")), 0);
        m_calls.push_back("filter merit=" + std::to_string(dwMerit));
        return S_OK;
    }
    STDMETHODIMP RegisterFilterInstance(CLSID, LPCWSTR, CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP RegisterPin(CLSID, LPCWSTR Name, BOOL bRendered, BOOL bOutput, BOOL bZero, BOOL bMany,
                             CLSID ConnectsToFilter, LPCWSTR ConnectsToPin) override
    {
        EXPECT_EQ(lstrcmpW(Name, OLESTR("Output")), 0);
        EXPECT_EQ(ConnectsToFilter, GUID_NULL);
        EXPECT_EQ(ConnectsToPin, nullptr);
        m_calls.push_back("pin " + std::to_string(bRendered) + std::to_string(bOutput) +
                          std::to_string(bZero) + std::to_string(bMany));
        return S_OK;
    }
    STDMETHODIMP RegisterPinType(CLSID, LPCWSTR strName, CLSID clsMajorType, CLSID clsSubType) override
    {
        EXPECT_EQ(lstrcmpW(strName, OLESTR("Output")), 0);
        EXPECT_EQ(clsMajorType, MEDIATYPE_Stream);
        EXPECT_EQ(clsSubType, GUID_NULL);
        m_calls.push_back("type");
        return S_OK;
    }
    STDMETHODIMP UnregisterFilter(CLSID Filter) override
    {
        EXPECT_EQ(Filter, CLSID_ModuleFilter);
        m_calls.push_back("unregister");
        return (HRESULT)0x80070002;  // never registered
    }
    STDMETHODIMP UnregisterFilterInstance(CLSID) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterPin(CLSID, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP EnumMatchingFilters(IEnumRegFilters**, DWORD, BOOL, CLSID, CLSID, BOOL, BOOL, CLSID,
                                     CLSID) override
    {
        return E_NOTIMPL;
    }

    fakes::RefCounted m_ref;
    std::vector<std::string> m_calls;
};

std::u16string ReadString(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, LONG* plResult)
{
    HKEY hKey = NULL;
    *plResult = RegOpenKeyExW(hRoot, pszKey, 0, KEY_READ, &hKey);
    if (*plResult != ERROR_SUCCESS) {
        return u"";
    }
    WCHAR buffer[MAX_PATH * 2] = {};
    DWORD cb = sizeof(buffer) - sizeof(WCHAR);
    DWORD dwType = 0;
    *plResult = RegQueryValueExW(hKey, pszValue, NULL, &dwType, (BYTE*)buffer, &cb);
    RegCloseKey(hKey);
    if (*plResult == ERROR_SUCCESS && dwType != REG_SZ) {
        *plResult = ERROR_INVALID_DATA;
    }
    return buffer;
}

std::u16string ClassKey(REFCLSID clsid)
{
    WCHAR sz[40];
    StringFromGUID2(clsid, sz, 40);
    return u"CLSID\\" + std::u16string(sz);
}

TEST(BaseclassesModule, RegistersClassKeysAndFiltersThroughTheMapper)
{
    FakeMapper2 mapper;
    fakes::FakeClassFactory factory(&mapper);
    fakes::ClassRegistration registration(CLSID_FilterMapper2, &factory);
    ASSERT_EQ(registration.Result(), S_OK);

    ASSERT_EQ(AMovieDllRegisterServer2(TRUE), S_OK);

    char achPath[MAX_PATH];
    ASSERT_NE(GetModuleFileNameA(g_hInst, achPath, MAX_PATH), 0u);
    WCHAR achWidePath[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, achPath, -1, achWidePath, MAX_PATH);
    const std::u16string inproc = u"\\InprocServer32";
    for (int i = 0; i < g_cTemplates; ++i) {
        SCOPED_TRACE(i);
        const std::u16string key = ClassKey(*g_Templates[i].m_ClsID);
        LONG lr;
        EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, key.c_str(), NULL, &lr), g_Templates[i].m_Name);
        EXPECT_EQ(lr, ERROR_SUCCESS);
        EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, (key + inproc).c_str(), NULL, &lr), achWidePath);
        EXPECT_EQ(lr, ERROR_SUCCESS);
        EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, (key + inproc).c_str(), OLESTR("ThreadingModel"), &lr), u"Both");
        EXPECT_EQ(lr, ERROR_SUCCESS);
    }
    // Only the template with setup data reaches the mapper: removed, then registered.
    EXPECT_EQ(mapper.m_calls, (std::vector<std::string>{"unregister", "register"}));
    EXPECT_EQ(mapper.m_rf2.dwVersion, 1u);
    EXPECT_EQ(mapper.m_rf2.dwMerit, (DWORD)MERIT_DO_NOT_USE);
    EXPECT_EQ(mapper.m_rf2.cPins, 1u);
    EXPECT_EQ(mapper.m_rf2.rgPins, &sudPin);

    // Unregistering, twice; "not found" from the mapper is no failure.
    mapper.m_calls.clear();
    mapper.m_hrUnregister = (HRESULT)0x80070002;
    EXPECT_EQ(AMovieDllRegisterServer2(FALSE), S_OK);
    EXPECT_EQ(AMovieDllRegisterServer2(FALSE), S_OK);
    EXPECT_EQ(mapper.m_calls, (std::vector<std::string>{"unregister", "unregister"}));
    for (int i = 0; i < g_cTemplates; ++i) {
        LONG lr;
        ReadString(HKEY_CLASSES_ROOT, ClassKey(*g_Templates[i].m_ClsID).c_str(), NULL, &lr);
        EXPECT_EQ(lr, ERROR_FILE_NOT_FOUND);
    }
    EXPECT_EQ(mapper.m_ref.Refs(), 1);
}

TEST(BaseclassesModule, MapperFailureIsReturned)
{
    FakeMapper2 mapper;
    mapper.m_hrRegister = E_ACCESSDENIED;
    fakes::FakeClassFactory factory(&mapper);
    fakes::ClassRegistration registration(CLSID_FilterMapper2, &factory);
    ASSERT_EQ(registration.Result(), S_OK);
    EXPECT_EQ(AMovieDllRegisterServer2(TRUE), E_ACCESSDENIED);

    // A failed unregistration keeps the class keys.
    mapper.m_hrUnregister = E_ACCESSDENIED;
    EXPECT_EQ(AMovieDllRegisterServer2(FALSE), E_ACCESSDENIED);
    LONG lr;
    ReadString(HKEY_CLASSES_ROOT, ClassKey(CLSID_ModuleFilter).c_str(), NULL, &lr);
    EXPECT_EQ(lr, ERROR_SUCCESS);
    mapper.m_hrUnregister = S_OK;
    EXPECT_EQ(AMovieDllRegisterServer2(FALSE), S_OK);
}

TEST(BaseclassesModule, FallsBackToTheOldMapper)
{
    FakeMapper mapper;
    fakes::FakeClassFactory factory(&mapper);
    fakes::ClassRegistration registration(CLSID_FilterMapper, &factory);
    ASSERT_EQ(registration.Result(), S_OK);
    ASSERT_EQ(AMovieDllRegisterServer2(TRUE), S_OK);
    EXPECT_EQ(mapper.m_calls, (std::vector<std::string>{"unregister", "filter merit=2097152", "pin 0111", "type"}));
    mapper.m_calls.clear();
    EXPECT_EQ(AMovieDllRegisterServer2(FALSE), S_OK);
    EXPECT_EQ(mapper.m_calls, (std::vector<std::string>{"unregister"}));
    EXPECT_EQ(mapper.m_ref.Refs(), 1);
}

TEST(BaseclassesModule, NoMapperFailsRegistration)
{
    HRESULT hr = AMovieDllRegisterServer2(TRUE);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(AMovieDllRegisterServer2(FALSE), hr);
}

TEST(BaseclassesModule, FilterWithoutSetupDataDoesNotRegisterItself)
{
    FakeMapper2 mapper;
    fakes::FakeClassFactory factory(&mapper);
    fakes::ClassRegistration registration(CLSID_FilterMapper2, &factory);
    HRESULT hr = S_OK;
    CModuleFilter* pFilter = new CModuleFilter(NULL, &hr);
    pFilter->AddRef();
    IAMovieSetup* pSetup = NULL;
    ASSERT_EQ(pFilter->NonDelegatingQueryInterface(IID_IAMovieSetup, (void**)&pSetup), S_OK);
    EXPECT_EQ(pSetup->Register(), S_FALSE);
    EXPECT_EQ(pSetup->Unregister(), S_FALSE);
    EXPECT_TRUE(mapper.m_calls.empty());
    pSetup->Release();
    EXPECT_EQ(pFilter->Release(), 0u);
}

TEST(BaseclassesModule, FilterWithSetupDataRegistersThroughTheMapper)
{
    class CDescribedFilter : public CModuleFilter {
    public:
        CDescribedFilter(HRESULT* phr) : CModuleFilter(NULL, phr) {}
        const AMOVIESETUP_FILTER* GetSetupData() override { return &sudFilter; }
    };
    FakeMapper2 mapper;
    fakes::FakeClassFactory factory(&mapper);
    fakes::ClassRegistration registration(CLSID_FilterMapper2, &factory);
    ASSERT_EQ(registration.Result(), S_OK);
    HRESULT hr = S_OK;
    CDescribedFilter* pFilter = new CDescribedFilter(&hr);
    pFilter->AddRef();
    EXPECT_EQ(pFilter->Register(), S_OK);
    EXPECT_EQ(mapper.m_calls, (std::vector<std::string>{"unregister", "register"}));
    EXPECT_EQ(mapper.m_rf2.rgPins, &sudPin);
    mapper.m_calls.clear();
    EXPECT_EQ(pFilter->Unregister(), S_OK);
    EXPECT_EQ(mapper.m_calls, (std::vector<std::string>{"unregister"}));
    EXPECT_EQ(pFilter->Release(), 0u);
    EXPECT_EQ(mapper.m_ref.Refs(), 1);
}

}  // namespace
