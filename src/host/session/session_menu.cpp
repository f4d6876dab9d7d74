// The session's menu: started on the players' window, its context record
// filled once with the runner's slots, flags, requests and operations, its
// Display, Sound, Game and Controls pages over the cabinets and players, the
// pause and sound that follow its opening and closing, what the runner does
// with what the menu changed when it closes and the requests its rows left.
#include <SDL.h>

#include <string>
#include <utility>
#include <vector>

#include "base/log/log.h"
#include "board/game/registry.h"
#include "games/game_host/game_host.h"
#include "host/controls/gamepads.h"
#include "host/display/display_settings.h"
#include "host/menu/cabinet_root_menu.h"
#include "host/menu/controls_pages.h"
#include "host/menu/game_pages.h"
#include "host/menu/menu_ui.h"
#include "host/menu/root_menus.h"
#include "host/menu/sound_pages.h"
#include "host/session/cabinet_display_settings.h"
#include "host/session/cabinet_files.h"
#include "host/session/cabinet_log.h"
#include "host/session/cabinet_monitor_window.h"
#include "host/session/cabinet_renderer_choice.h"
#include "host/session/cabinet_session.h"
#include "host/session/session_time.h"
#include "machine/karvex.h"

namespace {

using cabinet_log::say;

}  // namespace

// Starts the menu once displays and cabinets exist. The menu object is made in every case, but it
// gets a window only on demand and with a display for slot 0, so code that shows something tests
// ready() first. The slots are filled before the context record that takes them, and the pages
// opened later borrow operations from that record. Its lambdas capture this, so the session must
// outlive it.
void cabinet_session::start_menu() {
  menu_ = std::make_unique<menu_ui>();
  // A failed start is only logged: the session plays on without a drawn menu, and the context
  // below is still built.
  if (on_demand_ && displays_[0]) {
    if (menu_->start(displays_[0]->window, displays_[0]->renderer.get(), assets_))
      menu_->set_version_text(menu_version_text());
    else
      say("two cabinets: settings menu unavailable because its UI assets could not be "
          "loaded\n");
  }
  fill_menu_slots();
  menu_context_ = std::make_unique<cabinets_menu_context>(cabinets_menu_context{
      .players = players_,
      .slots = menu_slots_,
      .menu = *menu_,
      .resume_request = resume_request_,
      .open_display_page = [this] { open_display_page(); },
      .open_sound_page = [this] { open_sound_page(); },
      .open_controls_page = [this] { open_controls_page(); },
      .running = running_,
      .lan_link_mode = lan_link_mode_,
      .lan_state = lan_state_,
      .attract_menu = attract_menu_,
      .replay_request = replay_request_,
      .watch_replay_request = watch_replay_request_,
      .page_texts = page_texts_,
      .open_game_page = [this] { open_game_page(); },
      .lan_request = lan_request_,
      .join_enabled = join_enabled_,
      .solo_request = solo_request_,
      .paused = paused_,
      .shape_accepted = shape_accepted_,
      .quick_restart_request = quick_restart_request_,
      .game_id = game_id_,
  });
  cabinets_menu_context& context = *menu_context_;
  context.apply_cabinet_display_settings = [this] {
    apply_cabinet_display_settings(cabinets_, players_, [this] { restart_audio_and_clock(); });
    // Zeroing each view's next picture time drops the old schedule, so the changed picture does
    // not wait for it; sleep_until_due passes over a zero.
    for (cabinet_view& view : views_) view.next_picture_ns = 0;
  };
  context.set_cabinet_picture_shape = [this](int shape) {
    const bool taken = set_cabinet_picture_shape(cabinets_, players_, shape,
                                                 [this] { restart_audio_and_clock(); });
    for (cabinet_view& view : views_) view.next_picture_ns = 0;
    return taken;
  };
  context.change_cabinet_fullscreen = [this](bool on) {
    if (!displays_[0]) return false;
    const bool done =
        set_cabinet_fullscreen(*displays_[0], cabinets_, players_, on, display_trace_frames_,
                               [this] { restart_audio_and_clock(); });
    for (cabinet_view& view : views_) view.next_picture_ns = 0;
    return done;
  };
  // Every cabinet's 3D renderer and graphics driver; a failed GPU start
  // raises the restart flag, the graphics driver's failure ends the session.
  context.change_cabinet_renderer_3d = [this](int step) {
    // The Live Monitor's cabinet is included, unlike in the operations above that are given
    // players_.
    const std::vector<cabinet*> every = every_cabinet();
    cabinet_session_record record{};
    bool error = false;
    change_cabinet_renderer_3d(every, step, error, record, choice_, menu_toast());
    if (error) raise_restart_after_gpu_failure();
    for (cabinet_view& view : views_) view.next_picture_ns = 0;
  };
  // The step is ignored here; the Display page passes 1.
  context.change_cabinet_graphics_driver = [this](int) {
    const std::vector<cabinet*> every = every_cabinet();
    bool error = false;
    change_cabinet_graphics_driver(every, error, menu_toast());
    // pass() returns false where it next tests failed_, and run() then ends the session with code
    // 1.
    if (error) failed_ = true;
  };
  context.quick_restart_available = [this] { return replays().quick_restart_available(); };
  // Cabinet 0's race so far, or its finished race, can be watched.
  context.replay_available = [this] {
    // The host may have no replay support, in which case the pointer is null and there is nothing
    // to watch.
    replay_support* support = cabinets_[0]->host->replay();
    return support && support->has_recording();
  };
  context.map_cabinet_controls = [this](int slot) { return map_cabinet_controls(slot); };
}

