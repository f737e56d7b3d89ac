#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_folder.h"
#include "test_module_globals.h"
#include "win32/windows.h"

namespace {

struct LogLine {
    std::string reason;
    void* instance;
    int globals;  // the state of a global object of the module's static library
    std::string file;
};

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = FreshTestFolder();
        m_log = (m_folder / "dllmain.log").string();
        ASSERT_TRUE(SetEnvironmentVariableA("QTWIN32_TEST_MODULE_LOG", m_log.c_str()));
        ASSERT_TRUE(SetEnvironmentVariableA("QTWIN32_TEST_MODULE_REFUSE", nullptr));
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::vector<LogLine> Log() const
    {
        std::vector<LogLine> lines;
        std::ifstream in(m_log);
        std::string reason, instance, file;
        int globals = -1;
        while (in >> reason >> instance >> globals >> file)
            lines.push_back({reason, reinterpret_cast<void*>(std::stoull(instance, nullptr, 16)), globals, file});
        return lines;
    }

    const std::string m_module = std::filesystem::canonical(QTWIN32_TEST_MODULE).string();
    std::filesystem::path m_folder;
    std::string m_log;
};

TEST_F(ModuleTest, ShimCallsDllMainOnLoadAndFree)
{
    HMODULE h = LoadLibraryA(m_module.c_str());
    ASSERT_NE(h, nullptr) << GetLastError();

    std::vector<LogLine> log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].reason, "attach");
    EXPECT_EQ(log[0].instance, static_cast<void*>(h));  // DllMain got the HMODULE LoadLibrary returned
    EXPECT_EQ(log[0].file, m_module);                    // and could name its own file

    // A second load only counts up: no second attach, and the first free does not unload.
    const std::u16string wide(m_module.begin(), m_module.end());
    HMODULE again = LoadLibraryW(wide.c_str());
    EXPECT_EQ(again, h);
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_EQ(Log().size(), 1u);

    auto instance = reinterpret_cast<HMODULE (*)()>(reinterpret_cast<void*>(GetProcAddress(h, "TestModuleInstance")));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance(), h);

    EXPECT_TRUE(FreeLibrary(h));
    log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].reason, "detach");
    EXPECT_EQ(log[1].instance, static_cast<void*>(h));

    // DllMain saw the module's globals constructed on attach and not yet destroyed on detach,
    // including those of the static libraries linked after the module's own code.
    EXPECT_EQ(log[0].globals, kGlobalsConstructed);
    EXPECT_EQ(log[1].globals, kGlobalsConstructed);

    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(h));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(ModuleTest, RefusedAttachFailsTheLoad)
{
    ASSERT_TRUE(SetEnvironmentVariableA("QTWIN32_TEST_MODULE_REFUSE", "1"));
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(m_module.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
    std::vector<LogLine> log = Log();
    ASSERT_EQ(log.size(), 2u);  // the refused module is detached and unloaded again
    EXPECT_EQ(log[0].reason, "attach");
    EXPECT_EQ(log[1].reason, "detach");
}

TEST_F(ModuleTest, GetProcAddressFindsOnlyTheModulesExports)
{
    const std::string visible = std::filesystem::canonical(QTWIN32_TEST_MODULE_VISIBLE).string();
    struct Case {
        const std::string* module;
        const char* name;
        bool found;
    };
    const Case cases[] = {
        // With an export list, exactly the names on it.
        {&m_module, "TestModuleInstance", true},
        {&m_module, "TestModuleVisible", false},
        {&m_module, "TestModuleHidden", false},
        {&m_module, "DllMain", false},       // the entry point is not an export
        {&m_module, "GetLastError", false},  // dlsym finds it in a dependency, not in the module
        {&m_module, "NoSuchFunction", false},
        // Without one, what the code marks visible.
        {&visible, "TestModuleVisible", true},
        {&visible, "TestModuleInstance", false},
        {&visible, "TestModuleHidden", false},
        {&visible, "DllMain", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.module + " " + c.name);
        HMODULE h = LoadLibraryA(c.module->c_str());
        ASSERT_NE(h, nullptr);
        SetLastError(0);
        FARPROC proc = GetProcAddress(h, c.name);
        EXPECT_EQ(proc != nullptr, c.found);
        if (!c.found) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
        }
        EXPECT_EQ(GetProcAddress(h, reinterpret_cast<LPCSTR>(1)), nullptr);  // an ordinal
        EXPECT_TRUE(FreeLibrary(h));
    }
    // Both modules were attached and detached once per load, each with its own handle.
    std::vector<LogLine> log = Log();
    ASSERT_EQ(log.size(), 2 * std::size(cases));
    EXPECT_EQ(log.back().reason, "detach");
    EXPECT_EQ(log.back().file, visible);
}

