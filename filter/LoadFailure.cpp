#include "filter/LoadFailure.h"

#include <memory>
#include <new>

#include "dshow/dshow.h"

namespace {

// The error object's source: the COM class name the module registers.
constexpr OLECHAR kSource[] = OLESTR("KEL QT source");

}  // namespace

HRESULT FailLoad(HRESULT hr, const char* pszReasonUtf8)
{
    const int cchReason = MultiByteToWideChar(CP_UTF8, 0, pszReasonUtf8, -1, nullptr, 0);
    std::unique_ptr<OLECHAR[]> pszReason(
        cchReason > 0 ? new (std::nothrow) OLECHAR[size_t(cchReason)] : nullptr);
    if (!pszReason ||
        MultiByteToWideChar(CP_UTF8, 0, pszReasonUtf8, -1, pszReason.get(), cchReason) !=
            cchReason) {
        SetErrorInfo(0, nullptr);
        return hr;
    }

    ICreateErrorInfo* pCreate = nullptr;
    if (FAILED(CreateErrorInfo(&pCreate))) {
        SetErrorInfo(0, nullptr);
        return hr;
    }
    pCreate->SetGUID(IID_IFileSourceFilter);
    pCreate->SetSource(const_cast<LPOLESTR>(kSource));
    pCreate->SetDescription(pszReason.get());
    IErrorInfo* pInfo = nullptr;
    if (SUCCEEDED(pCreate->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&pInfo)))) {
        SetErrorInfo(0, pInfo);
        pInfo->Release();
    } else {
        SetErrorInfo(0, nullptr);
    }
    pCreate->Release();
    return hr;
}

void ClearLoadFailure()
{
    SetErrorInfo(0, nullptr);
}
