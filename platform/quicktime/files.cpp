// FSSpec records and movie files. Reference numbers are handed out from 1 upward and
// never reused while open; g_filesLock guards the table.
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "quicktime/Movies.h"
#include "quicktime/mov/diagnostics.h"
#include "quicktime/mov/movie_files.h"

namespace {

struct OpenFile {
    std::string path;
    mov::FileReaderRef reader;
};

std::mutex g_filesLock;
std::map<SInt16, OpenFile> g_files; // guarded by g_filesLock
SInt16 g_nextRefNum = 1;            // guarded by g_filesLock

std::string PathOf(const FSSpec& fileSpec)
{
    return std::string(reinterpret_cast<const char*>(fileSpec.name + 1), fileSpec.name[0]);
}

// Whether the process may write the file: the write bits (the read-only attribute on
// Windows) and an actual open for update, which writes nothing.
bool MayWrite(const std::string& path)
{
    std::error_code ec;
    const auto perms = std::filesystem::status(path, ec).permissions();
    if (ec)
        return false;
    using std::filesystem::perms;
    if ((perms & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none)
        return false;
    std::fstream probe(path, std::ios::in | std::ios::out | std::ios::binary);
    return probe.is_open();
}

} // namespace

namespace mov {

FileReaderRef LookupMovieFile(SInt16 refNum, std::string* path)
{
    std::lock_guard<std::mutex> hold(g_filesLock);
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
    if (path.empty() || path.size() > 255)
        return bdNamErr;
    *outFile = FSSpec{};
    outFile->name[0] = static_cast<unsigned char>(path.size());
    path.copy(reinterpret_cast<char*>(outFile->name + 1), path.size());
    std::error_code ec;
    return std::filesystem::exists(path, ec) ? OSErr(noErr) : OSErr(fnfErr);
}

OSErr OpenMovieFile(const FSSpec* fileSpec, SInt16* resRefNum, SInt8 permission)
{
    if (!fileSpec || !resRefNum || permission < fsCurPerm || permission > fsRdWrShPerm)
        return mov::Fail(paramErr, "OpenMovieFile: bad argument");
    *resRefNum = 0;
    const std::string path = PathOf(*fileSpec);
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return mov::Fail(fnfErr, "OpenMovieFile: no file " + path);
    const bool wantsWrite = permission == fsWrPerm || permission == fsRdWrPerm || permission == fsRdWrShPerm;
    if (wantsWrite && !MayWrite(path))
        return mov::Fail(permErr, "OpenMovieFile: " + path + " cannot be opened for writing");
    auto reader = mov::DiskFileReader::Open(path);
    if (!reader)
        return mov::Fail(permErr, "OpenMovieFile: " + path + " cannot be read");

    std::lock_guard<std::mutex> hold(g_filesLock);
    if (g_files.size() >= 0x7FFF)
        return mov::Fail(ioErr, "OpenMovieFile: too many open files");
    while (g_files.count(g_nextRefNum) || g_nextRefNum <= 0)
        g_nextRefNum = SInt16(g_nextRefNum <= 0 || g_nextRefNum == 0x7FFF ? 1 : g_nextRefNum + 1);
    const SInt16 refNum = g_nextRefNum;
    g_nextRefNum = SInt16(refNum == 0x7FFF ? 1 : refNum + 1);
    g_files[refNum] = OpenFile{path, std::move(reader)};
    *resRefNum = refNum;
    mov::SetMoviesError(noErr);
    return noErr;
}

OSErr CloseMovieFile(SInt16 resRefNum)
{
    std::lock_guard<std::mutex> hold(g_filesLock);
    if (g_files.erase(resRefNum) == 0)
        return mov::Fail(rfNumErr, "CloseMovieFile: reference number is not open");
    mov::SetMoviesError(noErr);
    return noErr;
}

} // extern "C"
