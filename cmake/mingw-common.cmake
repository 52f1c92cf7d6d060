# mingw-common.cmake - what both mingw-w64 toolchain files share; they set CMAKE_SYSTEM_PROCESSOR,
# XLAT_MINGW_PREFIX and XLAT_WINE_NAMES first. Prefers the -posix compiler variants, which
# GoogleTest needs for its threads.
set(CMAKE_SYSTEM_NAME Windows)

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
find_program(XLAT_WINE NAMES ${XLAT_WINE_NAMES} PATHS /usr/lib/wine)
if(XLAT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${XLAT_WINE})
endif()
