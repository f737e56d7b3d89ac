// One file the tool writes, or standard output ("-"), as a file descriptor of its own, so that
// what a failure leaves behind is known to the byte and a stalled reader cannot hold the tool.
//
// Life: Create opens the file without truncating it (an output that fails to open later in
// the command must not have destroyed what was there, and a new one is removed again), and
// refuses a file that is the movie being read (same device and inode, whatever the name);
// Begin truncates it once every output of the command is open; Write appends; MarkWhole says
// that what was appended so far ends a whole unit (a frame, a block of sample frames, a log
// line); Close flushes. A failed Write stops the file: Trim then cuts it back to the last
// whole unit that reached it, so that a writer can rewrite its header to say what it holds.
//
// Regular files go through a buffer of kWriteBlockBytes and reach the disk in whole blocks;
// pipes, sockets and terminals are written unit by unit, straight through, so that a reader
// sees each frame when it is ready. A pipe or socket is written without blocking: a full pipe
// is waited for with poll, beside the interruption's descriptor, so that Ctrl-C frees a
// thread whose reader has stopped reading (what is in progress still goes out while the
// reader takes it; once it has taken nothing for kStalledMs after the interruption the file
// gives up). A reader that closes its end gives EPIPE (SIGPIPE is ignored by the tool), seen
// through BrokenPipe.
//
// One thread at a time: the pin's streaming thread while the graph runs, the main thread
// before and after.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

// The file that outputs must never be: the movie being read, by device and inode. Set by the
// command before any output is created; bSet false: none.
struct ProtectedFile {
    dev_t dev = 0;
    ino_t ino = 0;
    bool bSet = false;
};
// The device and inode of path (false when it cannot be read).
bool IdentifyFile(const std::string& path, ProtectedFile* pFile);
// Whether path names the protected file (false when path does not exist).
bool IsProtectedFile(const std::string& path, const ProtectedFile& file);

class OutputFile {
public:
    static constexpr size_t kWriteBlockBytes = size_t(1) << 20;
    static constexpr int kStalledMs = 1000;

    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // path "-" is standard output. False with errno set when it cannot be opened; for the
    // protected file, false with SameAsProtected() true (and nothing written or truncated).
    bool Create(const std::string& path, const ProtectedFile& protect = {});
    // Empties a named file (standard output is left as the shell gave it).
    bool Begin();
    bool Write(const void* pv, size_t cb);
    void MarkWhole();
    // Writes what the buffer holds; false when it fails.
    bool Flush();
    // Overwrites bytes already written (a header's sizes): only where Seekable().
    bool WriteAt(uint64_t offset, const void* pv, size_t cb);
    // Cuts a failed file back to its last whole unit on disk; false when that cannot be done.
    bool Trim();
    // Flushes and closes; false when any write failed.
    bool Close();
    // Removes the file when it is the tool's: created by it, or emptied by Begin (never
    // standard output, never a file that was there and is not yet emptied).
    void Remove();

    bool IsOpen() const { return m_fd >= 0; }
    bool Seekable() const { return m_bSeekable; }
    bool Failed() const { return m_bFailed; }
    bool BrokenPipe() const { return m_bFailed && m_error == EPIPE; }
    // Gave up on a stalled reader after an interruption.
    bool Abandoned() const { return m_bAbandoned; }
    bool SameAsProtected() const { return m_bSameAsProtected; }
    bool Created() const { return m_bCreated; }
    int Error() const { return m_error; }
    const std::string& Path() const { return m_path; }
    // Bytes appended (logically), and the end of the last whole unit.
    uint64_t Appended() const { return m_cbAppended; }
    uint64_t WholeBytes() const { return m_cbWhole; }
    // After Trim: the bytes the file keeps.
    uint64_t KeptBytes() const { return m_cbKept; }

private:
    bool WriteOut(const uint8_t* pb, size_t cb);
    void Fail(int error);

    std::string m_path;
    int m_fd = -1;
    bool m_bStdout = false;
    bool m_bCreated = false;
    bool m_bBegun = false;
    bool m_bSeekable = false;
    bool m_bBuffered = false;
    bool m_bNonBlocking = false;  // O_NONBLOCK was set here, and is cleared again at Close
    int m_originalFlags = 0;
    uint64_t m_cbBase = 0;        // where the output began in the file (standard output)
    std::vector<uint8_t> m_buffer;
    uint64_t m_cbAppended = 0;    // bytes given to Write
    uint64_t m_cbOnDisk = 0;      // bytes that reached the file
    uint64_t m_cbWhole = 0;       // end of the last whole unit appended
    uint64_t m_cbWholeOnDisk = 0; // end of the last whole unit that reached the file
    std::vector<uint64_t> m_marks;  // ends of whole units not yet (all) on disk, in order
    uint64_t m_cbKept = 0;
    bool m_bFailed = false;
    bool m_bAbandoned = false;
    bool m_bSameAsProtected = false;
    int m_error = 0;
};
