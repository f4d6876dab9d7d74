// Any sequence of key, pad-button and axis events on the Controls pages of
// either front end, captures included: the menu never fails, and every
// binding stays a scancode, a pad button or trigger, or an analog source,
// with no key left on a hot key or an arcade key.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "board/game/records.h"
#include "board/game/registry.h"
#include "host/menu/binding_capture.h"
#include "host/menu/controls_pages.h"
#include "host/menu/menu_ui.h"
#include "host/settings/host_settings.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void check_bindings(const player_controls& controls) {
  for (int32_t key : controls.keys) {
    require(key >= 0 && key < SDL_NUM_SCANCODES);
    require(!binding_key_refused(key));
    require(!binding_clear_key(key));
  }
  for (int32_t pad : controls.pads)
    require(pad == -1 || (pad >= 0 && pad < SDL_CONTROLLER_BUTTON_MAX) || pad == 100 || pad == 101);
  for (uint8_t source : controls.analog) require(source <= 5 || source == no_analog_source);
  require(controls.pad == "auto" || controls.pad == "none" || !controls.pad.empty());
}

// Three bytes an event: its kind, then its code and its value's high byte.
SDL_Event event_from(const std::uint8_t* bytes) {
  SDL_Event event{};
  switch (bytes[0] % 4) {
    case 0:
      event.type = SDL_KEYDOWN;
      event.key.keysym.scancode = static_cast<SDL_Scancode>(bytes[1] | (bytes[2] & 1) << 8);
      event.key.repeat = bytes[2] >> 7;
      break;
    case 1:
      event.type = SDL_CONTROLLERBUTTONDOWN;
      event.cbutton.button = bytes[1];
      break;
    case 2:
      event.type = SDL_CONTROLLERAXISMOTION;
      event.caxis.axis = bytes[1];
      event.caxis.value = static_cast<Sint16>(bytes[2] << 8 | bytes[1]);
      break;
    default:
      // The menu's own keys, so that the pages are walked often.
      event.type = SDL_KEYDOWN;
      static constexpr SDL_Scancode walk[] = {
          SDL_SCANCODE_UP,     SDL_SCANCODE_DOWN,   SDL_SCANCODE_LEFT,   SDL_SCANCODE_RIGHT,
          SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN, SDL_SCANCODE_DELETE, SDL_SCANCODE_ESCAPE};
      event.key.keysym.scancode = walk[bytes[1] % 8];
      break;
  }
  return event;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static menu_ui menu;
  static const bool started = menu.start(nullptr, nullptr, KX_MENU_ASSETS);
  require(started);
  const game::controls& controls = game::game_controls("qd");
  host_settings settings;
  for (int p = 0; p < 2; ++p)
    settings.players[static_cast<size_t>(p)] = player_controls::defaults(p, controls);
  std::array<player_controls, 4> players{};
  for (int p = 0; p < 4; ++p)
    players[static_cast<size_t>(p)] = player_controls::defaults(p < 2 ? p : 0, controls);
  std::array<SDL_GameController*, 2> solo_pads{};
  std::array<SDL_GameController*, 4> cabinet_pads{};
  std::array<SDL_JoystickID, 4> wanted{no_gamepad, no_gamepad, no_gamepad, no_gamepad};
  bool swapped = false;
  bool changed = false;
  const int player_count = 1 + (data[0] >> 1) % 4;
  if (data[0] & 1) {
    menu.open(make_solo_controls_page({.settings = settings,
                                       .pads = solo_pads,
                                       .menu = menu,
                                       .layout = controls.layout,
                                       .game_controls = controls,
                                       .pads_swapped = swapped,
                                       .settings_changed = changed,
                                       .reopen_gamepads = [] {}}),
              true);
  } else {
    menu.open(
        make_cabinet_controls_page(
            {.players = player_count,
             .controls = players,
             .pads = cabinet_pads,
             .wanted_pad_ids = wanted,
             .menu = menu,
             .layout = controls.layout,
             .game_controls = controls,
             // The swap reaches players 1 and 2 whatever the count.
             .reassign_cabinet_gamepads =
                 [&](int player) { require(player >= 0 && player < std::max(player_count, 2)); }}),
        true);
  }
  for (std::size_t at = 1; at + 3 <= size && menu.is_open(); at += 3) {
    menu.handle_event(event_from(data + at));
    for (const player_controls& p : settings.players) check_bindings(p);
    for (const player_controls& p : players) check_bindings(p);
  }
  // The pages hold references to this run's records: none outlives it.
  menu.close();
  return 0;
}
