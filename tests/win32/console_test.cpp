// Standard handles: a redirected handle is no console, a terminal is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "win32/windows.h"

namespace {

// Puts a pseudo-terminal on descriptor fd for the life of the object, then restores fd.
class TerminalOn {
public:
    explicit TerminalOn(int fd) : m_fd(fd), m_saved(::dup(fd))
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        const int slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
        if (slave < 0)
            return;
        m_ok = ::dup2(slave, fd) == fd;
        ::close(slave);
    }
    ~TerminalOn()
    {
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        if (m_master >= 0)
            ::close(m_master);
    }
    bool ok() const { return m_ok; }

private:
    int m_fd;
    int m_saved;
    int m_master = -1;
    bool m_ok = false;
};

// Puts the write end of a pipe on descriptor fd for the life of the object.
class PipeOn {
public:
    explicit PipeOn(int fd) : m_fd(fd), m_saved(::dup(fd))
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        m_ok = ::dup2(ends[1], fd) == fd;
        ::close(ends[0]);
        ::close(ends[1]);
    }
    ~PipeOn()
    {
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
    }
    bool ok() const { return m_ok; }

private:
    int m_fd;
    int m_saved;
    bool m_ok = false;
};

TEST(Win32Console, StandardHandlesAreDistinctAndNeedNoClosing)
{
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    EXPECT_NE(in, INVALID_HANDLE_VALUE);
    EXPECT_NE(in, out);
    EXPECT_NE(out, err);
    EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), err);
    SetLastError(0);
    EXPECT_EQ(GetStdHandle(0x1234), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(Win32Console, ATerminalIsAConsoleAndAPipeIsNot)
{
    DWORD dwMode = 0;
    {
        TerminalOn terminal(STDERR_FILENO);
        ASSERT_TRUE(terminal.ok());
        EXPECT_TRUE(GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &dwMode));
        EXPECT_NE(dwMode & ENABLE_PROCESSED_OUTPUT, 0u);
    }
    {
        PipeOn pipe(STDERR_FILENO);
        ASSERT_TRUE(pipe.ok());
        SetLastError(0);
        EXPECT_FALSE(GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &dwMode));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
    // Not a standard handle at all.
    HANDLE hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(GetConsoleMode(hEvent, &dwMode));
    CloseHandle(hEvent);
}

}  // namespace
