// The I/O window at 0xc00000-0xc00fff: 2048 byte registers, each in the low
// byte of a word, with the cabinet's inputs behind them. With an I/O board
// emulation they are its register file; without one the built-in input
// substitute answers with the inputs the host wrote.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "board/game/records.h"
#include "board/ioboard/ioboard.h"

// What a capture keeps of the window.
struct io_window_state {
  // Three active-low button bytes (0xff: nothing pressed), then the analog bytes.
  struct input_bytes {
    std::array<uint8_t, 3> buttons{0xff, 0xff, 0xff};
    std::array<uint8_t, 8> analog{};
  };

  io_register_file register_file{};  // shared with the I/O board emulation
  input_bytes inputs;
  uint8_t io_output = 0;  // register 15
  // The input substitute's command (register 32) and the time it stays busy.
  uint8_t substitute_command = 0;
  int64_t substitute_busy_cycles = 0;
};

class io_window : public io_window_state {
 public:
  using state = io_window_state;

  // The game's controls say which analog channels exist and whether the
  // substitute serves them.
  explicit io_window(const game::controls& controls);

  // Fits the I/O board the images hold: the second variant when its
  // firmware is present, else the first, else none.
  void attach_io_board(const std::vector<uint8_t>& firmware, const std::vector<uint8_t>& firmware2);

  // Inline: games poll the window, and the V60's device page reads it.
  uint8_t read(uint32_t index) const { return *read_source(index); }
  // The byte that read(index) returns, wherever it is kept: a register, an
  // input byte or a constant. Good while the window lives, since the I/O
  // board is fitted once and the controls never change.
  const uint8_t* read_source(uint32_t index) const {
    index &= 0x7ff;
    if (ioboard || ioboard2) [[unlikely]]
      return &register_file[index];
    return substitute_source(index);
  }
  void write(uint32_t index, uint8_t value);
  // Runs the I/O board (or the substitute's busy time) for `cycles` board cycles.
  void run(int cycles);
  bool analog_live(int channel) const;
  // Stores an analog byte when the channel is live; false otherwise.
  bool set_analog(int channel, uint8_t value);
  // Machine reset: with an I/O board, its reset on a cleared register file;
  // without one the register file keeps the EEPROM image.
  void reset();

  // The I/O board's EEPROM words (whichever variant is fitted); null without
  // an I/O board.
  eeprom_words* eeprom();
  const eeprom_words* eeprom() const;
  // The I/O board emulations; at most one exists.
  std::unique_ptr<io_board> ioboard;
  std::unique_ptr<io_board_adv> ioboard2;

 private:
  // Substitute registers.
  static constexpr uint32_t first_button_register = 8;
  static constexpr uint32_t output_register = 15;
  static constexpr uint32_t command_register = 32;
  static constexpr uint32_t status_register = 33;
  static constexpr uint8_t substitute_ready = 0x40;

  static constexpr uint8_t substitute_zero = 0, substitute_ones = 0xff;

  const uint8_t* substitute_source(uint32_t index) const {
    if (index < first_button_register) {
      const bool served = !controls_.analog_names[index].empty() && controls_.substitute_analog;
      return served ? &inputs.analog[index] : &substitute_zero;
    }
    if (index < 11) return &inputs.buttons[index - first_button_register];
    if (index < output_register) return &substitute_ones;
    if (index == output_register) return &io_output;
    if (index == command_register) return &substitute_command;
    if (index == status_register) return &substitute_ready;
    return &register_file[index];
  }

  const game::controls& controls_;
};
