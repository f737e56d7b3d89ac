// The failure hook tests install. Atomic: a test installs it while other threads may be in
// the layer's calls, which only read it.
#include <atomic>

#include "quicktime/FailureHook.h"
#include "quicktime/QTMLTesting.h"

namespace {

std::atomic<QTFailureHookForTesting> g_failureHook{nullptr};

} // namespace

namespace qt {

bool FailsForTesting(SInt32 failurePoint, Size amount)
{
    const QTFailureHookForTesting hook = g_failureHook.load();
    return hook != nullptr && hook(failurePoint, amount);
}

} // namespace qt

extern "C" void QTSetFailureHookForTesting(QTFailureHookForTesting hook)
{
    g_failureHook.store(hook);
}
