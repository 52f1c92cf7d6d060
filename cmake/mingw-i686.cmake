# mingw-i686.cmake - toolchain file for the 32-bit Windows build with Debian's mingw-w64: the
# shipped DLLs and programs.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(XLAT_MINGW_PREFIX i686-w64-mingw32)
set(XLAT_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
