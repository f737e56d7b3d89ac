#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "registry_test_support.h"
#include "win32/windows.h"

namespace {

std::vector<BYTE> Utf16Bytes(std::u16string_view s, bool terminator = true)
{
    std::vector<BYTE> bytes;
    for (char16_t u : s) {
        bytes.push_back(BYTE(u & 0xFF));
        bytes.push_back(BYTE(u >> 8));
    }
    if (terminator)
        bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

HKEY Create(HKEY parent, LPCWSTR path, DWORD* disposition = nullptr)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, disposition), ERROR_SUCCESS);
    return key;
}

std::vector<std::u16string> SubkeyNames(HKEY key)
{
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD cch = 256;
        LONG rc = RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        EXPECT_EQ(rc, ERROR_SUCCESS);
        if (rc != ERROR_SUCCESS)
            break;
        names.emplace_back(name, cch);
    }
    return names;
}

using RegistryTest = RegistryFileTest;

TEST_F(RegistryTest, ValuesOfEachTypeRoundTrip)
{
    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
        const char* fileLine;  // how the value reads in the file
    };
    const Case cases[] = {
        {u"", REG_SZ, Utf16Bytes(u"KEL QT source"), "@=\"KEL QT source\""},
        {u"ThreadingModel", REG_SZ, Utf16Bytes(u"Both"), "\"ThreadingModel\"=\"Both\""},
        {u"Quoted", REG_SZ, Utf16Bytes(u"C:\\a \"b\""), "\"Quoted\"=\"C:\\\\a \\\"b\\\"\""},
        {u"Accents", REG_SZ, Utf16Bytes(u"Vid\u00e9o \u6620\u50cf \U0001F3AC"),
         "\"Accents\"=\"Vid\xC3\xA9o \xE6\x98\xA0\xE5\x83\x8F \xF0\x9F\x8E\xAC\""},
        {u"Unterminated", REG_SZ, Utf16Bytes(u"ab", false), "\"Unterminated\"=hex(1):61,00,62,00"},
        {u"Merit", REG_DWORD, {0x00, 0x00, 0x20, 0x00}, "\"Merit\"=dword:00200000"},
        {u"Blob", REG_BINARY, {0x02, 0x00, 0x00, 0x00, 0xff}, "\"Blob\"=hex:02,00,00,00,ff"},
        {u"Empty", REG_BINARY, {}, "\"Empty\"=hex:"},
        {u"List", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}, "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00"},
    };
    HKEY key = Create(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-0000-0000-0000-000000000001}");
    for (const Case& c : cases)
        ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, c.data.data(), DWORD(c.data.size())), ERROR_SUCCESS);
    const std::string text = FileText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileLine);
        EXPECT_NE(text.find(std::string(c.fileLine) + "\n"), std::string::npos) << text;

        DWORD type = 0, size = 0;
        ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.data.size());
        std::vector<BYTE> data(size + 4, 0xCC);
        DWORD cb = DWORD(data.size());
        ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, nullptr, data.data(), &cb), ERROR_SUCCESS);
        ASSERT_EQ(cb, c.data.size());
        data.resize(cb);
        EXPECT_EQ(data, c.data);
        if (!c.data.empty()) {
            DWORD shortSize = DWORD(c.data.size() - 1);
            EXPECT_EQ(RegQueryValueExW(key, c.name, nullptr, nullptr, data.data(), &shortSize), ERROR_MORE_DATA);
            EXPECT_EQ(shortSize, c.data.size());
        }
    }
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, AnsiFunctionsConvertThroughUtf8)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Caf\xC3\xA9", &key), ERROR_SUCCESS);
    const char text[] = "Vid\xC3\xA9o";  // 6 bytes and a terminator
    ASSERT_EQ(RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);

    // Stored as UTF-16; the W view is five code units and the terminator.
    BYTE wide[32];
    DWORD cb = sizeof wide;
    ASSERT_EQ(RegQueryValueExW(key, u"Name", nullptr, nullptr, wide, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<BYTE>(wide, wide + cb), Utf16Bytes(u"Vid\u00e9o"));

    // The A view is the UTF-8 again, with its own size.
    char narrow[32];
    cb = sizeof narrow;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(cb, sizeof text);
    EXPECT_STREQ(narrow, text);
    RegCloseKey(key);

    // The key name went through the same conversion.
    HKEY wideKey;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Caf\u00e9", 0, KEY_READ, &wideKey), ERROR_SUCCESS);
    RegCloseKey(wideKey);
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirCase)
{
    DWORD disposition = 0;
    HKEY key = Create(HKEY_CLASSES_ROOT, u"CLSID\\{AbC}", &disposition);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    HKEY again = Create(HKEY_CLASSES_ROOT, u"clsid\\{ABC}\\", &disposition);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    DWORD one = 1;
    ASSERT_EQ(RegSetValueExW(key, u"Value", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
    DWORD got = 0, cb = 4;
    EXPECT_EQ(RegQueryValueExW(again, u"VALUE", nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &cb), ERROR_SUCCESS);
    EXPECT_EQ(got, 1u);

    HKEY clsid;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &clsid), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(clsid), std::vector<std::u16string>{u"{AbC}"});
    RegCloseKey(clsid);
    RegCloseKey(again);
    RegCloseKey(key);
}

