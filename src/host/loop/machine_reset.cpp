// The reset of the single-cabinet loop's machine (F3, the menu's reset, a
// settings change that needs one), and the board-level part that the start
// shares.
#include "host/loop/machine_reset.h"

#include <SDL.h>

#include <cstdio>

#include "base/log/log.h"
#include "board/game/game_context.h"
#include "games/game_host/game_host.h"
#include "host/display/display_settings.h"
#include "host/loop/cabinet_loop.h"
#include "host/loop/interpolation_hold.h"
#include "host/menu/menu_ui.h"
#include "host/settings/host_settings.h"
#include "host/start/native_code.h"
#include "machine/karvex.h"

// Resets the machine and rebuilds what depends on it, in one fixed order. reset_machine fills a
// machine_reset_steps with lambdas over the loop's members, and run_machine_reset decides which of
// them run and when. Its setup step leads back to after_reset_setup, which the program's start
// shares. The lambdas capture locals by reference, which holds because they are all called before
// reset_machine returns.
int after_reset_setup(karvex& machine, game_host& host, bool pc_play_style, native_code* native) {
  machine.reset();
  if (native) attach_native(*native, machine);
  const game::profile* profile = machine.profile();
  const bool has_ready_word = profile && profile->ready_word;
  clear_ready_word(machine);
  if (!pc_play_style) return 0;
  // PC play skips the boot: the machine runs ahead until the game says it is
  // ready, and the sound of those frames is dropped.
  machine.set_boot_screen(false);
  int frames = 0;
  // Without a ready word no frame runs. With one, a game ready after 3 frames gives 3, and one
  // that is never ready stops at 900 and is still marked booted below.
  for (; has_ready_word && frames < fast_boot_frames && !machine.game_ready(); ++frames)
    machine.run_frame();
  host.after_fast_boot();
  machine.mark_booted();
  machine.audio_samples().clear();
  return frames;
}

void clear_ready_word(karvex& machine) {
  const game::profile* profile = machine.profile();
  if (!profile || !profile->ready_word) return;
  const size_t at = *profile->ready_word;
  // Testing the size first keeps the unsigned subtraction from wrapping. With 65536 bytes, offset
  // 65532 is the last one accepted, since 65533 leaves only 3 bytes for the four-byte word.
  if (at > machine.work_ram().size() || machine.work_ram().size() - at < 4) return;
  for (size_t i = 0; i < 4; ++i) machine.work_ram()[at + i] = 0;
}

void run_machine_reset(const machine_reset_steps& steps, bool commit_settings,
                       bool force_recompile) {
  steps.end_input_recording();
  steps.clear_picture_state();
  if (commit_settings) steps.commit_pending_settings();
  steps.close_menu();
  // A game that patched its code needs its native code built again.
  if ((steps.needs_recompile() || force_recompile) && !steps.runs_on_interpreter() &&
      !steps.recompile()) {
    // Reached only after recompile() was tried and returned false: the && chain stops earlier when
    // no rebuild is wanted or the interpreter already runs the game.
    log_event("rec",
              "Couldn't recompile the game after its code patches: running it on the slower "
              "interpreter instead.\n");
    steps.use_interpreter();
  }
  steps.clear_window();
  steps.setup_after_reset();
  // A changed EEPROM needs a second full setup so that the game boots with it; in PC play that
  // repeats the fast boot too.
  if (steps.prepare_eeprom()) steps.setup_after_reset();
  steps.set_picture_shape();
  steps.finish();
}

void start_hold_after_reset(interpolation_hold& hold) {
  // Kept across the assignment below, which would otherwise put the default, true, in place of the
  // current choice.
  const bool enabled = hold.enabled;
  hold = interpolation_hold{};
  hold.enabled = enabled;
  hold.active = true;
  hold.hold_count = 1;
}

std::string machine_window_title(const char* product, int cabinet, int scale, int shape) {
  char title[128];
  const char* shape_name = picture_shape_of(shape).title_name;
  if (cabinet > 0) {
    std::snprintf(title, sizeof title, "%s  Cabinet %d  %dx  %s", product, cabinet, scale,
                  shape_name);
  } else {
    std::snprintf(title, sizeof title, "%s  %dx  %s", product, scale, shape_name);
  }
  return title;
}

void cabinet_loop::reset_machine(bool commit_settings, bool force_recompile) {
  // The steps below change the machine and its pictures, so the game thread's work must be
  // finished first.
  wait_game_thread();
  native_code* native = run_.native;
  const bool pc_play = !arcade_play_style(run_.play_style);
  machine_reset_steps steps;
  steps.end_input_recording = [&] {
    tools_.save_input_recording(machine_, "reset ends the recording", true);
  };
  steps.clear_picture_state = [&] {
    picture_due_ = false;
    uploaded_pictures_ = 0;
  };
  steps.commit_pending_settings = [&] { run_.host.commit_pending_settings(); };
  // The menu closes first because set_paused() also looks at menu_open() when it decides whether
  // the sound stays paused.
  steps.close_menu = [&] {
    if (run_.menu) run_.menu->close();
    set_paused(false);
  };
  steps.needs_recompile = [&] { return run_.host.needs_recompile(); };
  // A null native counts as the interpreter, which keeps the two steps below from dereferencing
  // it.
  steps.runs_on_interpreter = [&] { return !native || native->interpreter; };
  steps.recompile = [&] { return recompile_game(*native, machine_); };
  steps.use_interpreter = [&] { use_interpreter(*native, machine_); };
  steps.clear_window = [&] {
    // No stale picture stays on screen while the machine boots again.
    run_.renderer->set_draw_colour(0, 0, 0, 255);
    run_.renderer->clear();
    run_.renderer->present();
  };
  steps.setup_after_reset = [&] { after_reset_setup(machine_, run_.host, pc_play, native); };
  steps.prepare_eeprom = [&] { return run_.host.prepare_eeprom(); };
  steps.set_picture_shape = [&] {
    apply_picture_aspect(run_);
    recreate_picture_texture(run_);
    update_window_title(run_);
    const int cabinet = run_.context ? run_.context->link_player : 0;
    // A linked cabinet's title replaces the one update_window_title() has just set.
    if (cabinet > 0 && run_.window) {
      SDL_SetWindowTitle(run_.window,
                         machine_window_title(product_title(), cabinet, run_.settings.scale,
                                              run_.settings.picture_shape)
                             .c_str());
    }
  };
  steps.finish = [&] {
    run_.reset_requested = false;
    // The machine starts anew: its first frames show their own pictures
    // until the hold's rule ends the hold.
    start_hold_after_reset(hold_);
    // Read after the setup, so frames run by the fast boot come before the hold's start;
    // hold_drops_history() compares against this number.
    hold_start_frame_ = machine_.frame_counter();
  };
  run_machine_reset(steps, commit_settings, force_recompile);
}
