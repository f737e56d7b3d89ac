// CoRegisterClassObject, CoRevokeClassObject and CoResumeClassObjects, over one process-wide
// table. Registrations belong to the process, not to the registering thread: they stay until
// revoked, whichever threads initialise and uninitialise COM meanwhile.

#include "com/class_table.h"
#include "com/apartment.h"

namespace com {

namespace {

constexpr DWORD kServerContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER |
                                  CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

}  // namespace

HRESULT ClassTable::Register(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags,
                             DWORD* pdwCookie)
{
    const DWORD dwUse = flags & ~static_cast<DWORD>(REGCLS_SUSPENDED);
    if (dwUse != REGCLS_SINGLEUSE && dwUse != REGCLS_MULTIPLEUSE && dwUse != REGCLS_MULTI_SEPARATE)
        return E_INVALIDARG;
    if ((dwClsContext & kServerContexts) == 0)
        return E_INVALIDARG;
    // A multiple-use local server's class object also serves the registering process itself.
    if (dwUse == REGCLS_MULTIPLEUSE && (dwClsContext & CLSCTX_LOCAL_SERVER))
        dwClsContext |= CLSCTX_INPROC_SERVER;

    pUnk->AddRef();
    std::lock_guard<std::mutex> hold(m_lock);
    Entry entry{rclsid, pUnk, dwClsContext, m_dwNextCookie++, dwUse == REGCLS_SINGLEUSE,
                (flags & REGCLS_SUSPENDED) != 0, false};
    if (m_dwNextCookie == 0)
        m_dwNextCookie = 1;
    m_entries.push_back(entry);
    *pdwCookie = entry.dwCookie;
    return S_OK;
}

HRESULT ClassTable::Revoke(DWORD dwCookie)
{
    IUnknown* pUnk = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->dwCookie == dwCookie) {
                pUnk = it->pUnk;
                m_entries.erase(it);
                break;
            }
        }
    }
    if (pUnk == nullptr)
        return CO_E_OBJNOTREG;
    pUnk->Release();
    return S_OK;
}

void ClassTable::Resume()
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (Entry& entry : m_entries)
        entry.bSuspended = false;
}

IUnknown* ClassTable::Find(REFCLSID rclsid, DWORD dwClsContext)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (Entry& entry : m_entries) {
        if (entry.bSuspended || entry.bUsed || (entry.dwClsContext & dwClsContext) == 0 ||
            !IsEqualCLSID(entry.clsid, rclsid))
            continue;
        if (entry.bSingleUse)
            entry.bUsed = true;
        // AddRef under the lock: the table's own reference cannot be dropped meanwhile.
        entry.pUnk->AddRef();
        return entry.pUnk;
    }
    return nullptr;
}

ClassTable& RegisteredClasses()
{
    static ClassTable* const s_pTable = new ClassTable;
    return *s_pTable;
}

}  // namespace com

extern "C" {

HRESULT STDAPICALLTYPE CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext,
                                             DWORD flags, LPDWORD lpdwRegister)
{
    if (lpdwRegister == nullptr)
        return E_INVALIDARG;
    *lpdwRegister = 0;
    if (pUnk == nullptr)
        return E_INVALIDARG;
    if (!com::IsThreadInitialised())
        return CO_E_NOTINITIALIZED;
    return com::RegisteredClasses().Register(rclsid, pUnk, dwClsContext, flags, lpdwRegister);
}

HRESULT STDAPICALLTYPE CoRevokeClassObject(DWORD dwRegister)
{
    if (!com::IsThreadInitialised())
        return CO_E_NOTINITIALIZED;
    return com::RegisteredClasses().Revoke(dwRegister);
}

HRESULT STDAPICALLTYPE CoResumeClassObjects(void)
{
    if (!com::IsThreadInitialised())
        return CO_E_NOTINITIALIZED;
    com::RegisteredClasses().Resume();
    return S_OK;
}

}  // extern "C"