// Entries hold plain addresses inside the cabinets and displays, so they must be filled again
// whenever one of those is replaced.
void cabinet_session::fill_menu_slots() {
  for (int slot = 0; slot < cabinet_slots; ++slot) {
    cabinet_menu_slot& entry = menu_slots_[static_cast<size_t>(slot)];
    // Cleared before the check for a cabinet, so that an empty slot keeps no address of a cabinet
    // that is gone.
    entry = {};
    cabinet* c = cabinets_[static_cast<size_t>(slot)].get();
    if (!c) continue;
    entry.board = c->board;
    entry.host = c->host;
    entry.settings = &c->settings;
    entry.settings_dirty = &c->settings_changed;
    entry.replay_open = &c->replay.showing;
    entry.replay = &c->replay.session;
    entry.display = displays_[static_cast<size_t>(slot)].get();
    // Held inputs and assists are kept for player slots only; a slot past them leaves these two at
    // their defaults.
    if (slot < player_slots) {
      entry.held = &held_[static_cast<size_t>(slot)];
      entry.assist = &assists_[static_cast<size_t>(slot)];
    }
  }
}

// Gives non-owning pointers in slot order with empty slots left out, so an index in the result is
// not a slot number: with only cabinet 0 and the Live Monitor present, the monitor is at index 1.
std::vector<cabinet*> cabinet_session::every_cabinet() const {
  std::vector<cabinet*> every;
  for (const std::unique_ptr<cabinet>& c : cabinets_)
    if (c) every.push_back(c.get());
  return every;
}

// The menu is tested when a toast is shown, not when this function object is made. The text is
// logged even if no menu can show it.
toast_function cabinet_session::menu_toast() {
  return [this](const std::string& text, double seconds, int side) {
    log_event("cabinets", "two cabinets: toast: %s\n", text.c_str());
    if (menu_ && menu_->ready()) menu_->show_toast(text, seconds, side);
  };
}

// Takes the cabinets' part of each slot from page_slots and adds what belongs to the display. The
// operations come from menu_context_, so start_menu must have run before.
void cabinet_session::open_display_page() {
  cabinet_display_context display{.slots = page_slots(),
                                  .players = players_,
                                  .menu = *menu_,
                                  .live_monitor_changed = live_monitor_changed_,
                                  .shape_accepted = shape_accepted_};
  for (int slot = 0; slot < cabinet_slots; ++slot) {
    const local_display* shown = displays_[static_cast<size_t>(slot)].get();
    if (!shown || !display.slots[static_cast<size_t>(slot)].used()) continue;
    display.slots[static_cast<size_t>(slot)].window = shown->window;
    // The address, not the value, so the page can follow a fullscreen change made while it is
    // open.
    display.slots[static_cast<size_t>(slot)].fullscreen = &shown->fullscreen.active;
    display.slots[static_cast<size_t>(slot)].colours_gave_up =
        colours_gave_up_query(displays_[static_cast<size_t>(slot)]);
  }
  cabinets_menu_context& context = *menu_context_;
  display.apply_display_settings = context.apply_cabinet_display_settings;
  display.clear_pacing = [this] {
    for (cabinet_view& view : views_) view.next_picture_ns = 0;
  };
  display.change_renderer_3d = context.change_cabinet_renderer_3d;
  display.renderer_3d_value = [this] { return cabinet_renderer_3d_value_text(*cabinets_[0]); };
  // The capture refers to the record held by menu_context_, not to the local name, so it stays
  // valid after this function returns for as long as that record lives.
  display.change_graphics_driver = [&context] { context.change_cabinet_graphics_driver(1); };
  display.change_fullscreen = context.change_cabinet_fullscreen;
  menu_->push_page(make_cabinet_display_actions(display));
}

