// Class objects registered in the process (CoRegisterClassObject), and activation through
// them.

#include "com/objbase.h"
#include "local_class.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using comtest::ComInit;
using comtest::LocalFactory;

// Class ids of this test binary; none is in the registry, so once a registration is gone
// activation ends at REGDB_E_CLASSNOTREG.
CLSID LocalClassId(WORD n)
{
    return {0x3B9C21A7, n, 0x4E0F, {0xA1, 0x52, 0x63, 0x74, 0x85, 0x96, 0xA7, 0xB8}};
}

HRESULT CreateLocal(REFCLSID rclsid, DWORD dwClsContext, IPersist** ppPersist)
{
    return CoCreateInstance(rclsid, nullptr, dwClsContext, IID_IPersist,
                            reinterpret_cast<void**>(ppPersist));
}

class ComClassObjects : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_init.Result(), S_OK); }
    ComInit m_init;
};

TEST_F(ComClassObjects, RegisteredClassIsCreatedAndCountsComeBack)
{
    const CLSID clsid = LocalClassId(1);
    LocalFactory factory(clsid);
    DWORD dwCookie = 0;
    ASSERT_EQ(CoRegisterClassObject(clsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &dwCookie),
              S_OK);
    EXPECT_NE(dwCookie, 0u);
    EXPECT_EQ(factory.RefCount(), 2u) << "the table holds a reference";

    IPersist* pPersist = nullptr;
    ASSERT_EQ(CreateLocal(clsid, CLSCTX_INPROC_SERVER, &pPersist), S_OK);
    ASSERT_NE(pPersist, nullptr);
    CLSID clsidMade = GUID_NULL;
    EXPECT_EQ(pPersist->GetClassID(&clsidMade), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsidMade, clsid));
    EXPECT_EQ(factory.LiveObjects(), 1);
    EXPECT_EQ(factory.RefCount(), 2u) << "CoCreateInstance released the factory";
    EXPECT_EQ(pPersist->AddRef(), 2u);
    EXPECT_EQ(pPersist->Release(), 1u);
    EXPECT_EQ(pPersist->Release(), 0u);
    EXPECT_EQ(factory.LiveObjects(), 0);

    IClassFactory* pFactory = nullptr;
    ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&pFactory)),
              S_OK);
    EXPECT_EQ(pFactory, static_cast<IClassFactory*>(&factory));
    EXPECT_EQ(factory.RefCount(), 3u);
    pFactory->Release();

    EXPECT_EQ(CoRevokeClassObject(dwCookie), S_OK);
    EXPECT_EQ(factory.RefCount(), 1u);
    EXPECT_EQ(CoRevokeClassObject(dwCookie), CO_E_OBJNOTREG);
    EXPECT_EQ(CreateLocal(clsid, CLSCTX_INPROC_SERVER, &pPersist), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(pPersist, nullptr);
}

struct ContextCase {
    const char* pszWhat;
    DWORD dwRegisterContext;
    DWORD flags;
    DWORD dwRequestContext;
    HRESULT hrExpected;
};

