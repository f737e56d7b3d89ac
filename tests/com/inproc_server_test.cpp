// Activation of in-process servers found in the registry: HKCR\CLSID\{clsid}\InprocServer32
// names a module that this test suite builds; COM loads it, asks its DllGetClassObject, and
// frees it again when its DllCanUnloadNow allows.

#include "com/objbase.h"
#include "local_class.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using comtest::ComInit;
using comtest::ITestServerObject;
using comtest::TestServerClassId;

// Detach counters live in static storage: a module that stays loaded detaches at exit.
LONG volatile s_cDetach = 0;
LONG volatile s_cDetachAgain = 0;
LONG volatile s_cPinnedDetach = 0;

std::string ClassKeyName(REFCLSID rclsid)
{
    OLECHAR sz[39];
    StringFromGUID2(rclsid, sz, 39);
    std::string s = "CLSID\\";
    for (int i = 0; sz[i]; ++i)
        s += static_cast<char>(sz[i]);
    return s;
}

// A class key in the test's registry for as long as the object lives.
class ClassRegistration {
public:
    enum class Shape { ClassKeyOnly, EmptyServerKey, ServerPath, NumberNotPath };

    ClassRegistration(REFCLSID rclsid, Shape shape, const std::string& sPath = std::string())
        : m_sKey(ClassKeyName(rclsid))
    {
        HKEY hKey = nullptr;
        std::string sKey = shape == Shape::ClassKeyOnly ? m_sKey : m_sKey + "\\InprocServer32";
        EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, sKey.c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
                  ERROR_SUCCESS)
            << sKey;
        if (shape == Shape::ServerPath) {
            EXPECT_EQ(RegSetValueExA(hKey, nullptr, 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(sPath.c_str()),
                                     static_cast<DWORD>(sPath.size() + 1)),
                      ERROR_SUCCESS);
            const char szBoth[] = "Both";
            EXPECT_EQ(RegSetValueExA(hKey, "ThreadingModel", 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(szBoth), sizeof(szBoth)),
                      ERROR_SUCCESS);
        } else if (shape == Shape::NumberNotPath) {
            const DWORD dwValue = 1;
            EXPECT_EQ(RegSetValueExA(hKey, nullptr, 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue)),
                      ERROR_SUCCESS);
        }
        RegCloseKey(hKey);
    }
    ~ClassRegistration() { RegDeleteTreeA(HKEY_CLASSES_ROOT, m_sKey.c_str()); }
    ClassRegistration(const ClassRegistration&) = delete;
    ClassRegistration& operator=(const ClassRegistration&) = delete;

private:
    std::string m_sKey;
};

HRESULT CreateTestObject(REFCLSID rclsid, ITestServerObject** ppObject)
{
    return CoCreateInstance(rclsid, nullptr, CLSCTX_INPROC_SERVER, comtest::IID_ITestServerObject,
                            reinterpret_cast<void**>(ppObject));
}

LONG AttachCount(ITestServerObject* pObject)
{
    LONG c = -1;
    EXPECT_EQ(pObject->GetAttachCount(&c), S_OK);
    return c;
}

LONG LiveObjects(ITestServerObject* pObject)
{
    LONG c = -1;
    EXPECT_EQ(pObject->GetLiveObjectCount(&c), S_OK);
    return c;
}

class ComInprocServer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_init.Result(), S_OK); }
    void TearDown() override { CoFreeUnusedLibraries(); }
    ComInit m_init;
};

TEST_F(ComInprocServer, CreatesObjectThroughTheRegistry)
{
    const CLSID clsid = TestServerClassId(1);
    ClassRegistration reg(clsid, ClassRegistration::Shape::ServerPath, COM_TEST_SERVER);
    ITestServerObject* pObject = nullptr;
    ASSERT_EQ(CreateTestObject(clsid, &pObject), S_OK);
    ASSERT_NE(pObject, nullptr);
    CLSID clsidMade = GUID_NULL;
    EXPECT_EQ(pObject->GetClassId(&clsidMade), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsidMade, clsid));
    EXPECT_EQ(AttachCount(pObject), 1) << "the module's DllMain saw its attach";
    EXPECT_EQ(LiveObjects(pObject), 1) << "the class factory was released";

    IUnknown* pUnk = nullptr;
    ASSERT_EQ(pObject->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pUnk)), S_OK);
    EXPECT_EQ(pUnk->Release(), 1u);
    EXPECT_EQ(pObject->AddRef(), 2u);
    EXPECT_EQ(pObject->Release(), 1u);
    EXPECT_EQ(pObject->Release(), 0u);
}

