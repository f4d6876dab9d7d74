// The players' gamepads (see gamepads.h).
#include "host/controls/gamepads.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "host/controls/input_names.h"
#include "host/controls/player_controls.h"

namespace {

// A null pad gives no_gamepad, so an empty seat compares like any other when open_gamepads looks
// for changes.
SDL_JoystickID id_of(SDL_GameController* pad) {
  if (!pad) return no_gamepad;
  return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
}

std::string guid_text(SDL_JoystickGUID guid) {
  char text[64] = {};
  SDL_JoystickGetGUIDString(guid, text, sizeof text);
  return text;
}

// One connected gamepad of the enumeration.
struct connected_pad {
  // The device index holds only for this enumeration and serves to open the pad; the instance id
  // recognises a pad that is already open.
  int index = 0;
  SDL_JoystickID id = no_gamepad;
  std::string guid;
  bool claimed = false;
};

bool is_guid_setting(const std::string& setting) {
  return setting != "auto" && setting != "none";
}

}  // namespace

// An id that isn't connected, or a failed enumeration with its negative count, gives an empty
// string.
std::string gamepad_guid_text(SDL_JoystickID id) {
  const int count = SDL_NumJoysticks();
  for (int index = 0; index < count; ++index)
    if (SDL_JoystickGetDeviceInstanceID(index) == id)
      return guid_text(SDL_JoystickGetDeviceGUID(index));
  return {};
}

SDL_GameController* gamepad_with_id(SDL_GameController* pad, SDL_JoystickID id) {
  return pad && id != no_gamepad && id_of(pad) == id ? pad : nullptr;
}

// Seats are filled in `next` first, and `pads` is changed only once every choice is made.
// `controls` needs an entry for each pad, while `wanted` may be shorter. False means that no seat
// changed its pad or that the enumeration failed, which leaves `pads` as it was.
bool open_gamepads(std::span<SDL_GameController*> pads,
                   std::span<const player_controls* const> controls, bool swap,
                   std::span<const SDL_JoystickID> wanted) {
  const size_t players = pads.size();
  const int count = SDL_NumJoysticks();
  if (count < 0) {
    std::printf("Couldn't enumerate gamepads: %s\n", SDL_GetError());
    return false;
  }
  // The ids are taken now because pads closed further down can't be asked for theirs any more.
  std::vector<SDL_JoystickID> before(players);
  for (size_t p = 0; p < players; ++p) before[p] = id_of(pads[p]);
  std::vector<connected_pad> connected;
  for (int index = 0; index < count; ++index) {
    if (!SDL_IsGameController(index)) continue;
    connected.push_back({index, SDL_JoystickGetDeviceInstanceID(index),
                         guid_text(SDL_JoystickGetDeviceGUID(index)), false});
  }
  // An open pad with the id is kept; else the pad is opened.
  auto open = [&](const connected_pad& pad) -> SDL_GameController* {
    // SDL counts the opens of a controller, so opening it again would need a second close; reusing
    // the pointer keeps it at one.
    for (SDL_GameController* open_pad : pads)
      if (open_pad && id_of(open_pad) == pad.id) return open_pad;
    SDL_GameController* opened = SDL_GameControllerOpen(pad.index);
    if (!opened)
      std::printf("Couldn't open gamepad %u: %s (will retry)\n", static_cast<unsigned>(pad.id),
                  SDL_GetError());
    return opened;
  };

  std::vector<SDL_GameController*> next(players, nullptr);
  for (size_t p = 0; p < players && p < wanted.size(); ++p) {
    if (wanted[p] == no_gamepad) continue;
    for (connected_pad& pad : connected) {
      if (pad.claimed || pad.id != wanted[p]) continue;
      next[p] = open(pad);
      // A wanted pad that fails to open stays unclaimed, so the passes below may still try it.
      pad.claimed = next[p] != nullptr;
      break;
    }
  }
  // Pass 1 the players' own GUIDs, pass 2 "auto", pass 3 GUIDs not found.
  for (int pass = 1; pass <= 3; ++pass) {
    for (size_t p = 0; p < players; ++p) {
      if (next[p] || !controls[p]) continue;
      const std::string& setting = controls[p]->pad;
      // GUID settings take part in passes 1 and 3, and pass 3 accepts whatever pad is left. With
      // one pad, player 0 on "auto" and player 1 on that pad's GUID, pass 1 gives it to player 1
      // and player 0 stays empty.
      const bool takes = pass == 2 ? setting == "auto" : is_guid_setting(setting);
      if (!takes) continue;
      for (connected_pad& pad : connected) {
        if (pad.claimed || (pass == 1 && pad.guid != setting)) continue;
        // Claimed even when opening fails, so later seats in this call pass over it. A GUID player
        // can still get another pad in pass 3; an "auto" player waits for the next call.
        pad.claimed = true;
        next[p] = open(pad);
        break;
      }
    }
  }
  // A lone pad stays with its player; the swap needs both of the first two seats filled.
  if (swap && players >= 2 && next[0] && next[1]) std::swap(next[0], next[1]);
  // Closing waits until after the swap, so a pad that only moved to another seat stays open.
  for (SDL_GameController* old_pad : pads) {
    bool kept = false;
    for (SDL_GameController* pad : next) kept = kept || pad == old_pad;
    if (old_pad && !kept) SDL_GameControllerClose(old_pad);
  }
  bool changed = false;
  for (size_t p = 0; p < players; ++p) {
    pads[p] = next[p];
    // Compared by instance id, so two pads trading seats count as a change, while the same result
    // as last time doesn't.
    changed = changed || id_of(next[p]) != before[p];
  }
  return changed;
}

