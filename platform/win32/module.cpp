// Module functions over the dynamic loader.
//
// An HMODULE is the load address of a loaded object: the page-aligned start of its first
// loadable segment, which is what dladdr reports as dli_fbase for any address inside it.
// LoadLibraryA is dlopen (RTLD_NOW | RTLD_LOCAL); the table g_loaded maps each base address
// it returned to the dlopen handle and the number of LoadLibrary calls not yet matched by a
// FreeLibrary, so that GetProcAddress and FreeLibrary can find the handle again. Objects the
// process did not load through LoadLibrary (the program itself, its shared libraries) are
// still valid HMODULEs for GetModuleFileName and GetProcAddress.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "win32/module_internal.h"
#include "win32/unicode.h"
#include "win32/windows.h"

namespace {

struct Loaded {
    void* handle;
    unsigned count;
};

std::mutex g_loadedLock;
std::map<uintptr_t, Loaded> g_loaded;  // guarded by g_loadedLock

// The attaches of modules loaded by the dlopen inside this thread's LoadLibraryA, in the
// order their constructors ran (dependencies first); t_loading counts LoadLibraryA calls in
// progress on this thread. Thread-local: dlopen runs constructors on the calling thread.
thread_local std::vector<QTWIN32_ATTACH_PROC> t_pendingAttach;
thread_local int t_loading = 0;

// The link map entry of the object whose base address is hModule, or nullptr.
link_map* FindObject(HMODULE hModule)
{
    if (!hModule)
        return nullptr;
    Dl_info info;
    void* extra = nullptr;
    if (!dladdr1(reinterpret_cast<void*>(hModule), &info, &extra, RTLD_DL_LINKMAP) || !extra)
        return nullptr;
    if (info.dli_fbase != reinterpret_cast<void*>(hModule))
        return nullptr;
    return static_cast<link_map*>(extra);
}

HMODULE BaseOf(const void* address)
{
    Dl_info info;
    if (!dladdr(address, &info))
        return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

HMODULE MainProgram()
{
    void* self = dlopen(nullptr, RTLD_NOW);
    if (!self)
        return nullptr;
    link_map* map = nullptr;
    HMODULE base = nullptr;
    if (dlinfo(self, RTLD_DI_LINKMAP, &map) == 0 && map)
        base = BaseOf(map->l_ld);
    dlclose(self);
    return base;
}

std::string ExecutablePath()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The absolute path of a loaded object, or empty when hModule is not one.
bool ModulePath(HMODULE hModule, std::string* path)
{
    if (!hModule)
        hModule = MainProgram();
    link_map* map = FindObject(hModule);
    if (!map)
        return false;
    if (!map->l_name || !*map->l_name) {
        *path = ExecutablePath();
        return !path->empty();
    }
    if (map->l_name[0] == '/') {
        *path = map->l_name;
        return true;
    }
    char resolved[PATH_MAX];
    if (!realpath(map->l_name, resolved))
        return false;
    *path = resolved;
    return true;
}

// Copies text into a buffer of nSize characters as GetModuleFileName does: the length on
// success; when it does not fit, the text truncated to nSize - 1 characters and terminated,
// nSize returned and ERROR_INSUFFICIENT_BUFFER set.
template <class Char>
DWORD CopyTruncated(const std::basic_string<Char>& text, Char* buffer, DWORD nSize)
{
    if (nSize == 0 || !buffer) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (text.size() < nSize) {
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = Char(0);
        return static_cast<DWORD>(text.size());
    }
    std::copy(text.begin(), text.begin() + (nSize - 1), buffer);
    buffer[nSize - 1] = Char(0);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

// The Windows error for a failed dlopen: a missing module (or a missing module it needs) is
// ERROR_MOD_NOT_FOUND, a missing import ERROR_PROC_NOT_FOUND, anything else a file that is
// not a loadable module.
DWORD LoadError(const std::string& name)
{
    const char* message = dlerror();
    std::string text = message ? message : "";
    if (text.find("undefined symbol") != std::string::npos)
        return ERROR_PROC_NOT_FOUND;
    if (text.find("No such file") != std::string::npos)
        return ERROR_MOD_NOT_FOUND;
    bool exists = name.find('/') != std::string::npos && access(name.c_str(), F_OK) == 0;
    return exists ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND;
}

}  // namespace

extern "C" BOOL qtwin32_QueueModuleAttach(QTWIN32_ATTACH_PROC attach)
{
    if (t_loading == 0)
        return FALSE;
    t_pendingAttach.push_back(attach);
    return TRUE;
}

extern "C" {

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName)
{
    if (!lpLibFileName || !*lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A relative path is made absolute now, so that the loader records (and
    // GetModuleFileName later reports) where the module really is.
    std::string name = lpLibFileName;
    if (name.find('/') != std::string::npos && name[0] != '/') {
        char resolved[PATH_MAX];
        if (realpath(name.c_str(), resolved))
            name = resolved;
    }
    const size_t firstPending = t_pendingAttach.size();
    ++t_loading;
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    --t_loading;
    // Taken off the list before any DllMain runs, so that a DllMain may load libraries too.
    std::vector<QTWIN32_ATTACH_PROC> attaches(t_pendingAttach.begin() + firstPending, t_pendingAttach.end());
    t_pendingAttach.resize(firstPending);
    if (!handle) {
        SetLastError(LoadError(name));
        return nullptr;
    }
    bool refused = false;
    for (QTWIN32_ATTACH_PROC attach : attaches)
        refused = !attach() || refused;
    if (refused) {
        // A DllMain answered FALSE to DLL_PROCESS_ATTACH: unload again (the shims then
        // deliver DLL_PROCESS_DETACH), as the Windows loader does.
        dlclose(handle);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    link_map* map = nullptr;
    HMODULE base = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map)
        base = BaseOf(map->l_ld);
    if (!base) {
        dlclose(handle);
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_loadedLock);
    Loaded& entry = g_loaded[reinterpret_cast<uintptr_t>(base)];
    entry.handle = handle;  // dlopen hands back the same handle for the same object
    ++entry.count;
    return base;
}

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName)
{
    if (!lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryA(qtwin32::ToUtf8(lpLibFileName).c_str());
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule)
{
    void* handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_loadedLock);
        auto it = g_loaded.find(reinterpret_cast<uintptr_t>(hLibModule));
        if (it == g_loaded.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        handle = it->second.handle;
        if (--it->second.count == 0)
            g_loaded.erase(it);
    }
    // Outside the lock: the module's destructors (and its DllMain) run inside dlclose and may
    // themselves load or free libraries.
    dlclose(handle);
    return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    // Names below 0x10000 are ordinals, which these modules do not have.
    if (!lpProcName || reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    link_map* map = FindObject(hModule);
    if (!map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // A handle of our own for the object: dlopen with RTLD_NOLOAD only finds it.
    void* handle = (map->l_name && *map->l_name) ? dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD)
                                                 : dlopen(nullptr, RTLD_NOW);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* symbol = dlsym(handle, lpProcName);
    dlclose(handle);
    // dlsym also searches the object's dependencies; GetProcAddress finds the module's own
    // exports only.
    if (!symbol || BaseOf(symbol) != hModule) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName)
{
    if (!lpModuleName)
        return MainProgram();
    // A loaded object whose path, or whose file name, is the name asked for.
    struct Search {
        std::string wanted;
        HMODULE found = nullptr;
    } search{lpModuleName};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            if (!info->dlpi_name || !*info->dlpi_name)
                return 0;
            std::string path = info->dlpi_name;
            std::string file = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
            if (path != s->wanted && file != s->wanted)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_DYNAMIC) {
                    s->found = BaseOf(reinterpret_cast<void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr));
                    return 1;
                }
            }
            return 0;
        },
        &search);
    if (!search.found)
        SetLastError(ERROR_MOD_NOT_FOUND);
    return search.found;
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize)
{
    std::string path;
    if (!ModulePath(hModule, &path)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyTruncated(path, lpFilename, nSize);
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
{
    std::string path;
    if (!ModulePath(hModule, &path)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyTruncated(qtwin32::ToUtf16(path), lpFilename, nSize);
}

// No module here ever receives DLL_THREAD_ATTACH/DETACH, so there is nothing to turn off;
// the call only checks its argument.
BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule)
{
    if (!FindObject(hLibModule)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
