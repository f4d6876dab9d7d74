/*
 * Serves the cabinet's I/O registers in one of two ways, settled by whether an I/O board is
 * fitted. With a board, writes go to the register file, and run copies the host's inputs into the
 * emulation, advances it and takes its output back. Without one, a command write starts a
 * countdown that run works off in board cycles.
 */
#include "board/devices/io_window.h"

namespace {

// The command that takes the substitute 100 ms; every other one 10 microseconds.
constexpr uint8_t slow_command = 3;
constexpr int64_t slow_command_cycles = 1600000;
constexpr int64_t fast_command_cycles = 160;

constexpr double board_clock_hz = 16000000.0;

template <typename Board>
void step_io_board(Board& emulation, const io_window_state::input_bytes& inputs, uint8_t& output,
                   int cycles) {
  emulation.buttons = inputs.buttons;
  emulation.analog = inputs.analog;
  // Board cycles become microseconds: 160 cycles at 16 MHz give 160 * 1000000 / 16000000 = 10.
  emulation.run(cycles * 1000000.0 / board_clock_hz);
  output = emulation.output;
}

}  // namespace

io_window::io_window(const game::controls& controls) : controls_(controls) {
  inputs.analog = controls.analog_rest;
}

void io_window::attach_io_board(const std::vector<uint8_t>& firmware,
                                const std::vector<uint8_t>& firmware2) {
  if (!firmware2.empty()) {
    ioboard2 = std::make_unique<io_board_adv>(firmware2, register_file);
  } else if (!firmware.empty()) {
    ioboard = std::make_unique<io_board>(firmware, register_file);
  }
}

void io_window::write(uint32_t index, uint8_t value) {
  index &= 0x7ff;
  if (ioboard || ioboard2) {
    register_file[index] = value;
  } else if (index == output_register) {
    io_output = value;
  } else if (index == command_register) {
    substitute_command = value;
    substitute_busy_cycles = value == slow_command ? slow_command_cycles : fast_command_cycles;
  } else {
    register_file[index] = value;
  }
}

void io_window::run(int cycles) {
  if (ioboard) {
    step_io_board(*ioboard, inputs, io_output, cycles);
  } else if (ioboard2) {
    step_io_board(*ioboard2, inputs, io_output, cycles);
  } else if (substitute_command != 0) {
    substitute_busy_cycles -= cycles;
    // The command reads back nonzero until its time is used up: command 3, run in steps of 1000
    // cycles, clears on the 1600th call.
    if (substitute_busy_cycles <= 0) substitute_command = 0;
  }
}

bool io_window::analog_live(int channel) const {
  if (channel < 0 || channel > 7) return false;
  if (controls_.analog_names[channel].empty()) return false;
  return ioboard || ioboard2 || controls_.substitute_analog;
}

bool io_window::set_analog(int channel, uint8_t value) {
  if (!analog_live(channel)) return false;
  inputs.analog[channel] = value;
  // step_io_board copies the inputs again before the next run; storing here as well makes the
  // board's own copy current at once.
  if (ioboard) ioboard->analog[channel] = value;
  if (ioboard2) ioboard2->analog[channel] = value;
  return true;
}

void io_window::reset() {
  if (ioboard) {
    register_file.fill(0);
    ioboard->reset();
  }
  if (ioboard2) {
    register_file.fill(0);
    ioboard2->reset();
  }
}

const eeprom_words* io_window::eeprom() const {
  if (ioboard) return &ioboard->eeprom;
  if (ioboard2) return &ioboard2->eeprom;
  return nullptr;
}

eeprom_words* io_window::eeprom() {
  // The const overload picks the board; the emulation it points into is not const itself, so the
  // cast allows writing.
  return const_cast<eeprom_words*>(static_cast<const io_window&>(*this).eeprom());
}
