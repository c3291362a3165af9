# How a sanitizer tree builds the test programs' own units (the unit tests, their
# helper libraries and the fuzz targets). The code under test, the libraries, is
# built as in any sanitizer tree; the tests' own units are many and small, and
# most of their build time goes to code generation for what every unit
# instantiates again (GoogleTest's assertions, the containers, the streams).
# So under ZELNO_SANITIZE:
#   - they compile at ZELNO_SANITIZE_TEST_FLAGS (-O0 unless set): the checks are
#     the same at every level, and the time the tests run is spent in the
#     libraries, which keep their level;
#   - up to ZELNO_SANITIZE_UNITY_BATCH units of a program compile as one (a
#     unity build), which instantiates those once per group.
#     scripts/unity_groups.py groups them at configure time, keeping apart units
#     whose file-local names could meet; a change to one of them configures
#     again. Units with flags or definitions of their own compile alone, and so
#     does a unit with SKIP_UNITY_BUILD_INCLUSION set.
# Builds without sanitizers are left as they are.

# zelno_sanitizer_test_target(<target> [LEVEL_KEPT]): LEVEL_KEPT keeps the
# sanitizer level of optimisation (a fuzz binary's speed is its coverage).
function(zelno_sanitizer_test_target target)
  if(NOT ZELNO_SANITIZE)
    return()
  endif()
  cmake_parse_arguments(T "LEVEL_KEPT" "" "" ${ARGN})
  if(NOT T_LEVEL_KEPT)
    set(flags "${ZELNO_SANITIZE_TEST_FLAGS}")
    if(NOT flags)
      set(flags -O0)
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    target_compile_options(${target} PRIVATE ${flags})
  endif()
  set(batch "${ZELNO_SANITIZE_UNITY_BATCH}")
  if(NOT batch)
    set(batch 8)
  endif()
  if(batch GREATER 1)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(TRANSFORM sources PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" REGEX "^[^/]")
    execute_process(COMMAND ${ZELNO_PYTHON3} "${CMAKE_SOURCE_DIR}/scripts/unity_groups.py" ${batch} ${sources}
      OUTPUT_VARIABLE groups COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" groups "${groups}")
    foreach(line IN LISTS groups)
      if(line MATCHES "^([0-9]+) (.+)$")
        set_source_files_properties("${CMAKE_MATCH_2}" PROPERTIES UNITY_GROUP "${target}_${CMAKE_MATCH_1}")
      endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endif()
endfunction()
