#include "filter/LoadFailure.h"

#include <memory>
#include <new>

#include "dshow/dshow.h"

namespace {

// The error object's source: the COM class name the module registers.
constexpr OLECHAR kSource[] = OLESTR("KEL QT source");

}  // namespace

HRESULT FailLoad(HRESULT hr, LPCOLESTR pszFileName, const char* pszReasonUtf8)
{
    const int cchReason = MultiByteToWideChar(CP_UTF8, 0, pszReasonUtf8, -1, nullptr, 0);
    size_t cchName = 0;
    while (pszFileName != nullptr && pszFileName[cchName] != 0)
        ++cchName;
    // "name: reason" and its terminator.
    const size_t cchPrefix = cchName != 0 ? cchName + 2 : 0;
    std::unique_ptr<OLECHAR[]> pszDescription(
        cchReason > 0 ? new (std::nothrow) OLECHAR[cchPrefix + size_t(cchReason)] : nullptr);
    if (!pszDescription ||
        MultiByteToWideChar(CP_UTF8, 0, pszReasonUtf8, -1, pszDescription.get() + cchPrefix,
                            cchReason) != cchReason) {
        SetErrorInfo(0, nullptr);
        return hr;
    }
    if (cchName != 0) {
        for (size_t i = 0; i < cchName; ++i)
            pszDescription[i] = pszFileName[i];
        pszDescription[cchName] = OLECHAR(':');
        pszDescription[cchName + 1] = OLECHAR(' ');
    }

    ICreateErrorInfo* pCreate = nullptr;
    if (FAILED(CreateErrorInfo(&pCreate))) {
        SetErrorInfo(0, nullptr);
        return hr;
    }
    pCreate->SetGUID(IID_IFileSourceFilter);
    pCreate->SetSource(const_cast<LPOLESTR>(kSource));
    pCreate->SetDescription(pszDescription.get());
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
