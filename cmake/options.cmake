# options.cmake - compile options shared by every target: word size, warnings, sanitizers.
option(XLAT_BUILD_TESTS "Build the test suite" ON)
option(XLAT_M32 "Build for the 32-bit interface layout on Linux (g++ -m32)" OFF)
option(XLAT_SANITIZE "Build with AddressSanitizer and UBSan" OFF)
option(XLAT_FUZZ "Build the libFuzzer targets (clang)" OFF)

# The native build takes the host's word size; -m32 and the i686 Windows build give the shipped
# 32-bit layout, which the layout checks of pointer-bearing records then prove.
if(NOT WIN32)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
  if(XLAT_M32)
    add_compile_options(-m32)
    add_link_options(-m32)
  endif()
endif()
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# The interface records are packed: pointers and words sit at odd offsets by definition, which x86
# reads fine, so the alignment check is left out; every other undefined behaviour stops the test.
if(XLAT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=alignment -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# Fuzzing (clang): everything is instrumented for coverage; only the fuzz targets link libFuzzer's main.
if(XLAT_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=alignment -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # clang leaves the sanitizer runtime out of shared libraries: a filter takes its sanitizer and
  # coverage hooks from the fuzz program when it is loaded, so undefined symbols are allowed here.
  set(CMAKE_CXX_STANDARD_LIBRARIES "${CMAKE_CXX_STANDARD_LIBRARIES} -Wl,-z,undefs")
endif()

if(WIN32)
  # Each DLL and program carries its runtime, so it depends only on system DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()
