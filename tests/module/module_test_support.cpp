#include "tests/module/module_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "runtime/runtime.h"

namespace moduletest {

namespace {

std::string TestRegistryPath()
{
    const char* base = std::getenv("QTSOURCE_REGISTRY");
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string path = (base != nullptr && *base) ? base : "/tmp/qtsource-module-test";
    path += std::string("-") + info->test_suite_name() + "." + info->name();
    return path;
}

// A folder of this test process's own, removed when the process ends.
const std::filesystem::path& ScratchFolder()
{
    struct Folder {
        Folder()
        {
            const char* base = std::getenv("TMPDIR");
            path = std::filesystem::path(base != nullptr ? base : "/tmp") /
                   ("qtsource-module-tests-" + std::to_string(::getpid()));
            std::filesystem::create_directories(path);
        }
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        std::filesystem::path path;
    };
    static const Folder folder;
    return folder.path;
}

// GetProcAddress answers a FARPROC; the export's real type comes back through void*.
template <class Function>
void Bind(HMODULE hModule, const char* szName, Function* pfn)
{
    *pfn = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(hModule, szName)));
}

}  // namespace

const Module& TheModule()
{
    static const Module module = [] {
        Module m;
        m.hModule = LoadLibraryA(QTSOURCE_MODULE_PATH);
        if (m.hModule == nullptr)
            return m;
        Bind(m.hModule, "DllRegisterServer", &m.pfnRegister);
        Bind(m.hModule, "DllUnregisterServer", &m.pfnUnregister);
        Bind(m.hModule, "DllGetClassObject", &m.pfnGetClassObject);
        Bind(m.hModule, "DllCanUnloadNow", &m.pfnCanUnloadNow);
        return m;
    }();
    return module;
}

void ModuleTest::SetUp()
{
    const std::string registry = TestRegistryPath();
    std::filesystem::remove(registry);
    ASSERT_TRUE(SetEnvironmentVariableA("QTSOURCE_REGISTRY", registry.c_str()));
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_TRUE(SUCCEEDED(RuntimeRegisterBuiltinClasses()));
    const Module& module = TheModule();
    ASSERT_NE(module.hModule, nullptr) << QTSOURCE_MODULE_PATH;
    ASSERT_NE(module.pfnRegister, nullptr);
    ASSERT_NE(module.pfnUnregister, nullptr);
    ASSERT_NE(module.pfnGetClassObject, nullptr);
    ASSERT_NE(module.pfnCanUnloadNow, nullptr);
}

void ModuleTest::TearDown()
{
    EXPECT_TRUE(SUCCEEDED(RuntimeRevokeBuiltinClasses()));
    CoUninitialize();
}

std::u16string RegistryString(HKEY hRoot, const std::u16string& subkey, LPCWSTR szValue,
                              LSTATUS* pStatus)
{
    HKEY hKey = nullptr;
    LSTATUS status = RegOpenKeyExW(hRoot, subkey.c_str(), 0, KEY_READ, &hKey);
    std::u16string text;
    if (status == ERROR_SUCCESS) {
        WCHAR buffer[1024] = {};
        DWORD dwType = 0;
        DWORD cb = sizeof(buffer) - sizeof(WCHAR);
        status = RegQueryValueExW(hKey, szValue, nullptr, &dwType,
                                  reinterpret_cast<BYTE*>(buffer), &cb);
        if (status == ERROR_SUCCESS && dwType == REG_SZ)
            text = buffer;
        else if (status == ERROR_SUCCESS)
            status = ERROR_INVALID_DATA;
        RegCloseKey(hKey);
    }
    if (pStatus != nullptr)
        *pStatus = status;
    return text;
}

bool KeyExists(HKEY hRoot, const std::u16string& subkey)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(hRoot, subkey.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

std::u16string Braced(REFCLSID clsid)
{
    WCHAR text[40] = {};
    StringFromGUID2(clsid, text, 40);
    return text;
}

std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

const std::string& SampleMovie()
{
    static const std::string path = [] {
        const std::string p = (ScratchFolder() / "sample.mov").string();
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -nostdin -y "
            "-f lavfi -i testsrc2=size=160x120:rate=10 "
            "-f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 "
            "-t 1 -c:v libx264 -pix_fmt yuv420p -preset veryfast -c:a aac " + p;
        return std::system(command.c_str()) == 0 ? p : std::string();
    }();
    return path;
}

}  // namespace moduletest
