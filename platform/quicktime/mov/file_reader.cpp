#include "quicktime/mov/file_reader.h"

#include "quicktime/mov/native_path.h"

#include <cstring>

#ifdef _WIN32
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
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return Refuse(pFailure, FileOpenFailure::NotRegular);
    auto reader = std::make_shared<DiskFileReader>();
    reader->m_stream.open(path, std::ios::in | std::ios::binary);
    if (!reader->m_stream.is_open())
        return Refuse(pFailure, FileOpenFailure::CannotRead);
    reader->m_stream.seekg(0, std::ios::end);
    const std::streamoff end = reader->m_stream.tellg();
    if (end < 0)
        return Refuse(pFailure, FileOpenFailure::CannotRead);
    reader->m_cbSize = uint64_t(end);
    return reader;
}

DiskFileReader::~DiskFileReader() = default;

bool DiskFileReader::ReadAt(uint64_t offset, void* buffer, size_t count)
{
    if (offset > m_cbSize || count > m_cbSize - offset)
        return false;
    if (count == 0)
        return true;
    std::lock_guard<std::mutex> hold(m_lock);
    m_stream.clear();
    m_stream.seekg(std::streamoff(offset), std::ios::beg);
    m_stream.read(static_cast<char*>(buffer), std::streamsize(count));
    return m_stream.gcount() == std::streamsize(count);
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
