#include "tools/Interruption.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace {

// Set by the handler, read by the thread that waits for the graph and by blocked writers on
// the streaming threads: an atomic, which a handler may set (it is lock-free) and other
// threads may read without a race, where a volatile sig_atomic_t is safe for the handler's own
// thread only.
std::atomic<int> g_bInterrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler sets it");
// The pipe the handler writes its byte to: made by the first watch, kept for the process.
int g_pipe[2] = {-1, -1};

using Handler = void (*)(int);
Handler g_previousInt = SIG_DFL;   // main thread only, outside the watch's life
Handler g_previousTerm = SIG_DFL;

extern "C" void OnInterrupt(int signal)
{
    g_bInterrupted = 1;
    if (g_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t cb = ::write(g_pipe[1], &byte, 1);
    }
    // A second request is not waited for.
    std::signal(signal, SIG_DFL);
}

}  // namespace

InterruptionWatch::InterruptionWatch()
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_pipe[0] = g_pipe[1] = -1;
    char drain[16];
    while (g_pipe[0] >= 0 && ::read(g_pipe[0], drain, sizeof(drain)) > 0) {
    }
    g_bInterrupted = 0;
    g_previousInt = std::signal(SIGINT, OnInterrupt);
    g_previousTerm = std::signal(SIGTERM, OnInterrupt);
}

InterruptionWatch::~InterruptionWatch()
{
    std::signal(SIGINT, g_previousInt == SIG_ERR ? SIG_DFL : g_previousInt);
    std::signal(SIGTERM, g_previousTerm == SIG_ERR ? SIG_DFL : g_previousTerm);
}

bool InterruptionWatch::Interrupted() const
{
    return g_bInterrupted != 0;
}

int InterruptionDescriptor()
{
    return g_pipe[0];
}

bool InterruptionArrived()
{
    return g_bInterrupted != 0;
}

void IgnoreWriteSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}
