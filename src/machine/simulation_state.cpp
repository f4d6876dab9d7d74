// Whole-machine capture and restore. A capture is taken between two lines
// and restores to that line; run_frame then finishes the frame.
//
// The record's plain fields and its RAM copies are each listed once below
// (plain_fields, ram_copies), so that capture and restore cannot drift apart:
// a field added to the record goes into one of the two lists.

#include "machine/simulation_state.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

using simulation_state = karvex::simulation_state;

// A device's state record: the device's fields that a capture keeps.
template <typename Device>
auto& state_of(Device& device) {
  using state = typename std::remove_const_t<Device>::state;
  return static_cast<std::conditional_t<std::is_const_v<Device>, const state, state>&>(device);
}

}  // namespace

// The record's two lists reach the board's own fields: karvex names this
// struct its friend.
struct simulation_state_fields {
  // Every plain field and device record the record shares with the board, in
  // the record's order: each(board field, record field).
  template <typename Board, typename Record, typename Each>
  static void plain_fields(Board& board, Record& record, Each each) {
    each(board.frame_counter_, record.frame_counter);
    each(board.line_counter_, record.line_counter);
    each(board.budget_carry_, record.budget_carry);
    each(state_of(board.io_window()), record.io);
    each(board.latched_buttons_, record.latched_buttons);
    each(state_of(board.rom_bank()), record.rom_bank);
    each(board.renderer().list_control, record.list_control);
    each(state_of(board.uart()), record.uart);
    each(state_of(board.timers()), record.timers);
    each(board.control_latch_, record.control_latch);
    each(state_of(board.interrupts()), record.interrupts);
    each(board.coprocessor().regs, record.xgu_window);
    each(board.coprocessor().fifo_in.underflow, record.xgu_fifo_in_underflow);
    each(board.coprocessor().fifo_out.underflow, record.xgu_fifo_out_underflow);
    each(board.coprocessor().hle, record.xgu_hle);
    each(board.frames().lists, record.list_tracking);
  }

  // Every RAM the record copies whole and restores into a RAM of the same size:
  // each(board RAM, record copy). Tile and character RAM go through the tile
  // generator instead; the write-tracking vectors are indexed by word, so they
  // must keep their size too.
  template <typename Board, typename Record, typename Each>
  static void ram_copies(Board& board, Record& record, Each each) {
    each(board.nvram(), record.nvram);
    each(board.work_ram_, record.work_ram);
    for (int list = 0; list < 2; ++list)
      each(board.display_lists()[list], record.display_lists[list]);
    each(board.palette_ram(), record.palette_ram);
    each(board.colour_table_, record.colour_table);
    each(board.renderer().texture_ram, record.texture_ram);
    each(board.renderer().polygon_ram, record.polygon_ram);
    each(board.coprocessor().ram, record.xgu_ram);
    each(board.palette_colours_, record.palette_colours);
  }
};

namespace {

// Copies a container into a vector, reusing the vector's storage.
template <typename Vector, typename Source>
void copy_into(Vector& to, const Source& from) {
  to.assign(from.begin(), from.end());
}

// Device counts that run outside what the board ever leaves between two
// lines come only from a damaged or foreign record; they would overflow the
// devices' arithmetic or stall them for minutes, so a restore refuses them.
constexpr int32_t longest_v60_overrun = 1 << 24;  // core cycles, either way
constexpr int64_t longest_device_wait = board_timers::longest_wait;
// The levels the board's devices raise; a pending or acknowledged level
// outside them would send the V60 through a vector the game never set.
constexpr uint8_t device_irq_levels =
    1u << karvex::timer_irq | 1u << karvex::vblank_irq | 1u << karvex::uart_irq;
constexpr double io_board_seconds = 1.0;  // the I/O board's owed time, either way
// The EEPROM's bit counter runs from -1 (before a sequential read's first
// bit) to the 16 bits of a word.
constexpr int32_t eeprom_word_bits = 16;

template <typename Number>
bool within(Number value, Number low, Number high) {
  return value >= low && value <= high;
}

bool uart_register(int32_t value) {
  return within(value, -1, 255);
}

bool io_board_in_range(const io_board::state& state) {
  const eeprom_93c46& eeprom = state.eeprom_protocol;
  const double owed_limit = io_board_seconds * io_board::clock_hz;
  return std::isfinite(state.cycle_remainder) &&
         within(state.cycle_remainder, -owed_limit, owed_limit) &&
         eeprom.ee_address < eeprom_word_count && within(eeprom.ee_count, -1, eeprom_word_bits);
}

bool counts_in_range(const simulation_state& in) {
  const bool cpu = within(in.cpu.cycles, -longest_v60_overrun, longest_v60_overrun) &&
                   within(in.cpu.live_cycles, -longest_v60_overrun, longest_v60_overrun);
  const bool frame = within(in.line_counter, 0, karvex::lines_per_frame - 1) &&
                     in.budget_carry >= 0.0 && in.budget_carry < 1.0;
  const uart_link::state& uart_in = in.uart;
  const bool uart = uart_register(uart_in.tx_hold) && uart_register(uart_in.tx_shift) &&
                    uart_register(uart_in.rx_data) &&
                    within(uart_in.tx_cycles, -uart_link::byte_cycles, uart_link::byte_cycles) &&
                    within(uart_in.rx_cycles, -uart_link::byte_cycles, uart_link::byte_cycles);
  bool waits = within(in.io.substitute_busy_cycles, -longest_device_wait, longest_device_wait);
  for (int64_t remaining : in.timers.remaining) {
    waits = waits && within(remaining, -longest_device_wait, longest_device_wait);
  }
  const bool coprocessor =
      within(in.xgu_hle.stack_depth, 0, static_cast<int32_t>(xgu::hle::stack_size));
  const bool ioboard = !in.ioboard_present || io_board_in_range(in.ioboard);
  const interrupt_controller::state& irq = in.interrupts;
  const bool interrupts = (irq.pending & ~device_irq_levels) == 0 && within(irq.level, 0, 7) &&
                          (device_irq_levels >> irq.level & 1);
  return cpu && frame && uart && waits && interrupts && coprocessor && ioboard;
}

}  // namespace

