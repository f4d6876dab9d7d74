// Players joining and leaving as the session sees them: a join request, a
// controller claiming player 1 or asking to join, joining by Start in each
// pass, the frame loop's holds (the retired cabinets' wait and a queued
// join), a removed controller, the Live Monitor's window closed, the link
// group's frame and the test pads' presses.
#include <SDL.h>

#include <algorithm>
#include <string>

#include "base/log/log.h"
#include "board/game/control_layout.h"
#include "board/game/game_page_texts.h"
#include "board/game/local_cabinet_link.h"
#include "games/game_host/game_host.h"
#include "host/lan/lan_session.h"
#include "host/menu/menu_ui.h"
#include "host/session/cabinet_log.h"
#include "host/session/cabinet_session.h"
#include "machine/karvex.h"

namespace {

using cabinet_log::say;

SDL_JoystickID pad_id(SDL_GameController* pad) {
  return pad ? SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) : no_gamepad;
}

}  // namespace

// A LAN room hosted or joined, or its linked game, turns the local join
// off; while rooms are searched for it stays on, and a join then waiting
// keeps this computer from making or joining a room.
void cabinet_session::request_join(int controller) {
  // A request is dropped, not kept for later, when the session is full or another join is already
  // queued.
  if (lan_room_active(lan_.ui.session) || !on_demand_ || players_ >= max_players_ || join_queued_)
    return;
  // Only queues the join: players_wait() carries it out between frames, once the games are ready.
  join_queued_ = true;
  second_join_ = true;
  join_controller_ = controller;
  if (audio_open_) audio_.restart_queue(SDL_GetTicks64());
  say("two cabinets: player %d join requested; %s\n", players_ + 1,
      page_texts_ ? page_texts_->waiting_text : "");
}

void cabinet_session::refresh_pad_ids() {
  for (int slot = 0; slot < max_players_; ++slot)
    wanted_pad_ids_[static_cast<size_t>(slot)] = pad_id(pads_[static_cast<size_t>(slot)]);
}

void cabinet_session::claim_player(int pad) {
  if (lan_room_active(lan_.ui.session) || !on_demand_ || pad < 0 || pad >= max_players_) return;
  const auto index = static_cast<size_t>(pad);
  if (!player1_claimed_) {
    // The claiming pad trades places with the one in slot 0, so neither is lost. The wanted IDs
    // follow the slots and are read again after the swap.
    std::swap(pads_[index], pads_[0]);
    refresh_pad_ids();
    player1_claimed_ = true;
    clear_cabinet_pad_state(cabinets_[0]->pad_state);
    // When join_by_start() made the call, it sets this again from the held button before it
    // returns.
    start_was_held_ = false;
    if (menu_) menu_->refresh();
    say("two cabinets: controller %u claimed player 1; starting solo play\n",
        static_cast<unsigned>(wanted_pad_ids_[0]));
    return;
  }
  // The pad of a player already in the session marks a Start press for that cabinet instead of
  // asking to join.
  if (pad < players_) {
    if (cabinet* c = cabinets_[index].get()) c->pad_state.start_mark = 0;
    return;
  }
  if (players_ >= max_players_ || join_queued_) return;
  // Playing pads fill the slots below players_, so the new one moves to the first slot after them.
  // With one player, pad 3 swaps with slot 1, and the ID now in slot 1 goes into the request.
  std::swap(pads_[index], pads_[static_cast<size_t>(players_)]);
  refresh_pad_ids();
  request_join(static_cast<int>(wanted_pad_ids_[static_cast<size_t>(players_)]));
}

void cabinet_session::join_by_start() {
  if (!on_demand_ || players_ >= max_players_ || lan_room_active(lan_.ui.session) || menu_open())
    return;
  int keys = 0;
  const uint8_t* keyboard = SDL_GetKeyboardState(&keys);
  const int32_t key_code = player_controls_[static_cast<size_t>(players_)].keys[start_input];
  // A code of 0 or less counts as no key, and the array SDL returns has only `keys` entries.
  const bool key = key_code > 0 && key_code < keys && keyboard[key_code] != 0;
  int pad = -1;
  // Until player 1 is claimed any slot's pad may press Start; afterwards only the pads beyond the
  // playing ones are looked at.
  for (int slot = player1_claimed_ ? players_ : 0; slot < max_players_ && pad < 0; ++slot) {
    SDL_GameController* held = pads_[static_cast<size_t>(slot)];
    const int32_t button = player_controls_[static_cast<size_t>(slot)].pads[start_input];
    if (held && button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX &&
        SDL_GameControllerGetButton(held, static_cast<SDL_GameControllerButton>(button)))
      pad = slot;
  }
  // Acts on the press only, so a Start held over several passes asks once. The keyboard wins when
  // both are down, and its request carries 0 as the controller.
  if ((key || pad >= 0) && !start_was_held_) {
    if (key)
      request_join(0);
    else
      claim_player(pad);
  }
  start_was_held_ = key || pad >= 0;
}