// Built afresh for each page. Settings and their changed flag are given as addresses of the
// cabinet's own, while replay_open is copied as it stands at the call, unlike the address in
// fill_menu_slots.
std::array<cabinet_display_slot, cabinet_slots> cabinet_session::page_slots() const {
  std::array<cabinet_display_slot, cabinet_slots> slots{};
  for (int slot = 0; slot < cabinet_slots; ++slot) {
    cabinet* c = cabinets_[static_cast<size_t>(slot)].get();
    if (!c) continue;
    slots[static_cast<size_t>(slot)] = {.board = c->board,
                                        .host = c->host,
                                        .settings = &c->settings,
                                        .settings_dirty = &c->settings_changed,
                                        .replay_open = c->replay.showing};
  }
  return slots;
}

// live_monitor_on tells whether the monitor's cabinet exists now. The setting may already differ,
// since apply_menu_changes makes the two agree only when the menu closes.
void cabinet_session::open_sound_page() {
  menu_->push_page(make_cabinets_sound_page(
      {.slots = page_slots(),
       .players = players_,
       .live_monitor_on = cabinets_[live_monitor_slot] != nullptr,
       .apply_display_settings = menu_context_->apply_cabinet_display_settings,
       .menu = *menu_}));
}

// A restart or changed setting noted by this page is acted on in apply_menu_changes, after the
// menu has closed.
void cabinet_session::open_game_page() {
  menu_->push_page(make_cabinets_game_page({.slots = page_slots(),
                                            .players = players_,
                                            .play_style = pc_play_,
                                            .restart_request = restart_request_,
                                            .settings_changed = game_settings_changed_,
                                            .menu = *menu_}));
}

// Cabinet 0's control layout serves for all players.
void cabinet_session::open_controls_page() {
  menu_->push_page(make_cabinet_controls_page(
      {.players = players_,
       .controls = player_controls_,
       .pads = pads_,
       .wanted_pad_ids = wanted_pad_ids_,
       .menu = *menu_,
       .layout = cabinets_[0]->host->control_layout(),
       .game_controls = game::game_controls(game_id_),
       .page_texts = page_texts_,
       .reassign_cabinet_gamepads = [this](int player) { reassign_cabinet_gamepads(player); }}));
}

void cabinet_session::reassign_cabinet_gamepads(int player) {
  if (player < 0 || player >= player_slots) return;
  if (cabinet* c = cabinets_[static_cast<size_t>(player)].get()) {
    // Each cabinet sees its own player as its first: player index 1 is stored in cabinet 1's
    // players[0]. The changed flag gets it saved when the menu closes.
    c->settings.players[0] = player_controls_[static_cast<size_t>(player)];
    c->settings_changed = true;
  }
  std::array<const player_controls*, player_slots> controls{};
  // The controls of all players are passed, not just the changed one's, because the pads are
  // opened for the players together.
  for (size_t i = 0; i < controls.size(); ++i) controls[i] = &player_controls_[i];
  if (open_cabinet_gamepads(pads_, controls, false, wanted_pad_ids_)) clear_pad_state();
  if (menu_) menu_->refresh();
}

// Reads the keyboard and this slot's pad into the cabinet's board, and returns 0 for an empty
// slot. The slot must be a player slot, since it also indexes the pads, held inputs and assists.
int cabinet_session::map_cabinet_controls(int slot) {
  cabinet* c = cabinets_[static_cast<size_t>(slot)].get();
  if (!c) return 0;
  int keys = 0;
  const uint8_t* keyboard = SDL_GetKeyboardState(&keys);
  live_input_frame frame;
  frame.keyboard = std::span<const uint8_t>(keyboard, static_cast<size_t>(keys));
  frame.now_ms = SDL_GetTicks64();
  frame.play_style = &pc_play_;
  const size_t i = static_cast<size_t>(slot);
  // The second of each pair is the board's second player: it has no pad here, and its held inputs
  // go to spare_held_ so that they stay apart from the real player's.
  return map_live_inputs(*c->board, {pads_[i], nullptr}, {&held_[i], &spare_held_[i]},
                         {&c->settings.players[0], &c->settings.players[1]},
                         c->host->control_layout(), *c->host, assists_[i], false, frame);
}

bool cabinet_session::menu_open() const {
  return menu_ && menu_->is_open();
}

// The queue is emptied when resuming as well as when pausing, so sound from before the change is
// not heard after it.
void cabinet_session::pause_sound(bool pause) {
  if (!audio_open_) return;
  audio_.clear();
  audio_.pause(pause);
}

