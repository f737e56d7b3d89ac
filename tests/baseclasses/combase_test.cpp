// CUnknown: the non-delegating unknown, aggregation, reference counts and the module's
// live-object count.
#include "baseclasses/streams.h"

#include <gtest/gtest.h>

namespace {

DEFINE_GUID(IID_ITestThing, 0x1b2c3d4e, 0x0001, 0x4000, 0x80, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55);

struct ITestThing : public IUnknown {
    virtual int STDMETHODCALLTYPE Value() = 0;
};

// A framework object with one interface of its own.
class CThing : public CUnknown, public ITestThing {
public:
    CThing(LPUNKNOWN pOuter, bool* pDestroyed) : CUnknown(NAME("thing"), pOuter), m_pDestroyed(pDestroyed) {}
    ~CThing() override { *m_pDestroyed = true; }
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_ITestThing) {
            return GetInterface(static_cast<ITestThing*>(this), ppv);
        }
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    int STDMETHODCALLTYPE Value() override { return 42; }

private:
    bool* m_pDestroyed;
};

// An outer object that aggregates a CThing and counts the calls that reach it.
class Outer : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        ++m_cQueries;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // Everything else is the inner object's.
        return m_pInner->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return (ULONG)--m_cRef; }

    LONG m_cRef = 1;
    int m_cQueries = 0;
    IUnknown* m_pInner = NULL;  // the inner object's non-delegating unknown, referenced
};

TEST(BaseclassesUnknown, CountsReferencesAndDeletesAtZero)
{
    const LONG cBefore = CBaseObject::ObjectsActive();
    bool bDestroyed = false;
    CThing* pThing = new CThing(NULL, &bDestroyed);
    EXPECT_EQ(CBaseObject::ObjectsActive(), cBefore + 1);

    ITestThing* pItf = NULL;
    ASSERT_EQ(pThing->NonDelegatingQueryInterface(IID_ITestThing, (void**)&pItf), S_OK);
    EXPECT_EQ(pItf->Value(), 42);
    EXPECT_EQ(pItf->AddRef(), 2u);

    // Every interface of a standalone object answers IUnknown with the same pointer.
    IUnknown* pUnk1 = NULL;
    IUnknown* pUnk2 = NULL;
    ASSERT_EQ(pItf->QueryInterface(IID_IUnknown, (void**)&pUnk1), S_OK);
    ASSERT_EQ(pUnk1->QueryInterface(IID_IUnknown, (void**)&pUnk2), S_OK);
    EXPECT_EQ(pUnk1, pUnk2);
    EXPECT_EQ(pUnk1, pThing->GetOwner());
    EXPECT_EQ(pUnk2->Release(), 3u);
    EXPECT_EQ(pUnk1->Release(), 2u);

    void* pNone = &pNone;
    EXPECT_EQ(pItf->QueryInterface(IID_IPin, &pNone), E_NOINTERFACE);
    EXPECT_EQ(pNone, nullptr);
    EXPECT_EQ(pThing->NonDelegatingQueryInterface(IID_IUnknown, NULL), E_POINTER);

    EXPECT_EQ(pItf->Release(), 1u);
    EXPECT_FALSE(bDestroyed);
    EXPECT_EQ(pItf->Release(), 0u);
    EXPECT_TRUE(bDestroyed);
    EXPECT_EQ(CBaseObject::ObjectsActive(), cBefore);
}

TEST(BaseclassesUnknown, AggregatedInterfacesForwardToTheOuterObject)
{
    const LONG cBefore = CBaseObject::ObjectsActive();
    Outer outer;
    bool bDestroyed = false;
    CThing* pThing = new CThing(&outer, &bDestroyed);
    EXPECT_EQ(pThing->GetOwner(), &outer);

    // The outer object keeps the inner's non-delegating unknown; its calls do not come back.
    ASSERT_EQ(pThing->NonDelegatingQueryInterface(IID_IUnknown, (void**)&outer.m_pInner), S_OK);
    ASSERT_NE(outer.m_pInner, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.m_cQueries, 0);
    EXPECT_EQ(outer.m_cRef, 1);

    // Asked through the outer object, the inner interface is handed out; its IUnknown
    // methods are the outer object's.
    ITestThing* pItf = NULL;
    ASSERT_EQ(outer.QueryInterface(IID_ITestThing, (void**)&pItf), S_OK);
    EXPECT_EQ(outer.m_cRef, 2);  // the inner's GetInterface added a reference to the outer
    IUnknown* pIdentity = NULL;
    ASSERT_EQ(pItf->QueryInterface(IID_IUnknown, (void**)&pIdentity), S_OK);
    EXPECT_EQ(pIdentity, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.m_cQueries, 2);
    pIdentity->Release();
    pItf->Release();
    EXPECT_EQ(outer.m_cRef, 1);
    EXPECT_FALSE(bDestroyed);

    // The outer object's last reference to the inner one ends it.
    outer.m_pInner->Release();
    EXPECT_TRUE(bDestroyed);
    EXPECT_EQ(CBaseObject::ObjectsActive(), cBefore);
}

TEST(BaseclassesUnknown, WideStringCopiesAreTaskMemory)
{
    LPWSTR psz = NULL;
    ASSERT_EQ(AMGetWideString(OLESTR("Output"), &psz), S_OK);
    ASSERT_NE(psz, nullptr);
    EXPECT_EQ(lstrcmpW(psz, OLESTR("Output")), 0);
    CoTaskMemFree(psz);
    EXPECT_EQ(AMGetWideString(OLESTR("x"), NULL), E_POINTER);
    EXPECT_EQ(AMGetWideString(NULL, &psz), E_POINTER);
    EXPECT_EQ(psz, nullptr);
}

TEST(BaseclassesLocks, CritCheckInFollowsTheOwnerAndDepth)
{
    CCritSec cs;
    EXPECT_FALSE(CritCheckIn(&cs));
    {
        CAutoLock outerLock(&cs);
        EXPECT_TRUE(CritCheckIn(&cs));
        {
            CAutoLock innerLock(&cs);  // recursive
            EXPECT_TRUE(CritCheckIn(&cs));
        }
        EXPECT_TRUE(CritCheckIn(&cs));
        BOOL bOtherThreadSees = TRUE;
        struct Probe {
            CCritSec* pcs;
            BOOL* pResult;
        } probe{&cs, &bOtherThreadSees};
        HANDLE hThread = CreateThread(
            NULL, 0,
            [](LPVOID pv) -> DWORD {
                Probe* p = static_cast<Probe*>(pv);
                *p->pResult = CritCheckIn(p->pcs);
                return 0;
            },
            &probe, 0, NULL);
        ASSERT_NE(hThread, nullptr);
        WaitForSingleObject(hThread, INFINITE);
        CloseHandle(hThread);
        EXPECT_FALSE(bOtherThreadSees);
    }
    EXPECT_FALSE(CritCheckIn(&cs));
    EXPECT_TRUE(CritCheckOut(&cs));
}

}  // namespace
