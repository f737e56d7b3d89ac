// The reader's one mapping from QuickTime's OSErr results to HRESULTs, and holders for the
// handles and component instances the reader uses for a single call.
#pragma once

#include "win32/windows.h"
#include "quicktime/MacErrors.h"
#include "quicktime/MacMemory.h"
#include "quicktime/QDOffscreen.h"
#include "quicktime/Components.h"

#include <memory>
#include <type_traits>

// noErr is S_OK; QuickTime's and QuickDraw's out-of-memory codes are E_OUTOFMEMORY; every
// other error is E_FAIL.
inline HRESULT HResultFromOSErr(OSErr err)
{
    switch (err) {
    case noErr:
        return S_OK;
    case memFullErr:
    case cNoMemErr:
        return E_OUTOFMEMORY;
    default:
        return E_FAIL;
    }
}

struct HandleDisposer {
    void operator()(Handle h) const { DisposeHandle(h); }
};
// Owns one handle and disposes of it when it goes.
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<Handle>, HandleDisposer>;

struct ComponentCloser {
    void operator()(ComponentInstance ci) const { CloseComponent(ci); }
};
// Owns one component instance and closes it when it goes.
using UniqueComponent =
    std::unique_ptr<std::remove_pointer_t<ComponentInstance>, ComponentCloser>;