TEST_F(RegistryTest, EnumerationIsStable)
{
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Enum");
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma", u"Delta"})
        RegCloseKey(Create(key, name));
    EXPECT_EQ(SubkeyNames(key), (std::vector<std::u16string>{u"Alpha", u"beta", u"Delta", u"gamma"}));

    // Values enumerate in the order they were first set; setting one again keeps its place.
    DWORD v = 7;
    for (const char16_t* name : {u"z", u"a", u"m", u"z"})
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
    std::vector<std::u16string> values;
    for (DWORD i = 0;; ++i) {
        WCHAR name[16];
        DWORD cch = 16, type = 0, data = 0, cb = 4;
        LONG rc = RegEnumValueW(key, i, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(&data), &cb);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(type, DWORD(REG_DWORD));
        EXPECT_EQ(data, 7u);
        values.emplace_back(name, cch);
    }
    EXPECT_EQ(values, (std::vector<std::u16string>{u"z", u"a", u"m"}));

    // A name buffer one character short of the terminator is too small.
    WCHAR name[5];
    DWORD cch = 5;  // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    char narrow[8];
    cch = sizeof narrow;
    ASSERT_EQ(RegEnumKeyExA(key, 0, narrow, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(narrow, "Alpha");
    EXPECT_EQ(cch, 5u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, DefaultValueHasTheEmptyName)
{
    HKEY key = Create(HKEY_CLASSES_ROOT, u"Defaults");
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegSetValueW(key, u"InprocServer32", REG_SZ, u"/x/qtsource.ax", 0), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueW(key, u"Other", REG_DWORD, u"x", 0), ERROR_INVALID_PARAMETER);

    HKEY server;
    ASSERT_EQ(RegOpenKeyExW(key, u"InprocServer32", 0, KEY_READ, &server), ERROR_SUCCESS);
    for (LPCWSTR name : {static_cast<LPCWSTR>(nullptr), u""}) {
        BYTE data[64];
        DWORD cb = sizeof data;
        ASSERT_EQ(RegQueryValueExW(server, name, nullptr, nullptr, data, &cb), ERROR_SUCCESS);
        EXPECT_EQ(std::vector<BYTE>(data, data + cb), Utf16Bytes(u"/x/qtsource.ax"));
    }
    RegCloseKey(server);
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeletingKeysValuesAndTrees)
{
    HKEY root = Create(HKEY_CLASSES_ROOT, u"Tree");
    RegCloseKey(Create(root, u"a\\b\\c"));
    RegCloseKey(Create(root, u"a\\d"));
    DWORD v = 1;
    ASSERT_EQ(RegSetValueExW(root, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);

    struct Case {
        const char* what;
        LONG (*op)(HKEY);
        LONG expected;
    };
    const Case cases[] = {
        {"a key with subkeys", [](HKEY k) { return RegDeleteKeyW(k, u"a"); }, ERROR_ACCESS_DENIED},
        {"a missing key", [](HKEY k) { return RegDeleteKeyW(k, u"a\\x"); }, ERROR_FILE_NOT_FOUND},
        {"a leaf", [](HKEY k) { return RegDeleteKeyW(k, u"a\\d"); }, ERROR_SUCCESS},
        {"the leaf again", [](HKEY k) { return RegDeleteKeyW(k, u"a\\d"); }, ERROR_FILE_NOT_FOUND},
        {"a value", [](HKEY k) { return RegDeleteValueW(k, u"v"); }, ERROR_SUCCESS},
        {"the value again", [](HKEY k) { return RegDeleteValueW(k, u"V"); }, ERROR_FILE_NOT_FOUND},
        {"a tree", [](HKEY k) { return RegDeleteTreeW(k, u"A"); }, ERROR_SUCCESS},
        {"the tree again", [](HKEY k) { return RegDeleteTreeW(k, u"a"); }, ERROR_FILE_NOT_FOUND},
        {"a root key", [](HKEY) { return RegDeleteKeyW(HKEY_CLASSES_ROOT, u""); }, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.op(root), c.expected) << c.what;
    EXPECT_TRUE(SubkeyNames(root).empty());

    // With no subkey, RegDeleteTree empties the key and keeps it.
    RegCloseKey(Create(root, u"x\\y"));
    ASSERT_EQ(RegSetValueExW(root, u"w", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteTreeW(root, nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(SubkeyNames(root).empty());
    EXPECT_EQ(RegQueryValueExW(root, u"w", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    HKEY stillThere;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Tree", 0, KEY_READ, &stillThere), ERROR_SUCCESS);
    RegCloseKey(stillThere);
    RegCloseKey(root);
}

TEST_F(RegistryTest, KeyDeletedUnderAnOpenHandle)
{
    HKEY key = Create(HKEY_CLASSES_ROOT, u"Doomed\\Child");
    ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Doomed"), ERROR_SUCCESS);
    DWORD v = 1;
    HKEY sub;
    EXPECT_EQ(RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyExW(key, u"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegOpenKeyExW(key, nullptr, 0, KEY_READ, &sub), ERROR_KEY_DELETED);
    WCHAR name[8];
    DWORD cch = 8;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, HandleAndArgumentErrors)
{
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Errors");
    HKEY readOnly, sub;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Errors", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    DWORD v = 1, cb = 4;
    ASSERT_EQ(RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
    struct Case {
        const char* what;
        LONG result;
        LONG expected;
    };
    const Case cases[] = {
        {"set through a read-only handle",
         RegSetValueExW(readOnly, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_ACCESS_DENIED},
        {"create through a read-only handle",
         RegCreateKeyExW(readOnly, u"new", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED},
        {"open a missing key", RegOpenKeyExW(key, u"missing", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND},
        {"an empty path component", RegOpenKeyExW(key, u"a\\\\b", 0, KEY_READ, &sub), ERROR_BAD_PATHNAME},
        {"a leading backslash", RegCreateKeyW(key, u"\\a", &sub), ERROR_BAD_PATHNAME},
        {"a key name past 255 characters", RegCreateKeyW(key, std::u16string(256, u'k').c_str(), &sub),
         ERROR_INVALID_PARAMETER},
        {"an unpaired surrogate in a name", RegCreateKeyW(key, u"a\xD800", &sub), ERROR_INVALID_PARAMETER},
        {"a line break in a key name", RegCreateKeyW(key, u"a\nb", &sub), ERROR_INVALID_PARAMETER},
        {"a line break in a value name",
         RegSetValueExW(key, u"v\r", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_INVALID_PARAMETER},
        {"a data buffer without a size",
         RegQueryValueExW(key, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), nullptr), ERROR_INVALID_PARAMETER},
        {"a handle that was never opened",
         RegQueryValueExW(reinterpret_cast<HKEY>(&v), u"v", nullptr, nullptr, nullptr, &cb), ERROR_INVALID_HANDLE},
        {"a change under HKEY_LOCAL_MACHINE", RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Software\\x", &sub), ERROR_ACCESS_DENIED},
        {"a read under HKEY_LOCAL_MACHINE", RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &sub),
         ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(RegCloseKey(readOnly), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(readOnly), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, CorruptFileIsReportedAndLeftAlone)
{
    const char* const texts[] = {
        "garbage\n",
        "Windows Registry Editor Version 5.00\n\n\"orphan\"=\"value before any key\"\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_NOWHERE\\x]\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\a\\\\b]\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\a\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\a]\n\"v\"=dword:123\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\a]\n\"v\"=hex:0g\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\a]\n\"v\"=\"unterminated\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\a]\n\"v\"=hex:01,\\\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\a]\n\"v\"=\"\xC3\x28\"\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\a]\nv=1\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        WriteFile(text);
        HKEY key;
        DWORD v = 1;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"a", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"b", &key), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegSetValueExW(HKEY_CLASSES_ROOT, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
                  ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, nullptr), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(FileText(), text);
    }
}

TEST_F(RegistryTest, HandWrittenFileIsRead)
{
    // What a person might write: a byte order mark, comments, blank lines, wrapped hex,
    // sections in any order, intermediate keys left implicit.
    WriteFile("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
              "; a comment\r\n"
              "[HKEY_CLASSES_ROOT\\Outer\\Inner]\r\n"
              "\"Blob\"=hex:01,02,\\\r\n"
              "  03,04\r\n"
              "@=\"x\"\r\n"
              "\r\n"
              "[HKEY_CLASSES_ROOT\\Outer]\r\n"
              "\"N\"=dword:FFFFFFFF\r\n");
    HKEY inner;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "outer\\inner", 0, KEY_READ, &inner), ERROR_SUCCESS);
    BYTE blob[8];
    DWORD cb = sizeof blob;
    ASSERT_EQ(RegQueryValueExA(inner, "Blob", nullptr, nullptr, blob, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<BYTE>(blob, blob + cb), (std::vector<BYTE>{1, 2, 3, 4}));
    RegCloseKey(inner);
    DWORD n = 0;
    cb = 4;
    HKEY outer;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Outer", 0, KEY_READ, &outer), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryValueExA(outer, "N", nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &cb), ERROR_SUCCESS);
    EXPECT_EQ(n, 0xFFFFFFFFu);
    RegCloseKey(outer);
}

// Reads reuse the tree of an unchanged file; any change to the text, even an edit in place
// that keeps the size, is seen by the very next read.
TEST_F(RegistryTest, ReadsSeeEveryChangeToTheFile)
{
    for (const char* digit : {"1", "2", "3", "2"}) {
        WriteFile(std::string("Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\k]\n\"v\"=dword:0000000") +
                  digit + "\n");
        HKEY key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "k", 0, KEY_READ, &key), ERROR_SUCCESS);
        for (int again = 0; again < 2; ++again) {
            DWORD v = 0, cb = 4;
            ASSERT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb), ERROR_SUCCESS);
            EXPECT_EQ(v, DWORD(digit[0] - '0'));
        }
        RegCloseKey(key);
    }
}

TEST_F(RegistryTest, WriteReplacesTheFileWholeAndLeavesNoTemporary)
{
    // What a writer killed between writing and renaming leaves behind.
    std::ofstream(m_folder / "registry.tmp.AbC123") << "half a file";
    HKEY key = Create(HKEY_CLASSES_ROOT, u"One");
    RegCloseKey(key);
    const std::string before = FileText();
    // An update that changes nothing does not rewrite the file.
    key = Create(HKEY_CLASSES_ROOT, u"one");
    RegCloseKey(key);
    EXPECT_EQ(FileText(), before);
    for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "registry" || name == "registry.lock") << name;
    }
    EXPECT_EQ(before.rfind("Windows Registry Editor Version 5.00\n", 0), 0u) << before;
}

TEST_F(RegistryTest, TwoProcessesRegisteringAtOnceLoseNothing)
{
    const int kPerProcess = 120;
    const std::string writer = QTWIN32_REGISTRY_WRITER;
    const std::string count = std::to_string(kPerProcess);
    // Both writers start together; the shell reports failure if either failed.
    const std::string command = "'" + writer + "' first " + count + " & a=$!; '" + writer + "' second " + count +
                                " & b=$!; wait $a && wait $b";
    ASSERT_EQ(std::system(command.c_str()), 0);

    for (const char* name : {"first", "second"}) {
        HKEY parent;
        std::string path = std::string("Software\\qtwin32-test\\") + name;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &parent), ERROR_SUCCESS);
        EXPECT_EQ(SubkeyNames(parent).size(), size_t(kPerProcess)) << name;
        for (int i = 0; i < kPerProcess; ++i) {
            HKEY key;
            ASSERT_EQ(RegOpenKeyExA(parent, std::to_string(i).c_str(), 0, KEY_READ, &key), ERROR_SUCCESS) << i;
            DWORD index = 0, cb = 4;
            EXPECT_EQ(RegQueryValueExA(key, "Index", nullptr, nullptr, reinterpret_cast<BYTE*>(&index), &cb),
                      ERROR_SUCCESS);
            EXPECT_EQ(index, DWORD(i));
            RegCloseKey(key);
        }
        RegCloseKey(parent);
    }
}

}  // namespace

namespace {

struct ThreadJob {
    int thread;
    int count;
    LONG failures;
};

DWORD WINAPI RegisterFromThread(LPVOID p)
{
    auto* job = static_cast<ThreadJob*>(p);
    for (int i = 0; i < job->count; ++i) {
        std::string path = "Software\\threads\\" + std::to_string(job->thread) + "-" + std::to_string(i);
        HKEY key;
        if (RegCreateKeyA(HKEY_CURRENT_USER, path.c_str(), &key) != ERROR_SUCCESS) {
            ++job->failures;
            continue;
        }
        if (RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2) != ERROR_SUCCESS)
            ++job->failures;
        RegCloseKey(key);
    }
    return 0;
}

TEST_F(RegistryTest, ThreadsRegisteringAtOnceLoseNothing)
{
    constexpr int kThreads = 4, kEach = 25;
    std::vector<ThreadJob> jobs;
    for (int t = 0; t < kThreads; ++t)
        jobs.push_back({t, kEach, 0});
    std::vector<HANDLE> threads;
    for (ThreadJob& job : jobs)
        threads.push_back(CreateThread(nullptr, 0, RegisterFromThread, &job, 0, nullptr));
    ASSERT_EQ(WaitForMultipleObjects(kThreads, threads.data(), TRUE, 60000), WAIT_OBJECT_0);
    for (HANDLE t : threads)
        CloseHandle(t);
    for (const ThreadJob& job : jobs)
        EXPECT_EQ(job.failures, 0) << job.thread;
    HKEY parent;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\threads", 0, KEY_READ, &parent), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(parent).size(), size_t(kThreads * kEach));
    RegCloseKey(parent);
}

// A writer killed at an arbitrary moment leaves a file that reads, holding a prefix of its
// work: every key but possibly the last has its value.
TEST_F(RegistryTest, WriterKilledMidwayLeavesAReadableFile)
{
    const std::string writer = QTWIN32_REGISTRY_WRITER;
    for (const char* delay : {"0.02", "0.05", "0.11"}) {
        SCOPED_TRACE(delay);
        std::filesystem::remove(m_path);
        const std::string command = "'" + writer + "' killed 100000 & p=$!; sleep " + delay +
                                    "; kill -9 $p; wait $p; true";
        ASSERT_EQ(std::system(command.c_str()), 0);
        HKEY parent;
        LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\qtwin32-test\\killed", 0, KEY_READ, &parent);
        if (rc == ERROR_FILE_NOT_FOUND)
            continue;  // killed before its first key
        ASSERT_EQ(rc, ERROR_SUCCESS);
        const size_t written = SubkeyNames(parent).size();
        EXPECT_GT(written, 0u);
        // The next update clears away a temporary file the killed writer may have left.
        HKEY next;
        ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\after", &next), ERROR_SUCCESS);
        RegCloseKey(next);
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
            std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "registry" || name == "registry.lock") << name;
        }
        for (size_t i = 0; i + 1 < written; ++i) {
            HKEY key;
            ASSERT_EQ(RegOpenKeyExA(parent, std::to_string(i).c_str(), 0, KEY_READ, &key), ERROR_SUCCESS) << i;
            DWORD index = 0, cb = 4;
            EXPECT_EQ(RegQueryValueExA(key, "Index", nullptr, nullptr, reinterpret_cast<BYTE*>(&index), &cb),
                      ERROR_SUCCESS)
                << i;
            RegCloseKey(key);
        }
        RegCloseKey(parent);
    }
}

}  // namespace
