// The low-level geometry coprocessor: the MB86233 running the game's
// coprocessor program behind the V60's window at 0xd00000-0xddffff.
//
// Its interpreter wrapper is not part of this build yet: create makes no
// coprocessor, so the high-level window answers; the operations here are the
// ones the board calls once it exists.
#pragma once

#include <cstdint>
#include <memory>

#include "core/board/karvex.h"

class karvex::xgu_lle {
 public:
  // The coprocessor for the board's xgu_program image, or null when it runs none.
  static std::unique_ptr<xgu_lle> create(karvex& board);

  uint16_t read_port(uint32_t address);
  void write_port(uint32_t address, uint16_t data, uint16_t mask);
  void reset();
};
