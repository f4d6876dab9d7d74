// The machine's reset: the board-level part that the start shares
// (after_reset_setup), the steps of the single-cabinet loop's whole reset in
// their order, and the window title a reset sets.
#pragma once

#include <functional>
#include <string>

class game_host;
class karvex;
struct native_code;
struct interpolation_hold;

// The most frames a fast boot runs while waiting for the game's ready word.
inline constexpr int fast_boot_frames = 900;

// The board reset; the V60 attached to the native code again (unless the
// interpreter runs the game, or `native` is null); the game's ready word
// cleared; in PC play the fast boot: the boot screen off, frames run until
// the game is ready (at most 900, none when it names no ready word), the
// game told, the board marked booted and the boot's sound dropped. The
// frames the fast boot ran.
int after_reset_setup(karvex& machine, game_host& host, bool pc_play_style, native_code* native);
// The game's ready word cleared after a reset, when its profile names one
// (every front end's resets share it).
void clear_ready_word(karvex& machine);

// The single-cabinet loop's reset as steps, which the loop fills with its
// machine, menu and window (and a test with its recorder).
struct machine_reset_steps {
  std::function<void()> end_input_recording;  // "reset ends the recording"
  std::function<void()> clear_picture_state;
  std::function<void()> commit_pending_settings;
  std::function<void()> close_menu;  // and the game no longer paused
  std::function<bool()> needs_recompile;
  std::function<bool()> runs_on_interpreter;
  std::function<bool()> recompile;
  std::function<void()> use_interpreter;  // the native code freed, for the rest of the run
  std::function<void()> clear_window;     // opaque black, presented once
  std::function<void()> setup_after_reset;
  std::function<bool()> prepare_eeprom;     // true: the game changed its EEPROM
  std::function<void()> set_picture_shape;  // ratio, texture, title
  std::function<void()> finish;             // the request cleared, the hold started
};
// The reset in its order. A recompile that fails says so once and leaves the
// game on the interpreter; a reset on the interpreter never tries.
void run_machine_reset(const machine_reset_steps& steps, bool commit_settings,
                       bool force_recompile);

// The interpolation hold after a reset: active at once with a hold count of
// 1, no known sky and its counts 0, so that the first frames are shown
// unblended until the hold's rule ends it.
void start_hold_after_reset(interpolation_hold& hold);

// "<product>  Cabinet <n>  <scale>x  <shape>" with a cabinet number (above
// 0), else "<product>  <scale>x  <shape>".
std::string machine_window_title(const char* product, int cabinet, int scale, int shape);