// The fixed extents guarantee that the pads and the controls have equal length, which
// open_gamepads relies on.
bool open_player_gamepads(std::span<SDL_GameController*, 2> pads,
                          std::span<const player_controls* const, 2> controls, bool swap,
                          std::span<const SDL_JoystickID, 2> wanted) {
  return open_gamepads(pads, controls, swap, wanted);
}

bool open_cabinet_gamepads(std::span<SDL_GameController*, 4> pads,
                           std::span<const player_controls* const, 4> controls, bool swap,
                           std::span<const SDL_JoystickID, 4> wanted) {
  return open_gamepads(pads, controls, swap, wanted);
}

// Face buttons go by their printed label, so A or cross gives 1 wherever it sits. 0 means no
// command.
int replay_pad_command(int button, int label, bool view_held) {
  if (button >= pad_button::south && button <= pad_button::north) {
    switch (label) {
      case label_a:
      case label_cross:
        return 1;
      case label_y:
      case label_triangle:
        return 3;
      case label_unknown:
        // Without a known label the position decides: south gives 1, north 3, the other face
        // buttons nothing.
        return button == pad_button::south ? 1 : button == pad_button::north ? 3 : 0;
      default:
        return 0;
    }
  }
  switch (button) {
    case pad_button::start:
      // Start and the shoulders give no command while view is held; the d-pad ignores it.
      return view_held ? 0 : 2;
    case pad_button::left_shoulder:
      return view_held ? 0 : 4;
    case pad_button::right_shoulder:
      return view_held ? 0 : 5;
    case pad_button::dpad_up:
      return 8;
    case pad_button::dpad_down:
      return 9;
    case pad_button::dpad_left:
      return 6;
    case pad_button::dpad_right:
      return 7;
    default:
      return 0;
  }
}

int bracket_or_shoulder_direction(SDL_GameController* pad, std::span<const uint8_t> keyboard) {
  auto key = [&](SDL_Scancode code) {
    // The bounds check lets a short or empty keyboard span count as no key held.
    return static_cast<size_t>(code) < keyboard.size() && keyboard[code] != 0;
  };
  const bool view = pad && SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_BACK);
  auto shoulder = [&](SDL_GameControllerButton button) {
    return pad && !view && SDL_GameControllerGetButton(pad, button) != 0;
  };
  // Key and shoulder are joined by ||, so holding both on one side still counts once: left bracket
  // plus left shoulder gives 0 - 1 = -1. Both sides together cancel to 0.
  const int left = key(SDL_SCANCODE_LEFTBRACKET) || shoulder(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
  const int right = key(SDL_SCANCODE_RIGHTBRACKET) || shoulder(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  return right - left;
}

int bracket_or_shoulder_direction(SDL_GameController* pad) {
  int keys = 0;
  // SDL owns this array and fills in its length; it must not be freed, and it changes only as
  // events are pumped.
  const uint8_t* keyboard = SDL_GetKeyboardState(&keys);
  return bracket_or_shoulder_direction(
      pad, std::span<const uint8_t>(keyboard, static_cast<size_t>(keys)));
}
