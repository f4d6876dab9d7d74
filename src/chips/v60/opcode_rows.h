// Rows of the opcode tables. Every instruction file lists its encodings as rows;
// the tables are built once from all rows (opcode_table.cpp). Internal to the
// V60 core and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "chips/v60/v60.h"

// First bytes b with (b AND mask) == value.
struct v60_opcode_row {
  uint8_t value;
  uint8_t mask;
  v60_cpu::handler handler;
  const char* mnemonic;
};

// An entry of a group table: group first byte (58-5D, 5F), index = second byte AND 0x1f.
struct v60_group_row {
  uint8_t group;
  uint8_t index;
  v60_cpu::handler handler;
  const char* mnemonic;
};

// An entry of the counted-branch groups: C6 or C7, index = second byte >> 5.
struct v60_counted_row {
  uint8_t group;
  uint8_t index;
  v60_cpu::counted_handler handler;
  const char* mnemonic;
};

struct v60_rows {
  std::span<const v60_opcode_row> main;
  std::span<const v60_group_row> groups;
  std::span<const v60_counted_row> counted;
};

// Each instruction file's rows. A new instruction file declares its function
// here and adds it to v60_all_rows.
v60_rows v60_arithmetic_rows();
v60_rows v60_logical_rows();
v60_rows v60_shift_rotate_rows();
v60_rows v60_bit_rows();
v60_rows v60_move_rows();
v60_rows v60_branch_rows();
v60_rows v60_stack_rows();
v60_rows v60_io_rows();
v60_rows v60_float_rows();
v60_rows v60_decimal_rows();
v60_rows v60_bitfield_rows();
v60_rows v60_bitstring_rows();
v60_rows v60_string_rows();
v60_rows v60_system_rows();
v60_rows v60_dispatch_rows();  // the group dispatchers of the main table

// All rows of the core, in table-building order.
std::vector<v60_rows> v60_all_rows();

// The group first bytes that have a group table, and their tables.
inline constexpr std::array<uint8_t, 7> v60_group_bytes = {0x58, 0x59, 0x5a, 0x5b,
                                                           0x5c, 0x5d, 0x5f};
const std::array<v60_cpu::handler, 32>& v60_group_table(uint8_t group);
const std::array<v60_cpu::counted_handler, 8>& v60_counted_table(uint8_t group);

// The stub that a group's entries without an instruction point at.
v60_cpu::handler v60_group_stub(uint8_t group);
