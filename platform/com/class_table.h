// The process's table of class objects registered with CoRegisterClassObject.
#pragma once

#include "com/objbase.h"

#include <mutex>
#include <vector>

namespace com {

class ClassTable {
public:
    // Takes a reference on pUnk; the cookie is never 0 and never reused in this process.
    HRESULT Register(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags,
                     DWORD* pdwCookie);
    // Drops the table's reference (after leaving the lock, since the object's Release may
    // call back into COM). CO_E_OBJNOTREG when the cookie is not in the table.
    HRESULT Revoke(DWORD dwCookie);
    // Makes the registrations made with REGCLS_SUSPENDED visible.
    void Resume();
    // The first visible class object for rclsid in one of the contexts of dwClsContext, with
    // a reference for the caller, or NULL. A REGCLS_SINGLEUSE registration is hidden once it
    // has been handed out.
    IUnknown* Find(REFCLSID rclsid, DWORD dwClsContext);

private:
    struct Entry {
        CLSID clsid;
        IUnknown* pUnk;        // the table's reference
        DWORD dwClsContext;
        DWORD dwCookie;
        bool bSingleUse;
        bool bSuspended;
        bool bUsed;            // a single-use entry that has been handed out
    };

    std::mutex m_lock;
    std::vector<Entry> m_entries;   // guarded by m_lock, in registration order
    DWORD m_dwNextCookie = 1;       // guarded by m_lock
};

// The one table of the process; never destroyed, so it outlives every static object that
// might revoke a class at exit.
ClassTable& RegisteredClasses();

}  // namespace com
