// Leaks one block on purpose, so that the suite sees whether LeakSanitizer reports it.
#include <cstdio>
#include <cstdlib>

namespace {

// Written once, read by nothing: the block's only pointer dies with this function's frame.
__attribute__((noinline)) void LeakOneBlock()
{
    volatile char* pBlock = static_cast<char*>(std::malloc(4096));
    if (pBlock != nullptr)
        pBlock[0] = 1;
}

// Overwrites the stack the leaking frame used, so no stale copy of its pointer is left there.
__attribute__((noinline)) void ClobberStack()
{
    volatile char bytes[16384];
    for (size_t i = 0; i < sizeof(bytes); ++i)
        bytes[i] = 0;
}

}  // namespace

int main()
{
    LeakOneBlock();
    ClobberStack();
    std::puts("leaked one block of 4096 bytes");
    return 0;
}
