#include "tools/RegistryFacts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "com/objbase.h"
#include "win32/registry_file.h"
#include "win32/winreg.h"

namespace {

// strerror's words, lower case as the rest of the line: "read-only file system".
std::string Words(int error)
{
    std::string words = std::strerror(error);
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z' &&
        !(words.size() > 1 && words[1] >= 'A' && words[1] <= 'Z'))
        words[0] = char(words[0] - 'A' + 'a');
    return words;
}

}  // namespace

std::string RegistryFile()
{
    return qtwin32::registry::RegistryPath();
}

std::string RegistryWriteProblem()
{
    const std::string file = RegistryFile();
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return "cannot write " + file + ": " + Words(ec.value());
    }
    // The registry is replaced by a file written beside it; try one such file.
    const std::string probe = file + ".probe";
    FILE* f = std::fopen(probe.c_str(), "wb");
    if (f == nullptr)
        return "cannot write " + file + ": " + Words(errno);
    std::fclose(f);
    std::remove(probe.c_str());
    if (std::filesystem::exists(file, ec) && std::filesystem::is_directory(file, ec))
        return "cannot write " + file + ": " + Words(EISDIR);
    return {};
}

std::string RegisteredModule(REFCLSID clsid)
{
    WCHAR wszClsid[40] = {};
    StringFromGUID2(clsid, wszClsid, 40);
    std::string key = "CLSID\\";
    for (const WCHAR* p = wszClsid; *p != 0; ++p)
        key += char(*p);
    key += "\\InprocServer32";
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return {};
    char path[MAX_PATH * 4] = {};
    DWORD cb = sizeof(path) - 1;
    DWORD dwType = 0;
    const LSTATUS status =
        RegQueryValueExA(hKey, nullptr, nullptr, &dwType, reinterpret_cast<BYTE*>(path), &cb);
    RegCloseKey(hKey);
    if (status != ERROR_SUCCESS || (dwType != REG_SZ && dwType != REG_EXPAND_SZ))
        return {};
    return std::string(path, strnlen(path, sizeof(path)));
}
