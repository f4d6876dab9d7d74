// A whole-machine record whose counts, registers and device states are any
// bytes at all must either be refused or restore into a board that then runs
// without faulting. The board has an I/O board and the low-level coprocessor
// (running the echo program), so that their states are laid over too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "machine/karvex.h"
#include "machine/simulation_state.h"
#include "board/ioboard/ioboard.h"
#include "tests/machine/synthetic_game.h"
#include "xgu_test_support.h"

namespace {

using state = karvex::simulation_state;

struct fixture {
  std::unique_ptr<karvex> board;
  state captured;  // taken at line 100 of the second frame
  state record;    // the captured record with the input's bytes laid over its fields
};

fixture& shared_fixture() {
  static const std::unique_ptr<fixture> made = [] {
    auto f = std::make_unique<fixture>();
    karvex::regions regions = synthetic_game::make_regions();
    regions.ioboard = {0x3e, 0x01, 0xd3, 0x00, 0x18, 0xfa};  // ld a,1; out (0),a; jr -6
    regions.xgu_program =
        xgu_test::program_image(xgu_test::fifo_program(xgu_test::dsp_program::echo));
    f->board = std::make_unique<karvex>(std::move(regions));
    f->board->create_sound_board();
    f->board->reset();
    f->board->run_frame();
    for (int line = 0; line < 100; ++line) f->board->run_line();
    if (!f->board->capture_state(f->captured, false)) std::abort();
    f->record = f->captured;
    f->record.xgu_low_level = std::make_shared<xgu::lle::state>(*f->captured.xgu_low_level);
    return f;
  }();
  return *made;
}

// The record's fields that are counts, registers or device states:
// each(field, the captured record's field).
template <typename Each>
void fuzzed_fields(state& s, const state& base, Each each) {
  // The V60's registers stay: guest code at any address may stop the
  // interpreter with its message, by design.
  each(s.cpu.cycles, base.cpu.cycles);
  each(s.cpu.live_cycles, base.cpu.live_cycles);
  each(s.cpu.input_stall, base.cpu.input_stall);
  each(s.cpu.irq_line, base.cpu.irq_line);
  each(s.cpu.nmi_line, base.cpu.nmi_line);
  each(s.line_counter, base.line_counter);
  each(s.budget_carry, base.budget_carry);
  each(s.rom_bank.offset, base.rom_bank.offset);
  each(s.list_control, base.list_control);
  each(s.uart.tx_hold, base.uart.tx_hold);
  each(s.uart.tx_shift, base.uart.tx_shift);
  each(s.uart.rx_data, base.uart.rx_data);
  each(s.uart.tx_cycles, base.uart.tx_cycles);
  each(s.uart.rx_cycles, base.uart.rx_cycles);
  each(s.io.substitute_command, base.io.substitute_command);
  each(s.io.substitute_busy_cycles, base.io.substitute_busy_cycles);
  each(s.timers.period, base.timers.period);
  each(s.timers.count, base.timers.count);
  each(s.timers.remaining, base.timers.remaining);
  each(s.control_latch, base.control_latch);
  each(s.interrupts.pending, base.interrupts.pending);
  each(s.interrupts.mask, base.interrupts.mask);
  each(s.interrupts.level, base.interrupts.level);
  each(s.xgu_hle.stack_depth, base.xgu_hle.stack_depth);
  each(s.xgu_window.address, base.xgu_window.address);
  each(s.xgu_hle.read_pos, base.xgu_hle.read_pos);
  each(s.xgu_window.ram_latch, base.xgu_window.ram_latch);
  each(s.ioboard.eeprom_protocol, base.ioboard.eeprom_protocol);
  each(s.ioboard.cycle_remainder, base.ioboard.cycle_remainder);
  each(s.ioboard.time, base.ioboard.time);
  each(s.ioboard.latch, base.ioboard.latch);
  each(s.ioboard.direction, base.ioboard.direction);
  each(s.ioboard.address, base.ioboard.address);
  each(s.ioboard.select, base.ioboard.select);
  each(s.ioboard.adc_shift, base.ioboard.adc_shift);
  each(s.ioboard.core.pc, base.ioboard.core.pc);
  each(s.ioboard.core.sp, base.ioboard.core.sp);
  each(s.ioboard.core.interrupt_mode, base.ioboard.core.interrupt_mode);
  each(s.ioboard.core.cycles, base.ioboard.core.cycles);
  each(s.xgu_low_level->registers, base.xgu_low_level->registers);
  each(s.xgu_low_level->ports, base.xgu_low_level->ports);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fixture& f = shared_fixture();
  const state& base = f.captured;
  size_t at = 0;
  // Each field starts from the captured value; the input's bytes, as far as
  // they go, replace it.
  fuzzed_fields(f.record, base, [&](auto& field, const auto& original) {
    field = original;
    const size_t take = at < size ? std::min(size - at, sizeof field) : 0;
    if (take) std::memcpy(static_cast<void*>(&field), data + at, take);
    at += sizeof field;
  });
  if (f.board->restore_state(f.record, false)) {
    for (int line = 0; line < 430; ++line) {
      // The game's side of the coprocessor: a word in, a word out.
      if (line % 100 == 0) {
        f.board->write32(0xd80000, static_cast<uint32_t>(line));
        (void)f.board->read32(0xd80000);
      }
      f.board->run_line();
    }
  }
  if (!f.board->restore_state(base, false)) std::abort();
  return 0;
}
