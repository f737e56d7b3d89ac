// SysAllocString and its kin. A BSTR points at the characters of a block that holds, in front
// of them, the string's length in bytes (32 bits), and after them a NUL character; the block
// comes from the task allocator, as Windows' own strings do.
#include "com/objbase.h"
#include "com/oleauto.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);

}  // namespace

extern "C" {

BSTR STDAPICALLTYPE SysAllocStringLen(const OLECHAR* pch, UINT cch)
{
    if (cch > (UINT32_MAX - kPrefixBytes - sizeof(OLECHAR)) / sizeof(OLECHAR))
        return nullptr;
    const size_t cbText = size_t(cch) * sizeof(OLECHAR);
    auto* pbBlock = static_cast<BYTE*>(CoTaskMemAlloc(kPrefixBytes + cbText + sizeof(OLECHAR)));
    if (pbBlock == nullptr)
        return nullptr;
    const uint32_t cbLength = uint32_t(cbText);
    std::memcpy(pbBlock, &cbLength, kPrefixBytes);
    auto* psz = reinterpret_cast<OLECHAR*>(pbBlock + kPrefixBytes);
    if (pch != nullptr)
        std::memcpy(psz, pch, cbText);
    else
        std::memset(psz, 0, cbText);
    psz[cch] = 0;
    return psz;
}

BSTR STDAPICALLTYPE SysAllocString(const OLECHAR* psz)
{
    if (psz == nullptr)
        return nullptr;
    UINT cch = 0;
    while (psz[cch] != 0)
        ++cch;
    return SysAllocStringLen(psz, cch);
}

void STDAPICALLTYPE SysFreeString(BSTR bstr)
{
    if (bstr != nullptr)
        CoTaskMemFree(reinterpret_cast<BYTE*>(bstr) - kPrefixBytes);
}

UINT STDAPICALLTYPE SysStringLen(BSTR bstr)
{
    if (bstr == nullptr)
        return 0;
    uint32_t cbLength = 0;
    std::memcpy(&cbLength, reinterpret_cast<BYTE*>(bstr) - kPrefixBytes, kPrefixBytes);
    return UINT(cbLength / sizeof(OLECHAR));
}

}  // extern "C"

#if !defined(_WIN32)
#include "com/ocidl.h"

extern "C" {

void STDAPICALLTYPE VariantInit(VARIANT* pvarg)
{
    if (pvarg != nullptr) {
        std::memset(pvarg, 0, sizeof(*pvarg));
        pvarg->vt = VT_EMPTY;
    }
}

HRESULT STDAPICALLTYPE VariantClear(VARIANT* pvarg)
{
    if (pvarg == nullptr)
        return E_INVALIDARG;
    if (pvarg->vt == VT_BSTR)
        SysFreeString(pvarg->bstrVal);
    else if ((pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) && pvarg->punkVal != nullptr)
        pvarg->punkVal->Release();
    std::memset(pvarg, 0, sizeof(*pvarg));
    pvarg->vt = VT_EMPTY;
    return S_OK;
}

}  // extern "C"
#endif
