/*
 * Chooses for each cabinet between recompiled code and the interpreter. The code map is read first
 * and settles the matter for the whole session; each cabinet then attaches its runtime, compiles
 * from the map's hints and installs its runner. A build that fails moves only that cabinet to the
 * interpreter, and later calls find this through the cabinet's own native state.
 */
#include "host/session/session_native.h"

#include <filesystem>
#include <system_error>

#include "board/game/game_context.h"
#include "board/game/records.h"
#include "host/session/cabinet.h"
#include "host/session/cabinet_log.h"
#include "host/start/native_code.h"
#include "machine/karvex.h"

namespace {

using cabinet_log::say;

// The cabinet on the interpreter from now on, its runtime released.
void fall_back_to_interpreter(cabinet& cab) {
  use_interpreter(cab.native, *cab.board);
  // The callback would restart native code that this cabinet has given up.
  if (cab.context) cab.context->restart_native = nullptr;
}

// The cabinet's code built into its attached runtime and its line; when
// that fails, its line and the interpreter. `again`: after code changes.
bool compile_cabinet(cabinet& cab, int slot, const session_code_map& map, bool again) {
  rec::native_stats stats;
  if (!build_game_code(cab.native, *cab.board, map.hints, stats)) {
    say("two cabinets: could not %s cabinet %d%s; running it on the interpreter\n",
        again ? "recompile" : "compile", slot + 1, again ? " after code changes" : "");
    fall_back_to_interpreter(cab);
    return false;
  }
  say("two cabinets: cabinet %d compiled %zu functions (%zu KB)\n", slot + 1,
      static_cast<size_t>(stats.functions), static_cast<size_t>(stats.code_bytes / 1024));
  return true;
}

}  // namespace

void read_session_code_map(session_code_map& map, const std::string& assets,
                           const game::profile* profile, bool interpreter_only) {
  map.native = false;
  if (interpreter_only) return;
  map.path = code_map_path({}, assets, profile);
  std::error_code error;
  const bool there = !map.path.empty() && std::filesystem::exists(map.path, error);
  // exists() gives false without an error for a missing file, so an error means the lookup itself
  // failed and is left to the next test. An empty path skips the lookup and ends here.
  if (!there && !error) {
    say("two cabinets: no recompiler map %s; running the interpreter\n",
        map.path.empty() ? "for this game" : map.path.c_str());
    return;
  }
  // A map whose place cannot be looked at is one that does not read.
  if (error || !map.hints.load(map.path)) {
    say("two cabinets: could not read recompiler map %s; running the interpreter\n",
        map.path.c_str());
    map.hints = {};
    return;
  }
  map.native = true;
}

void start_cabinet_native(cabinet& cab, int slot, const session_code_map& map) {
  // Set before the early return, so that cabinet_runs_native answers false in an interpreter
  // session.
  cab.native.interpreter = !map.native;
  if (!map.native) return;
  cab.native.game_id = map.game_id;
  cab.native.switches = map.switches;
  cab.native.code_map_path = map.path;
  cab.native.runtime_entries_path = map.runtime_entries_path;
  attach_native(cab.native, *cab.board);
  // The failed build has already fallen back, so neither the runner nor restart_native may be
  // installed.
  if (!compile_cabinet(cab, slot, map, false)) return;
  set_native_runner(cab.native, *cab.board);
  // The callback keeps this address, so the cabinet must stay where it is in memory while its
  // context can call it.
  native_code* native = &cab.native;
  if (cab.context) cab.context->restart_native = [native] { restart_native(*native); };
}

void attach_cabinet_native(cabinet& cab) {
  attach_native(cab.native, *cab.board);
}

void rebuild_cabinet_native(cabinet& cab, int slot, const session_code_map& map) {
  if (!cabinet_runs_native(cab)) return;
  attach_native(cab.native, *cab.board);
  // The result needs no check: a failure has already put the cabinet on the interpreter.
  compile_cabinet(cab, slot, map, true);
}

bool cabinet_runs_native(const cabinet& cab) {
  return !cab.native.interpreter && cab.native.runtime;
}
