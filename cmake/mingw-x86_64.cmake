# mingw-x86_64.cmake - toolchain file for the x86-64 Windows test build with Debian's mingw-w64. It
# builds the same sources as the shipped i686 DLLs, so that the Windows checks run under wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(XLAT_MINGW_PREFIX x86_64-w64-mingw32)
set(XLAT_WINE_NAMES wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
