# 32-bit Windows programs built on Debian with mingw-w64 and run here under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The -posix thread model: the standard library's threads and mutexes need it.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything is linked in. An exe that needs libwinpthread-1.dll or libstdc++-6.dll beside it
# dies under Wine before main with no output at all, and its exit code 53 looks like a result.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# ctest runs the tests, and the build lists them, through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
