#include "tools/OutputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "tools/Interruption.h"

bool IdentifyFile(const std::string& path, ProtectedFile* pFile)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    pFile->dev = st.st_dev;
    pFile->ino = st.st_ino;
    pFile->bSet = true;
    return true;
}

bool IsProtectedFile(const std::string& path, const ProtectedFile& file)
{
    if (!file.bSet)
        return false;
    struct stat st {};
    if (path == "-") {
        if (::fstat(STDOUT_FILENO, &st) != 0)
            return false;
    } else if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    return st.st_dev == file.dev && st.st_ino == file.ino;
}

OutputFile::~OutputFile()
{
    Close();
}

bool OutputFile::Create(const std::string& path, const ProtectedFile& protect)
{
    m_path = path;
    m_bStdout = path == "-";
    if (m_bStdout) {
        m_fd = STDOUT_FILENO;
    } else {
        // Created new when it can be, so that Remove knows the file is the tool's own; a file
        // that was there is opened as it is and only emptied by Begin.
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        m_bCreated = m_fd >= 0;
        if (m_fd < 0 && errno == EEXIST)
            m_fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_fd < 0)
            return false;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        const int error = errno;
        Close();
        errno = error;
        return false;
    }
    if (protect.bSet && st.st_dev == protect.dev && st.st_ino == protect.ino) {
        m_bSameAsProtected = true;
        if (!m_bStdout)
            ::close(m_fd);
        m_fd = -1;
        m_bCreated = false;
        errno = EINVAL;
        return false;
    }
    const int flags = ::fcntl(m_fd, F_GETFL);
    m_originalFlags = flags < 0 ? 0 : flags;
    const bool bRegular = S_ISREG(st.st_mode);
    m_bBuffered = bRegular;
    if (bRegular && !(m_originalFlags & O_APPEND)) {
        const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
        m_bSeekable = at >= 0;
        m_cbBase = m_bStdout && at > 0 ? uint64_t(at) : 0;
    }
    if ((S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) && flags >= 0 && !(flags & O_NONBLOCK))
        m_bNonBlocking = ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) == 0;
    return true;
}

bool OutputFile::Begin()
{
    if (m_fd < 0)
        return false;
    if (!m_bStdout && m_bSeekable && ::ftruncate(m_fd, 0) != 0) {
        Fail(errno);
        return false;
    }
    if (m_bBuffered)
        m_buffer.reserve(kWriteBlockBytes);
    m_bBegun = true;
    return true;
}

void OutputFile::Fail(int error)
{
    if (!m_bFailed) {
        m_bFailed = true;
        m_error = error;
    }
}

bool OutputFile::WriteOut(const uint8_t* pb, size_t cb)
{
    const int interruption = InterruptionDescriptor();
    bool bInterrupted = false;
    while (cb > 0) {
        const ssize_t n = ::write(m_fd, pb, cb);
        if (n > 0) {
            pb += n;
            cb -= size_t(n);
            m_cbOnDisk += uint64_t(n);
            // The whole units that reached the file so far.
            auto reached = std::upper_bound(m_marks.begin(), m_marks.end(), m_cbOnDisk);
            if (reached != m_marks.begin()) {
                m_cbWholeOnDisk = *(reached - 1);
                m_marks.erase(m_marks.begin(), reached);
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full pipe: wait for room, or for the interruption; after it, for room only as
            // long as the reader still takes something.
            bInterrupted = bInterrupted || InterruptionArrived();
            pollfd fds[2] = {{m_fd, POLLOUT, 0}, {interruption, POLLIN, 0}};
            const nfds_t cfds = !bInterrupted && interruption >= 0 ? 2 : 1;
            const int ready = ::poll(fds, cfds, bInterrupted ? kStalledMs : -1);
            if (ready < 0 && errno != EINTR) {
                Fail(errno);
                return false;
            }
            if (ready == 0) {
                m_bAbandoned = true;
                Fail(ECANCELED);
                return false;
            }
            if (cfds == 2 && (fds[1].revents & POLLIN))
                bInterrupted = true;
            continue;
        }
        Fail(n < 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool OutputFile::Write(const void* pv, size_t cb)
{
    if (m_fd < 0 || m_bFailed)
        return false;
    const uint8_t* pb = static_cast<const uint8_t*>(pv);
    m_cbAppended += cb;
    if (!m_bBuffered)
        return WriteOut(pb, cb);
    // Whole blocks only reach the file: the buffer is filled up, written, and what is left
    // once it is empty goes straight out in whole blocks, the rest into the buffer.
    if (!m_buffer.empty()) {
        const size_t cbTake = std::min(cb, kWriteBlockBytes - m_buffer.size());
        m_buffer.insert(m_buffer.end(), pb, pb + cbTake);
        pb += cbTake;
        cb -= cbTake;
        if (m_buffer.size() < kWriteBlockBytes)
            return true;
        if (!WriteOut(m_buffer.data(), m_buffer.size()))
            return false;
        m_buffer.clear();
    }
    const size_t cbDirect = cb - cb % kWriteBlockBytes;
    if (cbDirect > 0 && !WriteOut(pb, cbDirect))
        return false;
    m_buffer.insert(m_buffer.end(), pb + cbDirect, pb + cb);
    return true;
}

void OutputFile::MarkWhole()
{
    if (m_bFailed || m_cbAppended == m_cbWhole)
        return;
    m_cbWhole = m_cbAppended;
    if (m_cbWhole <= m_cbOnDisk)
        m_cbWholeOnDisk = m_cbWhole;
    else
        m_marks.push_back(m_cbWhole);
}

bool OutputFile::Flush()
{
    if (m_fd < 0 || m_bFailed)
        return !m_bFailed;
    if (!m_buffer.empty()) {
        if (!WriteOut(m_buffer.data(), m_buffer.size()))
            return false;
        m_buffer.clear();
    }
    return true;
}

bool OutputFile::WriteAt(uint64_t offset, const void* pv, size_t cb)
{
    if (m_fd < 0 || !m_bSeekable)
        return false;
    const uint8_t* pb = static_cast<const uint8_t*>(pv);
    while (cb > 0) {
        const ssize_t n = ::pwrite(m_fd, pb, cb, off_t(m_cbBase + offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Fail(n < 0 ? errno : EIO);
            return false;
        }
        pb += n;
        cb -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

bool OutputFile::Trim()
{
    m_buffer.clear();
    m_marks.clear();
    m_cbKept = m_cbWholeOnDisk;
    if (m_fd < 0 || !m_bSeekable)
        return false;
    return ::ftruncate(m_fd, off_t(m_cbBase + m_cbWholeOnDisk)) == 0;
}

bool OutputFile::Close()
{
    if (m_fd < 0)
        return !m_bFailed;
    Flush();
    if (m_bNonBlocking)
        ::fcntl(m_fd, F_SETFL, m_originalFlags);
    if (!m_bStdout && ::close(m_fd) != 0)
        Fail(errno);
    m_fd = -1;
    return !m_bFailed;
}

void OutputFile::Remove()
{
    // Before Begin a file that was there is still whole and stays; after it, its content is
    // the tool's.
    const bool bOwned = m_bCreated || m_bBegun;
    if (m_fd >= 0) {
        m_buffer.clear();
        if (m_bNonBlocking)
            ::fcntl(m_fd, F_SETFL, m_originalFlags);
        if (!m_bStdout)
            ::close(m_fd);
        m_fd = -1;
    }
    if (bOwned && !m_bStdout)
        ::unlink(m_path.c_str());
    m_bCreated = m_bBegun = false;
}
