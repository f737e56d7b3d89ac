#include "filter/module/RuntimeRelease.h"

#if defined(_WIN32) && defined(__GNUC__)

namespace __gnu_cxx {
// libstdc++ (GCC 5 and later): frees the emergency exception pool.
void __freeres();
}  // namespace __gnu_cxx

// winpthreads' TLS callback (its .CRT$XLF entry), which frees the calling thread's record at
// DLL_THREAD_DETACH.
extern "C" PIMAGE_TLS_CALLBACK __xl_f;

void ReleaseRuntimeAtUnload(HINSTANCE hInstance)
{
    __gnu_cxx::__freeres();
    if (__xl_f != nullptr)
        __xl_f(hInstance, DLL_THREAD_DETACH, nullptr);
}

#else

void ReleaseRuntimeAtUnload(HINSTANCE)
{
}

#endif
