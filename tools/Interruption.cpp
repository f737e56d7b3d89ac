#include "tools/Interruption.h"

#include <csignal>

namespace {

// Set by the handler, read by the thread that waits for the graph.
volatile std::sig_atomic_t g_bInterrupted = 0;

using Handler = void (*)(int);
Handler g_previousInt = SIG_DFL;   // main thread only, outside the watch's life
Handler g_previousTerm = SIG_DFL;

extern "C" void OnInterrupt(int signal)
{
    g_bInterrupted = 1;
    // A second request is not waited for.
    std::signal(signal, SIG_DFL);
}

}  // namespace

InterruptionWatch::InterruptionWatch()
{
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
