# Project-wide compiler settings and helpers for libraries, tests, benchmarks
# and fuzz harnesses.

# ccache keeps sources built with a precompiled header (the tests') only when
# told that their macros and time stamps cannot leak past the header.
find_program(KX_CCACHE ccache)
if(KX_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KX_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
                                  CCACHE_SLOPPINESS=pch_defines,time_macros ${KX_CCACHE})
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
  # compile time, and line tables are all their reports need.
  # UndefinedBehaviorSanitizer leaves out the two checks AddressSanitizer
  # already makes on every access: "null" (a null access faults, and the
  # fault is reported with its stack) and "object-size" (an access outside
  # its object is reported with the object's bounds). Measured on the ASan
  # build: the two took about 8 % of its compile time and a sixth to a
  # quarter of the run time of the emulation-heavy tests (a race replayed,
  # 43.9 s against 33.8 s on one core). GCC 12's null check also misread
  # members of thread-local records reached through a reference (the 680x0
  # core's state) as null. The test command builds this with clang
  # (scripts/setup.sh).
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=null,object-size
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1 -g1)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KX_TSAN)
  if(KX_SANITIZE)
    message(FATAL_ERROR "KX_TSAN and KX_SANITIZE cannot be combined")
  endif()
  # At -O1 with line tables, as the sanitizer build above: the libraries the
  # threaded tests link compile in about a sixth less time than at -O2, and
  # ThreadSanitizer asks for no more than -O1.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1 -g1)
  add_link_options(-fsanitize=thread)
endif()

# kx_speed_options(target option...)
# Options that buy a hot library speed (-O3, function alignment), for the
# plain build only. The sanitizer builds leave them out and keep the -O1 set
# above for every library: their checks are the same at either level, and at
# -O3 the instrumented interpreter's first batch compiled in twice the time.
function(kx_speed_options target)
  if(NOT KX_SANITIZE AND NOT KX_TSAN)
    target_compile_options(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# lld links the many test programs in half the time of the default linker.
# One thread each: the build already links several programs at once, and
# lld's helper threads only spin on a busy machine.
find_program(KX_LLD ld.lld)
find_program(KX_GOLD ld.gold)
if(KX_LLD)
  add_link_options(-fuse-ld=lld -Wl,--threads=1)
elseif(KX_GOLD)
  add_link_options(-fuse-ld=gold)
endif()

find_package(GTest REQUIRED)
find_package(benchmark QUIET)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json QUIET)
find_package(Threads REQUIRED)
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/test_suites.cmake)

# kx_unity_sources(target)
# Under KX_UNITY a product library's sources are compiled in batches of
# KX_UNITY_BATCH_SIZE, one translation unit a batch: the headers they share
# (the standard library's, the board's) are parsed and their templates
# compiled once a batch instead of once a file, most of a small source's
# cost. Names at file scope (anonymous namespaces, statics, macros) must then
# be unique within a library; a source that cannot follow that rule stays
# out of the batches with SKIP_UNITY_BUILD_INCLUSION in its folder's
# CMakeLists.txt. scripts/setup.sh turns it on in every build it configures;
# a build configured by hand leaves it off, so that an edit recompiles one file.
#
# The batches are written here rather than by CMake's UNITY_BUILD, whose
# batch files include every source by its absolute path: a batch then differs
# from one checkout to the next, and the compiler cache (base_dir) never finds
# a batch built in another worktree or clone. These include each source by
# its path relative to the batch, the same in every checkout. The batches are
# made at the end of the target's folder (kx_write_unity_batches), once the
# folder has set its sources' properties.
function(kx_unity_sources target)
  if(KX_UNITY)
    kx_unity_batches(${target} ${KX_UNITY_BATCH_SIZE})
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL kx_product_precompiled [[${target}]])")
  endif()
endfunction()