const ContextCase kContexts[] = {
    {"in-process for in-process", CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_INPROC_SERVER,
     S_OK},
    {"in-process for any", CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_ALL, S_OK},
    {"in-process for in-process or handler", CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
     CLSCTX_INPROC, S_OK},
    {"in-process not for local", CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_LOCAL_SERVER,
     REGDB_E_CLASSNOTREG},
    {"multiple-use local also in-process", CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
     CLSCTX_INPROC_SERVER, S_OK},
    {"separate-use local not in-process", CLSCTX_LOCAL_SERVER, REGCLS_MULTI_SEPARATE,
     CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
    {"separate-use local for local", CLSCTX_LOCAL_SERVER, REGCLS_MULTI_SEPARATE,
     CLSCTX_LOCAL_SERVER, S_OK},
    {"handler not for server", CLSCTX_INPROC_HANDLER, REGCLS_MULTIPLEUSE, CLSCTX_INPROC_SERVER,
     REGDB_E_CLASSNOTREG},
};

TEST_F(ComClassObjects, ContextsDecideWhoSeesARegistration)
{
    WORD n = 100;
    for (const ContextCase& c : kContexts) {
        const CLSID clsid = LocalClassId(n++);
        LocalFactory factory(clsid);
        DWORD dwCookie = 0;
        ASSERT_EQ(CoRegisterClassObject(clsid, &factory, c.dwRegisterContext, c.flags, &dwCookie),
                  S_OK)
            << c.pszWhat;
        IPersist* pPersist = nullptr;
        EXPECT_EQ(CreateLocal(clsid, c.dwRequestContext, &pPersist), c.hrExpected) << c.pszWhat;
        EXPECT_EQ(pPersist != nullptr, SUCCEEDED(c.hrExpected)) << c.pszWhat;
        if (pPersist)
            pPersist->Release();
        EXPECT_EQ(CoRevokeClassObject(dwCookie), S_OK) << c.pszWhat;
        EXPECT_EQ(factory.RefCount(), 1u) << c.pszWhat;
        EXPECT_EQ(factory.LiveObjects(), 0) << c.pszWhat;
    }
}

TEST_F(ComClassObjects, InvalidRegistrationsAreRefused)
{
    const CLSID clsid = LocalClassId(2);
    LocalFactory factory(clsid);
    struct {
        const char* pszWhat;
        IUnknown* pUnk;
        DWORD dwClsContext;
        DWORD flags;
        bool bCookie;
    } const kCases[] = {
        {"no object", nullptr, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, true},
        {"no cookie", &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, false},
        {"no context", &factory, 0, REGCLS_MULTIPLEUSE, true},
        {"unknown use", &factory, CLSCTX_INPROC_SERVER, 3, true},
        {"unknown flag", &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE | 0x40, true},
    };
    for (const auto& c : kCases) {
        DWORD dwCookie = 77;
        EXPECT_EQ(CoRegisterClassObject(clsid, c.pUnk, c.dwClsContext, c.flags,
                                        c.bCookie ? &dwCookie : nullptr),
                  E_INVALIDARG)
            << c.pszWhat;
        if (c.bCookie) {
            EXPECT_EQ(dwCookie, 0u) << c.pszWhat;
        }
    }
    EXPECT_EQ(factory.RefCount(), 1u) << "a refused registration keeps no reference";
    EXPECT_EQ(CoRevokeClassObject(0), CO_E_OBJNOTREG);
}

TEST_F(ComClassObjects, WrongInterfaceIsNoInterface)
{
    const CLSID clsid = LocalClassId(3);
    LocalFactory factory(clsid);
    DWORD dwCookie = 0;
    ASSERT_EQ(CoRegisterClassObject(clsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &dwCookie),
              S_OK);
    // The class object is not an IPersist; the objects are not class factories.
    void* pv = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IPersist, &pv),
              E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    pv = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &pv),
              E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(factory.LiveObjects(), 0) << "the refused object was destroyed";
    // The factory's own refusal of aggregation is passed on.
    IUnknown* pOuter = &factory;
    EXPECT_EQ(CoCreateInstance(clsid, pOuter, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoRevokeClassObject(dwCookie), S_OK);
    EXPECT_EQ(factory.RefCount(), 1u);
}

TEST_F(ComClassObjects, NullResultPointerIsRefused)
{
    EXPECT_EQ(CoGetClassObject(LocalClassId(4), CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               nullptr),
              E_INVALIDARG);
    EXPECT_EQ(CoCreateInstance(LocalClassId(4), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               nullptr),
              E_POINTER);
    void* pv = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(LocalClassId(4), nullptr, 0, IID_IUnknown, &pv), E_INVALIDARG);
    EXPECT_EQ(pv, nullptr);
}

TEST_F(ComClassObjects, SingleUseRegistrationServesOnce)
{
    const CLSID clsid = LocalClassId(5);
    LocalFactory factory(clsid);
    DWORD dwCookie = 0;
    ASSERT_EQ(CoRegisterClassObject(clsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE,
                                    &dwCookie),
              S_OK);
    IPersist* pPersist = nullptr;
    ASSERT_EQ(CreateLocal(clsid, CLSCTX_INPROC_SERVER, &pPersist), S_OK);
    pPersist->Release();
    EXPECT_EQ(CreateLocal(clsid, CLSCTX_INPROC_SERVER, &pPersist), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoRevokeClassObject(dwCookie), S_OK);
    EXPECT_EQ(factory.RefCount(), 1u);
}

TEST_F(ComClassObjects, SuspendedRegistrationWaitsForResume)
{
    const CLSID clsid = LocalClassId(6);
    LocalFactory factory(clsid);
    DWORD dwCookie = 0;
    ASSERT_EQ(CoRegisterClassObject(clsid, &factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &dwCookie),
              S_OK);
    IPersist* pPersist = nullptr;
    EXPECT_EQ(CreateLocal(clsid, CLSCTX_INPROC_SERVER, &pPersist), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoResumeClassObjects(), S_OK);
    ASSERT_EQ(CreateLocal(clsid, CLSCTX_INPROC_SERVER, &pPersist), S_OK);
    pPersist->Release();
    EXPECT_EQ(CoRevokeClassObject(dwCookie), S_OK);
}

