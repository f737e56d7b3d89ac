# Cross-compiling qtsource for Windows with mingw-w64, against the real Windows and DirectShow
# headers of the mingw-w64 runtime. Included by the per-target files, which set
# QTSOURCE_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR first.
#
# Set on the command line:
#   QTSOURCE_FFMPEG_PREFIX   the cross-built FFmpeg (scripts/build-ffmpeg.sh prints it)
#
# The compilers are the "-posix" variants: their C++ library has std::thread and std::mutex,
# which the QuickTime layer uses; winpthreads is linked statically with the rest.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QTSOURCE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QTSOURCE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QTSOURCE_MINGW_TRIPLE}-windres)

# try_compile projects read this file again: hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QTSOURCE_FFMPEG_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${QTSOURCE_MINGW_TRIPLE})
if(QTSOURCE_FFMPEG_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH ${QTSOURCE_FFMPEG_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: the module must load on a bare Windows with only system DLLs beside it.
set(_qtsource_static "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_qtsource_static}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_qtsource_static}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_qtsource_static}")
set(ZLIB_USE_STATIC_LIBS ON)
set(ZLIB_LIBRARY /usr/${QTSOURCE_MINGW_TRIPLE}/lib/libz.a CACHE FILEPATH "zlib, static")
set(ZLIB_INCLUDE_DIR /usr/${QTSOURCE_MINGW_TRIPLE}/include CACHE PATH "zlib headers")

# pkg-config sees only the cross-built FFmpeg, and gives the libraries it needs in turn
# (bcrypt, the math library) since they are linked statically.
set(ENV{PKG_CONFIG_PATH} "")
if(QTSOURCE_FFMPEG_PREFIX)
    set(ENV{PKG_CONFIG_LIBDIR} "${QTSOURCE_FFMPEG_PREFIX}/lib/pkgconfig")
else()
    set(ENV{PKG_CONFIG_LIBDIR} "/usr/${QTSOURCE_MINGW_TRIPLE}/lib/pkgconfig")
endif()
set(PKG_CONFIG_ARGN --static)
