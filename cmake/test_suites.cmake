# kx_discover_test_suites(target [SHARDS n] [LIGHT] [PROPERTIES name value ...]
#                         [PLAIN_BUILD_ONLY suite.case ...])
# Registers a GoogleTest program with ctest one test suite at a time: after
# each build the program lists its tests, and every suite (a fixture, or one
# instantiation of a parameterised suite) becomes one ctest test named after
# it, running all its cases in one process (--gtest_filter=suite.*). A
# failing test's output names the cases that failed. The properties are set
# on every suite's test; LIGHT adds the label "light" (kx_test_program).
# The cases named PLAIN_BUILD_ONLY run in the plain build alone; the sanitizer
# build leaves them out of their suites (a name the program does not list
# fails the build, so that a renamed case is not lost unseen).
#
# One process per suite rather than per case: a test program's start (its
# sanitizer set-up above all) and a fresh board per process were most of the
# cost of a short case, and the cases of a suite run in one process when the
# program is started by hand too.
set(KX_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_suites_list.cmake)

function(kx_discover_test_suites target)
  cmake_parse_arguments(ARG "LIGHT" "SHARDS" "PROPERTIES;PLAIN_BUILD_ONLY" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(suites_file "${base}_suites.cmake")
  set(left_out "")
  if(KX_SANITIZE)
    list(JOIN ARG_PLAIN_BUILD_ONLY ":" left_out)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${suites_file}"
    COMMAND "${CMAKE_COMMAND}"
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "TEST_PROPERTIES=${ARG_PROPERTIES}"
            -D "TEST_SHARDS=${ARG_SHARDS}"
            -D "TEST_LIGHT=${ARG_LIGHT}"
            -D "TEST_LEFT_OUT=${left_out}"
            -D "SUITES_FILE=${suites_file}"
            -P "${KX_TEST_SUITES_SCRIPT}"
    VERBATIM)
  # A program that is not built (the ThreadSanitizer build makes only the
  # threaded ones) stands in ctest as one test that fails, as CMake's own
  # discovery does, with the labels its suites would have: a run that
  # selects by label still meets it.
  set(labels "")
  list(FIND ARG_PROPERTIES LABELS at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET ARG_PROPERTIES ${at} labels)
  endif()
  if(ARG_LIGHT)
    list(APPEND labels light)
  endif()
  # A light program left out of this build (KX_LIGHT_TESTS off) is that
  # stand-in even where an earlier build of the folder left its list.
  set(listed "EXISTS \"${suites_file}\"")
  if(ARG_LIGHT AND NOT KX_LIGHT_TESTS)
    set(listed "FALSE")
  endif()
  set(include_file "${base}_include.cmake")
  file(WRITE "${include_file}"
    "if(${listed})\n"
    "  include(\"${suites_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "  set_tests_properties(${target}_NOT_BUILT PROPERTIES LABELS \"${labels}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