TEST_F(ComClassObjects, FirstRegistrationWinsUntilRevoked)
{
    const CLSID clsid = LocalClassId(7);
    LocalFactory first(clsid), second(clsid);
    DWORD dwFirst = 0, dwSecond = 0;
    ASSERT_EQ(CoRegisterClassObject(clsid, &first, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &dwFirst),
              S_OK);
    ASSERT_EQ(CoRegisterClassObject(clsid, &second, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &dwSecond),
              S_OK);
    EXPECT_NE(dwFirst, dwSecond);
    IPersist* pPersist = nullptr;
    ASSERT_EQ(CreateLocal(clsid, CLSCTX_INPROC_SERVER, &pPersist), S_OK);
    EXPECT_EQ(first.LiveObjects(), 1);
    EXPECT_EQ(second.LiveObjects(), 0);
    pPersist->Release();
    EXPECT_EQ(CoRevokeClassObject(dwFirst), S_OK);
    ASSERT_EQ(CreateLocal(clsid, CLSCTX_INPROC_SERVER, &pPersist), S_OK);
    EXPECT_EQ(second.LiveObjects(), 1);
    pPersist->Release();
    EXPECT_EQ(CoRevokeClassObject(dwSecond), S_OK);
    EXPECT_EQ(first.RefCount(), 1u);
    EXPECT_EQ(second.RefCount(), 1u);
}

TEST_F(ComClassObjects, RegistrationNeedsInitialisationButOutlivesIt)
{
    const CLSID clsid = LocalClassId(8);
    LocalFactory factory(clsid);
    DWORD dwCookie = 0;
    std::thread([&] {
        DWORD dwRefused = 77;
        EXPECT_EQ(CoRegisterClassObject(clsid, &factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &dwRefused),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(dwRefused, 0u);
        // Registered on this thread, which then uninitialises and ends.
        ComInit init;
        EXPECT_EQ(CoRegisterClassObject(clsid, &factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &dwCookie),
                  S_OK);
    }).join();
    EXPECT_EQ(factory.RefCount(), 2u);
    IPersist* pPersist = nullptr;
    ASSERT_EQ(CreateLocal(clsid, CLSCTX_INPROC_SERVER, &pPersist), S_OK);
    pPersist->Release();
    EXPECT_EQ(CoRevokeClassObject(dwCookie), S_OK);
    EXPECT_EQ(factory.RefCount(), 1u);
}

// Threads register, use and revoke classes of their own and share one class, all at once.
TEST_F(ComClassObjects, ConcurrentRegistrationAndActivation)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    const CLSID clsidShared = LocalClassId(9);
    LocalFactory shared(clsidShared);
    DWORD dwShared = 0;
    ASSERT_EQ(CoRegisterClassObject(clsidShared, &shared, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &dwShared),
              S_OK);

    std::vector<std::thread> threads;
    std::atomic<int> cFailures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ComInit init;
            const CLSID clsidOwn = LocalClassId(static_cast<WORD>(1000 + t));
            LocalFactory own(clsidOwn);
            for (int round = 0; round < kRounds; ++round) {
                DWORD dwCookie = 0;
                IPersist* pOwn = nullptr;
                IPersist* pShared = nullptr;
                if (CoRegisterClassObject(clsidOwn, &own, CLSCTX_INPROC_SERVER,
                                          REGCLS_MULTIPLEUSE, &dwCookie) != S_OK ||
                    CreateLocal(clsidOwn, CLSCTX_INPROC_SERVER, &pOwn) != S_OK ||
                    CreateLocal(clsidShared, CLSCTX_INPROC_SERVER, &pShared) != S_OK ||
                    CoRevokeClassObject(dwCookie) != S_OK) {
                    ++cFailures;
                }
                if (pOwn)
                    pOwn->Release();
                if (pShared)
                    pShared->Release();
            }
            if (own.RefCount() != 1 || own.LiveObjects() != 0)
                ++cFailures;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(cFailures.load(), 0);
    EXPECT_EQ(shared.LiveObjects(), 0);
    EXPECT_EQ(CoRevokeClassObject(dwShared), S_OK);
    EXPECT_EQ(shared.RefCount(), 1u);
}

}  // namespace
