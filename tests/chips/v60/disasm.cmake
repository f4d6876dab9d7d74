# V60 disassembler: text, lengths and flags, the instruction tables, lengths
# over all first and second bytes, and a fuzz harness over random code.
kx_add_test(v60_disasm_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/disasm_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/disasm_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/disasm_length_test.cpp
  DEPS kx_v60_disasm LIGHT)
# Counts allocations by replacing operator new, so it is a program of its own.
kx_add_test(v60_disasm_alloc_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/disasm_alloc_test.cpp
  DEPS kx_v60_disasm
)
kx_add_fuzz(v60_disasm_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/disasm_fuzz.cpp
  DEPS kx_v60_disasm
)
target_include_directories(v60_disasm_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# libstdc++'s std::regex trips a false maybe-uninitialized warning in GCC 12
# when built with the sanitizers; the pattern test needs the real regex engine.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/disasm_test.cpp
  PROPERTIES COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
# GCC 12 at -O1 (the sanitizer builds) sees the replaced operator new's
# malloc reach the replaced operator delete's free and warns of a mismatch
# that is not there: both replacements are this file's own.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/disasm_alloc_test.cpp
  PROPERTIES COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)
