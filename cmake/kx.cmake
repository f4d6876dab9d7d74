# Project-wide compiler settings and helpers for libraries, tests, benchmarks
# and fuzz harnesses.

find_program(KX_CCACHE ccache)
if(KX_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KX_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KX_CCACHE})
endif()

# Emulated arithmetic must not depend on how the compiler feels about fusing
# multiplies and adds, so contraction is off everywhere and fast-math is never
# used.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
if(KX_WERROR)
  add_compile_options(-Werror)
endif()
# A libFuzzer build steers by coverage, so every library is instrumented, not
# only the harnesses; the harnesses alone link the fuzzer's main.
if(KX_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(KX_SANITIZE)
  # The sanitizers find what they find at -O1 as well; it halves the build's
  # compile time, and line tables are all their reports need. GCC 12's null
  # check misreads members of thread-local records reached through a
  # reference (the 680x0 core's state) as null; a real null access still
  # faults and AddressSanitizer reports it.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=null
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1 -g1)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KX_TSAN)
  if(KX_SANITIZE)
    message(FATAL_ERROR "KX_TSAN and KX_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

find_package(GTest REQUIRED)
find_package(benchmark QUIET)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json QUIET)
find_package(Threads REQUIRED)
include(GoogleTest)

# kx_add_library(name SOURCES ... [DEPS ...])
# One static library per subsystem folder; its include root is src/.
function(kx_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# Every test program labelled "threads" (the ones the ThreadSanitizer build
# runs), so that build makes only those.
add_custom_target(thread_tests)

# kx_add_test(name SOURCES ... [DEPS ...] [LABELS ...])
# A GoogleTest program registered with ctest, test by test. The label
# "threads" marks programs whose tests exercise threads.
function(kx_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kx_test_support GTest::gtest_main GTest::gmock ${ARG_DEPS})
  set(properties ENVIRONMENT "KX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  if("threads" IN_LIST ARG_LABELS)
    add_dependencies(thread_tests ${name})
  endif()
endfunction()

# kx_add_benchmark(name SOURCES ... [DEPS ...])
# A Google Benchmark program; not run by ctest (run it by hand for figures).
function(kx_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KX_BENCHMARKS OR NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main ${ARG_DEPS})
endfunction()

# kx_add_fuzz(name SOURCES ... [DEPS ...] [CORPUS dir])
# A harness defining LLVMFuzzerTestOneInput. With KX_FUZZ and clang it is a
# libFuzzer program; otherwise it is linked with a small driver that runs the
# harness over every file of its seed corpus, and that run is a ctest.
function(kx_add_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  if(KX_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE kx_fuzz_driver)
    if(ARG_CORPUS)
      add_test(NAME ${name}.corpus COMMAND ${name} ${ARG_CORPUS})
    else()
      add_test(NAME ${name}.corpus COMMAND ${name})
    endif()
  endif()
endfunction()

# kx_write_include_manifest(file)
# Writes, for the include check (scripts/check_includes.py), one line per
# target of the project: its name, its folder, its sources and the targets it
# links directly, tab-separated, lists separated by ';'. Call it after every
# target exists.
function(kx_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    kx_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(kx_write_include_manifest file)
  kx_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(text "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT sources)
      set(sources "")
    endif()
    if(NOT links)
      set(links "")
    endif()
    string(APPEND text "${target}\t${dir}\t${sources}\t${links}\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${text}")
endfunction()
