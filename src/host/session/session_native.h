// The session's native code: the code map read once at set-up from the
// assets folder and the game profile's map path, and each cabinet's own
// recompiler runtime built from it, attached again after every reset of its
// board and built again after the game changed its code.
//
// A cabinet's runtime belongs to the cabinet, not to a thread: its native
// runner makes it current on whichever thread runs the cabinet's frame (the
// main thread at a boot, the frame thread in play), so that cabinets never
// share one.
#pragma once

#include <string>

#include "base/switches/switch_record.h"
#include "chips/rec/rec.h"

struct cabinet;
namespace game {
struct profile;
}

// The code map of the session, or none (the cabinets run the interpreter).
struct session_code_map {
  bool native = false;  // read: every cabinet builds its native code from it
  std::string path;     // empty without a map path in the game's profile
  rec::hints hints;
  std::string game_id;
  chip_switches switches;            // the machines' recompiler switches
  std::string runtime_entries_path;  // where missed entries are noted; empty: nowhere
};

// Set-up's read of the code map (nothing when interpreter-only): the assets
// folder, "/" and the profile's map path. A map that is not there keeps the
// interpreter with its line (no map ships with the program), and so does a
// map that is there but does not read, with its own line: the game plays
// either way, as it does on the single-cabinet way.
void read_session_code_map(session_code_map& map, const std::string& assets,
                           const game::profile* profile, bool interpreter_only);

// The cabinet's native code, unless the session runs the interpreter: its
// runtime made and its V60 attached under the game id, the code built from
// the session's map ("two cabinets: cabinet %d compiled %zu functions (%zu
// KB)"), the board's native runner and the game context's restart_native
// installed. A build that fails leaves the cabinet on the interpreter with
// its line; the session goes on.
void start_cabinet_native(cabinet& cab, int slot, const session_code_map& map);

// After a reset of the cabinet's board: its V60 attached to its runtime again
// (a fresh frame); nothing on the interpreter.
void attach_cabinet_native(cabinet& cab);

// The code built again after the game changed it: attached, then built from
// the session's map. A build that fails leaves the cabinet on the
// interpreter with its line. Nothing on the interpreter.
void rebuild_cabinet_native(cabinet& cab, int slot, const session_code_map& map);

// Whether the cabinet runs native code.
bool cabinet_runs_native(const cabinet& cab);
