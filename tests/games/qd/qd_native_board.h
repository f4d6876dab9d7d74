// The synthetic program on native code: its entry and interrupt handlers
// (and any further entries a program has) built from the image, each
// scanline's budget run by the runtime.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "chips/rec/rec.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace qd_test {

struct native_board {
  explicit native_board(karvex& m, std::initializer_list<uint32_t> more_entries = {}) : machine(m) {
    rec::make_runtime(runtime);
    rec::attach_cpu_to_runtime(runtime, &machine.cpu(), std::string(synthetic_game::id));
    rec::hints code_map;
    code_map.entries = {synthetic_game::boot_address, synthetic_game::vblank_handler_address,
                        synthetic_game::timer_handler_address,
                        synthetic_game::uart_handler_address};
    code_map.entries.insert(more_entries.begin(), more_entries.end());
    const std::vector<rec::ram_range> writable = {{0x400000, 0x410000}, {0x500000, 0x540000}};
    rec::select_runtime(runtime);
    rec::native_stats stats;
    built = rec::build_native(machine.images().maincpu, code_map, writable, &stats) &&
            stats.functions >= 4;
    machine.native_run = [this](int& budget) { rec::run_runtime(runtime, budget); };
  }
  ~native_board() {
    machine.native_run = nullptr;
    rec::select_runtime(runtime);
    rec::detach_cpu(&machine.cpu());
  }
  native_board(const native_board&) = delete;
  native_board& operator=(const native_board&) = delete;
  // After a restore: a fresh frame of the native code.
  void restored() { rec::restart_runtime(runtime); }
  karvex& machine;
  rec::runtime_handle runtime;
  bool built = false;
};

}  // namespace qd_test
