// The configuration record the environment switches fill. Each member's
// initialiser is the switch's default; the table names the switch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The board's own switches.
struct board_switches {
  bool xgu_sim = false;       // high-level coprocessor even with a program
  bool io_standin = false;    // no I/O board emulation, the built-in substitute
  bool no_polys = false;      // pictures without the 3D
  bool log_scroll = false;    // log the tilemap scroll words of every picture
  bool log_wide = false;      // log each change between wide and 4:3 frames
  bool log_backdrop = false;  // log each new backdrop hash
  bool dbg_sky = false;       // log each sky scaling job as it starts
  bool fixed_raster = false;  // the 3D rasterised at the board's size at every scale
  // The word addresses whose writes are logged; first > last watches nothing.
  uint32_t watch_first = 1;
  uint32_t watch_last = 0;
  // The layers under the 3D drawn inline, never on the side job beside the walk.
  bool no_layer_overlap = false;
  bool operator==(const board_switches&) const = default;
};

// The chips' switches: the V60, the coprocessor and the recompiler.
struct chip_switches {
  bool v60_log = false;          // log the V60's unhandled cases
  bool mb86233_log = false;      // log the coprocessor's unimplemented cases
  bool no_native_ops = false;    // the recompiler calls handlers for every instruction
  bool rec_log_leave = false;    // log each jump out of a recompiled function once
  bool rec_verbose = false;      // log each interpreted function entry
  std::string rec_entries_file;  // where missed entries are noted; empty: the game's own file
  bool operator==(const chip_switches&) const = default;
};

// The renderers' switches.
struct video_switches {
  bool rt_shadows = false;        // ray-traced shadows where the game allows them
  bool rt_reflections = false;    // ray-traced reflections where the game allows them
  bool serial_polys = false;      // polygons rasterised on one thread
  bool no_shadow_depth = false;   // no shadow depth test in the scaled raster
  bool list_as_selected = false;  // draw the display list the board selects, even stale
  bool log_viewport = false;      // log each distinct 3D window once
  std::string pick;               // "x,y,frame": log the polygons drawn at that pixel
  uint32_t tile_skip = 0;         // mask of tile layers not drawn
  bool rt_gpu = false;            // GPU ray tracing also for what only the switches asked
  bool log_gpu3d = false;         // log the GPU batches' out-of-range vertices
  bool gpu3d_no_verify = false;   // no GPU 3D picture judged against the CPU's
  // Pixels the GPU 3D checks pretend differ (-1: every pixel).
  std::optional<long> gpu3d_test_diff;
  bool gpu3d_validate = false;  // the GPU device runs under the validation layer
  bool log_smooth = false;      // log the pairing, jumps and cuts of smoothed pictures
  bool no_turn_blend = false;   // blended poses without the turn blend
  // Log each replay-scene capture's memory: "all" every capture, any other
  // text the captures of frames whose number modulo 300 is below 2.
  std::optional<std::string> log_replay_scenes;
  bool operator==(const video_switches&) const = default;
};

// The sound board's switches.
struct sound_switches {
  bool no_idle_skip = false;  // the sound CPU runs through its idle loops
  bool operator==(const sound_switches&) const = default;
};

// The game modules' switches.
struct game_switches {
  std::optional<std::string> pn_seed;  // the fighting game's first random seed, as text
  // The fighter remix.
  std::optional<std::string> pn_lean;        // "hexkey:degrees,…": leans by cast record
  std::optional<std::string> pn_force_head;  // the made fighters' head block, or the boss's name
  bool pn_random_funny = false;              // every made fighter in funny mode
  bool pn_short_names = false;               // made names cut from letters, not syllables
  bool pn_any_look = false;                  // the name book keeps fighters of any look
  bool pn_tokka_slot_shrink = false;         // the slot code switch leaves its second site alone
  bool pn_stance_pn = false;                 // the game's own stance code and moves after a reset
  bool pn_castlog = false;                   // log the cast index
  bool pn_partlog = false;                   // log the parts of records and made fighters
  bool pn_looklog = false;                   // log each made fighter's look
  bool pn_randlog = false;                   // log made fighters, names and picks
  bool pn_holdlog = false;                   // log the move tables held after a reset
  long pn_build_delay = 0;                   // frames added before a made fighter's build
  bool pn_no_build = false;                  // made fighters shown without their build
  bool pn_lean_by_move = false;              // made heads lean by the move being played
  bool pn_strandlog = false;                 // log the strands every frame
  bool pn_no_neck_fit = false;  // made fighters' heads stay where their models put them
  bool pn_necklog = false;      // log each neck gap measured
  bool pn_headlog = false;      // log each head's frame matrices
  // The fighters' drawing.
  std::optional<uint32_t> pn_wireframe;  // fighter quads as outlines in this 0xRRGGBB colour
  bool pn_fighters_only = false;         // only the fighters are drawn
  bool pn_stage_only = false;            // only the stage is drawn
  std::string pn_outfit;  // "off", or the outfit hue of every made fighter (empty: own)
  std::optional<long> pn_outfit_theme;  // the outfit theme of every made fighter
  std::string pn_skin_match;            // "off": body skin is not matched to the head's
  std::string pn_dump_fighter;          // "frame[:file]": the first player's models (empty: none)
  bool operator==(const game_switches&) const = default;
};

