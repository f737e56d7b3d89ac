#include "tools/ToolError.h"

#include <cstdio>

#include "baseclasses/streams.h"

namespace {

// HRESULT_FROM_WIN32 as a constant expression, for case labels.
constexpr HRESULT FromWin32(DWORD dwError)
{
    return HRESULT((dwError & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// A switch rather than a table: a value listed twice does not compile.
const char* Words(HRESULT hr)
{
    switch (hr) {
    case E_FAIL: return "failed";
    case E_OUTOFMEMORY: return "out of memory";
    case E_INVALIDARG: return "invalid argument";
    case E_NOINTERFACE: return "interface not supported";
    case E_NOTIMPL: return "not implemented";
    case E_UNEXPECTED: return "unexpected call";
    case E_POINTER: return "null pointer";
    case REGDB_E_CLASSNOTREG: return "class not registered";
    case CLASS_E_CLASSNOTAVAILABLE: return "class not served by the module";
    case CO_E_DLLNOTFOUND: return "module not found";
    case CO_E_ERRORINDLL: return "the module cannot be loaded";
    case FromWin32(ERROR_FILE_NOT_FOUND): return "file not found";
    case FromWin32(ERROR_ACCESS_DENIED): return "access denied";
    case FromWin32(ERROR_MOD_NOT_FOUND): return "module not found";
    case VFW_E_NO_ACCEPTABLE_TYPES: return "no acceptable media type";
    case VFW_E_TYPE_NOT_ACCEPTED: return "media type not accepted";
    case VFW_E_NOT_CONNECTED: return "pin not connected";
    case VFW_E_ALREADY_CONNECTED: return "pin already connected";
    case VFW_E_NOT_STOPPED: return "graph not stopped";
    case VFW_E_WRONG_STATE: return "wrong state";
    default: return nullptr;
    }
}

}  // namespace

std::string DescribeResult(HRESULT hr)
{
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08X", unsigned(hr));
    if (const char* words = Words(hr))
        return std::string(words) + " (" + code + ")";
    return std::string("error ") + code;
}
