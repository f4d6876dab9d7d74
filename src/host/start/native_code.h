// The game's main CPU on native code: the run's recompiler runtime, the code
// map it is built from, the file where entries it missed are noted, and the
// way back to the interpreter when the code cannot be built.
//
// The runtime belongs to the run, not to a thread: the machine's native
// runner selects it on whichever thread runs the machine's frame (the main
// thread at a reset, the game thread in play).
#pragma once

#include <string>

#include "base/switches/switch_record.h"
#include "chips/rec/rec.h"

class karvex;
namespace game {
struct profile;
}

struct native_code {
  rec::runtime_handle runtime;  // null while the interpreter runs the game
  std::string game_id;          // the V60 is attached under it
  std::string code_map_path;
  // Where the runtime notes entries it had to interpret; empty: nowhere.
  std::string runtime_entries_path;
  chip_switches switches;  // the machine's recompiler switches
  // The interpreter runs the game (--interp, or native code that failed).
  bool interpreter = true;
};

// The code map: the --recompiler-map value when given, else the assets
// folder, "/" and the profile's code-map path (empty without a profile).
std::string code_map_path(const std::string& option, const std::string& assets,
                          const game::profile* profile);
// "<data folder>/cov/<id>/runtime_entries.txt" when that folder exists, else
// empty; `REC_RUNTIME_ENTRIES` (`chosen`) wins when set.
std::string runtime_entries_path(const std::string& data_folder, const std::string& game_id,
                                 const std::string& chosen);

// The machine's native runner: each scanline's budget runs the run's runtime
// instead of the interpreter.
void set_native_runner(native_code& native, karvex& machine);
// The V60 attached to the run's runtime (made on first use) under the game
// id: its budget, a fresh frame, the entries file. Nothing on the interpreter.
void attach_native(native_code& native, karvex& machine);
// Builds the native code of the game's program from a code map already read
// into the run's runtime (its V60 attached), the statistics filled; false
// (the runtime's code unchanged) when the analysis or the code generation
// fails, or no runtime was made.
bool build_game_code(native_code& native, karvex& machine, const rec::hints& code_map,
                     rec::native_stats& stats);
// Builds the native code of the game's program from the code map into the
// runtime and prints "recompiled %zu functions (%zu instructions) to %zu KB
// of native code in %.0f ms"; false (the runtime's code unchanged) when the
// map cannot be read or the analysis or the code generation fails.
bool recompile_game(native_code& native, karvex& machine);
// The interpreter from now on: the V60 detached, the native code freed and
// the native runner removed.
void use_interpreter(native_code& native, karvex& machine);
// The start's step: the V60 attached and the code built; when that fails, the
// warning (a box, or its line in a hidden run), then the interpreter. True
// when the game runs natively.
bool start_native_code(native_code& native, karvex& machine, const char* title, bool hidden);
// A fresh frame of the native code (the game restarts its code after a reset).
void restart_native(native_code& native);
