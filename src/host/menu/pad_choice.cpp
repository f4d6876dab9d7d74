// The controller choice and the pad swap of the Controls pages. SDL 2's
// game controllers are the joystick indexes it recognises as such; a pad's
// choice text is its joystick's GUID text.
#include "host/menu/pad_choice.h"

#include <utility>

#include "base/log/log.h"
#include "host/menu/menu_ui.h"
#include "host/settings/host_settings.h"

namespace {

// SDL gives null for a controller it has no name for, and an empty name is treated the same way.
std::string pad_name_or(SDL_GameController* pad, const char* fallback) {
  const char* name = SDL_GameControllerName(pad);
  return name && name[0] ? name : fallback;
}

// The instance id stays with a pad while it is connected, unlike its device index, which shifts as
// others come and go.
SDL_JoystickID open_pad_id(SDL_GameController* pad) {
  if (!pad) return no_gamepad;
  return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
}

std::string open_pad_guid(SDL_GameController* pad) {
  return pad ? gamepad_guid_text(open_pad_id(pad)) : std::string();
}

// The next choice after `current` in `list`, stepping by `delta` and
// wrapping; a choice not in the list steps from the list's start.
std::string stepped_choice(const std::vector<std::string>& list, const std::string& current,
                           int delta) {
  const int m = static_cast<int>(list.size());
  int k = 0;
  for (int i = 0; i < m; ++i)
    if (list[static_cast<size_t>(i)] == current) {
      k = i;
      break;
    }
  // The second modulo brings a negative step back into range: in a list of three, -1 from index 0
  // gives (-1 + 3) % 3 = 2, the last entry. The list must not be empty, which pad_choice_list
  // ensures by its two fixed entries.
  return list[static_cast<size_t>(((k + delta) % m + m) % m)];
}

// Both players may hold "auto" or "none" at once, so only other choices are taken away from a
// second player.
bool particular_pad(const std::string& choice) {
  return choice != "auto" && choice != "none";
}

}  // namespace

bool pad_choice_list(std::vector<std::string>& list) {
  list = {"auto"};
  const int count = SDL_NumJoysticks();
  for (int index = 0; index < count; ++index)
    if (SDL_IsGameController(index))
      list.push_back(gamepad_guid_text(SDL_JoystickGetDeviceInstanceID(index)));
  list.push_back("none");
  return count >= 0;
}

std::string solo_pad_choice_text(const player_controls& controls, SDL_GameController* pad) {
  if (controls.pad == "none") return "None";
  if (controls.pad == "auto")
    return pad ? "Any pad: " + pad_name_or(pad, "Gamepad") : "Any pad (none connected)";
  return pad ? pad_name_or(pad, "Gamepad") : "Chosen pad (not connected)";
}

// Unlike the solo form, this checks that the open pad is the chosen one, so a different pad still
// open shows as not connected.
std::string cabinet_pad_choice_text(const player_controls& controls, SDL_GameController* pad) {
  if (controls.pad == "none") return "None";
  if (controls.pad == "auto")
    return pad ? "Any pad: " + pad_name_or(pad, "Gamepad") : "Any pad (none connected)";
  if (pad && open_pad_guid(pad) == controls.pad) return pad_name_or(pad, "Chosen pad");
  return "Chosen pad (not connected)";
}

void solo_step_pad_choice(const solo_controls_context& context, int player, int delta) {
  std::vector<std::string> list;
  // A failed enumeration leaves "auto" and "none" to choose from.
  pad_choice_list(list);
  player_controls& own = context.settings.players[static_cast<size_t>(player)];
  own.pad = stepped_choice(list, own.pad, delta);
  // Works for players 0 and 1 only. If player 0 steps onto the pad player 1 had chosen, player 1
  // falls back to "auto".
  player_controls& other = context.settings.players[static_cast<size_t>(1 - player)];
  if (particular_pad(own.pad) && other.pad == own.pad) other.pad = "auto";
  context.settings_changed = true;
  if (context.reopen_gamepads) context.reopen_gamepads();
}

// Writes new choices from the pads actually open, not from the old choice texts. With a pad for
// player 1 and none for player 2, the choices become "none" and that pad's GUID text, even if both
// were "auto" before.
void solo_swap_pads(const solo_controls_context& context) {
  const auto guid_or_none = [](SDL_GameController* pad) {
    return pad ? open_pad_guid(pad) : std::string("none");
  };
  const std::string first = guid_or_none(context.pads[0]);
  const std::string second = guid_or_none(context.pads[1]);
  // Also true when neither player has a pad. The choices stay as they are, and nothing is saved or
  // reopened.
  if (first == second) {
    // Nothing tells the two pads apart: the players only exchange them.
    context.pads_swapped = !context.pads_swapped;
    std::swap(context.pads[0], context.pads[1]);
    return;
  }
  context.settings.players[0].pad = second;
  context.settings.players[1].pad = first;
  context.settings_changed = true;
  if (context.reopen_gamepads) context.reopen_gamepads();
}

// A failed enumeration leaves the choices alone here, where the solo form still steps between
// "auto" and "none".
void cabinet_step_pad_choice(const cabinet_controls_context& context, int player, int delta) {
  std::vector<std::string> list;
  if (!pad_choice_list(list)) {
    log_event("cabinets", "two cabinets: could not enumerate controllers: %s\n", SDL_GetError());
    return;
  }
  player_controls& own = context.controls[static_cast<size_t>(player)];
  own.pad = stepped_choice(list, own.pad, delta);
  if (particular_pad(own.pad))
    for (int j = 0; j < context.players; ++j)
      if (j != player && context.controls[static_cast<size_t>(j)].pad == own.pad)
        context.controls[static_cast<size_t>(j)].pad = "auto";
  // The remembered ids belong to the old choices, so they are cleared before any pad is handed out
  // again. The player who stepped goes first, then the others in order.
  context.wanted_pad_ids.fill(no_gamepad);
  context.reassign_cabinet_gamepads(player);
  for (int j = 0; j < context.players; ++j)
    if (j != player) context.reassign_cabinet_gamepads(j);
}

// Swaps the choices together with the open pads, then takes the wanted ids from the swapped pads,
// so that the reassignment at the end finds all three in agreement.
void cabinet_swap_pads(const cabinet_controls_context& context) {
  std::swap(context.controls[0].pad, context.controls[1].pad);
  std::swap(context.pads[0], context.pads[1]);
  context.wanted_pad_ids[0] = open_pad_id(context.pads[0]);
  context.wanted_pad_ids[1] = open_pad_id(context.pads[1]);
  // An id already recorded for the second player follows the swap, while an unset one stays unset.
  if (context.session_pad_ids && (*context.session_pad_ids)[1] != no_gamepad)
    (*context.session_pad_ids)[1] = context.wanted_pad_ids[1];
  // With one player in the session, a pad queued to join is the second player's, so it follows the
  // swap too.
  if (context.queued_join_pad && *context.queued_join_pad != no_gamepad && context.players == 1)
    *context.queued_join_pad = context.wanted_pad_ids[1];
  context.reassign_cabinet_gamepads(0);
  context.reassign_cabinet_gamepads(1);
}