TEST_F(ModuleTest, LoadFailures)
{
    struct Case {
        std::string path;
        DWORD error;
    };
    const std::string notAModule = (m_folder / "not-a-module.so").string();
    std::ofstream(notAModule) << "not an ELF file";
    const Case cases[] = {
        {"/nonexistent/folder/module.so", ERROR_MOD_NOT_FOUND},
        {"no-such-module-anywhere.so", ERROR_MOD_NOT_FOUND},
        {notAModule, ERROR_BAD_EXE_FORMAT},
        {QTWIN32_TEST_MODULE_UNRESOLVED, ERROR_PROC_NOT_FOUND},
        {"", ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(c.path.c_str()), nullptr) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

TEST_F(ModuleTest, ModuleFileNameTruncatesAsWindowsDoes)
{
    HMODULE h = LoadLibraryA(m_module.c_str());
    ASSERT_NE(h, nullptr);
    const DWORD length = DWORD(m_module.size());
    struct Case {
        DWORD size;
        DWORD result;
        DWORD error;  // 0: unchanged
        std::string text;
    };
    const Case cases[] = {
        {MAX_PATH * 4, length, 0, m_module},
        {length + 1, length, 0, m_module},
        {length, length, ERROR_INSUFFICIENT_BUFFER, m_module.substr(0, length - 1)},
        {4, 4, ERROR_INSUFFICIENT_BUFFER, m_module.substr(0, 3)},
        {1, 1, ERROR_INSUFFICIENT_BUFFER, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<char> buffer(c.size + 8, 'X');
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameA(h, buffer.data(), c.size), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(std::string(buffer.data()), c.text);
        EXPECT_EQ(buffer[c.size], 'X');  // nothing written past the buffer

        std::vector<WCHAR> wide(c.size + 8, u'X');
        EXPECT_EQ(GetModuleFileNameW(h, wide.data(), c.size), c.result);
        EXPECT_EQ(std::u16string(wide.data()), std::u16string(c.text.begin(), c.text.end()));
    }
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(h, nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(FreeLibrary(h));

    // After the free the address names no module any more.
    char buffer[16];
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(h, buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

TEST(Module, MainProgramAndLoadedLibraries)
{
    HMODULE self = GetModuleHandleA(nullptr);
    ASSERT_NE(self, nullptr);
    char path[4096];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::filesystem::path(path).filename(), "win32_module_test");
    EXPECT_EQ(GetModuleFileNameA(self, path, sizeof path), n);

    // qtwin32 itself is a loaded library; its handle names its file and finds its exports.
    HMODULE kernel = GetModuleHandleA("libqtwin32.so");
    ASSERT_NE(kernel, nullptr);
    EXPECT_NE(kernel, self);
    ASSERT_GT(GetModuleFileNameA(kernel, path, sizeof path), 0u);
    EXPECT_EQ(std::filesystem::path(path).filename(), "libqtwin32.so");
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel, "GetLastError")), reinterpret_cast<void*>(&GetLastError));
    EXPECT_TRUE(DisableThreadLibraryCalls(kernel));

    SetLastError(0);
    EXPECT_EQ(GetModuleHandleA("not-loaded.so"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(DisableThreadLibraryCalls(reinterpret_cast<HMODULE>(path)));
}

TEST(Module, VersionReportsWindowsNT)
{
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(info.dwMajorVersion, 6u);
    EXPECT_EQ(info.dwMinorVersion, 1u);

    OSVERSIONINFOEXA ex = {};
    ex.dwOSVersionInfoSize = sizeof ex;
    EXPECT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
    EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);

    for (DWORD size : {0u, DWORD(sizeof info - 1), DWORD(sizeof info + 1)}) {
        info.dwOSVersionInfoSize = size;
        SetLastError(0);
        EXPECT_FALSE(GetVersionExA(&info)) << size;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    }
}

TEST(Process, EnvironmentVariables)
{
    ASSERT_TRUE(SetEnvironmentVariableA("QTWIN32_TEST_VARIABLE", "value"));
    struct Case {
        DWORD size;
        DWORD result;  // the length when it fits, else the size needed with the terminator
        const char* text;
    };
    const Case cases[] = {{64, 5, "value"}, {6, 5, "value"}, {5, 6, ""}, {0, 6, ""}};
    for (const Case& c : cases) {
        char buffer[64] = "";
        EXPECT_EQ(GetEnvironmentVariableA("QTWIN32_TEST_VARIABLE", buffer, c.size), c.result) << c.size;
        EXPECT_STREQ(buffer, c.text) << c.size;
    }
    ASSERT_TRUE(SetEnvironmentVariableA("QTWIN32_TEST_VARIABLE", nullptr));
    char buffer[8];
    SetLastError(0);
    EXPECT_EQ(GetEnvironmentVariableA("QTWIN32_TEST_VARIABLE", buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ENVVAR_NOT_FOUND));
    EXPECT_FALSE(SetEnvironmentVariableA("A=B", "x"));
}

}  // namespace
