# filters.cmake - one shared library per deliverable, exporting exactly its one entry point.
#   add_xlat_filter(NAME IMPORT|EXPORT SOURCES...)
# The library is named for the deliverable (librtf_import.so, rtf_import.dll) and lands in lib/.
function(xlat_filter_library name kind)
  add_library(${name} SHARED ${ARGN})
  target_link_libraries(${name} PRIVATE xlat_frame)
  if(kind STREQUAL "IMPORT")
    set(entry XlatDrvrInitFr)
  elseif(kind STREQUAL "EXPORT")
    set(entry XlatDrvrInitTo)
  else()
    message(FATAL_ERROR "add_xlat_filter: kind must be IMPORT or EXPORT, not ${kind}")
  endif()
  set(script ${CMAKE_BINARY_DIR}/exports/${name}.map)
  if(WIN32)
    # DLLs land in lib/ as on Linux: xlat.exe looks for filters in ../lib beside itself.
    set_target_properties(${name} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
    target_link_options(${name} PRIVATE -Wl,--exclude-all-symbols)
  else()
    file(WRITE ${script} "{ global: ${entry}; local: *; };\n")
    target_link_options(${name} PRIVATE -Wl,--version-script=${script} -Wl,--no-undefined)
  endif()
  set_property(TARGET ${name} PROPERTY XLAT_ENTRY ${entry})
endfunction()

function(add_xlat_filter name kind)
  xlat_filter_library(${name} ${kind} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY XLAT_DELIVERABLES ${name})
endfunction()

# A filter used only by the tests: built like a deliverable, not listed as one.
function(add_xlat_test_filter name kind)
  xlat_filter_library(${name} ${kind} ${ARGN})
endfunction()