bool karvex::capture_state(simulation_state& out, bool allow_link) {
  if (link_ && !allow_link) return false;
  if (io_.ioboard2) return false;

  cpu_.save_snapshot(out.cpu);
  simulation_state_fields::plain_fields(*this, out, [](const auto& from, auto& to) { to = from; });
  simulation_state_fields::ram_copies(*this, out,
                                      [](const auto& from, auto& to) { copy_into(to, from); });
  out.view_colours = renderer_.view->colours;
  copy_into(out.char_ram, tiles_.char_ram);
  copy_into(out.tile_ram, tiles_.tile_ram);
  copy_into(out.xgu_fifo_in, coprocessor_.fifo_in.words);
  copy_into(out.xgu_fifo_out, coprocessor_.fifo_out.words);

  out.xgu_low_level = coprocessor_.low_level ? coprocessor_.low_level->capture() : nullptr;

  out.ioboard_present = io_.ioboard != nullptr;
  if (io_.ioboard) {
    io_.ioboard->save_state(out.ioboard);
  } else {
    out.ioboard = {};
  }

  out.link_present = link_ != nullptr;
  if (link_) out.link = *link_;
  // Only compared by a restore: which side runs the live exchange is the
  // host's choice, not the machine's.
  out.external_link_exchange = external_link_exchange_;
  return true;
}

bool karvex::restore_state(const simulation_state& in, bool allow_link) {
  if (io_.ioboard2) return false;
  if (link_) {
    if (!allow_link || !in.link_present) return false;
    if (in.external_link_exchange != external_link_exchange_) return false;
  } else if (in.link_present) {
    return false;
  }
  if (!xgu_lle::restorable(coprocessor_.low_level.get(), in.xgu_low_level.get())) return false;
  if (in.ioboard_present != (io_.ioboard != nullptr)) return false;
  bool sizes_match =
      in.char_ram.size() == tiles_.char_ram.size() && in.tile_ram.size() == tiles_.tile_ram.size();
  simulation_state_fields::ram_copies(*this, in, [&](const auto& ram, const auto& copy) {
    sizes_match = sizes_match && ram.size() == copy.size();
  });
  if (!sizes_match) return false;
  if (!counts_in_range(in)) return false;

  // Everything is checked by now: nothing below fails.
  simulation_state_fields::ram_copies(*this, in, [](auto& ram, const auto& copy) {
    std::copy(copy.begin(), copy.end(), ram.begin());
  });
  renderer_.mark_memories_written();
  tiles_.restore({in.char_ram, in.tile_ram});
  simulation_state_fields::plain_fields(*this, in, [](auto& to, const auto& from) { to = from; });
  cpu_.load_snapshot(in.cpu);
  // The restored machine runs from the record: a halt of the old timeline goes.
  cpu_.clear_halt();
  renderer_.current_list = (renderer_.list_control[0] & render3d::control_draw_list1) ? 1 : 0;
  copy_into(coprocessor_.fifo_in.words, in.xgu_fifo_in);
  copy_into(coprocessor_.fifo_out.words, in.xgu_fifo_out);

  xgu_lle::restore(coprocessor_.low_level.get(), in.xgu_low_level.get());
  if (io_.ioboard) io_.ioboard->load_state(in.ioboard);
  if (link_) static_cast<kxcomm::state&>(*link_) = in.link;
  if (sound_board_) sound_board_->reset();
  audio_samples_.clear();

  // The presentation of the old timeline goes; the next frames rebuild it.
  redraw_.redraw_recorded = false;
  renderer_.skip_frame = false;
  renderer_.view->colours = in.view_colours;
  list_written_frame_ = {-1, -1};
  compositor_.forget_layer_caches();
  clear_logic_frames();
  return true;
}
