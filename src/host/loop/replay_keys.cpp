// The replay's keys and pad buttons (see replay_keys.h).
#include "host/loop/replay_keys.h"

#include "host/settings/host_settings.h"
#include "machine/karvex.h"

namespace {

// Buttons of newer pad layers that SDL2 never reports (it stops at the
// touchpad, 20); the rows stay so that a layer that reports them works.
constexpr int pad_misc_2 = 21;
constexpr int pad_misc_5 = 24;

}  // namespace

replay_control replay_key(const SDL_KeyboardEvent& key, SDL_Scancode camera_key) {
  if (key.type != SDL_KEYDOWN || key.repeat) return replay_control::none;
  const SDL_Scancode code = key.keysym.scancode;
  if (camera_key != SDL_SCANCODE_UNKNOWN && code == camera_key) return replay_control::camera_2;
  const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
  switch (code) {
    case SDL_SCANCODE_L:
      return replay_control::camera_1;
    case SDL_SCANCODE_HOME:
      return replay_control::rewind;
    case SDL_SCANCODE_RETURN:
      return alt ? replay_control::live : replay_control::pause_or_play;
    case SDL_SCANCODE_SPACE:
      return replay_control::pause_or_play;
    case SDL_SCANCODE_R:
      return replay_control::speed_step_0;
    case SDL_SCANCODE_LEFT:
      return replay_control::play_backwards;
    case SDL_SCANCODE_RIGHT:
      return replay_control::forward;
    case SDL_SCANCODE_UP:
      return replay_control::speed_up;
    case SDL_SCANCODE_DOWN:
      return replay_control::speed_down;
    case SDL_SCANCODE_P:
      return replay_control::menu_or_close;
    case SDL_SCANCODE_F3:
      return replay_control::close_then_live;
    case SDL_SCANCODE_F5:
    case SDL_SCANCODE_F6:
      return replay_control::geometry_toast;
    case SDL_SCANCODE_F9:
    case SDL_SCANCODE_F11:
    case SDL_SCANCODE_F:
    case SDL_SCANCODE_F12:
      return replay_control::live;
    default:
      return replay_control::none;
  }
}

// SDL2's face buttons are named by position (A the South button), except on
// pads it maps by their labels, where A is the button labelled A; either way
// the button labelled A or Cross, or the South one of an unknown pad, is A,
// and likewise Y for Y, Triangle and North. B and X do nothing.
replay_control replay_pad_button(int button, const replay_pad_facts& facts, bool& view_used) {
  if (button == pad_misc_2) return replay_control::pause_or_play;
  if (button == SDL_CONTROLLER_BUTTON_START) {
    if (facts.restartable_race) return replay_control::open_menu;
    if (facts.view_held) {
      view_used = true;
      return replay_control::open_menu;
    }
    return replay_control::close;
  }
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
      return replay_control::pause_or_play;
    case SDL_CONTROLLER_BUTTON_Y:
      return replay_control::rewind;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      return facts.view_held ? replay_control::none : replay_control::speed_down;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
      return facts.view_held ? replay_control::none : replay_control::speed_up;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return replay_control::previous_car;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return replay_control::next_car;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return replay_control::play_backwards;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return replay_control::forward;
    case pad_misc_5:
      return replay_control::speed_step_0;
    default:
      return replay_control::none;
  }
}

SDL_Scancode camera_scancode(const karvex& machine, const host_settings& settings) {
  const game::controls* controls = machine.controls();
  if (!controls) return SDL_SCANCODE_UNKNOWN;
  const auto& inputs = controls->layout.host_inputs;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i] == input_replay::host_input::camera && settings.players[0].keys[i] > 0)
      return static_cast<SDL_Scancode>(settings.players[0].keys[i]);
  }
  return SDL_SCANCODE_UNKNOWN;
}