// Called each pass, but acts only when the menu has opened or closed since the last one. False
// means that applying the changes failed, and it ends the session.
bool cabinet_session::follow_menu() {
  const bool open = menu_open();
  if (open == menu_was_open_) return true;
  // Noted before the branches, so each opening or closing is handled once, the LAN game's too.
  menu_was_open_ = open;
  if (lan_game_runs(lan_)) return follow_menu_in_lan_game(open);
  if (open) {
    // Over the attract the cabinets run on under the menu, else the
    // session holds.
    if (attract_menu_) {
      // The queued sound is dropped but the device is not paused, as the attract goes on playing.
      paused_ = replays().holds_pause();
      if (audio_open_) audio_.clear();
    } else {
      paused_ = true;
      pause_sound(true);
    }
    return true;
  }
  attract_menu_ = false;
  // A replay that holds the pause keeps it when the menu closes.
  paused_ = key_paused_ || replays().holds_pause();
  // Sound follows the combined pause: a game paused by key before the menu opened stays silent
  // after it closes.
  pause_sound(paused_);
  return apply_menu_changes();
}

// Gathers the reasons for a reset, saves the files, then resets, so the settings are written from
// the cabinets the menu changed. False means that the save or the reset failed.
bool cabinet_session::apply_menu_changes() {
  // The Live Monitor turned on or off: the group is made again to fit.
  bool reset =
      std::exchange(live_monitor_changed_, false) &&
      (cabinets_[0]->settings.live_monitor != 0) != (cabinets_[live_monitor_slot] != nullptr);
  // The call stands left of the || so that every player's host applies its pending settings, even
  // once an earlier one has asked for a reset.
  for (int slot = 0; slot < players_; ++slot)
    if (cabinet* c = cabinets_[static_cast<size_t>(slot)].get())
      reset = c->host->apply_pending_settings() != 0 || reset;
  bool dirty = game_settings_changed_;
  for (int slot = 0; slot < loop_count(); ++slot)
    if (cabinet* c = cabinets_[static_cast<size_t>(slot)].get())
      dirty = dirty || c->settings_changed;
  // A run with a frame limit writes no files, as with the periodic save in pass().
  if (dirty && quit_after_ < 0 && !save_cabinet_files(files_session())) return false;
  const bool back_to_solo = solo_request_;
  solo_request_ = false;
  // The Game page's play style and Reset game restart every cabinet.
  reset = reset || std::exchange(restart_request_, false);
  game_settings_changed_ = false;
  if (reset || back_to_solo) {
    if (!reset_cabinets(back_to_solo)) return false;
    if (back_to_solo) say("two cabinets: player 2 removed from menu; returned to solo play\n");
  }
  clear_pad_state();
  for (cabinet_view& view : views_) view.next_picture_ns = 0;
  // The time is read anew, after any save and reset, so that neither they nor the time in the menu
  // are made up as game frames.
  restart_session_clock(clock_, pace_ns());
  return true;
}

// pass() calls this after follow_menu, so a row that closes the menu and leaves a request has its
// request served after the closing has set the pause.
void cabinet_session::serve_menu_requests() {
  if (menu_request_slot_ >= 0) {
    // A game's service row: the Test switch once that cabinet has booted.
    if (menu_request_slot_ < player_slots)
      assists_[static_cast<size_t>(menu_request_slot_)].press_test_when_ready = true;
    // Cleared for a slot past the players as well, where no Test switch is pressed.
    menu_request_slot_ = -1;
  }
  serve_replay_requests();
  if (resume_request_) {
    resume_request_ = false;
    key_paused_ = false;
    // Resuming drops the key's pause, but a menu open over a game still holds the session; one
    // over the attract does not.
    paused_ = menu_open() && !attract_menu_;
    if (!paused_) {
      pause_sound(false);
      restart_audio_and_clock();
    }
  }
  if (std::exchange(lan_request_, false)) open_lan_page();
}

// Builds the notice anew for each drawing of the menu, so a cabinet's words go once its notice is
// empty. A shown replay bar takes its place.
void cabinet_session::set_session_notice() {
  if (!menu_ || !menu_->ready()) return;
  if (show_replay_bar()) return;
  std::string text;
  const bool pause_notice = paused_ && game_id_ == "qd" && players_ == 1 && lan_link_mode_ == 0;
  if (pause_notice) text = "Paused";
  for (int slot = 0; slot < loop_count(); ++slot) {
    const cabinet* c = cabinets_[static_cast<size_t>(slot)].get();
    if (!c || c->notice.empty()) continue;
    // One line for each notice. With two players, slot 1 gives "Player 2: " and its words; a solo
    // player's notice has no prefix and follows "Paused" on a new line.
    if (!text.empty()) text += "\n";
    if (slot == live_monitor_slot)
      text += "Live Monitor: ";
    else if (players_ > 1)
      text += "Player " + std::to_string(slot + 1) + ": ";
    text += c->notice;
  }
  // This runs at every drawing, so a failure is logged once instead of filling the log.
  if (!menu_->set_notice(text, false, pause_notice ? 1 : 0))
    log_once({"cabinets", "session status notice unavailable"},
             "two cabinets: session status notice unavailable\n");
}
