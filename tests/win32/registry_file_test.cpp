#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "registry_test_support.h"
#include "win32/registry_file.h"
#include "win32/windows.h"

namespace {

using qtwin32::registry::Database;
using qtwin32::registry::Key;
using qtwin32::registry::Root;

// Text -> tree -> text is the identity for what Serialize writes, whatever the values hold.
TEST(RegistryText, SerializeThenParseIsTheIdentity)
{
    Database db;
    Key& clsid = *db.RootKey(Root::ClassesRoot).AddSubkey("CLSID", nullptr);
    Key& cls = *clsid.AddSubkey("{E436EBB5-524F-11CE-9F53-0020AF0BA770}", nullptr);
    cls.SetValue("", REG_SZ, {'K', 0, 0, 0});
    cls.SetValue("Odd \"name\" \\ here", REG_SZ, {0x00, 0xD8, 0, 0});  // unpaired surrogate
    cls.SetValue("Lines", REG_SZ, {'a', 0, '\n', 0, 'b', 0, 0, 0});     // control character
    cls.SetValue("Big", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8});
    cls.SetValue("Short dword", REG_DWORD, {1, 2});
    cls.AddSubkey("InprocServer32", nullptr)->SetValue("ThreadingModel", REG_SZ, {'B', 0, 0, 0});
    db.RootKey(Root::CurrentUser).AddSubkey("Software", nullptr);

    const std::string text = qtwin32::registry::Serialize(db);
    Database back;
    ASSERT_TRUE(qtwin32::registry::Parse(text, back)) << text;
    EXPECT_EQ(qtwin32::registry::Serialize(back), text);
    const Key* again = back.Find(Root::ClassesRoot, {"clsid", "{e436ebb5-524f-11ce-9f53-0020af0ba770}"});
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->name, "{E436EBB5-524F-11CE-9F53-0020AF0BA770}");
    ASSERT_NE(again->FindValue("big"), nullptr);
    EXPECT_EQ(again->FindValue("big")->type, DWORD(REG_QWORD));
    EXPECT_EQ(again->FindValue("Short dword")->data, (std::vector<BYTE>{1, 2}));
    EXPECT_EQ(again->FindValue("Odd \"name\" \\ here")->data, (std::vector<BYTE>{0x00, 0xD8, 0, 0}));
}

TEST(RegistryText, EmptyTextIsAnEmptyRegistry)
{
    Database db;
    EXPECT_TRUE(qtwin32::registry::Parse("", db));
    EXPECT_TRUE(qtwin32::registry::Parse("\n\n", db));
    EXPECT_TRUE(db.RootKey(Root::ClassesRoot).subkeys.empty());
}

class RegistryLocation : public RegistryFileTest {
protected:
    void TearDown() override
    {
        SetEnvironmentVariableA("XDG_DATA_HOME", m_savedXdg.empty() ? nullptr : m_savedXdg.c_str());
        SetEnvironmentVariableA("HOME", m_savedHome.empty() ? nullptr : m_savedHome.c_str());
        RegistryFileTest::TearDown();
    }
    static std::string Get(const char* name)
    {
        char buf[4096];
        DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
        return n && n < sizeof buf ? std::string(buf, n) : std::string();
    }
    std::string m_savedXdg = Get("XDG_DATA_HOME");
    std::string m_savedHome = Get("HOME");
};

TEST_F(RegistryLocation, EnvironmentChoosesTheFileAndFoldersAreCreated)
{
    const std::string base = m_folder.string();
    const std::string xdg = base + "/xdg", home = base + "/home";
    struct Case {
        const char* registry;  // nullptr: unset
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/explicit/file", "/xdg", "/home", "/explicit/file"},
        {nullptr, xdg.c_str(), "/home", xdg + "/qtsource/registry"},
        {"", nullptr, home.c_str(), home + "/.local/share/qtsource/registry"},
    };
    for (const Case& c : cases) {
        SetEnvironmentVariableA("QTSOURCE_REGISTRY", c.registry);
        SetEnvironmentVariableA("XDG_DATA_HOME", c.xdg);
        SetEnvironmentVariableA("HOME", c.home);
        EXPECT_EQ(qtwin32::registry::RegistryPath(), c.expected);
    }
    // Writing through the last location creates its folders.
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Where", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(std::filesystem::is_regular_file(home + "/.local/share/qtsource/registry"));
}

}  // namespace
