// The instruction families. Each family file lists its rows through one
// function; opcode_table.cpp calls them all, in this order, to build the
// source table. A new family is a new file and one line in that list.
#pragma once

#include "sound/m68k/opcode_table.h"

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
