// General operands for the random instruction streams: one of the 21 addressing
// modes, numbered as below, built from fields the stream chose.
#pragma once

#include <cstdint>
#include <random>

#include "v60_encoder.h"

namespace v60_test {

inline constexpr int random_operand_modes = 21;
// Modes 0 to 18 need no immediate: 19 is quick, 20 an immediate.
inline constexpr int memory_and_register_modes = 19;
inline constexpr int register_mode = 0, autoincrement_mode = 5, autodecrement_mode = 6;

struct operand_fields {
  int reg;           // Rn, or the base register
  int index;         // Rx
  int32_t disp;      // the displacement; outer displacements are shifted down from it
  uint32_t address;  // of the direct modes
  uint32_t target;   // of the PC-relative modes
};

// The operand of the mode; quick and immediate values are drawn from rng.
inline operand random_mode_operand(int mode, const operand_fields& f, std::mt19937& rng) {
  switch (mode) {
    case register_mode:
      return reg(f.reg);
    case 1:
      return ind(f.reg);
    case 2:
      return disp(f.disp, f.reg);
    case 3:
      return disp_ind(f.disp, f.reg);
    case 4:
      return double_disp(f.disp >> 4, f.disp, f.reg);
    case autoincrement_mode:
      return autoinc(f.reg);
    case autodecrement_mode:
      return autodec(f.reg);
    case 7:
      return direct(f.address);
    case 8:
      return direct_deferred(f.address);
    case 9:
      return pc_rel(f.target);
    case 10:
      return pc_rel_ind(f.target);
    case 11:
      return pc_double(f.disp >> 3, f.target);
    case 12:
      return indexed(f.disp, f.reg, f.index);
    case 13:
      return indexed_ind(f.reg, f.index);
    case 14:
      return indexed_disp_ind(f.disp, f.reg, f.index);
    case 15:
      return pc_indexed(f.target, f.index);
    case 16:
      return direct_indexed(f.address, f.index);
    case 17:
      return pc_indexed_ind(f.target, f.index);
    case 18:
      return direct_deferred_indexed(f.address, f.index);
    case 19:
      return quick(rng() & 15);
    default:
      return imm(rng());
  }
}

}  // namespace v60_test
