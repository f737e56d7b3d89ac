// How a command fails: the exit status and the one line the user sees,
// "qtsource: <subject>: <reason>". Thrown inside the tool only and caught in main.
#pragma once

#include <stdexcept>
#include <string>

#include "win32/windows.h"

enum ExitStatus { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

class ToolError : public std::runtime_error {
public:
    ToolError(ExitStatus status, std::string subject, const std::string& reason)
        : std::runtime_error(reason), m_status(status), m_subject(std::move(subject))
    {
    }
    ExitStatus Status() const { return m_status; }
    const std::string& Subject() const { return m_subject; }

private:
    ExitStatus m_status;
    std::string m_subject;
};

// A failure (exit status 1) about subject.
[[noreturn]] inline void Fail(const std::string& subject, const std::string& reason)
{
    throw ToolError(kExitFailure, subject, reason);
}

// A usage error (exit status 2) for a subcommand: "qtsource <command>: reason".
[[noreturn]] inline void UsageError(const std::string& command, const std::string& reason)
{
    throw ToolError(kExitUsage, command, reason);
}

// Words for an HRESULT, with its value: "the file is not a movie (0x80004005)".
std::string DescribeResult(HRESULT hr);
