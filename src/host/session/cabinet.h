// One cabinet of a session that runs several in one process: its board, its
// GPU 3D backend, its own settings and settings file, its folder (which also
// holds its GPU start marker), its display and the flags of its 3D renderer
// choice. The session runner owns the list of cabinets and runs everything
// on its main thread.
//
// Map of this folder:
//   cabinet.h                    this header: the cabinet record
//   cabinet_create.h             building a cabinet in its slot
//   cabinet_renderer_choice.h    the cabinets' 3D renderer choice, value texts and Display items
//   cabinet_files.h              writing every cabinet's files, and the periodic flush
//   cabinet_pictures.h           where its pictures are put together, its GPU 3D's textures
//   session_native.h             the session's code map and each cabinet's native code
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/game/game_context.h"
#include "host/display/gpu_checks.h"
#include "host/display/gpu_pictures.h"
#include "host/session/cabinet_replay.h"
#include "host/settings/host_settings.h"
#include "host/start/native_code.h"
#include "video/render3d/gpu3d.h"

class game_host;
class gpu_compositor;
class karvex;
namespace gpu {
struct device;
}
namespace kxr {
class renderer;
struct texture;
}  // namespace kxr

// The runner's pad state of a cabinet: the Back hold of its player's pad,
// the Start mark a queued join waits on, the join block and the menu's
// request to refresh the picture.
struct cabinet_pad_state {
  bool menu_button_down = false;  // Back is held on the player's pad
  bool menu_button_used = false;  // another button came during the hold: no menu on release
  // -1 when clear; 0 once the player's Start key was pressed (a queued join
  // waits while cabinet 0's is not negative).
  int32_t start_mark = -1;
  std::array<int32_t, 4> join_block{};  // a queued join waits while its first int is not 0
  uint64_t hold_ms = 0;                 // SDL milliseconds when the Back hold began
  bool refresh_mark = false;            // the menu asked to refresh this cabinet's picture
};
// Both bytes, the join block and the hold time zero, the Start mark -1.
void clear_cabinet_pad_state(cabinet_pad_state& state);

struct cabinet {
  cabinet();
  // Closes its replay, releases the backend (after the board's reference to
  // it), then the game context and host, its recompiler runtime, last the
  // board.
  ~cabinet();
  cabinet(const cabinet&) = delete;
  cabinet& operator=(const cabinet&) = delete;

  // A session's cabinet owns its board and host (create_cabinet); `board`
  // and `host` then point at them. A cabinet made by hand only borrows.
  std::unique_ptr<karvex> own_board;
  std::unique_ptr<game_host> own_host;
  std::unique_ptr<game_context> context;
  std::string save_path;  // the folder and the game's save file name; empty: none

  karvex* board = nullptr;
  game_host* host = nullptr;  // the board's game host, whose keys the settings file holds too
  std::shared_ptr<render3d::gpu3d> backend;  // owned: this cabinet's only
  host_settings settings;
  // Its own recompiler runtime and what it is built from; the interpreter
  // runs the board while `native.interpreter` is set (session_native.h).
  native_code native;
  std::string settings_file;  // the folder followed by "/settings.ini"
  std::string folder;         // also the cabinet's name in the log

  // The display: its renderer (its name, and its GPU device when it has
  // one), the compositor that puts the board's parts together on it, the
  // parts of the picture being prepared, and the two textures the GPU 3D
  // draws into.
  kxr::renderer* renderer = nullptr;
  std::string renderer_name;
  gpu::device* renderer_device = nullptr;
  std::unique_ptr<gpu_compositor> compositor;
  picture::gpu_parts parts;
  gpu3d_texture_pair textures_3d;
  // The checks of its pictures put together on the GPU against the CPU's
  // (KX_GPU_CHECK's period, KX_GPU_CHECK_DUMP's folder) and the CPU's
  // picture of a checked one.
  gpu_check_state gpu_checks;
  std::string gpu_check_dump;
  std::vector<unsigned> checked_pixels;

  cabinet_pad_state pad_state;
  bool settings_changed = false;
  bool gpu_result = false;      // the start-up check passed (for Auto: and not a software device)
  bool shares_device = false;   // the backend runs on the renderer's device
  bool has_compositor = false;  // its pictures are put together on the GPU
  bool shared_display = false;  // it draws into another cabinet's window
  bool display_shared = false;  // its window's compositor was set up by another cabinet
  bool crashed = false;         // this build's GPU start crashed in this folder last time
  bool pending = false;         // no GPU 3D until the next launch
  bool marker_written = false;  // its marker was written in this start
  std::string notice;
  uint64_t failures_seen = 0;  // the board's failures when its GPU was accepted
  cabinet_replay replay;       // a player cabinet's race replay
};