# The product libraries' precompiled header (unity builds only, see
# kx_product_precompiled below): the standard headers most of their sources
# include. The libraries' hundred-odd batches each parsed these afresh: the
# front end was about a third of their compile time in the sanitizer build.
# From a cold build folder on two cores it took the sanitizer build (all of it)
# from 1373 to 1323 processor seconds and the ThreadSanitizer one (its tests)
# from 421 to 386, and the plain build's program (GCC) from 405 to 373.
# Standard headers only: a project header here would let a lower floor see a
# higher one's names, and a source would compile without including what it
# uses; the build configured by hand (KX_UNITY off) has no such header, so a
# missing include still shows there.
set(KX_PRODUCT_PRECOMPILED_HEADERS <algorithm> <array> <bit> <chrono> <cmath> <cstddef>
    <cstdint> <cstdio> <cstdlib> <cstring> <functional> <limits> <map> <memory> <optional>
    <span> <string> <string_view> <system_error> <unordered_map> <utility> <vector>)

# One precompiled header for every library made under the project-wide options
# alone. clang refuses a precompiled header made under other options (the -O
# level, the sanitizers, -frounding-math) and GCC silently ignores it, so it is
# made by a target of its own under those options, and a library with options
# of its own (kx_speed_options, target_compile_options) makes its own instead.
# Definitions a library adds (VK_NO_PROTOTYPES, LITEHTML_UTF8, asmjit's) do
# not matter: no standard header reads them.
if(KX_UNITY)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kx_product_precompiled.cpp
       CONTENT "// The source the product libraries' precompiled header is made with.\n")
  add_library(kx_product_precompiled OBJECT ${CMAKE_BINARY_DIR}/kx_product_precompiled.cpp)
  target_precompile_headers(kx_product_precompiled PRIVATE
                            ${KX_PRODUCT_PRECOMPILED_HEADERS})
endif()

function(kx_product_precompiled target)
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_target_property(shared_options kx_product_precompiled COMPILE_OPTIONS)
  if(NOT options STREQUAL shared_options)
    target_precompile_headers(${target} PRIVATE
                              ${KX_PRODUCT_PRECOMPILED_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM kx_product_precompiled)
  endif()
endfunction()

# kx_unity_batches(target size)
# Compiles the target's C++ sources in batches of `size` (0: all in one).
function(kx_unity_batches target size)
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL kx_write_unity_batches [[${target}]] [[${size}]])")
endfunction()

# Left out of the batches, as CMake's own unity build leaves them: sources
# marked SKIP_UNITY_BUILD_INCLUSION, generated ones, and those with options,
# definitions or include folders of their own.
set(KX_UNITY_OWN_PROPERTIES SKIP_UNITY_BUILD_INCLUSION GENERATED HEADER_FILE_ONLY
    COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)

function(kx_write_unity_batches target size)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/${target}.batches")
  set(kept "")
  set(batches "")
  set(text "")
  set(count 0)
  set(index 0)
  foreach(source IN LISTS sources)
    set(alone OFF)
    if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
      set(alone ON)
    else()
      foreach(property IN LISTS KX_UNITY_OWN_PROPERTIES)
        get_source_file_property(value "${source}" ${property})
        if(value)
          set(alone ON)
        endif()
      endforeach()
    endif()
    if(alone)
      list(APPEND kept "${source}")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE
               OUTPUT_VARIABLE path)
    file(RELATIVE_PATH relative "${folder}" "${path}")
    string(APPEND text "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    if(size GREATER 0 AND count EQUAL size)
      file(CONFIGURE OUTPUT "${folder}/batch_${index}.cpp" CONTENT "${text}")
      list(APPEND batches "${folder}/batch_${index}.cpp")
      math(EXPR index "${index} + 1")
      set(text "")
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    file(CONFIGURE OUTPUT "${folder}/batch_${index}.cpp" CONTENT "${text}")
    list(APPEND batches "${folder}/batch_${index}.cpp")
  endif()
  # The include check reads the sources themselves (kx_write_include_manifest).
  set_target_properties(${target} PROPERTIES KX_SOURCES "${sources}")
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batches})
endfunction()

