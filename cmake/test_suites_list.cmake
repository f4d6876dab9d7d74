# Run after a GoogleTest program is built (kx_discover_test_suites,
# test_suites.cmake): lists the program's tests and writes SUITES_FILE, which
# registers one ctest test per suite. With TEST_SHARDS above 1 a suite is
# registered as that many tests, each running its share of the cases
# (GoogleTest's own sharding), so a long suite can run on several cores.
#
#   -D TEST_EXECUTABLE=program  -D TEST_WORKING_DIR=folder
#   -D TEST_PROPERTIES=name;value;...  -D SUITES_FILE=file  [-D TEST_SHARDS=n]
#   [-D TEST_LIGHT=ON: each test also carries the label "light"]
#   [-D TEST_LEFT_OUT=suite.case:suite.case...: cases left out of their suites]
cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n"
                      "${listing}${errors}")
endif()

# A bracket argument that no name can close early.
function(kx_quoted text out)
  set(equals "=")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

# A light program's tests add the label "light" to the labels given.
set(properties "")
set(after_labels FALSE)
set(labelled FALSE)
foreach(item IN LISTS TEST_PROPERTIES)
  if(after_labels AND TEST_LIGHT)
    set(item "${item};light")
  endif()
  set(after_labels FALSE)
  if(item STREQUAL "LABELS")
    set(after_labels TRUE)
    set(labelled TRUE)
  endif()
  kx_quoted("${item}" quoted)
  string(APPEND properties " ${quoted}")
endforeach()
if(TEST_LIGHT AND NOT labelled)
  string(APPEND properties " LABELS light")
endif()
kx_quoted("${TEST_EXECUTABLE}" program)
kx_quoted("${TEST_WORKING_DIR}" folder)

# A suite's line is its name and a dot, then for a typed suite "# TypeParam
# = ..."; its cases follow indented. Lines before the first suite (the
# runner's own) carry no dot at their end.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
# The cases left out, checked against the program's cases.
set(exclusion "")
if(NOT TEST_LEFT_OUT STREQUAL "")
  set(cases "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+\\.)( +#.*)?$")
      set(in_suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ #]+)")
      list(APPEND cases "${in_suite}${CMAKE_MATCH_1}")
    endif()
  endforeach()
  string(REPLACE ":" ";" left_out "${TEST_LEFT_OUT}")
  foreach(case IN LISTS left_out)
    if(NOT case IN_LIST cases)
      message(FATAL_ERROR "${TEST_EXECUTABLE} has no case ${case} to leave out")
    endif()
  endforeach()
  set(exclusion "-${TEST_LEFT_OUT}")
endif()

set(script "")
foreach(line IN LISTS lines)
  if(line MATCHES "^ " OR NOT line MATCHES "^([^ #]+)\\.( +#.*)?$")
    continue()
  endif()
  set(suite "${CMAKE_MATCH_1}")
  kx_quoted("${suite}" name)
  kx_quoted("--gtest_filter=${suite}.*${exclusion}" filter)
  if(NOT TEST_SHARDS OR TEST_SHARDS LESS_EQUAL 1)
    string(APPEND script "add_test(${name} ${program} ${filter})\n"
                         "set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${folder}"
                         "${properties})\n")
    continue()
  endif()
  math(EXPR last "${TEST_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    kx_quoted("${suite}.${number}_of_${TEST_SHARDS}" name)
    kx_quoted("GTEST_TOTAL_SHARDS=set:${TEST_SHARDS};GTEST_SHARD_INDEX=set:${index}" shard)
    string(APPEND script "add_test(${name} ${program} ${filter})\n"
                         "set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${folder}"
                         "${properties} ENVIRONMENT_MODIFICATION ${shard})\n")
  endforeach()
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no tests")
endif()
file(WRITE "${SUITES_FILE}" "${script}")
