// Allocation failures on demand, for the error paths that run when memory runs out: the
// system's own `new (std::nothrow)` (replaced in this test binary), the task allocator and
// the QuickTime Memory Manager (through their test hooks). Only the thread that arms a failure
// sees it, so streaming threads and other tests are never affected.
#pragma once

#include <cstddef>

namespace allocfail {

enum class Allocation { NothrowNew, TaskMemory, QuickTimeMemory };

// From now on, on the calling thread, the nth allocation of that kind of at least cbAtLeast
// bytes fails (n >= 1), once; every other allocation succeeds.
void FailNth(Allocation kind, int n, size_t cbAtLeast = 0);
// Ends the arming; true when the armed allocation was made to fail.
bool Disarm();

}  // namespace allocfail
