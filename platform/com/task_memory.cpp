// The task allocator: memory that crosses a COM boundary (strings, media type blocks) is
// allocated by one side and freed by the other through these three calls.

#include "com/objbase.h"

#include <cstdlib>

extern "C" {

// A request for zero bytes still gets a distinct, valid pointer, which CoTaskMemFree accepts.
LPVOID STDAPICALLTYPE CoTaskMemAlloc(SIZE_T cb)
{
    return std::malloc(cb == 0 ? 1 : cb);
}

// pv NULL allocates as CoTaskMemAlloc does; cb 0 with a block frees it and returns NULL; a
// failed resize returns NULL and leaves the old block untouched.
LPVOID STDAPICALLTYPE CoTaskMemRealloc(LPVOID pv, SIZE_T cb)
{
    if (pv == nullptr)
        return CoTaskMemAlloc(cb);
    if (cb == 0) {
        std::free(pv);
        return nullptr;
    }
    return std::realloc(pv, cb);
}

void STDAPICALLTYPE CoTaskMemFree(LPVOID pv)
{
    std::free(pv);
}

}  // extern "C"
