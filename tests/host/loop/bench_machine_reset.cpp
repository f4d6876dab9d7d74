// The machine reset's cost on the synthetic game: recompile_game alone, and
// F3's way to the first new picture in PC play (the native code rebuilt, the
// board reset and fast-booted, one frame run and its picture taken), on the
// interpreter (0) and on native code (1).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "board/game/control_layout.h"
#include "board/romset/romset.h"
#include "games/game_host/game_host.h"
#include "host/loop/machine_reset.h"
#include "host/start/native_code.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// The least a game_host needs for after_reset_setup here: the synthetic game's romset, which
// find_romset must know since its result is dereferenced at once, and a default control layout
// that the host itself owns.
class bench_host final : public game_host {
 public:
  const ::romset& romset() const override { return *find_romset(synthetic_game::id); }
  const ::control_layout& control_layout() override { return layout_; }

 private:
  ::control_layout layout_;
};

// Writes one "entry" line with a six-digit hex address for the boot code and each of the three
// handlers. The file has a fixed name and is overwritten by each call; an empty path means it
// couldn't be opened.
std::string write_code_map() {
  const std::string path =
      (std::filesystem::temp_directory_path() / "bench_machine_reset_map.txt").string();
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return {};
  for (uint32_t pc : {synthetic_game::boot_address, synthetic_game::vblank_handler_address,
                      synthetic_game::timer_handler_address, synthetic_game::uart_handler_address})
    std::fprintf(file, "entry %06x\n", pc);
  std::fclose(file);
  return path;
}

// The machine is reset and the native code attached before the timed loop, so only the repeated
// recompile_game calls are measured.
void bench_recompile_game(benchmark::State& state) {
  karvex machine(synthetic_game::make_regions());
  machine.reset();
  native_code native;
  native.interpreter = false;
  native.game_id = std::string(synthetic_game::id);
  native.code_map_path = write_code_map();
  attach_native(native, machine);
  for (auto _ : state) {
    // SkipWithError only marks the run as failed; the break is what leaves the loop.
    if (!recompile_game(native, machine)) {
      state.SkipWithError("recompile failed");
      break;
    }
  }
  // Reached after a failure too. native is declared after machine and so is destroyed first; the
  // machine is put back on the interpreter before that.
  use_interpreter(native, machine);
}
BENCHMARK(bench_recompile_game)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Argument 0 picks the interpreter and 1 native code. Each pass follows the order of a real reset:
// rebuild, set up the board, run one frame, take the picture.
void bench_reset_to_first_picture(benchmark::State& state) {
  karvex machine(synthetic_game::make_regions());
  bench_host host;
  native_code native;
  native.interpreter = state.range(0) == 0;
  native.game_id = std::string(synthetic_game::id);
  native.code_map_path = write_code_map();
  if (!native.interpreter) {
    set_native_runner(native, machine);
    attach_native(native, machine);
  }
  for (auto _ : state) {
    // On the interpreter the first test ends the condition, so nothing is recompiled and that part
    // costs nothing.
    if (!native.interpreter && !recompile_game(native, machine)) {
      state.SkipWithError("recompile failed");
      break;
    }
    after_reset_setup(machine, host, true, &native);
    machine.run_frame();
    // Uses the pixels as far as the compiler can tell, so that taking the picture isn't optimised
    // away.
    benchmark::DoNotOptimize(machine.take_picture().pixels.data());
  }
  use_interpreter(native, machine);
}
BENCHMARK(bench_reset_to_first_picture)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

}  // namespace
