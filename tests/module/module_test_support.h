// What the module tests share: the module loaded by path with its four exports, a registry
// file of each test's own, and a movie made with the ffmpeg command.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "baseclasses/streams.h"

namespace moduletest {

// The module, loaded once per test process with LoadLibraryA, and its exports.
struct Module {
    HMODULE hModule = nullptr;
    HRESULT(STDAPICALLTYPE* pfnRegister)() = nullptr;
    HRESULT(STDAPICALLTYPE* pfnUnregister)() = nullptr;
    HRESULT(STDAPICALLTYPE* pfnGetClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(STDAPICALLTYPE* pfnCanUnloadNow)() = nullptr;
};
const Module& TheModule();

// Each test runs on a registry file of its own (QTSOURCE_REGISTRY is pointed at a fresh file
// named after the test), so that tests of this binary may run at the same time; COM and the
// runtime's classes are set up for the test's thread.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A registry string value, "" when absent.
std::u16string RegistryString(HKEY hRoot, const std::u16string& subkey, LPCWSTR szValue,
                              LSTATUS* pStatus = nullptr);
bool KeyExists(HKEY hRoot, const std::u16string& subkey);
std::u16string Braced(REFCLSID clsid);
std::u16string Wide(const std::string& s);

// A movie with H.264 video (160x120, 10 frames at 10/s) and AAC sound (44.1 kHz stereo), made
// once per test process; "" when the ffmpeg command failed.
const std::string& SampleMovie();

}  // namespace moduletest
