// A registry file of the test's own: each test points QTSOURCE_REGISTRY at a fresh file in
// its own folder (ctest may run the cases of one binary in parallel processes).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_folder.h"
#include "win32/windows.h"

class RegistryFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = FreshTestFolder();
        m_path = (m_folder / "registry").string();
        ASSERT_TRUE(SetEnvironmentVariableA("QTSOURCE_REGISTRY", m_path.c_str()));
    }

    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string FileText() const
    {
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void WriteFile(const std::string& text) const
    {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    std::filesystem::path m_folder;
    std::string m_path;
};