# kx_add_library(name SOURCES ... [DEPS ...])
# One static library per subsystem folder; its include root is src/.
function(kx_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  kx_unity_sources(${name})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# Every test program labelled "threads" (the ones the ThreadSanitizer build
# runs), so that build makes only those.
add_custom_target(thread_tests)

# The test programs' own sources are checks, not the code under test: in the
# plain build they are compiled at -O1 without debug information, which
# halves their compile time and leaves the libraries they test as they ship.
# (GoogleTest reports failures by file and line without debug information.)
set(KX_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-O1 -g0>)
# A program marked LIGHT (kx_add_test) is one whose own code does little at
# run time: it sets cases up and checks what the libraries did. Under the
# sanitizers, whose instrumentation makes optimising a test source several
# times as slow, its sources are compiled at -O0, with the same checks; the
# programs whose own code does the work (reference models, vector runners,
# pixel loops) ran slower so and stay at -O1. Chosen program by program by
# measuring both the compile and the run.
set(KX_LIGHT_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-O0 -g0>)

# kx_add_test(name SOURCES ... [DEPS ...] [LABELS ...] [LIGHT])
# A GoogleTest program registered with ctest, suite by suite
# (kx_discover_test_suites, test_suites.cmake). The label
# "threads" marks programs whose tests exercise threads; LIGHT, programs
# whose own code is light (KX_LIGHT_TEST_COMPILE_OPTIONS). A program that needs
# compile options of its own sets DISABLE_PRECOMPILE_HEADERS on its target,
# since GCC uses a precompiled header only under the options it was made with
# (kx_test_precompiled, tests/support/CMakeLists.txt).
#
# kx_test_program(name SOURCES ... [DEPS ...] [LIGHT]) makes the program
# alone, for the registrations here.
#
# kx_test_sources(target [LIGHT]) gives a test program made otherwise (the
# window tests' own registrations) the test sources' options and precompiled
# header.
function(kx_test_sources target)
  cmake_parse_arguments(ARG "LIGHT" "" "" ${ARGN})
  if(ARG_LIGHT AND KX_SANITIZE)
    target_compile_options(${target} PRIVATE ${KX_LIGHT_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${target} REUSE_FROM kx_test_precompiled_light)
  else()
    target_compile_options(${target} PRIVATE ${KX_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${target} REUSE_FROM kx_test_precompiled)
  endif()
endfunction()

# Every light program's tests carry the label "light". The test command's plain
# build leaves these programs out (KX_LIGHT_TESTS off: they are built only when
# asked for by name) and runs the tests without that label: a light program
# checks what the libraries do, which the sanitizer build runs in full with
# its checks on top, while the plain build's libraries are met there by the
# programs whose own code does the work, the long runs at full size and the
# window tests, which run in both.
function(kx_test_program name)
  cmake_parse_arguments(ARG "LIGHT" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_LIGHT AND NOT KX_LIGHT_TESTS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
  target_link_libraries(${name} PRIVATE kx_test_support kx_test_case_log GTest::gtest_main
                        GTest::gmock ${ARG_DEPS})
  if(ARG_LIGHT)
    kx_test_sources(${name} LIGHT)
  else()
    kx_test_sources(${name})
  endif()
  # A program's sources are compiled as one: the templates they share
  # (GoogleTest's, the standard library's, the project's) are instantiated
  # and compiled once instead of once a file, most of a test source's cost.
  # Names at file scope (anonymous namespaces, statics) must then be unique
  # across the program's sources; a source that cannot follow that rule keeps
  # its helpers in a namespace named after its file (the folders whose tests
  # are one program), or stays out with SKIP_UNITY_BUILD_INCLUSION.
  kx_unity_batches(${name} 0)
  # Every test suite is a process of its own, and a position-independent
  # program spends much of a short suite's start applying its relocations
  # (hundreds of thousands under the sanitizers). ThreadSanitizer wants its
  # programs position-independent.
  if(NOT KX_TSAN)
    target_link_options(${name} PRIVATE -no-pie)
  endif()
endfunction()

function(kx_add_test name)
  cmake_parse_arguments(ARG "LIGHT" "" "SOURCES;DEPS;LABELS" ${ARGN})
  set(light "")
  if(ARG_LIGHT)
    set(light LIGHT)
  endif()
  kx_test_program(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} ${light})
  # A board's tests make and fill tens of megabytes per case (the ROM images,
  # the renderer's buffers); on huge pages malloc takes them in a few page
  # faults instead of thousands, which was most of a short case's time.
  set(properties ENVIRONMENT "KX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      ENVIRONMENT_MODIFICATION "GLIBC_TUNABLES=set:glibc.malloc.hugetlb=1")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  kx_discover_test_suites(${name} ${light} PROPERTIES ${properties})
  if("threads" IN_LIST ARG_LABELS)
    add_dependencies(thread_tests ${name})
  endif()
endfunction()

# kx_add_window_test(name SOURCES ... [DEPS ...] [SHARDS n] COST n [PROCESSORS n]
#                    [PLAIN_BUILD_ONLY suite.case ...])
# A GoogleTest program whose cases start the test game (tests/host/program)
# in a window through the program runner: its path is KX_START_TEST_PROGRAM,
# the build's assets KX_ASSETS. Its suites are registered as kx_add_test's are, with the given
# cost and shards, and the cases named PLAIN_BUILD_ONLY left out of the
# sanitizer build (kx_discover_test_suites).
function(kx_add_window_test name)
  cmake_parse_arguments(ARG "" "SHARDS;COST;PROCESSORS" "SOURCES;DEPS;PLAIN_BUILD_ONLY" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Its own code starts the program and reads what it left: light (the
  # program it starts is built as the product is).
  kx_test_sources(${name} LIGHT)
  target_link_libraries(${name} PRIVATE kx_test_support GTest::gtest_main kx_program_runner
                        ${ARG_DEPS} kx_start_test_game)
  add_dependencies(${name} brumvale_start_test_game)
  target_compile_definitions(${name} PRIVATE
    KX_START_TEST_PROGRAM="$<TARGET_FILE:brumvale_start_test_game>"
    KX_ASSETS="${KX_ASSETS}")
  set(properties COST ${ARG_COST})
  if(ARG_PROCESSORS)
    list(APPEND properties PROCESSORS ${ARG_PROCESSORS})
  endif()
  set(shards)
  if(ARG_SHARDS)
    set(shards SHARDS ${ARG_SHARDS})
  endif()
  kx_discover_test_suites(${name} ${shards}
    PROPERTIES ${properties} ENVIRONMENT "KX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    PLAIN_BUILD_ONLY ${ARG_PLAIN_BUILD_ONLY})
endfunction()

# kx_add_gpu_test(name SOURCES ... [DEPS ...] [LABELS ...] [LIGHT])
# A GoogleTest program of GPU tests (their fixture: kx_test::gpu_test,
# tests/support/gpu_device.h), registered as ONE ctest entry for the whole
# program, since the device's driver compiles every pipeline again in each
# process, and as a second entry, name.validate, that runs it under
# GPU3D_VALIDATE=1 and fails on any validation error, in a working folder of
# its own (both entries may run at once). Reports from inside the
# Vulkan loader, Mesa's drivers and the validation layer are theirs: under
# the sanitizers they are suppressed by library name (tests/support/system_lsan.supp).
set(KX_SYSTEM_LSAN_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/tests/support/system_lsan.supp)
function(kx_add_gpu_test name)
  cmake_parse_arguments(ARG "LIGHT" "" "SOURCES;DEPS;LABELS" ${ARGN})
  set(light "")
  if(ARG_LIGHT)
    set(light LIGHT)
  endif()
  kx_test_program(${name} SOURCES ${ARG_SOURCES} DEPS kx_gpu_test_support ${ARG_DEPS} ${light})
  if(ARG_LIGHT)
    list(APPEND ARG_LABELS light)
  endif()
  set(environment "KX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(KX_SANITIZE)
    list(APPEND environment "LSAN_OPTIONS=suppressions=${KX_SYSTEM_LSAN_SUPPRESSIONS}")
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # The validation run goes on beside the plain one: it works in a folder of
  # its own, so that the files either writes where it runs never meet.
  set(validate_folder ${CMAKE_CURRENT_BINARY_DIR}/${name}.validate.d)
  file(MAKE_DIRECTORY ${validate_folder})
  add_test(NAME ${name}.validate COMMAND ${name} WORKING_DIRECTORY ${validate_folder})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}"
                       LABELS "gpu;${ARG_LABELS}")
  set_tests_properties(${name}.validate PROPERTIES ENVIRONMENT "${environment};GPU3D_VALIDATE=1"
                       LABELS "gpu;${ARG_LABELS}")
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
    get_target_property(sources ${target} KX_SOURCES)
    if(NOT sources)
      get_target_property(sources ${target} SOURCES)
    endif()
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

# kx_add_shaders: GLSL compute shaders built into a library (cmake/shaders.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/shaders.cmake)
