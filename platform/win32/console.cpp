// Standard handles and the one console question a tool asks: whether a standard handle is a
// console (a terminal here) or has been redirected to a file or a pipe.
//
// The three standard handles are fixed pseudo-values that no kernel object of this layer can
// have (objects are heap addresses); they stand for file descriptors 0, 1 and 2 and need no
// closing.
#include <unistd.h>

#include "win32/windows.h"

namespace {

constexpr UINT_PTR kStdHandleBase = 0x10;

int DescriptorOf(HANDLE hHandle)
{
    const UINT_PTR value = reinterpret_cast<UINT_PTR>(hHandle);
    if (value < kStdHandleBase || value > kStdHandleBase + 2)
        return -1;
    return int(value - kStdHandleBase);
}

}  // namespace

extern "C" {

HANDLE WINAPI GetStdHandle(DWORD nStdHandle)
{
    switch (nStdHandle) {
    case STD_INPUT_HANDLE:
        return reinterpret_cast<HANDLE>(kStdHandleBase + 0);
    case STD_OUTPUT_HANDLE:
        return reinterpret_cast<HANDLE>(kStdHandleBase + 1);
    case STD_ERROR_HANDLE:
        return reinterpret_cast<HANDLE>(kStdHandleBase + 2);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
}

BOOL WINAPI GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode)
{
    const int fd = DescriptorOf(hConsoleHandle);
    if (fd < 0 || !lpMode || ::isatty(fd) != 1) {
        // Windows answers a redirected handle the same way.
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpMode = fd == 0 ? (ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)
                      : (ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
    return TRUE;
}

}  // extern "C"
