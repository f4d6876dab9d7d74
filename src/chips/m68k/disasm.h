// The 680x0 disassembler: one line of text in Motorola's notation per
// instruction, for a chosen CPU type (1-9 of m68k_cpu_type; 0, the SCC68070
// and unknown numbers are refused), and a validity test of opcode words.
//
// It shares no state with the processor record and reads memory through the
// two disassembler reads of the bus handed to this thread's core (bus.h). Its
// state is per thread, so threads may disassemble at once; on one thread the
// calls must not nest.
//
// Map of its files:
//   disasm.h            this interface
//   disasm_state.h      the state, the stream reads, the rows and the operand helpers
//   disasm.cpp          entry points, reads, the table build and the validity test
//   disasm_operands.cpp numbers, addressing modes, register lists, name tables
//   disasm_forms.h      what the form writers share: mnemonic arguments, sized fields, targets
//   disasm_integer.cpp  the integer forms and their rows
//   disasm_system.cpp   status, control, coprocessor, FPU, PMMU and 68040 forms
#pragma once

#include <cstdint>

// Longest text an entry point writes, terminator included.
inline constexpr uint32_t m68k_dasm_text_size = 100;

// Writes the instruction at pc into out (at least m68k_dasm_text_size
// characters) and returns its length in bytes (even, at least 2); a refused
// CPU type returns 0 and leaves out untouched.
uint32_t m68k_dasm_one(char* out, uint32_t pc, uint32_t cpu_type);

// The same into a text of the disassembler's own, overwritten by the next
// call on the thread; a refused type gives "".
const char* m68k_dasm_text(uint32_t pc, uint32_t cpu_type);

// The same from bytes [bytes, end), bytes[0] lying at address pc; nothing
// outside the range is read. An instruction that needs bytes past the end is
// written as "dc.w $xxxx; incomplete" of its opcode word, length 2. With fewer
// than two bytes, or a refused type, it returns 0 and leaves out untouched.
uint32_t m68k_dasm_bytes(char* out, uint32_t pc, const uint8_t* bytes, const uint8_t* end,
                         uint32_t cpu_type);

// 1 when the opcode word is an instruction for the CPU type, else 0.
uint32_t m68k_dasm_valid(uint32_t opcode, uint32_t cpu_type);
