// The instruction families. Each family file lists its rows through one
// function; opcode_table.cpp calls them all, in this order, to build the
// source table.
//
// Adding a family (say the additions):
//  - a file of its own with one handler per form, templated on operand size
//    and addressing class (m68k_ea), reading operands through ea.h
//    (m68k_read_ea, m68k_ea_address, m68k_mem_read/m68k_mem_write for a
//    read-modify-write at one address) and storing the flags unpacked;
//  - its handlers and helpers inside `namespace { namespace <family>_forms {`,
//    which the listing function opens with a using-directive: under KX_UNITY
//    the family files are compiled together, and their helpers share names;
//  - a function m68k_add_<family>_forms listing its rows with
//    m68k_opcode_rows::add, add_ea or add_move, looping over class lists
//    with m68k_for_each_ea; general rows and the specific ones that override
//    them (the byte forms on A7) may be listed in any order, since the
//    builder applies the rows group by group, most specific mask last;
//  - its declaration below, a line in family_lists (opcode_table.cpp), the
//    file in CMakeLists.txt, and the names of its vector files in
//    tests/chips/m68k/vectors_test.cpp.
#pragma once

#include "chips/m68k/opcode_table.h"

// exceptions.cpp: line 1010, line 1111, ILLEGAL.
void m68k_add_exception_forms(m68k_opcode_rows& rows);
// conditional.cpp: Bcc, BRA, BSR, DBcc, Scc, TRAPcc.
void m68k_add_conditional_forms(m68k_opcode_rows& rows);
// program_flow.cpp: JMP, JSR, RTS, RTR, RTD, RTE, TRAP, TRAPV, CHK, LINK, UNLK,
// NOP, STOP, RESET, BKPT.
void m68k_add_program_flow_forms(m68k_opcode_rows& rows);
// data_movement.cpp: MOVE, MOVEA, MOVEQ, LEA, PEA, EXG, SWAP, CLR.
void m68k_add_data_movement_forms(m68k_opcode_rows& rows);
// multiple_move.cpp: MOVEM, MOVEP.
void m68k_add_multiple_move_forms(m68k_opcode_rows& rows);
// status_registers.cpp: SR, CCR, USP, MOVEC, MOVES.
void m68k_add_status_register_forms(m68k_opcode_rows& rows);
// arithmetic.cpp: ADD, ADDA, ADDI, ADDQ, ADDX, SUB, SUBA, SUBI, SUBQ, SUBX,
// NEG, NEGX.
void m68k_add_arithmetic_forms(m68k_opcode_rows& rows);
// comparison.cpp: CMP, CMPA, CMPI, CMPM.
void m68k_add_comparison_forms(m68k_opcode_rows& rows);
// logical.cpp: AND, OR, EOR, NOT, ANDI, ORI, EORI, TST, EXT, EXTB.
void m68k_add_logical_forms(m68k_opcode_rows& rows);
// bit_operations.cpp: BTST, BCHG, BCLR, BSET, TAS.
void m68k_add_bit_operation_forms(m68k_opcode_rows& rows);
// shifts.cpp: ASL, ASR, LSL, LSR, ROL, ROR, ROXL, ROXR.
void m68k_add_shift_forms(m68k_opcode_rows& rows);
// multiply_divide.cpp: MULU, MULS, DIVU, DIVS, and their long forms.
void m68k_add_multiply_divide_forms(m68k_opcode_rows& rows);
// decimal.cpp: ABCD, SBCD, NBCD, PACK, UNPK.
void m68k_add_decimal_forms(m68k_opcode_rows& rows);
// bit_field.cpp: BFTST, BFEXTU, BFCHG, BFEXTS, BFCLR, BFFFO, BFSET, BFINS.
void m68k_add_bit_field_forms(m68k_opcode_rows& rows);
// compare_swap.cpp: CAS, CAS2, CHK2, CMP2, CALLM, RTM, MOVE16.
void m68k_add_compare_swap_forms(m68k_opcode_rows& rows);
// fpu_control.cpp: the FPU's two forms (0xF200-0xF2FF, 0xF300-0xF3FF).
void m68k_add_fpu_forms(m68k_opcode_rows& rows);
// mmu.cpp: the PMMU instructions and the 68040 cache and flush forms.
void m68k_add_coprocessor_forms(m68k_opcode_rows& rows);
