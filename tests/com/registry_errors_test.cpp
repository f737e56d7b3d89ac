// Activation when the registry itself cannot be read. This binary has a registry file of its
// own (QTSOURCE_REGISTRY), which the test damages; no other test shares it.

#include "com/objbase.h"
#include "local_class.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string RegistryPath()
{
    char szPath[4096];
    DWORD cch = GetEnvironmentVariableA("QTSOURCE_REGISTRY", szPath, sizeof(szPath));
    return cch > 0 && cch < sizeof(szPath) ? std::string(szPath, cch) : std::string();
}

TEST(ComRegistryErrors, UnreadableRegistryIsReadError)
{
    const std::string sPath = RegistryPath();
    ASSERT_FALSE(sPath.empty()) << "the test runs with QTSOURCE_REGISTRY set";
    std::filesystem::create_directories(std::filesystem::path(sPath).parent_path());
    {
        std::ofstream file(sPath, std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(file.good()) << sPath;
        file << "this is not a registry file\n[HKEY_CLASSES_ROOT\n@=\n";
    }
    comtest::ComInit init;
    ASSERT_EQ(init.Result(), S_OK);
    const CLSID clsid = {0x5A4B3C2D, 0x1E0F, 0x4A5B, {0x9C, 0x8D, 0x7E, 0x6F, 0x50, 0x41, 0x32, 0x23}};
    IUnknown* pUnk = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&pUnk)),
              REGDB_E_READREGDB);
    EXPECT_EQ(pUnk, nullptr);

    // A class registered in the process is still found: the registry is not consulted.
    comtest::LocalFactory factory(clsid);
    DWORD dwCookie = 0;
    ASSERT_EQ(CoRegisterClassObject(clsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &dwCookie),
              S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&pUnk)),
              S_OK);
    pUnk->Release();
    EXPECT_EQ(CoRevokeClassObject(dwCookie), S_OK);

    std::remove(sPath.c_str());
}

}  // namespace
