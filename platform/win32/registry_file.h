// The registry's storage: an in-memory tree of keys and values, its text form (in the manner
// of a .reg export), and the file that holds it with the locking that keeps updates atomic.
// Internal to qtwin32; the Reg* functions in registry.cpp are the only users.
//
// The file:
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CLASSES_ROOT\CLSID\{...}]
//   @="Default value"
//   "Name"="String value"
//   "Count"=dword:0000002a
//   "Blob"=hex:01,02,ff
//   "List"=hex(7):41,00,00,00,00,00
//
// Strings are written as UTF-8 text between quotes (\\ and \" escaped) when they are a clean
// NUL-terminated UTF-16 string without control characters; every other value is written as
// hex(type): bytes. Keys are written depth first, subkeys in case-insensitive name order, and
// values in the order they were first set, so the file is stable from one write to the next.
//
// Concurrency: every update takes an exclusive flock on "<file>.lock", re-reads the file,
// applies the change, writes "<file>.tmp.XXXXXX" in the same folder, fsyncs it and renames it
// over the file; readers take a shared lock on the same lock file. Two processes (or threads:
// each operation opens its own lock file description) therefore never lose an update, and a
// crash mid-write leaves the previous file in place. A file that does not parse is reported as
// ERROR_REGISTRY_CORRUPT to readers and writers alike, and is never rewritten.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32/windef.h"

namespace qtwin32::registry {

// Names are UTF-8. Key and value names compare case-insensitively (ASCII letters fold) and
// keep the case they were created with.
std::string FoldName(std::string_view name);

struct Value {
    std::string name;  // empty for the default value
    DWORD type = 0;
    std::vector<BYTE> data;  // REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ: UTF-16LE code units
};

struct Key {
    std::string name;
    std::map<std::string, std::unique_ptr<Key>> subkeys;  // by FoldName(name)
    std::vector<Value> values;                           // in first-set order

    Key* FindSubkey(std::string_view child) const;
    // Returns the existing subkey or a new empty one; created reports which.
    Key* AddSubkey(std::string_view child, bool* created);
    bool RemoveSubkey(std::string_view child);

    Value* FindValue(std::string_view value_name);
    const Value* FindValue(std::string_view value_name) const;
    void SetValue(std::string_view value_name, DWORD type, std::vector<BYTE> data);
    bool RemoveValue(std::string_view value_name);
};

// The roots a file may hold, by their section names.
enum class Root { ClassesRoot, CurrentUser, LocalMachine };
const char* RootName(Root root);

struct Database {
    Key classes_root{"HKEY_CLASSES_ROOT", {}, {}};
    Key current_user{"HKEY_CURRENT_USER", {}, {}};
    Key local_machine{"HKEY_LOCAL_MACHINE", {}, {}};

    Key& RootKey(Root root);
    const Key& RootKey(Root root) const;
    // Walks path (already split into names) from root; nullptr when a key is missing.
    Key* Find(Root root, const std::vector<std::string>& path);
    const Key* Find(Root root, const std::vector<std::string>& path) const;
};

// Text form. Parse returns false for anything that is not a file Serialize could have
// written (or a hand edit in the same format); db is then unspecified.
std::string Serialize(const Database& db);
bool Parse(std::string_view text, Database& db);

// Where the registry lives: $QTSOURCE_REGISTRY, else $XDG_DATA_HOME/qtsource/registry, else
// $HOME/.local/share/qtsource/registry. Read at every operation.
std::string RegistryPath();

// Runs fn on the current contents under a shared lock. Returns fn's result, or the Win32
// error that kept the file from being read (ERROR_REGISTRY_CORRUPT for a bad file).
LONG Read(const std::function<LONG(const Database&)>& fn);

// Runs fn on the current contents under an exclusive lock; when fn succeeds and sets
// *changed, writes the result back atomically. Returns fn's result or the Win32 error of the
// read or the write.
LONG Update(const std::function<LONG(Database&, bool* changed)>& fn);

}  // namespace qtwin32::registry
