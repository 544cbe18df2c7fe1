# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX threads variant, whose libstdc++
# has std::thread and std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOVRIN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOVRIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOVRIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOVRIN_MINGW_PREFIX}-windres)
set(CMAKE_AR ${TOVRIN_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TOVRIN_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries, headers and pkg-config files come from the compiler's own tree and the cross-built
# dependencies (CMAKE_PREFIX_PATH); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TOVRIN_MINGW_PREFIX} ${CMAKE_PREFIX_PATH})
set(PKG_CONFIG_EXECUTABLE ${TOVRIN_MINGW_PREFIX}-pkg-config)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
