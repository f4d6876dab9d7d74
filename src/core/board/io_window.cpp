// The I/O window at 0xc00000-0xc00fff: 2048 byte registers, each in the low
// byte of a word. With an I/O board emulation they are its register file;
// without one the built-in input substitute answers with the inputs the host
// wrote.

#include <climits>

#include "core/board/karvex.h"
#include "core/ioboard/ioboard.h"

namespace {

// Substitute registers.
constexpr uint32_t first_button_register = 8;
constexpr uint32_t output_register = 15;
constexpr uint32_t command_register = 32;
constexpr uint32_t status_register = 33;

constexpr uint8_t substitute_ready = 0x40;
// The command that takes the substitute 100 ms; every other one 10 microseconds.
constexpr uint8_t slow_command = 3;
constexpr int64_t slow_command_cycles = 1600000;
constexpr int64_t fast_command_cycles = 160;

constexpr double board_clock_hz = 16000000.0;

template <typename Board>
void step_io_board(Board& emulation, const karvex::input_bytes& inputs, uint8_t& output,
                   int cycles) {
  emulation.buttons = inputs.buttons;
  emulation.analog = inputs.analog;
  emulation.run(cycles * 1000000.0 / board_clock_hz);
  output = emulation.output;
}

}  // namespace

uint8_t karvex::io_window_read(uint32_t index) {
  // Polling the window spends the V60's budget.
  int32_t& live = *cpu.m_live_cycles;
  if (live > INT32_MIN) live -= 1;
  index &= 0x7ff;
  if (ioboard || ioboard2) return register_file[index];
  return substitute_read(index);
}

uint8_t karvex::substitute_read(uint32_t index) const {
  if (index < 8) {
    const bool served = !controls->analog_names[index].empty() && controls->substitute_analog;
    return served ? inputs.analog[index] : 0;
  }
  if (index < 11) return inputs.buttons[index - first_button_register];
  if (index < output_register) return 0xff;
  if (index == output_register) return io_output;
  if (index == command_register) return substitute_command;
  if (index == status_register) return substitute_ready;
  return register_file[index];
}

void karvex::io_window_write(uint32_t index, uint8_t value) {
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

void karvex::run_io_boards(int cycles) {
  if (ioboard) {
    step_io_board(*ioboard, inputs, io_output, cycles);
  } else if (ioboard2) {
    step_io_board(*ioboard2, inputs, io_output, cycles);
  } else if (substitute_command != 0) {
    substitute_busy_cycles -= cycles;
    if (substitute_busy_cycles <= 0) substitute_command = 0;
  }
}

bool karvex::analog_live(int channel) const {
  if (channel < 0 || channel > 7) return false;
  if (controls->analog_names[channel].empty()) return false;
  return ioboard || ioboard2 || controls->substitute_analog;
}

bool karvex::set_analog(int channel, uint8_t value) {
  if (!analog_live(channel)) return false;
  inputs.analog[channel] = value;
  if (ioboard) ioboard->analog[channel] = value;
  if (ioboard2) ioboard2->analog[channel] = value;
  return true;
}

int karvex::read_profile_byte() const {
  if (!profile->mode_byte) return 0;
  const uint32_t address = *profile->mode_byte;
  // An address outside both RAMs reads 0.
  if (address <= 0x4fffff) {
    const uint32_t offset = address - 0x400000;
    return address >= 0x400000 && offset < nvram.size() ? nvram[offset] : 0;
  }
  const uint32_t offset = address - 0x500000;
  return offset < work_ram.size() ? work_ram[offset] : 0;
}
