// CoInitialize, CoInitializeEx and CoUninitialize: per-thread counting and models, and what
// needs them.

#include "com/objbase.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Any class id: nothing is registered under it, so activation on an initialised thread gets
// past the initialisation check and stops at the registry.
constexpr CLSID kUnregisteredClass = {0x6D1E2F90, 0x33AB, 0x4C5D,
                                      {0x8E, 0x7F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};

HRESULT TryActivation()
{
    IUnknown* pUnk = reinterpret_cast<IUnknown*>(0x1);
    HRESULT hr = CoCreateInstance(kUnregisteredClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&pUnk));
    EXPECT_EQ(pUnk, nullptr) << "the out pointer is cleared on failure";
    return hr;
}

// Runs body on a thread of its own, so that each case starts with an uninitialised thread.
template <typename Body>
void OnFreshThread(Body body)
{
    std::thread thread(body);
    thread.join();
}

struct InitSequenceCase {
    const char* pszWhat;
    DWORD dwFirst;
    DWORD dwSecond;
    HRESULT hrSecond;
};

const InitSequenceCase kInitSequences[] = {
    {"apartment then apartment", COINIT_APARTMENTTHREADED, COINIT_APARTMENTTHREADED, S_FALSE},
    {"multithreaded then multithreaded", COINIT_MULTITHREADED, COINIT_MULTITHREADED, S_FALSE},
    {"apartment then multithreaded", COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED,
     RPC_E_CHANGED_MODE},
    {"multithreaded then apartment", COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED,
     RPC_E_CHANGED_MODE},
    // The option flags do not change the model.
    {"options do not count", COINIT_APARTMENTTHREADED,
     COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY, S_FALSE},
    {"multithreaded with options", COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE,
     COINIT_MULTITHREADED, S_FALSE},
};

TEST(ComApartment, SecondInitialisationAnswersByModel)
{
    for (const InitSequenceCase& c : kInitSequences) {
        OnFreshThread([&] {
            EXPECT_EQ(CoInitializeEx(nullptr, c.dwFirst), S_OK) << c.pszWhat;
            EXPECT_EQ(CoInitializeEx(nullptr, c.dwSecond), c.hrSecond) << c.pszWhat;
            // A refused call is not counted: one CoUninitialize fewer.
            if (SUCCEEDED(c.hrSecond))
                CoUninitialize();
            EXPECT_EQ(TryActivation(), REGDB_E_CLASSNOTREG) << c.pszWhat;
            CoUninitialize();
            EXPECT_EQ(TryActivation(), CO_E_NOTINITIALIZED) << c.pszWhat;
        });
    }
}

TEST(ComApartment, CoInitializeIsTheApartmentModel)
{
    OnFreshThread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();
    });
}

TEST(ComApartment, EveryInitialisationNeedsItsUninitialisation)
{
    OnFreshThread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(TryActivation(), REGDB_E_CLASSNOTREG) << "one initialisation still open";
        CoUninitialize();
        EXPECT_EQ(TryActivation(), CO_E_NOTINITIALIZED);
        // An unbalanced CoUninitialize is ignored and does not go below zero.
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
}

TEST(ComApartment, ModelCanChangeAfterFullUninitialisation)
{
    OnFreshThread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
}

TEST(ComApartment, InvalidArgumentsAreRefused)
{
    OnFreshThread([] {
        int reserved = 0;
        EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
        EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
        EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
        EXPECT_EQ(TryActivation(), CO_E_NOTINITIALIZED) << "a refused call initialises nothing";
    });
}

TEST(ComApartment, InitialisationBelongsToTheThread)
{
    OnFreshThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // Another thread is not initialised by this one, and may choose its own model.
        OnFreshThread([] {
            EXPECT_EQ(TryActivation(), CO_E_NOTINITIALIZED);
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
            EXPECT_EQ(TryActivation(), REGDB_E_CLASSNOTREG);
            CoUninitialize();
        });
        EXPECT_EQ(TryActivation(), REGDB_E_CLASSNOTREG);
        CoUninitialize();
    });
}

TEST(ComApartment, ActivationAndRegistrationNeedInitialisation)
{
    OnFreshThread([] {
        void* pv = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(CoGetClassObject(kUnregisteredClass, CLSCTX_INPROC_SERVER, nullptr,
                                   IID_IClassFactory, &pv),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(pv, nullptr);
        EXPECT_EQ(TryActivation(), CO_E_NOTINITIALIZED);
        EXPECT_EQ(CoRevokeClassObject(1), CO_E_NOTINITIALIZED);
        // Task memory and GUID text need no initialisation.
        void* pvBlock = CoTaskMemAlloc(4);
        EXPECT_NE(pvBlock, nullptr);
        CoTaskMemFree(pvBlock);
        OLECHAR sz[39];
        EXPECT_EQ(StringFromGUID2(kUnregisteredClass, sz, 39), 39);
    });
}

}  // namespace
