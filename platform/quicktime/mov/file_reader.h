// Random access to the bytes of a movie file.
//
// One reader is shared (std::shared_ptr) by the open movie file and by every movie made from
// it, so a movie keeps reading after CloseMovieFile. ReadAt is safe from several threads at
// once: the reader serialises its own seek-and-read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <fstream>

namespace mov {

class FileReader {
public:
    virtual ~FileReader() = default;
    // Reads exactly count bytes at offset; false when any of them is not there.
    virtual bool ReadAt(uint64_t offset, void* buffer, size_t count) = 0;
    virtual uint64_t Size() const = 0;
};

using FileReaderRef = std::shared_ptr<FileReader>;

// Why a file could not be opened for reading.
enum class FileOpenFailure {
    None,
    CannotRead,  // missing, or the process may not read it
    NotRegular,  // a FIFO, a device, a socket or a folder: no movie, and opening may block
};

// A file on disk, read with positioned reads (64-bit offsets everywhere). Only regular files
// are opened: on POSIX systems the name is opened without blocking and the
// open descriptor is checked, so a FIFO put in the file's place never blocks the caller.
class DiskFileReader final : public FileReader {
public:
    // Null when the file cannot be opened for reading; *pFailure (when given) says why. The path
    // is a native path of the QuickTime layer (UTF-8, see native_path.h).
    static std::shared_ptr<DiskFileReader> Open(const std::string& path, FileOpenFailure* pFailure = nullptr);
    ~DiskFileReader() override;
    bool ReadAt(uint64_t offset, void* buffer, size_t count) override;
    uint64_t Size() const override { return m_cbSize; }

private:
#ifdef _WIN32
    // Owned; opened through the wide API (the C++ streams would set up the runtime's locale
    // machinery, which mingw's runtime never frees when the module unloads). Reads at an
    // offset of their own (OVERLAPPED) need no lock.
    void* m_hFile = nullptr;
#else
    int m_fd = -1;          // owned; pread needs no lock
#endif
    uint64_t m_cbSize = 0;  // fixed at Open
};

// Bytes in memory (tests, the fuzz target, decompressed movie headers).
class MemoryFileReader final : public FileReader {
public:
    explicit MemoryFileReader(std::string bytes) : m_bytes(std::move(bytes)) {}
    bool ReadAt(uint64_t offset, void* buffer, size_t count) override;
    uint64_t Size() const override { return m_bytes.size(); }

private:
    const std::string m_bytes;
};

} // namespace mov
