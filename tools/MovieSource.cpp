#include "tools/MovieSource.h"

#include <filesystem>
#include <fstream>

#include "baseclasses/streams.h"
#include "com/oleauto.h"
#include "filter/MovieProbeSource.h"
#include "filter/MovieSourceGuids.h"
#include "runtime/runtime.h"
#include "tools/RegistryFacts.h"
#include "tools/ToolError.h"

ComSession::ComSession()
{
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr))
        Fail("COM", "cannot be started: " + DescribeResult(hr));
    const HRESULT hrRuntime = RuntimeRegisterBuiltinClasses();
    if (FAILED(hrRuntime)) {
        CoUninitialize();
        Fail("DirectShow runtime", "cannot be started: " + DescribeResult(hrRuntime));
    }
    m_bRuntime = true;
}

ComSession::~ComSession()
{
    if (m_bRuntime)
        RuntimeRevokeBuiltinClasses();
    CoUninitialize();
}

std::u16string Widen(const std::string& text)
{
    const int cch = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (cch <= 0)
        return {};
    std::u16string wide(size_t(cch), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), cch);
    wide.resize(size_t(cch) - 1);
    return wide;
}

std::string Narrow(const std::u16string& text)
{
    const int cb = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return {};
    std::string narrow(size_t(cb), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, narrow.data(), cb, nullptr, nullptr);
    narrow.resize(size_t(cb) - 1);
    return narrow;
}

std::string LoadFailureReason(IFileSourceFilter* pSource, HRESULT hrLoad, const std::string& path)
{
    // COM's convention: the reason is the thread's error object, when the object says it sets
    // one for the interface whose method failed.
    ComPtr<ISupportErrorInfo> support;
    if (SUCCEEDED(pSource->QueryInterface(IID_ISupportErrorInfo, support.ReceiveVoid())) &&
        support->InterfaceSupportsErrorInfo(IID_IFileSourceFilter) == S_OK) {
        ComPtr<IErrorInfo> info;
        if (GetErrorInfo(0, info.Receive()) == S_OK && info) {
            BSTR bstrDescription = nullptr;
            std::string reason;
            if (SUCCEEDED(info->GetDescription(&bstrDescription)) && bstrDescription != nullptr)
                reason = Narrow(std::u16string(bstrDescription, SysStringLen(bstrDescription)));
            SysFreeString(bstrDescription);
            // The filter names the file first, as the caller gave it; the tool's own line
            // names it already.
            const std::string named = Narrow(Widen(path)) + ": ";
            if (reason.compare(0, named.size(), named) == 0)
                reason.erase(0, named.size());
            if (!reason.empty())
                return reason;
        }
    }
    return "the filter cannot load it: " + DescribeResult(hrLoad);
}

ComPtr<IBaseFilter> OpenMovie(const std::string& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status))
        Fail(path, "no such file");
    if (std::filesystem::is_directory(status))
        Fail(path, "is a folder, not a movie");
    // Opening a FIFO would wait for a writer.
    if (!std::filesystem::is_regular_file(status))
        Fail(path, "is not a regular file (a FIFO, a device or a socket), not a movie");
    // The filter takes UTF-16 names: a name that is not UTF-8 has none.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0) <= 0)
        Fail(path, "the name is not valid UTF-8 and cannot be converted to the filter's UTF-16");
    if (!std::ifstream(path, std::ios::binary))
        Fail(path, "cannot be read (permission denied?)");

    ComPtr<IFileSourceFilter> source;
    HRESULT hr = CoCreateInstance(CLSID_QTSourceFilter, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFileSourceFilter, source.ReceiveVoid());
    if (hr == REGDB_E_CLASSNOTREG)
        Fail(path, "the qtsource filter is not registered in " + RegistryFile() +
                       " (run 'qtsource register')");
    if (hr == CO_E_DLLNOTFOUND || hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)) {
        const std::string module = RegisteredModule(CLSID_QTSourceFilter);
        if (!module.empty())
            Fail(path, "the registered module " + module + " is missing (run 'qtsource register')");
    }
    if (FAILED(hr))
        Fail(path, "the qtsource filter cannot be created: " + DescribeResult(hr));

    const std::u16string wide = Widen(path);
    hr = source->Load(wide.c_str(), nullptr);
    if (FAILED(hr))
        Fail(path, LoadFailureReason(source.Get(), hr, path));
    ComPtr<IBaseFilter> filter;
    hr = source.QueryInto(IID_IBaseFilter, &filter);
    if (FAILED(hr))
        Fail(path, "the filter has no IBaseFilter: " + DescribeResult(hr));
    return filter;
}

std::vector<ComPtr<IPin>> OutputPins(IBaseFilter* pFilter)
{
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> pEnum;
    if (FAILED(pFilter->EnumPins(pEnum.Receive())))
        return pins;
    ComPtr<IPin> pin;
    while (pEnum->Next(1, pin.Receive(), nullptr) == S_OK) {
        PIN_DIRECTION dir = PINDIR_INPUT;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT)
            pins.push_back(pin);
    }
    return pins;
}

std::string PinName(IPin* pPin)
{
    PIN_INFO info{};
    if (FAILED(pPin->QueryPinInfo(&info)))
        return "?";
    if (info.pFilter != nullptr)
        info.pFilter->Release();
    return Narrow(info.achName);
}

bool ProbeThroughFilter(IBaseFilter* pFilter, const std::string& path, MovieProbe* pProbe)
{
    ComPtr<IQTSourceMovieProbe> source;
    if (FAILED(pFilter->QueryInterface(IID_IQTSourceMovieProbe, source.ReceiveVoid())))
        return false;
    BYTE* pb = nullptr;
    DWORD cb = 0;
    if (FAILED(source->GetMovieProbe(&pb, &cb)))
        return false;
    MovieProbe probe;
    const bool bDecoded = DecodeMovieProbe(pb, cb, &probe);
    CoTaskMemFree(pb);
    if (!bDecoded)
        return false;
    std::error_code ec;
    probe.llFileBytes = (long long)std::filesystem::file_size(path, ec);
    *pProbe = std::move(probe);
    return true;
}

MovieProbe ProbeOfLoadedMovie(IBaseFilter* pFilter, const std::string& path)
{
    MovieProbe probe;
    if (!ProbeThroughFilter(pFilter, path, &probe))
        probe = ProbeMovie(path);
    return probe;
}
