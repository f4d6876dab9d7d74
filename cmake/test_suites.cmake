# kx_discover_test_suites(target [PROPERTIES name value ...])
# Registers a GoogleTest program with ctest one test suite at a time: after
# each build the program lists its tests, and every suite (a fixture, or one
# instantiation of a parameterised suite) becomes one ctest test named after
# it, running all its cases in one process (--gtest_filter=suite.*). A
# failing test's output names the cases that failed. The properties are set
# on every suite's test.
#
# One process per suite rather than per case: a test program's start (its
# sanitizer set-up above all) and a fresh board per process were most of the
# cost of a short case, and the cases of a suite run in one process when the
# program is started by hand too.
set(KX_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_suites_list.cmake)

function(kx_discover_test_suites target)
  cmake_parse_arguments(ARG "" "SHARDS" "PROPERTIES" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(suites_file "${base}_suites.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${suites_file}"
    COMMAND "${CMAKE_COMMAND}"
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "TEST_PROPERTIES=${ARG_PROPERTIES}"
            -D "TEST_SHARDS=${ARG_SHARDS}"
            -D "SUITES_FILE=${suites_file}"
            -P "${KX_TEST_SUITES_SCRIPT}"
    VERBATIM)
  # A program that is not built (the ThreadSanitizer build makes only the
  # threaded ones) stands in ctest as one test that fails, as CMake's own
  # discovery does.
  set(include_file "${base}_include.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS \"${suites_file}\")\n"
    "  include(\"${suites_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
