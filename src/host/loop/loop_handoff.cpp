// The single-cabinet loop under an input replay: the command line's
// recording run to its hand-off before the first pass, the paused game then
// handed to the player (the recorder taking the replayed frames over), and
// the title and the recording's save that follow the P key.
#include <SDL.h>

#include <string>

#include "base/log/log.h"
#include "board/game/game_context.h"
#include "games/game_host/game_host.h"
#include "host/display/display_settings.h"
#include "host/loop/cabinet_loop.h"
#include "host/recordings/input_handoff.h"
#include "host/settings/host_settings.h"
#include "host/start/game_host_instance.h"
#include "host/start/start_messages.h"
#include "machine/karvex.h"

namespace {

// The window's pending events, drained: a quit, or Escape pressed.
bool replay_cancel_asked() {
  bool cancel = false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) cancel = true;
    if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE)
      cancel = true;
  }
  return cancel;
}

}  // namespace

bool cabinet_loop::hand_off_input_replay() {
  input_replay_request& request = *run_.input_replay;
  const uint64_t began = loop_now_ns();
  SDL_Window* window = run_.window;
  const bool hidden = run_.hidden;
  const handoff_window steps{
      .set_title =
          [window](const std::string& title) { SDL_SetWindowTitle(window, title.c_str()); },
      .cancel_asked = replay_cancel_asked,
      .show_error =
          [hidden](const std::string& text) {
            show_message(SDL_MESSAGEBOX_ERROR, current_game_title(), text.c_str(), hidden);
          },
  };
  uint64_t hash = 0;
  if (!replay_input_frames(machine_, request, steps, hash)) return false;
  if (request.preview_credits) {
    // Shown from here as after a reset: the replay is over for the game, which
    // is attached again with the loop's picture shape and smoothing.
    if (run_.context) {
      run_.context->replaying = 0;
      run_.host.attach(*run_.context);
    }
    apply_picture_aspect(run_);
    machine_.set_smoothing(run_.settings.fps != 30);
  }
  machine_.set_draw_at_frame_end(true);
  machine_.redraw_frame();
  machine_.clear_logic_frames();

  // The player takes over, paused unless KX_REPLAY_PLAY: a picture is made
  // and shown, every button released, the clock and the sound start afresh.
  clock_ = loop_clock{};
  set_paused(!run_.switches.replay_play);
  picture_due_ = true;
  run_.picture_new = true;
  for (uint8_t& port : machine_.io_window().inputs.buttons) port = 0xff;
  restart_pacing(false);
  const std::string title = request.preview_credits
                                ? "ZPH: credits preview - P to play, Esc for display settings"
                                : product_title_ + ": manual handoff paused - P to play";
  SDL_SetWindowTitle(run_.window, title.c_str());
  log_event("input replay",
            "input replay: %s %zu frames, RAM hash %016llx in %.1f s; paused for manual control "
            "(P to play)\n",
            request.first_frames_only ? "replayed the first" : "verified",
            request.recording.frames.size(), static_cast<unsigned long long>(hash),
            static_cast<double>(loop_now_ns() - began) / 1e9);
  if (!request.record_path.empty())
    tools_.start_input_recording(request.recording, request.record_path);
  return true;
}

void cabinet_loop::after_pause_key() {
  if (run_.input_replay) {
    const std::string title =
        paused_ ? product_title_ + ": manual play paused - P to play" : product_title_;
    SDL_SetWindowTitle(run_.window, title.c_str());
  }
  if (paused_) tools_.save_input_recording(machine_, "paused");
}
