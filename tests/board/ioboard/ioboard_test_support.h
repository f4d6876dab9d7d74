// Small fixtures for the I/O board tests: a board of either variant on its
// own register file, driven through its Z80 memory callbacks with the Z80's
// T-state count set by the test.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "board/ioboard/ioboard.h"

namespace ioboard_test {

// One variant on a register file of its own, reset, with the core's count
// (and so the board's `time`) under the test's control.
template <typename Board>
struct rig {
  io_register_file register_file{};
  std::unique_ptr<Board> board;

  explicit rig(std::vector<uint8_t> firmware = {})
      : board(std::make_unique<Board>(firmware, register_file)) {
    board->reset();
  }

  // Moves the Z80's count to `t` (never backwards) and returns it.
  uint64_t at(uint64_t t) {
    board->core.cycles = static_cast<uint32_t>(t);
    return t;
  }
  uint8_t read(uint16_t address) { return Board::read_memory(board.get(), address); }
  void write(uint16_t address, uint8_t value) { Board::write_memory(board.get(), address, value); }
};

// The EEPROM's lines and DO through each variant's own registers: the first
// variant drives CS, CLK and DI from register 0 and shows DO in bit 7 of
// register 6 (set as an input); the second drives them from register 5 and
// shows DO in bit 6 of 0x8040.
class eeprom_port {
 public:
  virtual ~eeprom_port() = default;
  virtual void set_time(uint64_t t) = 0;
  virtual void lines(int cs, int clk, int di) = 0;
  virtual int data_out() = 0;
  virtual eeprom_words& words() = 0;
  virtual eeprom_93c46& protocol() = 0;
  virtual void reset() = 0;
};

template <typename Board>
class eeprom_port_of : public eeprom_port {
 public:
  eeprom_port_of() {
    if constexpr (std::is_same_v<Board, io_board>) rig_.write(0x8008, 0x40);
  }
  void set_time(uint64_t t) override { rig_.at(t); }
  void lines(int cs, int clk, int di) override {
    if constexpr (std::is_same_v<Board, io_board>) {
      rig_.write(0x8000, static_cast<uint8_t>(di << 5 | cs << 6 | clk << 7));
    } else {
      rig_.write(0x8005, static_cast<uint8_t>(di << 6 | cs << 4 | clk << 5));
    }
  }
  int data_out() override {
    if constexpr (std::is_same_v<Board, io_board>) return rig_.read(0x8006) >> 7;
    return rig_.read(0x8040) >> 6 & 1;
  }
  eeprom_words& words() override { return rig_.board->eeprom; }
  eeprom_93c46& protocol() override { return rig_.board->eeprom_protocol; }
  void reset() override {
    rig_.board->reset();
    if constexpr (std::is_same_v<Board, io_board>) rig_.write(0x8008, 0x40);
  }

 private:
  rig<Board> rig_;
};

}  // namespace ioboard_test
