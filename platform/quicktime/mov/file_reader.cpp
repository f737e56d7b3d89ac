#include "quicktime/mov/file_reader.h"

#include "quicktime/mov/native_path.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mov {

namespace {

std::nullptr_t Refuse(FileOpenFailure* pFailure, FileOpenFailure why)
{
    if (pFailure)
        *pFailure = why;
    return nullptr;
}

} // namespace

#ifdef _WIN32

std::shared_ptr<DiskFileReader> DiskFileReader::Open(const std::string& utf8Path, FileOpenFailure* pFailure)
{
    Refuse(pFailure, FileOpenFailure::None);
    // Through the wide API, with the long form where the path needs it.
    const std::filesystem::path path = NativeFilePath(utf8Path);
    const HANDLE hFile = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return Refuse(pFailure, FileOpenFailure::CannotRead);
    // The kind is checked on the opened handle: a pipe, a console or a device is no movie.
    LARGE_INTEGER size;
    if (GetFileType(hFile) != FILE_TYPE_DISK || !GetFileSizeEx(hFile, &size)) {
        CloseHandle(hFile);
        return Refuse(pFailure, FileOpenFailure::NotRegular);
    }
    auto reader = std::make_shared<DiskFileReader>();
    reader->m_hFile = hFile;
    reader->m_cbSize = uint64_t(size.QuadPart);
    return reader;
}

DiskFileReader::~DiskFileReader()
{
    if (m_hFile != nullptr)
        CloseHandle(static_cast<HANDLE>(m_hFile));
}

bool DiskFileReader::ReadAt(uint64_t offset, void* buffer, size_t count)
{
    if (offset > m_cbSize || count > m_cbSize - offset)
        return false;
    auto* pb = static_cast<BYTE*>(buffer);
    while (count > 0) {
        const DWORD cbAsk = count > 0x40000000 ? 0x40000000 : DWORD(count);
        OVERLAPPED at = {};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD cbRead = 0;
        if (!ReadFile(static_cast<HANDLE>(m_hFile), pb, cbAsk, &cbRead, &at) || cbRead == 0)
            return false;
        pb += cbRead;
        offset += cbRead;
        count -= cbRead;
    }
    return true;
}

#else

std::shared_ptr<DiskFileReader> DiskFileReader::Open(const std::string& path, FileOpenFailure* pFailure)
{
    Refuse(pFailure, FileOpenFailure::None);
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. The kind is
    // checked on the descriptor itself, so nothing can be swapped in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Refuse(pFailure, errno == ENXIO ? FileOpenFailure::NotRegular : FileOpenFailure::CannotRead);
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Refuse(pFailure, FileOpenFailure::NotRegular);
    }
    auto reader = std::make_shared<DiskFileReader>();
    reader->m_fd = fd;
    reader->m_cbSize = uint64_t(info.st_size);
    return reader;
}

DiskFileReader::~DiskFileReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DiskFileReader::ReadAt(uint64_t offset, void* buffer, size_t count)
{
    if (offset > m_cbSize || count > m_cbSize - offset)
        return false;
    auto* bytes = static_cast<char*>(buffer);
    while (count > 0) {
        const ssize_t got = ::pread(m_fd, bytes, count, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false; // an error, or the file shrank under us
        bytes += got;
        offset += uint64_t(got);
        count -= size_t(got);
    }
    return true;
}

#endif

bool MemoryFileReader::ReadAt(uint64_t offset, void* buffer, size_t count)
{
    if (offset > m_bytes.size() || count > m_bytes.size() - offset)
        return false;
    if (count)
        std::memcpy(buffer, m_bytes.data() + offset, count);
    return true;
}

} // namespace mov
