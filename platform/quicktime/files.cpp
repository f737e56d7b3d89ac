// FSSpec records and movie files. Reference numbers are handed out from 1 upward and
// never reused while open; g_filesLock guards the table.
//
// Native paths are UTF-8 (see mov/native_path.h). A path that fits the 255 bytes of an
// FSSpec's name travels in the name, with parID 0; a longer one is kept in g_longPaths and the
// FSSpec carries its index + 1 in parID, and in name as much of the path's end as fits (for
// display only). Each long path is kept once for the life of the process.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "quicktime/mov/layer_mutex.h"
#include "quicktime/Movies.h"
#include "quicktime/mov/diagnostics.h"
#include "quicktime/mov/movie_files.h"
#include "quicktime/mov/native_path.h"

namespace {

struct OpenedFile {
    std::string path;
    mov::FileReaderRef reader;
};

constexpr size_t kNameBytes = 255;

mov::LayerMutex g_filesLock;
std::map<SInt16, OpenedFile> g_files;         // guarded by g_filesLock
SInt16 g_nextRefNum = 1;                    // guarded by g_filesLock
std::vector<std::string> g_longPaths;       // guarded by g_filesLock
std::map<std::string, SInt32> g_longPathIds; // guarded by g_filesLock: path -> parID

// The native path an FSSpec names; empty for one that names none.
std::string PathOf(const FSSpec& fileSpec)
{
    if (fileSpec.parID > 0) {
        std::lock_guard<mov::LayerMutex> hold(g_filesLock);
        const size_t index = size_t(fileSpec.parID) - 1;
        return index < g_longPaths.size() ? g_longPaths[index] : std::string();
    }
    return std::string(reinterpret_cast<const char*>(fileSpec.name + 1), fileSpec.name[0]);
}

// The parID under which a path too long for an FSSpec's name is kept; 0 when the table is
// full.
SInt32 LongPathId(const std::string& path)
{
    std::lock_guard<mov::LayerMutex> hold(g_filesLock);
    const auto it = g_longPathIds.find(path);
    if (it != g_longPathIds.end())
        return it->second;
    if (g_longPaths.size() >= size_t(INT32_MAX))
        return 0;
    g_longPaths.push_back(path);
    const SInt32 id = SInt32(g_longPaths.size());
    g_longPathIds.emplace(path, id);
    return id;
}

// Whether the process may write the file: the write bits (the read-only attribute on
// Windows) and an actual open for update, which writes nothing.
bool MayWrite(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto perms = std::filesystem::status(path, ec).permissions();
    if (ec)
        return false;
    using std::filesystem::perms;
    if ((perms & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none)
        return false;
#ifdef _WIN32
    // The wide API rather than a C++ stream, whose locale machinery mingw's runtime never
    // frees when the module unloads.
    const HANDLE hProbe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hProbe == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(hProbe);
    return true;
#else
    std::fstream probe(path, std::ios::in | std::ios::out | std::ios::binary);
    return probe.is_open();
#endif
}

// What an existing name that is not a regular file is, for the diagnostic.
std::string KindOf(std::filesystem::file_status status)
{
    switch (status.type()) {
    case std::filesystem::file_type::directory: return "a folder";
    case std::filesystem::file_type::fifo: return "a FIFO";
    case std::filesystem::file_type::socket: return "a socket";
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character: return "a device";
    default: return "something";
    }
}

// Whether text is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing past U+10FFFF. Native path names are UTF-8; one that is not
// cannot be converted to the name the system opens.
bool IsUtf8(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned lead = *p++;
        if (lead < 0x80)
            continue;
        int more = 0;
        unsigned low = 0x80, high = 0xBF; // bounds of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;  // overlong
            high = lead == 0xED ? 0x9F : 0xBF; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        for (int i = 0; i < more; ++i, ++p) {
            if (p == end)
                return false;
            const unsigned lo = i == 0 ? low : 0x80, hi = i == 0 ? high : 0xBF;
            if (*p < lo || *p > hi)
                return false;
        }
    }
    return true;
}

} // namespace