TEST_F(ComInprocServer, ClassObjectComesFromTheModule)
{
    const CLSID clsid = TestServerClassId(2);
    ClassRegistration reg(clsid, ClassRegistration::Shape::ServerPath, COM_TEST_SERVER);
    IClassFactory* pFactory = nullptr;
    ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&pFactory)),
              S_OK);
    ITestServerObject* pObject = nullptr;
    ASSERT_EQ(pFactory->CreateInstance(nullptr, comtest::IID_ITestServerObject,
                                       reinterpret_cast<void**>(&pObject)),
              S_OK);
    EXPECT_EQ(LiveObjects(pObject), 2) << "factory and object";
    EXPECT_EQ(pFactory->Release(), 0u);
    EXPECT_EQ(LiveObjects(pObject), 1);
    pObject->Release();
}

TEST_F(ComInprocServer, ModuleIsLoadedOnce)
{
    // Two classes on one path, and a third on another spelling of the same path.
    const std::string sServer = COM_TEST_SERVER;
    const std::string sOtherSpelling =
        sServer.substr(0, sServer.rfind('/')) + "/." + sServer.substr(sServer.rfind('/'));
    ClassRegistration reg1(TestServerClassId(3), ClassRegistration::Shape::ServerPath, sServer);
    ClassRegistration reg2(TestServerClassId(4), ClassRegistration::Shape::ServerPath, sServer);
    ClassRegistration reg3(TestServerClassId(5), ClassRegistration::Shape::ServerPath,
                           sOtherSpelling);
    ITestServerObject* pObjects[3] = {};
    for (WORD i = 0; i < 3; ++i)
        ASSERT_EQ(CreateTestObject(TestServerClassId(3 + i), &pObjects[i]), S_OK) << i;
    for (ITestServerObject* pObject : pObjects) {
        EXPECT_EQ(AttachCount(pObject), 1);
        EXPECT_EQ(LiveObjects(pObject), 3) << "all objects counted by one copy of the module";
    }
    for (ITestServerObject* pObject : pObjects)
        pObject->Release();
}

TEST_F(ComInprocServer, ModulePathWithNonAsciiNames)
{
    // The path travels as UTF-16 in the registry and as the ANSI code page (UTF-8) to the
    // loader. A copy of the server in a folder of its own, so no other test shares it.
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(COM_TEST_BINARY_DIR) / u8"m\u00f3dulos \u00e9t\u00e9";
    const fs::path module = folder / u8"\u0441\u0435\u0440\u0432\u0435\u0440 \U0001F3AC.ax";
    fs::create_directories(folder);
    fs::copy_file(COM_TEST_SERVER, module, fs::copy_options::overwrite_existing);
    const std::u8string sModule = module.u8string();
    const std::string sPath(sModule.begin(), sModule.end());

    const CLSID clsid = TestServerClassId(22);
    ClassRegistration reg(clsid, ClassRegistration::Shape::ServerPath, sPath);
    HKEY hKey = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, (ClassKeyName(clsid) + "\\InprocServer32").c_str(),
                            0, KEY_READ, &hKey),
              ERROR_SUCCESS);
    WCHAR szStored[512] = {};
    DWORD cbStored = sizeof(szStored);
    DWORD dwType = 0;
    ASSERT_EQ(RegQueryValueExW(hKey, nullptr, nullptr, &dwType, reinterpret_cast<BYTE*>(szStored),
                               &cbStored),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
    EXPECT_EQ(dwType, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::u16string(szStored), module.u16string()) << "stored as UTF-16";

    ITestServerObject* pObject = nullptr;
    ASSERT_EQ(CreateTestObject(clsid, &pObject), S_OK);
    EXPECT_EQ(AttachCount(pObject), 1);
    pObject->Release();
}

struct ActivationCase {
    const char* pszWhat;
    std::optional<ClassRegistration::Shape> shape;   // nothing registered when empty
    const char* pszPath;
    WORD nClass;             // TestServerClassId(nClass), or a class the module does not serve
    bool bServedClass;
    DWORD dwClsContext;
    const IID* piid;
    HRESULT hrExpected;
};

constexpr CLSID kForeignClass = {0x0F1E2D3C, 0x4B5A, 0x6978,
                                 {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0}};

