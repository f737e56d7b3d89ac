// Ctrl-C and termination requests while a command runs: the first SIGINT or SIGTERM is only
// noted, so that the command can stop its graph and finish its files; a second one ends the
// process at once, as the signal's default would.
//
// The note is also a byte written to a pipe (the only thing a handler may do besides setting
// a flag), whose reading end a thread blocked on a stalled output waits on beside it.
#pragma once

// Installs the handlers for the life of the object; restores the earlier ones after.
class InterruptionWatch {
public:
    InterruptionWatch();
    ~InterruptionWatch();
    InterruptionWatch(const InterruptionWatch&) = delete;
    InterruptionWatch& operator=(const InterruptionWatch&) = delete;

    // A signal has arrived since the watch began.
    bool Interrupted() const;
};

// The descriptor that becomes readable when the interruption arrives (-1 before any watch);
// it stays readable until the next watch begins.
int InterruptionDescriptor();
bool InterruptionArrived();

// What the tool does once at start: SIGPIPE ignored (a reader that closes its pipe is a write
// error, EPIPE, handled like an interruption), SIGXFSZ ignored (a file size limit is a write
// error, EFBIG, handled like a full disk).
void IgnoreWriteSignals();

// The exit status of a command ended by the user (128 + SIGINT, as shells report it).
constexpr int kExitInterrupted = 130;
// The exit status of a command whose standard output was closed by its reader: 128 + SIGPIPE,
// what a shell reports for a writer the signal ends (ffmpeg, cat, yes in a pipeline), so that
// scripts that allow for a reader that stops early (head, pipefail) keep working.
constexpr int kExitBrokenPipe = 141;
