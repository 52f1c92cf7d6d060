# options.cmake - compile options shared by every target: one 32-bit ABI, warnings, sanitizers.
option(XLAT_BUILD_TESTS "Build the test suite" ON)
option(XLAT_SANITIZE "Build with AddressSanitizer and UBSan" OFF)
option(XLAT_FUZZ "Build the libFuzzer targets (clang)" OFF)

if(NOT WIN32)
  add_compile_options(-m32)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
  add_link_options(-m32)
endif()
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

if(XLAT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(XLAT_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # Each DLL and program carries its runtime, so it depends only on system DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()
