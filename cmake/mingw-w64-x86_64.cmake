# Cross-building for 64-bit Windows with Debian's mingw-w64 toolchain:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
# The posix-threads variant of GCC: the win32 one has no std::mutex/std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KOX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KOX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KOX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KOX_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KOX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests and tools run under wine, in the build directory's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine_run.sh
    CACHE STRING "runs the Windows programs")
set(CMAKE_STRIP ${KOX_MINGW_PREFIX}-strip)
