// A scratch folder per test case, inside the build tree when ctest runs the test (beside the
// registry file qtsource_add_test names), so that builds running their suites at the same
// time never share files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "win32/windows.h"

inline std::filesystem::path ScratchRoot()
{
    // Read once, before any test points QTSOURCE_REGISTRY elsewhere.
    static const std::filesystem::path root = [] {
        char path[4096];
        DWORD n = GetEnvironmentVariableA("QTSOURCE_REGISTRY", path, sizeof path);
        if (n > 0 && n < sizeof path)
            return std::filesystem::path(path).parent_path() / "scratch";
        return std::filesystem::path(::testing::TempDir()) / "qtwin32-scratch";
    }();
    return root;
}

// A fresh, empty folder named after the running test.
inline std::filesystem::path FreshTestFolder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path folder = ScratchRoot() / (std::string(info->test_suite_name()) + "-" + info->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}