const ActivationCase kActivationCases[] = {
    {"no class key", std::nullopt, "", 10, true, CLSCTX_INPROC_SERVER, &IID_IUnknown,
     REGDB_E_CLASSNOTREG},
    {"class key without InprocServer32", ClassRegistration::Shape::ClassKeyOnly, "", 11, true,
     CLSCTX_INPROC_SERVER, &IID_IUnknown, REGDB_E_CLASSNOTREG},
    {"InprocServer32 without a path", ClassRegistration::Shape::EmptyServerKey, "", 12, true,
     CLSCTX_INPROC_SERVER, &IID_IUnknown, REGDB_E_CLASSNOTREG},
    {"empty path", ClassRegistration::Shape::ServerPath, "", 13, true, CLSCTX_INPROC_SERVER,
     &IID_IUnknown, REGDB_E_CLASSNOTREG},
    {"a number instead of a path", ClassRegistration::Shape::NumberNotPath, "", 21, true,
     CLSCTX_INPROC_SERVER, &IID_IUnknown, REGDB_E_CLASSNOTREG},
    {"module does not exist", ClassRegistration::Shape::ServerPath,
     COM_TEST_BINARY_DIR "/no-such-module.ax", 14, true, CLSCTX_INPROC_SERVER, &IID_IUnknown,
     CO_E_DLLNOTFOUND},
    {"path is a folder", ClassRegistration::Shape::ServerPath, COM_TEST_BINARY_DIR, 15, true,
     CLSCTX_INPROC_SERVER, &IID_IUnknown, CO_E_DLLNOTFOUND},
    {"module without DllGetClassObject", ClassRegistration::Shape::ServerPath,
     COM_TEST_SERVER_NO_ENTRY, 16, true, CLSCTX_INPROC_SERVER, &IID_IUnknown, CO_E_ERRORINDLL},
    {"class the module does not serve", ClassRegistration::Shape::ServerPath, COM_TEST_SERVER, 0,
     false, CLSCTX_INPROC_SERVER, &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
    {"interface the object lacks", ClassRegistration::Shape::ServerPath, COM_TEST_SERVER, 17,
     true, CLSCTX_INPROC_SERVER, &IID_IPersist, E_NOINTERFACE},
    {"only a local server asked for", ClassRegistration::Shape::ServerPath, COM_TEST_SERVER, 18,
     true, CLSCTX_LOCAL_SERVER, &IID_IUnknown, REGDB_E_CLASSNOTREG},
    {"any server asked for", ClassRegistration::Shape::ServerPath, COM_TEST_SERVER, 19, true,
     CLSCTX_ALL, &IID_IUnknown, S_OK},
};

TEST_F(ComInprocServer, ActivationResults)
{
    for (const ActivationCase& c : kActivationCases) {
        const CLSID clsid = c.bServedClass ? TestServerClassId(c.nClass) : kForeignClass;
        std::optional<ClassRegistration> reg;
        if (c.shape)
            reg.emplace(clsid, *c.shape, c.pszPath);
        IUnknown* pUnk = reinterpret_cast<IUnknown*>(0x1);
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, c.dwClsContext, *c.piid,
                                   reinterpret_cast<void**>(&pUnk)),
                  c.hrExpected)
            << c.pszWhat;
        EXPECT_EQ(pUnk != nullptr, SUCCEEDED(c.hrExpected)) << c.pszWhat;
        if (pUnk)
            pUnk->Release();
    }
}

TEST_F(ComInprocServer, ClassObjectWithWrongInterfaceIsNoInterface)
{
    const CLSID clsid = TestServerClassId(20);
    ClassRegistration reg(clsid, ClassRegistration::Shape::ServerPath, COM_TEST_SERVER);
    void* pv = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IPersist, &pv),
              E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
}

TEST_F(ComInprocServer, FreeUnusedLibrariesUnloadsOnceObjectsAreGone)
{
    const CLSID clsid = TestServerClassId(30);
    ClassRegistration reg(clsid, ClassRegistration::Shape::ServerPath, COM_TEST_SERVER);
    s_cDetach = 0;
    s_cDetachAgain = 0;
    ITestServerObject* pObject = nullptr;
    ASSERT_EQ(CreateTestObject(clsid, &pObject), S_OK);
    ASSERT_EQ(pObject->WatchDetach(&s_cDetach), S_OK);

    CoFreeUnusedLibraries();
    EXPECT_EQ(s_cDetach, 0) << "an object is alive";
    EXPECT_EQ(LiveObjects(pObject), 1) << "and its module still answers";
    pObject->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(s_cDetach, 1) << "the module was freed";
    CoFreeUnusedLibraries();
    EXPECT_EQ(s_cDetach, 1) << "and freed only once";

    // Activation loads a fresh copy.
    ASSERT_EQ(CreateTestObject(clsid, &pObject), S_OK);
    EXPECT_EQ(AttachCount(pObject), 1);
    EXPECT_EQ(LiveObjects(pObject), 1);
    ASSERT_EQ(pObject->WatchDetach(&s_cDetachAgain), S_OK);
    pObject->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(s_cDetachAgain, 1);
    EXPECT_EQ(s_cDetach, 1);
}

