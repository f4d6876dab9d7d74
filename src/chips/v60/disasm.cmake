# The V60 disassembler: stateless, self-contained, no link to the interpreter.
kx_add_library(kx_v60_disasm
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/disasm_interface.cpp
    ${CMAKE_CURRENT_LIST_DIR}/disasm.cpp
)
