#include "win32/registry_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "win32/unicode.h"
#include "win32/winerror.h"
#include "win32/winreg.h"

namespace qtwin32::registry {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

}  // namespace

std::string FoldName(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

Key* Key::FindSubkey(std::string_view child) const
{
    auto it = subkeys.find(FoldName(child));
    return it == subkeys.end() ? nullptr : it->second.get();
}

Key* Key::AddSubkey(std::string_view child, bool* created)
{
    auto [it, inserted] = subkeys.try_emplace(FoldName(child));
    if (inserted) {
        it->second = std::make_unique<Key>();
        it->second->name = std::string(child);
    }
    if (created)
        *created = inserted;
    return it->second.get();
}

bool Key::RemoveSubkey(std::string_view child) { return subkeys.erase(FoldName(child)) != 0; }

Value* Key::FindValue(std::string_view value_name)
{
    std::string folded = FoldName(value_name);
    for (Value& v : values)
        if (FoldName(v.name) == folded)
            return &v;
    return nullptr;
}

const Value* Key::FindValue(std::string_view value_name) const
{
    return const_cast<Key*>(this)->FindValue(value_name);
}

void Key::SetValue(std::string_view value_name, DWORD type, std::vector<BYTE> data)
{
    if (Value* v = FindValue(value_name)) {
        v->type = type;
        v->data = std::move(data);
        return;
    }
    values.push_back(Value{std::string(value_name), type, std::move(data)});
}

bool Key::RemoveValue(std::string_view value_name)
{
    std::string folded = FoldName(value_name);
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (FoldName(it->name) == folded) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

const char* RootName(Root root)
{
    switch (root) {
    case Root::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    case Root::CurrentUser:
        return "HKEY_CURRENT_USER";
    case Root::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    }
    return "";
}

Key& Database::RootKey(Root root)
{
    switch (root) {
    case Root::ClassesRoot:
        return classes_root;
    case Root::CurrentUser:
        return current_user;
    case Root::LocalMachine:
        break;
    }
    return local_machine;
}

const Key& Database::RootKey(Root root) const { return const_cast<Database*>(this)->RootKey(root); }

Key* Database::Find(Root root, const std::vector<std::string>& path)
{
    Key* key = &RootKey(root);
    for (const std::string& name : path) {
        key = key->FindSubkey(name);
        if (!key)
            return nullptr;
    }
    return key;
}

const Key* Database::Find(Root root, const std::vector<std::string>& path) const
{
    return const_cast<Database*>(this)->Find(root, path);
}

// ---- Text form ---------------------------------------------------------------------------

namespace {

const char kHexDigits[] = "0123456789abcdef";

void AppendQuoted(std::string& out, std::string_view s)
{
    out.push_back('"');
    for (char c : s) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

// The UTF-8 text of a REG_SZ that can be written between quotes, or false when the data must
// be written as hex to survive the round trip.
bool PlainString(const std::vector<BYTE>& data, std::string* text)
{
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    std::u16string units(data.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    if (units.back() != 0)
        return false;
    units.pop_back();
    for (char16_t u : units)
        if (u < 0x20 || u == 0x7F)
            return false;
    text->clear();
    return Utf16ToUtf8(units, *text, true);
}

void AppendValue(std::string& out, const Value& v)
{
    if (v.name.empty())
        out.push_back('@');
    else
        AppendQuoted(out, v.name);
    out.push_back('=');
    std::string text;
    if (v.type == REG_SZ && PlainString(v.data, &text)) {
        AppendQuoted(out, text);
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (DWORD(v.data[3]) << 24);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        out += buf;
    } else {
        if (v.type == REG_BINARY) {
            out += "hex:";
        } else {
            char buf[24];
            std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
            out += buf;
        }
        for (size_t i = 0; i < v.data.size(); ++i) {
            if (i)
                out.push_back(',');
            out.push_back(kHexDigits[v.data[i] >> 4]);
            out.push_back(kHexDigits[v.data[i] & 15]);
        }
    }
    out.push_back('\n');
}

void AppendKey(std::string& out, const Key& key, const std::string& path)
{
    out += '[';
    out += path;
    out += "]\n";
    for (const Value& v : key.values)
        AppendValue(out, v);
    out.push_back('\n');
    for (const auto& [folded, child] : key.subkeys)
        AppendKey(out, *child, path + '\\' + child->name);
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Reads a quoted string at the front of s (advancing s past it).
bool ParseQuoted(std::string_view& s, std::string* out)
{
    if (s.empty() || s.front() != '"')
        return false;
    out->clear();
    size_t i = 1;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"')
            break;
        if (c == '\\') {
            if (++i == s.size())
                return false;
            c = s[i];
            if (c != '\\' && c != '"')
                return false;
        }
        out->push_back(c);
    }
    if (i == s.size())
        return false;
    s.remove_prefix(i + 1);
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ParseHexBytes(std::string_view s, std::vector<BYTE>* out)
{
    out->clear();
    s = Trim(s);
    if (s.empty())
        return true;
    while (true) {
        s = Trim(s);
        if (s.size() < 2)
            return false;
        int hi = HexDigit(s[0]), lo = HexDigit(s[1]);
        if (hi < 0 || lo < 0)
            return false;
        out->push_back(static_cast<BYTE>(hi << 4 | lo));
        s.remove_prefix(2);
        s = Trim(s);
        if (s.empty())
            return true;
        if (s.front() != ',')
            return false;
        s.remove_prefix(1);
    }
}

bool ParseValueData(std::string_view s, Value* v)
{
    if (!s.empty() && s.front() == '"') {
        std::string text;
        if (!ParseQuoted(s, &text) || !Trim(s).empty())
            return false;
        std::u16string units;
        if (!Utf8ToUtf16(text, units, true))
            return false;
        units.push_back(u'\0');
        v->type = REG_SZ;
        v->data.clear();
        for (char16_t u : units) {
            v->data.push_back(static_cast<BYTE>(u & 0xFF));
            v->data.push_back(static_cast<BYTE>(u >> 8));
        }
        return true;
    }
    if (s.substr(0, 6) == "dword:") {
        std::string_view digits = s.substr(6);
        if (digits.size() != 8)
            return false;
        DWORD d = 0;
        for (char c : digits) {
            int x = HexDigit(c);
            if (x < 0)
                return false;
            d = d << 4 | static_cast<DWORD>(x);
        }
        v->type = REG_DWORD;
        v->data = {BYTE(d), BYTE(d >> 8), BYTE(d >> 16), BYTE(d >> 24)};
        return true;
    }
    if (s.substr(0, 4) == "hex:") {
        v->type = REG_BINARY;
        return ParseHexBytes(s.substr(4), &v->data);
    }
    if (s.substr(0, 4) == "hex(") {
        size_t close = s.find("):");
        if (close == std::string_view::npos || close == 4 || close > 12)
            return false;
        DWORD type = 0;
        for (char c : s.substr(4, close - 4)) {
            int x = HexDigit(c);
            if (x < 0)
                return false;
            type = type << 4 | static_cast<DWORD>(x);
        }
        v->type = type;
        return ParseHexBytes(s.substr(close + 2), &v->data);
    }
    return false;
}

// Splits text into trimmed logical lines: blank lines and comments dropped, a line ending in
// a backslash (regedit wraps long hex data that way) joined with the next.
bool LogicalLines(std::string_view text, std::vector<std::string>* lines)
{
    std::string pending;
    bool continued = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = text.size();
        std::string_view line = Trim(text.substr(pos, eol - pos));
        pos = eol + 1;
        if (!continued && (line.empty() || line.front() == ';'))
            continue;
        pending += line;
        continued = !pending.empty() && pending.back() == '\\';
        if (continued) {
            pending.pop_back();
            continue;
        }
        lines->push_back(std::move(pending));
        pending.clear();
    }
    return !continued;
}

bool IsValidUtf8(std::string_view s)
{
    std::u16string scratch;
    return Utf8ToUtf16(s, scratch, true);
}

// Opens (creating as needed) the key a section header names.
Key* SectionKey(Database& db, std::string_view path)
{
    size_t sep = path.find('\\');
    std::string_view root_name = path.substr(0, sep);
    Key* key = nullptr;
    for (Root root : {Root::ClassesRoot, Root::CurrentUser, Root::LocalMachine})
        if (root_name == RootName(root))
            key = &db.RootKey(root);
    while (key && sep != std::string_view::npos) {
        path.remove_prefix(sep + 1);
        sep = path.find('\\');
        std::string_view name = path.substr(0, sep);
        if (name.empty() || !IsValidUtf8(name))
            return nullptr;
        key = key->AddSubkey(name, nullptr);
    }
    return key;
}

bool ParseValueLine(std::string_view line, Key* key)
{
    Value v;
    if (line.front() == '@') {
        line.remove_prefix(1);
    } else if (!ParseQuoted(line, &v.name) || v.name.empty() || !IsValidUtf8(v.name)) {
        return false;
    }
    line = Trim(line);
    if (line.empty() || line.front() != '=')
        return false;
    if (!ParseValueData(Trim(line.substr(1)), &v))
        return false;
    key->SetValue(v.name, v.type, std::move(v.data));
    return true;
}

}  // namespace

std::string Serialize(const Database& db)
{
    std::string out(kHeader);
    out += "\n\n";
    for (Root root : {Root::ClassesRoot, Root::CurrentUser, Root::LocalMachine})
        AppendKey(out, db.RootKey(root), RootName(root));
    return out;
}

bool Parse(std::string_view text, Database& db)
{
    db = Database{};
    // A UTF-8 byte order mark is tolerated in front of the header (editors add one).
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<std::string> lines;
    if (!LogicalLines(text, &lines))
        return false;
    // An empty file is an empty registry; anything else starts with the header.
    if (lines.empty())
        return true;
    if (lines.front() != kHeader)
        return false;
    Key* current = nullptr;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.front() == '[') {
            if (line.back() != ']')
                return false;
            current = SectionKey(db, line.substr(1, line.size() - 2));
            if (!current)
                return false;
        } else if (!current || !ParseValueLine(line, current)) {
            return false;
        }
    }
    return true;
}

// ---- The file ----------------------------------------------------------------------------

std::string RegistryPath()
{
    if (const char* explicit_path = std::getenv("QTSOURCE_REGISTRY"); explicit_path && *explicit_path)
        return explicit_path;
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && *data_home)
        return std::string(data_home) + "/qtsource/registry";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/qtsource/registry";
}

namespace {

// Creates every missing folder above path.
bool MakeParentFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// An open, flock'ed lock file; unlocked and closed when it goes.
class FileLock {
public:
    FileLock(const std::string& registry_path, bool exclusive)
    {
        if (!MakeParentFolders(registry_path))
            return;
        std::string lock_path = registry_path + ".lock";
        m_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return;
        int rc;
        do {
            rc = ::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);  // closing the last descriptor releases the flock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Reads the whole file; a missing file reads as empty text (an empty registry).
LONG ReadText(const std::string& path, std::string* text)
{
    text->clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTOPEN;
    char buf[16384];
    LONG rc = ERROR_SUCCESS;
    while (true) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            rc = ERROR_CANTREAD;
        if (got <= 0)
            break;
        text->append(buf, static_cast<size_t>(got));
    }
    ::close(fd);
    return rc;
}

LONG Load(const std::string& path, Database& db)
{
    std::string text;
    if (LONG rc = ReadText(path, &text); rc != ERROR_SUCCESS)
        return rc;
    return Parse(text, db) ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

// The text the last Read parsed and its tree. Readers compare the text they read with it and
// parse only when it differs: reading and comparing the file costs little next to parsing it,
// and the same text always means the same tree.
struct Snapshot {
    std::string path;
    std::string text;
    std::shared_ptr<const Database> db;
};
std::mutex g_snapshotLock;
Snapshot g_snapshot;  // guarded by g_snapshotLock

// The current contents for a reader. Called with the shared file lock held.
LONG LoadShared(const std::string& path, std::shared_ptr<const Database>* out)
{
    std::string text;
    if (LONG rc = ReadText(path, &text); rc != ERROR_SUCCESS)
        return rc;
    {
        std::lock_guard<std::mutex> lock(g_snapshotLock);
        if (g_snapshot.db && g_snapshot.path == path && g_snapshot.text == text) {
            *out = g_snapshot.db;
            return ERROR_SUCCESS;
        }
    }
    auto db = std::make_shared<Database>();
    if (!Parse(text, *db))
        return ERROR_REGISTRY_CORRUPT;
    std::lock_guard<std::mutex> lock(g_snapshotLock);
    g_snapshot = Snapshot{path, std::move(text), db};
    *out = std::move(db);
    return ERROR_SUCCESS;
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// Removes temporary files that writers killed mid-update left behind. Only a writer holding
// the exclusive lock has a temporary file, so under that lock every one found is stale.
void RemoveStaleTemporaries(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp.";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Writes a temporary file beside path, flushes it to disk and renames it over path.
// Called with the exclusive lock held.
LONG Store(const std::string& path, const Database& db)
{
    RemoveStaleTemporaries(path);
    std::string temp = path + ".tmp.XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return ERROR_CANTWRITE;
    ::fchmod(fd, 0644);
    bool ok = WriteAll(fd, Serialize(db)) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return ERROR_CANTWRITE;
    }
    // Make the rename itself durable.
    std::string folder = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ERROR_SUCCESS;
}

}  // namespace

LONG Read(const std::function<LONG(const Database&)>& fn)
{
    std::string path = RegistryPath();
    FileLock lock(path, false);
    if (!lock.Held())
        return ERROR_CANTOPEN;
    std::shared_ptr<const Database> db;
    if (LONG rc = LoadShared(path, &db); rc != ERROR_SUCCESS)
        return rc;
    return fn(*db);
}

LONG Update(const std::function<LONG(Database&, bool* changed)>& fn)
{
    std::string path = RegistryPath();
    FileLock lock(path, true);
    if (!lock.Held())
        return ERROR_CANTOPEN;
    Database db;
    if (LONG rc = Load(path, db); rc != ERROR_SUCCESS)
        return rc;
    bool changed = false;
    LONG rc = fn(db, &changed);
    if (rc != ERROR_SUCCESS || !changed)
        return rc;
    return Store(path, db);
}

}  // namespace qtwin32::registry