// Returning false lets frames run on, which is how the games get to a state where every_ready()
// holds. True stops this pass's frames after the cabinets were changed, or after that failed and
// failed_ was set.
bool cabinet_session::players_wait() {
  const auto every_ready = [this] {
    for (int slot = 0; slot < players_; ++slot) {
      const cabinet* c = cabinets_[static_cast<size_t>(slot)].get();
      if (c && !c->host->ready_for_lan()) return false;
    }
    return true;
  };
  // Retired cabinets wait here for the reset, unless a join is queued; then the join goes first.
  if (!retired_.empty() && !join_queued_) {
    if (!every_ready()) return false;
    if (!reset_cabinets(false)) {
      failed_ = true;
      return true;
    }
    if (players_ >= 2)
      for (const std::unique_ptr<cabinet>& c : cabinets_)
        if (c) c->pad_state.start_mark = 0;
    return true;
  }
  if (join_queued_ && !lan_room_active(lan_.ui.session)) {
    const cabinet_pad_state& first = cabinets_[0]->pad_state;
    // The queued join also waits until player 1's pad state has no join block and no Start mark
    // left, that is, until start_mark is negative.
    if (!every_ready() || first.join_block[0] != 0 || first.start_mark >= 0) return false;
    if (!join_player()) failed_ = true;
    return true;
  }
  return false;
}

void cabinet_session::pads_changed(const SDL_Event& event) {
  // Only a removed pad in a local session with a shared window can cancel a join or retire a
  // player; other changes just open the pads again.
  if (event.type != SDL_CONTROLLERDEVICEREMOVED || !on_demand_ || lan_link_mode_ != 0) {
    reopen_pads();
    return;
  }
  const SDL_JoystickID removed = event.cdevice.which;
  int slot = -1;
  // The slot is looked up before reopen_pads(), while pads_ still holds the pad that went.
  for (int s = 0; s < players_ && slot < 0; ++s)
    if (pads_[static_cast<size_t>(s)] && pad_id(pads_[static_cast<size_t>(s)]) == removed) slot = s;
  reopen_pads();
  // The pad belonged to a join still in the queue, so only the request is withdrawn and the
  // running players go on.
  if (join_queued_ && join_controller_ == removed) {
    join_queued_ = false;
    second_join_ = false;
    join_controller_ = 0;
    say("two cabinets: player 2 disconnected before joining; cancelled queued join\n");
    return;
  }
  if (slot < 0 || players_ < 2) return;
  // The game's page texts decide whether the player leaves with the pad; otherwise the split
  // screen stays as it is.
  if (page_texts_ && page_texts_->retire_on_disconnect) {
    if (!retire_player(slot)) failed_ = true;
    return;
  }
  say("two cabinets: player %d controller disconnected; keeping split-screen session\n", slot + 1);
}

bool cabinet_session::window_close(const SDL_WindowEvent& window) {
  const std::shared_ptr<local_display>& monitor = displays_[live_monitor_slot];
  // A monitor drawn on player 1's display has no window of its own, so closing that window is
  // refused here and ends the session.
  if (!cabinets_[live_monitor_slot] || !monitor || monitor == displays_[0] || !monitor->window ||
      window.windowID != SDL_GetWindowID(monitor->window))
    return false;
  cabinet& first = *cabinets_[0];
  // The monitor is switched off through player 1's settings, and the reset then applies it. The
  // event counts as taken even when the reset fails, with failed_ carrying the failure.
  first.settings.live_monitor = 0;
  first.settings_changed = true;
  if (!reset_cabinets(false)) failed_ = true;
  return true;
}

void cabinet_session::start_key(int player) {
  if (player < 0 || player >= player_slots) return;
  // The mark goes only to a cabinet that exists; for player 2 in a shared window the key also asks
  // to join.
  if (cabinet* c = cabinets_[static_cast<size_t>(player)].get()) c->pad_state.start_mark = 0;
  if (player == 0) player1_claimed_ = true;
  if (player == 1 && on_demand_) request_join(0);
}

void cabinet_session::print_monitor_status() {
  const cabinet* monitor = cabinets_[live_monitor_slot].get();
  if (!monitor) return;
  // Without a link the line is still printed, from an empty state.
  const cabinet_link_state state =
      link_ ? link_->cabinet_state(live_monitor_slot) : cabinet_link_state{};
  const std::array<uint8_t, 3>& inputs = monitor->board->io_window().inputs.buttons;
  const bool above = displays_[live_monitor_slot] == displays_[0];
  say("Live Monitor: status role=%u id=%u racers=%u inputs=%02x/%02x/%02x ticks=%llu layout=%s "
      "audio=muted frame=%llu aspect=%.6f picture_shape=%d\n",
      static_cast<unsigned>(monitor->context->link_role), state.cabinet_id, state.cabinet_count,
      inputs[0], inputs[1], inputs[2], static_cast<unsigned long long>(state.exchanges),
      above ? "above" : "window", static_cast<unsigned long long>(monitor->board->frame_counter()),
      static_cast<double>(views_[live_monitor_slot].aspect), monitor->settings.picture_shape);
}

bool cabinet_session::tap_test_pad(int pad, int button, bool pressed) {
  std::string error;
  if (test_pads_.set_button(pad, button, pressed, error)) return true;
  say("two cabinets: test pad tap: %s\n", error.c_str());
  return false;
}

void cabinet_session::detach_test_controllers() {
  // Taken by reference so that each closed pad is also nulled in pads_. The pads are closed before
  // the test devices behind them are detached.
  for (SDL_GameController*& pad : pads_) {
    if (pad) SDL_GameControllerClose(pad);
    pad = nullptr;
  }
  std::string error;
  if (!test_pads_.detach_all(error))
    say("two cabinets: detach test controller: %s\n", error.c_str());
}
