# Fails when two ctest tests share a name (test_names_unique, CMakeLists.txt):
# ctest runs both, but "-R" and the failure list cannot tell them apart. Each
# program registers its suites under the suites' own names, so two programs
# with a suite of the same name meet here.
#
#   -D CTEST=ctest  -D BUILD_DIR=folder
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${CTEST}" -N --test-dir "${BUILD_DIR}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ctest -N failed (${result})")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" entries "${listing}")
set(seen "")
set(repeated "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${entry}")
  if(name IN_LIST seen)
    list(APPEND repeated "${name}")
  else()
    list(APPEND seen "${name}")
  endif()
endforeach()
list(LENGTH seen count)
if(repeated)
  list(REMOVE_DUPLICATES repeated)
  list(JOIN repeated "\n  " lines)
  message(FATAL_ERROR "tests registered more than once under one name (rename a suite):\n  ${lines}")
endif()
message(STATUS "${count} test names, each once")