namespace mov {

FileReaderRef LookupMovieFile(SInt16 refNum, std::string* path)
{
    std::lock_guard<mov::LayerMutex> hold(g_filesLock);
    auto it = g_files.find(refNum);
    if (it == g_files.end())
        return nullptr;
    if (path)
        *path = it->second.path;
    return it->second.reader;
}

} // namespace mov

extern "C" {

OSErr NativePathNameToFSSpec(char* inName, FSSpec* outFile, SInt32 flags)
{
    if (!inName || !outFile || flags != 0)
        return paramErr;
    const std::string path(inName);
    if (path.empty() || path.size() > mov::NativePathLimitBytes())
        return bdNamErr;
    *outFile = FSSpec{};
    if (path.size() > kNameBytes) {
        outFile->parID = LongPathId(path);
        if (outFile->parID == 0)
            return bdNamErr;
    }
    const size_t cbName = std::min(path.size(), kNameBytes);
    outFile->name[0] = static_cast<unsigned char>(cbName);
    path.copy(reinterpret_cast<char*>(outFile->name + 1), cbName, path.size() - cbName);
    std::error_code ec;
    return std::filesystem::exists(mov::NativeFilePath(path), ec) ? OSErr(noErr) : OSErr(fnfErr);
}

OSErr OpenMovieFile(const FSSpec* fileSpec, SInt16* resRefNum, SInt8 permission)
{
    if (!fileSpec || !resRefNum || permission < fsCurPerm || permission > fsRdWrShPerm)
        return mov::Fail(paramErr, "OpenMovieFile: bad argument");
    *resRefNum = 0;
    const std::string path = PathOf(*fileSpec);
    if (!IsUtf8(path))
        return mov::Fail(bdNamErr, "OpenMovieFile: the file name is not valid UTF-8 and cannot be converted");
    const std::filesystem::path filePath = mov::NativeFilePath(path);
    std::error_code ec;
    const auto status = std::filesystem::status(filePath, ec);
    if (path.empty() || !std::filesystem::exists(status))
        return mov::Fail(fnfErr, "OpenMovieFile: no file " + path);
    if (!std::filesystem::is_regular_file(status))
        return mov::Fail(notAFileErr, "OpenMovieFile: " + path + " is " + KindOf(status) + ", not a regular file");
    const bool wantsWrite = permission == fsWrPerm || permission == fsRdWrPerm || permission == fsRdWrShPerm;
    if (wantsWrite && !MayWrite(filePath))
        return mov::Fail(permErr, "OpenMovieFile: " + path + " cannot be opened for writing");
    // The kind is checked again on the opened file: something else may have taken the name.
    mov::FileOpenFailure failure = mov::FileOpenFailure::None;
    auto reader = mov::DiskFileReader::Open(path, &failure);
    if (failure == mov::FileOpenFailure::NotRegular)
        return mov::Fail(notAFileErr, "OpenMovieFile: " + path + " is no longer a regular file");
    if (!reader)
        return mov::Fail(permErr, "OpenMovieFile: " + path + " cannot be read");

    std::lock_guard<mov::LayerMutex> hold(g_filesLock);
    if (g_files.size() >= 0x7FFF)
        return mov::Fail(ioErr, "OpenMovieFile: too many open files");
    while (g_files.count(g_nextRefNum) || g_nextRefNum <= 0)
        g_nextRefNum = SInt16(g_nextRefNum <= 0 || g_nextRefNum == 0x7FFF ? 1 : g_nextRefNum + 1);
    const SInt16 refNum = g_nextRefNum;
    g_nextRefNum = SInt16(refNum == 0x7FFF ? 1 : refNum + 1);
    g_files[refNum] = OpenedFile{path, std::move(reader)};
    *resRefNum = refNum;
    mov::SetMoviesError(noErr);
    return noErr;
}

OSErr CloseMovieFile(SInt16 resRefNum)
{
    std::lock_guard<mov::LayerMutex> hold(g_filesLock);
    if (g_files.erase(resRefNum) == 0)
        return mov::Fail(rfNumErr, "CloseMovieFile: reference number is not open");
    mov::SetMoviesError(noErr);
    return noErr;
}

} // extern "C"
