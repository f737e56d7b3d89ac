// CoInitialize, CoInitializeEx and CoUninitialize.
//
// Each thread keeps its own count of initialisations and the concurrency model its first one
// chose. Calls on one thread never race each other, so the per-thread state needs no lock;
// the process-wide count of initialised threads is atomic. Here both models behave alike: the
// model is remembered only so that a thread cannot change it without uninitialising first.
//
// When the last initialised thread of the process uninitialises, the in-process servers that
// say they can unload are freed (those with live objects stay loaded, so that a late Release
// never runs unmapped code). Class objects registered with CoRegisterClassObject stay until
// revoked.

#include "com/apartment.h"
#include "com/inproc_servers.h"
#include "com/objbase.h"

#include <atomic>

namespace {

struct ThreadApartment {
    ULONG cInit = 0;        // balanced by CoUninitialize calls
    DWORD dwModel = 0;      // COINIT_APARTMENTTHREADED or COINIT_MULTITHREADED, while cInit > 0
};

thread_local ThreadApartment t_apartment;

// Threads whose cInit is above zero.
std::atomic<LONG> g_cInitialisedThreads{0};

constexpr DWORD kValidCoInitFlags =
    COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

}  // namespace

namespace com {

bool IsThreadInitialised()
{
    return t_apartment.cInit > 0;
}

}  // namespace com

extern "C" {

HRESULT STDAPICALLTYPE CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit)
{
    if (pvReserved != nullptr || (dwCoInit & ~kValidCoInitFlags) != 0)
        return E_INVALIDARG;
    const DWORD dwModel = dwCoInit & COINIT_APARTMENTTHREADED;
    ThreadApartment& apartment = t_apartment;
    if (apartment.cInit > 0) {
        // A refused call does not count and needs no CoUninitialize.
        if (apartment.dwModel != dwModel)
            return RPC_E_CHANGED_MODE;
        ++apartment.cInit;
        return S_FALSE;
    }
    apartment.cInit = 1;
    apartment.dwModel = dwModel;
    g_cInitialisedThreads.fetch_add(1, std::memory_order_acq_rel);
    return S_OK;
}

HRESULT STDAPICALLTYPE CoInitialize(LPVOID pvReserved)
{
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void STDAPICALLTYPE CoUninitialize(void)
{
    ThreadApartment& apartment = t_apartment;
    if (apartment.cInit == 0)
        return;
    if (--apartment.cInit > 0)
        return;
    if (g_cInitialisedThreads.fetch_sub(1, std::memory_order_acq_rel) == 1)
        com::InprocServers().FreeUnused();
}

}  // extern "C"
