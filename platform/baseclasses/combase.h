// COM object support for the framework: the live-object count, the non-delegating unknown
// with aggregation, GetInterface and the declaration macros.
//
// Every framework object (filter, pin, class factory, seeking object) is a CBaseObject, so
// the module's live-object count, which DllCanUnloadNow reads, follows them. A CUnknown
// answers IUnknown through its non-delegating unknown; its interfaces forward their IUnknown
// methods (DECLARE_IUNKNOWN) to the owner: the aggregating outer unknown when one was given,
// else the object's own non-delegating unknown.
#pragma once

#include "win32/windows.h"
#include "com/objbase.h"

#include <new>

#ifndef NOERROR
#define NOERROR S_OK
#endif

// Checks the framework makes at its COM boundaries. ASSERT states an invariant of the
// caller's; like the release build of the real framework it does not evaluate it.
#define CheckPointer(p, ret)                                                               \
    do {                                                                                   \
        if ((p) == NULL) return (ret);                                                     \
    } while (0)
#define ValidateReadPtr(p, cb) ((void)0)
#define ValidateWritePtr(p, cb) ((void)0)
#define ValidateReadWritePtr(p, cb) ((void)0)
#ifndef ASSERT
#define ASSERT(x) ((void)0)
#endif
#define NAME(x) TEXT(x)

// The IUnknown of an object that may be aggregated: the same three slots, named apart so
// that one object can carry both this and the forwarding IUnknown of its interfaces.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef(void) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease(void) = 0;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

// Counts the module's live framework objects. The count is changed with interlocked
// operations and may be read from any thread.
class CBaseObject {
public:
    explicit CBaseObject(LPCTSTR pName);
    ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    // Live framework objects in this module.
    static LONG ObjectsActive();

private:
    static volatile LONG m_cObjects;
    LPCTSTR m_pName;  // for diagnostics; not owned
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk);
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    virtual ~CUnknown() {}

    // The unknown every interface of this object forwards to. Fixed at construction.
    LPUNKNOWN GetOwner() const { return m_pUnknown; }

    // IID_IUnknown gives the non-delegating unknown; anything else E_NOINTERFACE.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // The count starts at 0; the release that brings it back to 0 deletes the object.
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

protected:
    volatile LONG m_cRef;  // interlocked

private:
    // The object's own IUnknown: a real IUnknown whose methods are the non-delegating ones.
    // An aggregating outer object holds this one; a standalone object is its own owner
    // through it.
    struct NonDelegatingUnknown final : public IUnknown {
        CUnknown* m_pObject;
        explicit NonDelegatingUnknown(CUnknown* pObject) : m_pObject(pObject) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
        {
            return m_pObject->NonDelegatingQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pObject->NonDelegatingAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pObject->NonDelegatingRelease(); }
    };
    NonDelegatingUnknown m_NonDelegating;
    const LPUNKNOWN m_pUnknown;
};

// Hands out pUnk through ppv with a reference added.
STDAPI GetInterface(LPUNKNOWN pUnk, void** ppv);

// A copy of psz in task memory, which the caller frees with CoTaskMemFree.
STDAPI AMGetWideString(LPCWSTR psz, LPWSTR* ppszReturn);

// The forwarding IUnknown of every interface of a CUnknown-derived class.
#define DECLARE_IUNKNOWN                                                                   \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override                          \
    {                                                                                      \
        return GetOwner()->QueryInterface(riid, ppv);                                      \
    }                                                                                      \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }                \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }

// Creation function of a class that a CFactoryTemplate serves.
typedef CUnknown*(CALLBACK* LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
// Called with TRUE when the module loads and FALSE when it unloads.
typedef void(CALLBACK* LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);
