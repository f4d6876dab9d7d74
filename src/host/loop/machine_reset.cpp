// The reset of the single-cabinet loop's machine (F3, the menu's reset, a
// settings change that needs one), and the board-level part that the start
// shares.
#include <SDL.h>

#include "games/game_host/game_host.h"
#include "host/display/display_settings.h"
#include "host/loop/cabinet_loop.h"
#include "host/loop/machine_reset.h"
#include "host/menu/menu_ui.h"
#include "machine/karvex.h"

namespace {

// The most frames a fast boot runs while waiting for the game's ready word.
constexpr int fast_boot_frames = 900;

}  // namespace

void after_reset_setup(karvex& machine, game_host& host, bool pc_play_style) {
  machine.reset();
  // This program runs the game's main CPU on the interpreter: no native code
  // is attached again after the reset.
  const game::profile* profile = machine.profile();
  const bool has_ready_word = profile && profile->ready_word;
  clear_ready_word(machine);
  if (!pc_play_style) return;
  // PC play skips the boot: the machine runs ahead until the game says it is
  // ready, and the sound of those frames is dropped.
  for (int frame = 0; has_ready_word && frame < fast_boot_frames && !machine.game_ready(); ++frame)
    machine.run_frame();
  host.after_fast_boot();
  machine.audio_samples().clear();
}

void clear_ready_word(karvex& machine) {
  const game::profile* profile = machine.profile();
  if (!profile || !profile->ready_word) return;
  const size_t at = *profile->ready_word;
  if (at > machine.work_ram().size() || machine.work_ram().size() - at < 4) return;
  for (size_t i = 0; i < 4; ++i) machine.work_ram()[at + i] = 0;
}

void cabinet_loop::reset_machine(bool commit_settings, bool force_recompile) {
  wait_game_thread();
  tools_.save_input_recording(machine_, "reset ends the recording", true);
  // The game runs on the interpreter here, so a game that patched its code
  // needs nothing rebuilt.
  (void)force_recompile;
  picture_due_ = false;
  uploaded_pictures_ = 0;
  if (commit_settings) run_.host.commit_pending_settings();
  if (run_.menu) run_.menu->close();
  set_paused(false);
  // No stale picture stays on screen while the machine boots again.
  run_.renderer->set_draw_colour(0, 0, 0, 255);
  run_.renderer->clear();
  run_.renderer->present();
  const bool pc_play = !arcade_play_style(run_.play_style);
  after_reset_setup(machine_, run_.host, pc_play);
  if (run_.host.prepare_eeprom()) after_reset_setup(machine_, run_.host, pc_play);
  apply_picture_aspect(run_);
  recreate_picture_texture(run_);
  update_window_title(run_);
  run_.reset_requested = false;
  // The machine starts anew: its first frames show their own pictures.
  hold_.active = true;
  hold_.hold_count = 1;
  hold_start_frame_ = machine_.frame_counter();
}
