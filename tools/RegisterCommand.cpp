// qtsource register [MODULE] / unregister [MODULE]: what regsvr32 does. The module is loaded,
// its DllRegisterServer or DllUnregisterServer called, and the module freed again.
#include <cstdio>
#include <filesystem>
#include <string>

#include "baseclasses/streams.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/MovieSource.h"
#include "tools/RegistryFacts.h"
#include "tools/ToolError.h"

namespace {

const char kUsage[] =
    "usage: qtsource %s [MODULE]\n"
    "\n"
    "Loads MODULE (by default qtsource.ax beside this tool) and calls its %s, as regsvr32\n"
    "does. The registry is the file named by QTSOURCE_REGISTRY (else\n"
    "$XDG_DATA_HOME/qtsource/registry or ~/.local/share/qtsource/registry).\n";

typedef HRESULT(STDAPICALLTYPE* LPFNREGISTER)(void);

std::string DefaultModule()
{
    return (std::filesystem::path(ToolPath()).parent_path() / "qtsource.ax").string();
}

}  // namespace

std::string ToolPath()
{
    char path[MAX_PATH] = {};
    if (GetModuleFileNameA(nullptr, path, MAX_PATH) == 0)
        return {};
    return path;
}

int RegisterCommand(const Arguments& args, bool bRegister)
{
    const char* command = bRegister ? "register" : "unregister";
    const char* entry = bRegister ? "DllRegisterServer" : "DllUnregisterServer";
    const CommandLine line(command, args, {{"help", false}});
    if (line.Has("help")) {
        std::printf(kUsage, command, entry);
        return kExitSuccess;
    }
    std::string module = line.One("MODULE", true);
    if (module.empty())
        module = DefaultModule();
    std::error_code ec;
    if (!std::filesystem::exists(module, ec))
        Fail(module, "no such module");
    // A relative name would be looked up on the library path; the registry needs the file.
    module = std::filesystem::absolute(module, ec).string();

    ComSession com;
    HMODULE hModule = LoadLibraryA(module.c_str());
    if (hModule == nullptr)
        Fail(module, "cannot be loaded as a module");
    FARPROC proc = GetProcAddress(hModule, entry);
    if (proc == nullptr) {
        FreeLibrary(hModule);
        Fail(module, std::string("does not export ") + entry);
    }
    const auto pfn = reinterpret_cast<LPFNREGISTER>(reinterpret_cast<void*>(proc));
    const HRESULT hr = pfn();
    FreeLibrary(hModule);
    if (FAILED(hr)) {
        const std::string problem = RegistryWriteProblem();
        Fail(module, std::string(entry) + " failed: " +
                         (problem.empty() ? DescribeResult(hr) : problem));
    }
    std::printf("%s: %s succeeded (registry %s)\n", module.c_str(), entry,
                RegistryFile().c_str());
    return kExitSuccess;
}