TEST_F(ComInprocServer, LockedServerStaysLoaded)
{
    const CLSID clsid = TestServerClassId(31);
    ClassRegistration reg(clsid, ClassRegistration::Shape::ServerPath, COM_TEST_SERVER);
    s_cDetach = 0;
    IClassFactory* pFactory = nullptr;
    ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&pFactory)),
              S_OK);
    ASSERT_EQ(pFactory->LockServer(TRUE), S_OK);
    ITestServerObject* pObject = nullptr;
    ASSERT_EQ(pFactory->CreateInstance(nullptr, comtest::IID_ITestServerObject,
                                       reinterpret_cast<void**>(&pObject)),
              S_OK);
    ASSERT_EQ(pObject->WatchDetach(&s_cDetach), S_OK);
    pObject->Release();
    pFactory->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(s_cDetach, 0) << "the server lock keeps the module";

    ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&pFactory)),
              S_OK);
    ASSERT_EQ(pFactory->LockServer(FALSE), S_OK);
    pFactory->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(s_cDetach, 1);
}

TEST_F(ComInprocServer, ModuleWithoutCanUnloadNowStaysLoaded)
{
    const CLSID clsid = TestServerClassId(32);
    ClassRegistration reg(clsid, ClassRegistration::Shape::ServerPath, COM_TEST_SERVER_PINNED);
    ITestServerObject* pObject = nullptr;
    ASSERT_EQ(CreateTestObject(clsid, &pObject), S_OK);
    ASSERT_EQ(pObject->WatchDetach(&s_cPinnedDetach), S_OK);
    pObject->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(s_cPinnedDetach, 0) << "detaches only at process exit";

    // The same copy serves the next activation: its counts carry on.
    ASSERT_EQ(CreateTestObject(clsid, &pObject), S_OK);
    EXPECT_EQ(AttachCount(pObject), 1);
    EXPECT_EQ(LiveObjects(pObject), 1);
    pObject->Release();
}

// Not a fixture test: the main thread must stay uninitialised so that the worker's
// CoUninitialize is the last one in the process.
TEST(ComInprocServerShutdown, LastUninitialisationFreesUnusedModules)
{
    const CLSID clsid = TestServerClassId(33);
    s_cDetach = 0;
    std::thread([&] {
        ComInit init;
        ASSERT_EQ(init.Result(), S_OK);
        ClassRegistration reg(clsid, ClassRegistration::Shape::ServerPath, COM_TEST_SERVER);
        ITestServerObject* pObject = nullptr;
        ASSERT_EQ(CreateTestObject(clsid, &pObject), S_OK);
        ASSERT_EQ(pObject->WatchDetach(&s_cDetach), S_OK);
        pObject->Release();
        EXPECT_EQ(s_cDetach, 0);
    }).join();
    EXPECT_EQ(s_cDetach, 1);
}

// Many threads activate through the registry while another keeps asking modules to unload.
// The module has no DllCanUnloadNow, so freeing never races a Release still running in it.
TEST_F(ComInprocServer, ConcurrentActivation)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 100;
    const CLSID clsid = TestServerClassId(34);
    ClassRegistration reg(clsid, ClassRegistration::Shape::ServerPath, COM_TEST_SERVER_PINNED);
    std::atomic<int> cFailures{0};
    std::atomic<bool> bDone{false};
    std::thread freer([&] {
        ComInit init;
        while (!bDone)
            CoFreeUnusedLibraries();
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            ComInit init;
            for (int round = 0; round < kRounds; ++round) {
                ITestServerObject* pObject = nullptr;
                if (CreateTestObject(clsid, &pObject) != S_OK || AttachCount(pObject) != 1)
                    ++cFailures;
                if (pObject)
                    pObject->Release();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    bDone = true;
    freer.join();
    EXPECT_EQ(cFailures.load(), 0);
    ITestServerObject* pObject = nullptr;
    ASSERT_EQ(CreateTestObject(clsid, &pObject), S_OK);
    EXPECT_EQ(LiveObjects(pObject), 1) << "every object of the run was released";
    pObject->Release();
}

}  // namespace
