// The 680x0 core that the sound board runs as a 68000: one processor record
// per thread, switched between boards by saving and loading whole contexts.
//
// Map of the folder:
//   cpu_state.h         the processor record, slice counters, model classes, SR packing
//   bus.h               what the board hands the core: its bus, idle flags, direct pages
//   memory.h/.cpp       data and instruction-stream access, stack, indexed addresses
//   ea.h                addressing-mode classes and size-templated operand accessors
//   exceptions.h/.cpp   SR loads, interrupts, exception frames, condition tests
//   opcode_table.h/.cpp dispatch and cycle tables, source rows, row helpers
//   families.h          the list of instruction families
//   core.cpp            this interface: start-up, models, reset, registers, contexts
//   run.cpp             m68k_run
//   conditional.cpp     Bcc, BRA, BSR, DBcc, Scc, TRAPcc
//   program_flow.cpp    JMP, JSR, returns, traps, CHK, LINK, UNLK, NOP, STOP, RESET
//   data_movement.cpp   MOVE, MOVEA, MOVEQ, LEA, PEA, EXG, SWAP, CLR
//   multiple_move.cpp   MOVEM, MOVEP
//   status_registers.cpp SR, CCR, USP, MOVEC, MOVES
//   alu.h               class lists, flag rules and read-modify-write of the integer families
//   arithmetic.cpp      ADD, ADDA, ADDI, ADDQ, ADDX, SUB, SUBA, SUBI, SUBQ, SUBX, NEG, NEGX
//   comparison.cpp      CMP, CMPA, CMPI, CMPM
//   logical.cpp         AND, OR, EOR, NOT, ANDI, ORI, EORI, TST, EXT, EXTB
//   bit_operations.cpp  BTST, BCHG, BCLR, BSET, TAS
//   shifts.cpp          ASL, ASR, LSL, LSR, ROL, ROR, ROXL, ROXR
//   multiply_divide.cpp MULU, MULS, DIVU, DIVS and their long forms
//   decimal.cpp         ABCD, SBCD, NBCD, PACK, UNPK
//   bit_field.cpp       BFTST, BFEXTU, BFCHG, BFEXTS, BFCLR, BFFFO, BFSET, BFINS
//   compare_swap.cpp    CAS, CAS2, CHK2, CMP2, CALLM, RTM, MOVE16
//   fpu.h               what the FPU files share: operand access, formats, FPSR rules
//   fpu_formats.cpp     FPU operands in every addressing mode, memory formats, packed decimal
//   fpu_operations.cpp  FPU general operations, FMOVECR, FMOVE FPn,<ea>
//   fpu_control.cpp     FBcc, FScc, FDBcc, FTRAPcc, control registers, FMOVEM, FSAVE, FRESTORE
//   mmu.cpp             address translation, PMMU instructions, 68040 cache forms
//   disasm.h            the disassembler (its own library, kx_m68k_disasm; its files
//                       are listed there)
//   softfloat/          the FPU's software floating point, a library of its own (softfloat.h)
#pragma once

#include <cstddef>
#include <cstdint>

#include "chips/m68k/bus.h"
#include "chips/m68k/cpu_state.h"

// Builds the opcode tables the first time.
void m68k_start_up();

// Selects CPU type 1-10 (m68k_cpu_type); other numbers change nothing. The
// processor is not reset.
void m68k_select_cpu(uint32_t type);

// Processor reset: supervisor state, mask 7, SSP and PC from addresses 0 and
// 4; the reset exception's cycles are charged by the next m68k_run.
void m68k_reset();

// Runs instructions until the budget is spent (at least one); returns the
// cycles used, the last instruction's overrun included.
int32_t m68k_run(int32_t budget);

// Slice counters, for the idle probe.
int32_t m68k_cycles_used();
int32_t m68k_cycles_left();
void m68k_adjust_timeslice(int32_t cycles);  // negative ends the slice early, uncounted
void m68k_stop_timeslice();                  // ends the slice after this instruction

// Interrupt requests. A request is examined at the start of m68k_run and
// after SR loads. Level 7 arrives as an edge.
void m68k_set_irq_level(uint32_t level);
void m68k_set_virtual_irq(uint32_t line, uint32_t state);
uint32_t m68k_virtual_irq(uint32_t line);

// Halts the processor until the next m68k_reset.
void m68k_halt();

// Register numbers of m68k_read_register and m68k_write_register.
enum m68k_register : uint32_t {
  m68k_reg_d0 = 0,
  m68k_reg_a0 = 8,
  m68k_reg_a7 = 15,
  m68k_reg_pc = 16,
  m68k_reg_sr = 17,
  m68k_reg_sp = 18,
  m68k_reg_usp = 19,
  m68k_reg_isp = 20,
  m68k_reg_msp = 21,
  m68k_reg_sfc = 22,
  m68k_reg_dfc = 23,
  m68k_reg_vbr = 24,
  m68k_reg_cacr = 25,
  m68k_reg_caar = 26,
  m68k_reg_prefetch_addr = 27,
  m68k_reg_prefetch_data = 28,
  m68k_reg_prev_pc = 29,
  m68k_reg_ir = 30,
  m68k_reg_cpu_type = 31,
};

// Reads a register of a saved context, or of the live record when null.
uint32_t m68k_read_register(const void* context, uint32_t number);
// Writes a register of the live record. Writing SR moves A7 between the
// stack banks when S or M change, but does not examine interrupts.
void m68k_write_register(uint32_t number, uint32_t value);

// Contexts are byte copies of the whole record.
size_t m68k_context_bytes();
size_t m68k_save_context(void* buffer);      // null: only returns the size
void m68k_load_context(const void* buffer);  // null: does nothing

// Hook slots: a function, or null for the slot's default.

// The core's only error exit: one formatted line on stderr, exit status 1.
[[noreturn]] void m68k_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
