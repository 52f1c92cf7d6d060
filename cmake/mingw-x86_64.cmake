# mingw-x86_64.cmake - toolchain file for the x86-64 Windows test build with Debian's mingw-w64.
# Prefers the -posix compiler variants, which GoogleTest needs for its threads. It builds the same
# sources as the shipped i686 DLLs, so that the Windows checks can run under a native 64-bit Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(XLAT_MINGW_PREFIX x86_64-w64-mingw32)

find_program(XLAT_MINGW_CC NAMES ${XLAT_MINGW_PREFIX}-gcc-posix ${XLAT_MINGW_PREFIX}-gcc REQUIRED)
find_program(XLAT_MINGW_CXX NAMES ${XLAT_MINGW_PREFIX}-g++-posix ${XLAT_MINGW_PREFIX}-g++ REQUIRED)
find_program(XLAT_MINGW_RC NAMES ${XLAT_MINGW_PREFIX}-windres)
set(CMAKE_C_COMPILER ${XLAT_MINGW_CC})
set(CMAKE_CXX_COMPILER ${XLAT_MINGW_CXX})
if(XLAT_MINGW_RC)
  set(CMAKE_RC_COMPILER ${XLAT_MINGW_RC})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${XLAT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs built here run under Wine (gtest discovery, ctest).
find_program(XLAT_WINE NAMES wine64 PATHS /usr/lib/wine)
if(XLAT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${XLAT_WINE})
endif()
