/*
 * Runs a game's program as recompiled native code, with the interpreter to fall back on. Starting
 * attaches the machine's CPU to a runtime, loads the code map and builds from the main CPU's
 * image; the machine enters the result through its native_run hook, which is installed separately.
 * The native_code record carries the runtime, the paths and the interpreter flag between these
 * steps.
 */
#include "host/start/native_code.h"

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/log/log.h"
#include "board/game/records.h"
#include "host/start/start_messages.h"
#include "machine/address_map.h"
#include "machine/karvex.h"

// An explicit option wins over the profile. Assets "a" and a profile path "m.txt" give "a/m.txt";
// an empty result makes recompile_game refuse.
std::string code_map_path(const std::string& option, const std::string& assets,
                          const game::profile* profile) {
  if (!option.empty()) return option;
  if (!profile || profile->code_map_path.empty()) return {};
  return assets + "/" + std::string(profile->code_map_path);
}

std::string runtime_entries_path(const std::string& data_folder, const std::string& game_id,
                                 const std::string& chosen) {
  if (!chosen.empty()) return chosen;
  const std::string folder = data_folder + "/cov/" + game_id;
  std::error_code error;
  // The folder is not created here: without it the path stays empty. The error_code form turns a
  // failed check into "no folder" instead of an exception.
  if (!std::filesystem::is_directory(folder, error)) return {};
  return folder + "/runtime_entries.txt";
}

void set_native_runner(native_code& native, karvex& machine) {
  if (!native.runtime) rec::make_runtime(native.runtime);
  rec::runtime_handle& runtime = native.runtime;
  // The hook holds a reference to the handle inside `native`, so that record must stay in place
  // for as long as the hook is set.
  machine.native_run = [&runtime](int& budget) { rec::run_runtime(runtime, budget); };
}

void attach_native(native_code& native, karvex& machine) {
  if (native.interpreter) return;
  if (!native.runtime) rec::make_runtime(native.runtime);
  rec::attach_cpu_to_runtime(native.runtime, &machine.cpu(), native.game_id, native.switches);
  // The runtime's own default is a folder under wherever the program was
  // started; the host keeps the file in its data folder.
  native.runtime->runtime_entries_path = native.runtime_entries_path;
}

bool build_game_code(native_code& native, karvex& machine, const rec::hints& code_map,
                     rec::native_stats& stats) {
  if (!native.runtime) return false;
  // Each range ends one past its last address: a region ending at 0xFFFF is given 0x10000.
  const std::vector<rec::ram_range> writable = {
      {board_map::nvram.first, board_map::nvram.last + 1},
      {board_map::work_ram.first, board_map::work_ram.last + 1}};
  // build_native takes no runtime argument, so the runtime is selected beforehand.
  rec::select_runtime(native.runtime);
  return rec::build_native(machine.images().maincpu, code_map, writable, &stats);
}

bool recompile_game(native_code& native, karvex& machine) {
  if (!native.runtime) return false;
  const auto began = std::chrono::steady_clock::now();
  rec::hints code_map;
  if (native.code_map_path.empty() || !code_map.load(native.code_map_path)) return false;
  rec::native_stats stats;
  if (!build_game_code(native, machine, code_map, stats)) return false;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  // The size is rounded up to whole KB, so 1025 bytes are logged as 2; the time includes loading
  // the code map.
  log_event("rec",
            "recompiled %zu functions (%zu instructions) to %zu KB of native code in %.0f ms\n",
            static_cast<size_t>(stats.functions), static_cast<size_t>(stats.instructions),
            static_cast<size_t>((stats.code_bytes + 1023) / 1024), ms);
  return true;
}

void use_interpreter(native_code& native, karvex& machine) {
  native.interpreter = true;
  // The hook goes first, as it refers to the runtime that is released below.
  machine.native_run = nullptr;
  if (!native.runtime) return;
  // The CPU is detached while its runtime is still selected and alive; only then is the handle
  // reset.
  rec::select_runtime(native.runtime);
  rec::detach_cpu(&machine.cpu());
  native.runtime.reset();
}

bool start_native_code(native_code& native, karvex& machine, const char* title, bool hidden) {
  if (native.interpreter) return false;
  // Attaching comes before recompiling because it makes the runtime, without which recompile_game
  // gives up.
  attach_native(native, machine);
  if (recompile_game(native, machine)) return true;
  const std::string text = "Couldn't recompile the game (" + native.code_map_path +
                           " missing or unusable, or no executable memory): running it on the "
                           "slower interpreter instead.";
  log_event("start", "%s\n", text.c_str());
  show_message(SDL_MESSAGEBOX_WARNING, title, text.c_str(), hidden);
  use_interpreter(native, machine);
  return false;
}

void restart_native(native_code& native) {
  if (native.interpreter || !native.runtime) return;
  rec::restart_runtime(native.runtime);
}