// Everything below the host: what a machine is built with.
struct machine_switches {
  board_switches board;
  chip_switches chips;
  video_switches video;
  sound_switches sound;
  game_switches games;
  bool operator==(const machine_switches&) const = default;
};

// The host's switches: folders, the window, the loop and its test hooks.
struct host_switches {
  // Folders and the platform.
  std::optional<std::string> data;           // the data folder
  std::optional<std::string> keep;           // where imported sets are kept
  std::optional<std::string> roms;           // the ROM folder
  std::optional<std::string> xdg_data_home;  // the platform's data folder
  std::optional<std::string> home;           // the user's home folder
  std::optional<std::string> user_profile;   // the home folder where HOME is not set
  std::optional<std::string> path;           // the program search path (for the file picker)
  bool steam_deck = false;                   // fullscreen and the deck's picture shape
  std::optional<long> threads;               // threads of the row pool; unset: from the processors
  // Start and window.
  bool hidden = false;                   // no dialogs, hidden window, no sound
  std::optional<std::string> window;     // "WIDTHxHEIGHT" of the window at start
  std::optional<std::string> choice_3d;  // "cpu", "gpu" or another: the 3D renderer
  bool cpu_2d = false;                   // pictures drawn on the CPU
  bool no_gpu_renderer = false;          // SDL's usual renderer for the window
  bool script_set = false;               // a script drives the run
  // The 3D renderer's choice and its GPU start.
  std::optional<std::string> gpu_driver;     // SDL_GPU_DRIVER
  std::optional<std::string> render_driver;  // SDL_RENDER_DRIVER
  bool gpu3d_own_device = false;             // never the renderer's device
  bool gpu3d_no_target = false;              // never straight into the renderer's textures
  std::optional<long> gpu3d_repeat;          // compute passes per GPU 3D frame
  std::optional<long> gpu3d_check;           // every n-th GPU 3D frame compared
  // The GPU compositor.
  std::optional<long> gpu_max;     // its texture limit in place of the renderer's (0 or less: none)
  bool cpu_edge = false;           // edge smoothing on the CPU, never the compositor's edge pass
  bool test_fail_compose = false;  // a checked cabinet's compositor refused (tests)
  std::optional<long> gpu_check;   // every n-th composed picture checked (0: none)
  std::optional<std::string> gpu_check_dump;  // where a differing check writes its pictures
  std::optional<long> test_gpu_mark;          // the first composed picture marked (tests)
  // The loop.
  bool no_game_thread = false;           // machine frames on the loop's own thread
  bool multiplayer_game_thread = false;  // the session's frames on a thread of their own
  bool attract_trace = false;            // the session's cabinets' phases logged as they change
  bool input_trace = false;              // the session's gamepad buttons logged
  bool no_even_pace = false;             // frames shown as soon as they are ready
  bool no_early_frame = false;           // no frame run ahead of its presentation
  bool perf = false;                     // frame timings logged
  // Test hooks of the loop.
  std::optional<std::string> test_load;  // "ms:seconds": busy work per frame, for seconds
  long quit_after = 0;                   // passes after which the run ends
  bool save = false;                     // save at the quit of a KX_QUIT_AFTER run
  long shot_at = 0;                      // the pass whose window picture is written
  double step_hz = 0.0;                  // fixed step rate of a hidden run
  double hidden_hz = 120.0;              // pass rate of a hidden run
  std::optional<std::string> menu_keys;  // keys the menu sees pressed, in turn
  std::optional<std::string> events_at;  // "pass:event,…": events injected at passes
  std::optional<std::string> events_ms;  // "ms:event,…": the cabinet session's, at milliseconds
  // Recordings and test tools of the single-cabinet run.
  std::optional<std::string> script;        // the test script's file
  std::optional<std::string> capture;       // the folder of the script span's pictures
  std::optional<std::string> trace;         // the file of one timing row per pass
  std::optional<std::string> record;        // the folder of video.mp4 and sound.wav
  std::optional<std::string> record_from;   // the first machine frame recorded, as text
  std::optional<std::string> record_to;     // the last machine frame recorded, as text
  std::optional<std::string> record_hz;     // the video's frames a second, as text
  std::optional<std::string> freecam_path;  // the free camera's timed path
  bool replay_play = false;                 // play goes on at an input replay's hand-off
  // The LAN.
  std::optional<std::string> lan_broadcast;  // where room announces are broadcast (127.x.x.x)
  bool operator==(const host_switches&) const = default;
};

// The whole program's record.
struct program_switches {
  machine_switches machine;
  host_switches host;
  bool operator==(const program_switches&) const = default;
};
