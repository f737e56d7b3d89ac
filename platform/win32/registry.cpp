// The Reg* functions over the registry file (registry_file.h).
//
// An open HKEY is a heap object naming a root and a key path, plus the access it was opened
// with. It does not pin the key: every call re-reads the file and walks the path, so a key
// deleted (by this process or another) under an open handle gives ERROR_KEY_DELETED, and a key
// re-created at the same path is the same key again. The three predefined roots are always
// open. HKEY_LOCAL_MACHINE is readable but every change to it is refused with
// ERROR_ACCESS_DENIED, as for a Windows process that is not elevated.
//
// Names are handled as UTF-8 inside; the W functions convert from UTF-16, the A functions
// from the ANSI code page, which is UTF-8 here. A name with an unpaired surrogate or a control
// character is refused with ERROR_INVALID_PARAMETER (the file is line-based UTF-8 text).
// String data is kept as UTF-16; the A functions convert REG_SZ, REG_EXPAND_SZ and
// REG_MULTI_SZ data through the ANSI code page both ways.
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "win32/registry_file.h"
#include "win32/unicode.h"
#include "win32/windows.h"

using qtwin32::registry::Database;
using qtwin32::registry::Key;
using qtwin32::registry::Root;
using qtwin32::registry::Value;

namespace {

constexpr size_t kMaxKeyNameChars = 255;
constexpr size_t kMaxValueNameChars = 16383;

// What an open HKEY names. Operations work on a copy taken under g_handlesLock.
struct KeyHandle {
    Root root;
    std::vector<std::string> path;
    REGSAM access;
};
using KeyRef = KeyHandle;

// Every KeyHandle this process has opened and not closed; guarded by g_handlesLock.
std::mutex g_handlesLock;
std::set<KeyHandle*> g_handles;

std::optional<Root> PredefinedRoot(HKEY hKey)
{
    if (hKey == HKEY_CLASSES_ROOT)
        return Root::ClassesRoot;
    if (hKey == HKEY_CURRENT_USER)
        return Root::CurrentUser;
    if (hKey == HKEY_LOCAL_MACHINE)
        return Root::LocalMachine;
    return std::nullopt;
}

LONG Resolve(HKEY hKey, KeyRef* ref)
{
    if (auto root = PredefinedRoot(hKey)) {
        *ref = KeyRef{*root, {}, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> lock(g_handlesLock);
    auto* handle = reinterpret_cast<KeyHandle*>(hKey);
    if (!g_handles.count(handle))
        return ERROR_INVALID_HANDLE;
    *ref = KeyRef{handle->root, handle->path, handle->access};
    return ERROR_SUCCESS;
}

HKEY NewHandle(Root root, std::vector<std::string> path, REGSAM access)
{
    auto* handle = new KeyHandle{root, std::move(path), access};
    std::lock_guard<std::mutex> lock(g_handlesLock);
    g_handles.insert(handle);
    return reinterpret_cast<HKEY>(handle);
}

// Names with control characters are refused: the registry file is line-based text.
bool HasControlCharacter(const std::string& utf8)
{
    for (unsigned char c : utf8)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

size_t CountChars(const std::string& utf8)
{
    size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Splits a subkey path at backslashes. A single trailing backslash is ignored; an empty
// component anywhere else is ERROR_BAD_PATHNAME.
LONG SplitPath(const std::string& subkey, std::vector<std::string>* names)
{
    names->clear();
    if (subkey.empty())
        return ERROR_SUCCESS;
    std::string_view rest = subkey;
    if (rest.back() == '\\')
        rest.remove_suffix(1);
    while (true) {
        size_t sep = rest.find('\\');
        std::string_view name = rest.substr(0, sep);
        if (name.empty())
            return ERROR_BAD_PATHNAME;
        std::string owned(name);
        if (CountChars(owned) > kMaxKeyNameChars || HasControlCharacter(owned))
            return ERROR_INVALID_PARAMETER;
        names->push_back(std::move(owned));
        if (sep == std::string_view::npos)
            return ERROR_SUCCESS;
        rest.remove_prefix(sep + 1);
    }
}

// Text arguments converted to UTF-8; nullopt for a NULL pointer.
struct Name {
    bool valid = true;
    std::optional<std::string> text;
};

Name FromWide(LPCWSTR s)
{
    Name name;
    if (!s)
        return name;
    std::string out;
    name.valid = qtwin32::Utf16ToUtf8(std::u16string_view(s), out, true);
    name.text = std::move(out);
    return name;
}

// ANSI is UTF-8 here; ill-formed bytes are replaced as MultiByteToWideChar would.
Name FromAnsi(LPCSTR s)
{
    Name name;
    if (s)
        name.text = qtwin32::ToUtf8(qtwin32::ToUtf16(s));
    return name;
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::vector<BYTE> Utf16Bytes(std::u16string_view units)
{
    std::vector<BYTE> bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        bytes.push_back(static_cast<BYTE>(u & 0xFF));
        bytes.push_back(static_cast<BYTE>(u >> 8));
    }
    return bytes;
}

std::u16string Utf16Units(const std::vector<BYTE>& bytes)
{
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return units;
}

// String data as the A functions see it: the stored UTF-16 in the ANSI code page.
std::vector<BYTE> AnsiData(DWORD type, const std::vector<BYTE>& data)
{
    if (!IsStringType(type))
        return data;
    std::string text = qtwin32::ToUtf8(Utf16Units(data));
    return std::vector<BYTE>(text.begin(), text.end());
}

// Fills a caller's data buffer the way RegQueryValueEx does: no buffer asks for the size, a
// short one gets ERROR_MORE_DATA and the size.
LONG CopyData(const std::vector<BYTE>& data, LPBYTE lpData, LPDWORD lpcbData)
{
    if (!lpcbData)
        return lpData ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD size = static_cast<DWORD>(data.size());
    if (!lpData) {
        *lpcbData = size;
        return ERROR_SUCCESS;
    }
    if (*lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    if (size)
        std::memcpy(lpData, data.data(), size);
    *lpcbData = size;
    return ERROR_SUCCESS;
}

// Copies a name into a buffer of *pcch characters (terminator included); on success *pcch
// is the length without the terminator.
template <class Char>
LONG CopyName(const std::basic_string<Char>& name, Char* buffer, LPDWORD pcch)
{
    if (!buffer || !pcch)
        return ERROR_INVALID_PARAMETER;
    if (*pcch < name.size() + 1)
        return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = Char(0);
    *pcch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

LONG WriteRefused(const KeyRef& ref)
{
    return ref.root == Root::LocalMachine ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

// The key behind hKey, when its values may be set or deleted through it.
LONG ResolveForValueChange(HKEY hKey, KeyRef* ref)
{
    if (LONG rc = Resolve(hKey, ref))
        return rc;
    if (!(ref->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    return WriteRefused(*ref);
}

// ---- Operations on UTF-8 names ------------------------------------------------------------

LONG CreateKey(HKEY hKey, const Name& subkey, REGSAM sam, PHKEY phkResult, LPDWORD lpdwDisposition)
{
    if (!phkResult || !subkey.valid)
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LONG rc = Resolve(hKey, &ref))
        return rc;
    std::vector<std::string> names;
    if (LONG rc = SplitPath(subkey.text.value_or(""), &names))
        return rc;
    std::vector<std::string> full = ref.path;
    full.insert(full.end(), names.begin(), names.end());
    bool created = false;
    auto create = [&](Database& db, bool* changed) -> LONG {
        Key* key = db.Find(ref.root, ref.path);
        if (!key)
            return ERROR_KEY_DELETED;
        for (const std::string& name : names) {
            Key* child = key->FindSubkey(name);
            if (!child) {
                if (!(ref.access & KEY_CREATE_SUB_KEY))
                    return ERROR_ACCESS_DENIED;
                if (LONG refused = WriteRefused(ref))
                    return refused;
                child = key->AddSubkey(name, nullptr);
                created = true;
                *changed = true;
            }
            key = child;
        }
        return ERROR_SUCCESS;
    };
    LONG rc = qtwin32::registry::Update(create);
    if (rc != ERROR_SUCCESS)
        return rc;
    *phkResult = NewHandle(ref.root, std::move(full), sam);
    if (lpdwDisposition)
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG OpenKey(HKEY hKey, const Name& subkey, REGSAM sam, PHKEY phkResult)
{
    if (!phkResult || !subkey.valid)
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LONG rc = Resolve(hKey, &ref))
        return rc;
    std::vector<std::string> names;
    if (LONG rc = SplitPath(subkey.text.value_or(""), &names))
        return rc;
    std::vector<std::string> full = ref.path;
    full.insert(full.end(), names.begin(), names.end());
    LONG rc = qtwin32::registry::Read([&](const Database& db) -> LONG {
        if (!db.Find(ref.root, ref.path))
            return ERROR_KEY_DELETED;
        return db.Find(ref.root, full) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    *phkResult = NewHandle(ref.root, std::move(full), sam);
    return ERROR_SUCCESS;
}

LONG SetValue(HKEY hKey, const Name& valueName, DWORD type, std::vector<BYTE> data)
{
    if (!valueName.valid)
        return ERROR_INVALID_PARAMETER;
    std::string name = valueName.text.value_or("");
    if (CountChars(name) > kMaxValueNameChars || HasControlCharacter(name))
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LONG rc = ResolveForValueChange(hKey, &ref))
        return rc;
    return qtwin32::registry::Update([&](Database& db, bool* changed) -> LONG {
        Key* key = db.Find(ref.root, ref.path);
        if (!key)
            return ERROR_KEY_DELETED;
        key->SetValue(name, type, std::move(data));
        *changed = true;
        return ERROR_SUCCESS;
    });
}

// Finds a value; copies out its name, type and data.
LONG QueryValue(HKEY hKey, const Name& valueName, Value* out)
{
    if (!valueName.valid)
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LONG rc = Resolve(hKey, &ref))
        return rc;
    if (!(ref.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    return qtwin32::registry::Read([&](const Database& db) -> LONG {
        const Key* key = db.Find(ref.root, ref.path);
        if (!key)
            return ERROR_KEY_DELETED;
        const Value* v = key->FindValue(valueName.text.value_or(""));
        if (!v)
            return ERROR_FILE_NOT_FOUND;
        *out = *v;
        return ERROR_SUCCESS;
    });
}

LONG EnumKey(HKEY hKey, DWORD dwIndex, std::string* name)
{
    KeyRef ref;
    if (LONG rc = Resolve(hKey, &ref))
        return rc;
    if (!(ref.access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    return qtwin32::registry::Read([&](const Database& db) -> LONG {
        const Key* key = db.Find(ref.root, ref.path);
        if (!key)
            return ERROR_KEY_DELETED;
        if (dwIndex >= key->subkeys.size())
            return ERROR_NO_MORE_ITEMS;
        auto it = key->subkeys.begin();
        std::advance(it, dwIndex);
        *name = it->second->name;
        return ERROR_SUCCESS;
    });
}

LONG EnumValue(HKEY hKey, DWORD dwIndex, Value* out)
{
    KeyRef ref;
    if (LONG rc = Resolve(hKey, &ref))
        return rc;
    if (!(ref.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    return qtwin32::registry::Read([&](const Database& db) -> LONG {
        const Key* key = db.Find(ref.root, ref.path);
        if (!key)
            return ERROR_KEY_DELETED;
        if (dwIndex >= key->values.size())
            return ERROR_NO_MORE_ITEMS;
        *out = key->values[dwIndex];
        return ERROR_SUCCESS;
    });
}

enum class DeleteMode { LeafKey, Tree };

LONG DeleteKey(HKEY hKey, const Name& subkey, DeleteMode mode)
{
    if (!subkey.valid)
        return ERROR_INVALID_PARAMETER;
    if (mode == DeleteMode::LeafKey && !subkey.text)
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LONG rc = Resolve(hKey, &ref))
        return rc;
    std::vector<std::string> names;
    if (LONG rc = SplitPath(subkey.text.value_or(""), &names))
        return rc;
    if (LONG refused = WriteRefused(ref))
        return refused;
    std::vector<std::string> target = ref.path;
    target.insert(target.end(), names.begin(), names.end());
    return qtwin32::registry::Update([&](Database& db, bool* changed) -> LONG {
        if (!db.Find(ref.root, ref.path))
            return ERROR_KEY_DELETED;
        Key* key = db.Find(ref.root, target);
        if (!key)
            return ERROR_FILE_NOT_FOUND;
        if (mode == DeleteMode::Tree && !subkey.text) {
            // RegDeleteTree with no subkey empties the key itself and keeps it.
            *changed = !key->subkeys.empty() || !key->values.empty();
            key->subkeys.clear();
            key->values.clear();
            return ERROR_SUCCESS;
        }
        if (target.empty())
            return ERROR_ACCESS_DENIED;  // a root key cannot be deleted
        if (mode == DeleteMode::LeafKey && !key->subkeys.empty())
            return ERROR_ACCESS_DENIED;
        std::vector<std::string> parent_path(target.begin(), target.end() - 1);
        db.Find(ref.root, parent_path)->RemoveSubkey(target.back());
        *changed = true;
        return ERROR_SUCCESS;
    });
}

LONG DeleteValue(HKEY hKey, const Name& valueName)
{
    if (!valueName.valid)
        return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (LONG rc = ResolveForValueChange(hKey, &ref))
        return rc;
    return qtwin32::registry::Update([&](Database& db, bool* changed) -> LONG {
        Key* key = db.Find(ref.root, ref.path);
        if (!key)
            return ERROR_KEY_DELETED;
        if (!key->RemoveValue(valueName.text.value_or("")))
            return ERROR_FILE_NOT_FOUND;
        *changed = true;
        return ERROR_SUCCESS;
    });
}

std::vector<BYTE> CallerData(const BYTE* lpData, DWORD cbData)
{
    return lpData ? std::vector<BYTE>(lpData, lpData + cbData) : std::vector<BYTE>{};
}

}  // namespace

extern "C" {

LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                               const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition)
{
    return CreateKey(hKey, FromAnsi(lpSubKey), samDesired, phkResult, lpdwDisposition);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                               const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition)
{
    return CreateKey(hKey, FromWide(lpSubKey), samDesired, phkResult, lpdwDisposition);
}

LSTATUS WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult)
{
    return CreateKey(hKey, FromAnsi(lpSubKey), KEY_ALL_ACCESS, phkResult, nullptr);
}

LSTATUS WINAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult)
{
    return CreateKey(hKey, FromWide(lpSubKey), KEY_ALL_ACCESS, phkResult, nullptr);
}

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
{
    return OpenKey(hKey, FromAnsi(lpSubKey), samDesired, phkResult);
}

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
{
    return OpenKey(hKey, FromWide(lpSubKey), samDesired, phkResult);
}

LSTATUS WINAPI RegCloseKey(HKEY hKey)
{
    if (PredefinedRoot(hKey))
        return ERROR_SUCCESS;
    auto* handle = reinterpret_cast<KeyHandle*>(hKey);
    {
        std::lock_guard<std::mutex> lock(g_handlesLock);
        if (!g_handles.erase(handle))
            return ERROR_INVALID_HANDLE;
    }
    delete handle;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                              DWORD cbData)
{
    if (!lpData && cbData)
        return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> data = CallerData(lpData, cbData);
    if (IsStringType(dwType)) {
        std::u16string units = qtwin32::ToUtf16(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        data = Utf16Bytes(units);
    }
    return SetValue(hKey, FromAnsi(lpValueName), dwType, std::move(data));
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                              DWORD cbData)
{
    if (!lpData && cbData)
        return ERROR_INVALID_PARAMETER;
    return SetValue(hKey, FromWide(lpValueName), dwType, CallerData(lpData, cbData));
}

LSTATUS WINAPI RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD)
{
    if (dwType != REG_SZ || !lpData)
        return ERROR_INVALID_PARAMETER;
    HKEY target = hKey;
    bool opened = lpSubKey && *lpSubKey;
    if (opened) {
        if (LONG rc = RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &target, nullptr))
            return rc;
    }
    std::u16string units(lpData);
    units.push_back(u'\0');
    LONG rc = SetValue(target, Name{}, REG_SZ, Utf16Bytes(units));
    if (opened)
        RegCloseKey(target);
    return rc;
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpReserved || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    Value v;
    if (LONG rc = QueryValue(hKey, FromAnsi(lpValueName), &v))
        return rc;
    if (lpType)
        *lpType = v.type;
    return CopyData(AnsiData(v.type, v.data), lpData, lpcbData);
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpReserved || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    Value v;
    if (LONG rc = QueryValue(hKey, FromWide(lpValueName), &v))
        return rc;
    if (lpType)
        *lpType = v.type;
    return CopyData(v.data, lpData, lpcbData);
}

LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime)
{
    if (lpReserved)
        return ERROR_INVALID_PARAMETER;
    std::string name;
    if (LONG rc = EnumKey(hKey, dwIndex, &name))
        return rc;
    if (LONG rc = CopyName(name, lpName, lpcchName))
        return rc;
    // Keys carry no class string and no write time here.
    if (lpClass && lpcchClass && *lpcchClass)
        lpClass[0] = '\0';
    if (lpcchClass)
        *lpcchClass = 0;
    if (lpftLastWriteTime)
        *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime)
{
    if (lpReserved)
        return ERROR_INVALID_PARAMETER;
    std::string name;
    if (LONG rc = EnumKey(hKey, dwIndex, &name))
        return rc;
    if (LONG rc = CopyName(qtwin32::ToUtf16(name), lpName, lpcchName))
        return rc;
    if (lpClass && lpcchClass && *lpcchClass)
        lpClass[0] = u'\0';
    if (lpcchClass)
        *lpcchClass = 0;
    if (lpftLastWriteTime)
        *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpReserved)
        return ERROR_INVALID_PARAMETER;
    Value v;
    if (LONG rc = EnumValue(hKey, dwIndex, &v))
        return rc;
    if (LONG rc = CopyName(v.name, lpValueName, lpcchValueName))
        return rc;
    if (lpType)
        *lpType = v.type;
    return CopyData(AnsiData(v.type, v.data), lpData, lpcbData);
}

LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpReserved)
        return ERROR_INVALID_PARAMETER;
    Value v;
    if (LONG rc = EnumValue(hKey, dwIndex, &v))
        return rc;
    if (LONG rc = CopyName(qtwin32::ToUtf16(v.name), lpValueName, lpcchValueName))
        return rc;
    if (lpType)
        *lpType = v.type;
    return CopyData(v.data, lpData, lpcbData);
}

LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey)
{
    return DeleteKey(hKey, FromAnsi(lpSubKey), DeleteMode::LeafKey);
}

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    return DeleteKey(hKey, FromWide(lpSubKey), DeleteMode::LeafKey);
}

LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) { return DeleteValue(hKey, FromAnsi(lpValueName)); }

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) { return DeleteValue(hKey, FromWide(lpValueName)); }

LSTATUS WINAPI RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey)
{
    return DeleteKey(hKey, FromAnsi(lpSubKey), DeleteMode::Tree);
}

LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey)
{
    return DeleteKey(hKey, FromWide(lpSubKey), DeleteMode::Tree);
}

}  // extern "C"
