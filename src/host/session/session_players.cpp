// The players' side of the session: the link group and the Live Monitor's
// cabinet fitted to the players, a player's cabinet added and a player
// retired, the reset of every cabinet (back to solo play or with several
// players), and the callbacks a cabinet's game context reaches the session
// by.
#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/log/log.h"
#include "board/game/game_context.h"
#include "board/game/game_page_texts.h"
#include "board/game/local_cabinet_link.h"
#include "board/game/registry.h"
#include "games/game_host/game_host.h"
#include "host/display/renderer_choice.h"
#include "host/files/bg_saver.h"
#include "host/menu/menu_ui.h"
#include "host/menu/root_menus.h"
#include "host/saves/saves.h"
#include "host/session/cabinet_display_settings.h"
#include "host/session/cabinet_files.h"
#include "host/session/cabinet_log.h"
#include "host/session/cabinet_monitor_window.h"
#include "host/session/cabinet_pictures.h"
#include "host/session/cabinet_save_moves.h"
#include "host/session/cabinet_session.h"
#include "host/session/session_time.h"
#include "host/start/game_host_instance.h"
#include "machine/karvex.h"

namespace {

using cabinet_log::say;

// What a cabinet's compositor and GPU 3D made on its renderer, released
// before the cabinet leaves its display.
void release_cabinet_pictures(cabinet& cab) {
  release_cabinet_compositor(cab);
  if (cab.board) {
    cab.board->renderer().gpu.backend.reset();
    // Turned off together with the backend, so that the board does not count on one that is gone.
    cab.board->renderer().gpu.gpu3d_on = false;
  }
  cab.backend.reset();
  cab.shares_device = false;
}

// A view's textures gone and its place forgotten, so that it is made again.
void forget_view(cabinet_view& view, const std::shared_ptr<local_display>& display) {
  // The textures belong to the display's renderer, so this has to run while that display still
  // exists; without one, release gets a null renderer.
  view.release(display ? display->renderer.get() : nullptr);
  view.place = {};
  view.aspect = 0;
  view.next_picture_ns = 0;
  view.fresh = false;
}

}  // namespace

// Gathers the session's state for building one cabinet. Parts of it are pointers to the session's
// own members, so it must not outlive the session. `players` is the count with the new cabinet
// included: a join from two players passes 3.
cabinet_build_session cabinet_session::build_session(int players) {
  cabinet_build_session build;
  build.slots = cabinets_;
  build.regions = &regions_;
  build.switches = switches_.machine;
  build.data_folder = data_folder_;
  build.assets_folder = assets_;
  build.pc_play_style = &pc_play_;
  build.fullscreen = fullscreen_;
  build.scale = scale_;
  build.picture_shape = picture_shape_;
  build.steam_deck = switches_.host.steam_deck;
  build.players = players;
  build.make_host = [] { return make_game_host(); };
  build.code = &code_map_;
  return build;
}

// True also when there was nothing to keep, so callers can treat false as a failed save. A
// negative quit_after_ keeps saves; with 0 or more they are written only under the save switch.
bool cabinet_session::save_if_kept() {
  const bool keep_saves = quit_after_ < 0 || switches_.host.save;
  return !keep_saves || save_cabinet_files(files_session());
}

// Passes the players' boards in slot order, skipping empty slots, with the monitor's board or null
// beside them. Cabinet 0's host makes the link. An exception and a null result both end in a told
// null, so callers need only test the pointer.
std::unique_ptr<local_cabinet_link> cabinet_session::make_cabinet_link() {
  std::vector<karvex*> machines;
  for (int slot = 0; slot < players_; ++slot)
    if (cabinet* c = cabinets_[static_cast<size_t>(slot)].get()) machines.push_back(c->board);
  cabinet* monitor = cabinets_[live_monitor_slot].get();
  std::unique_ptr<local_cabinet_link> made;
  try {
    made = cabinets_[0]->host->make_local_link(machines, monitor ? monitor->board : nullptr);
  } catch (const std::exception& error) {
    say("two cabinets: local link: %s\n", error.what());
    return nullptr;
  }
  if (!made)
    say("two cabinets: %s did not provide a local link implementation\n", current_game_title());
  return made;
}

// Fits the monitor, the roles and the link to players_ and the settings. A group that already fits
// is kept; otherwise the old link goes first, then the retired cabinets, and the monitor is made
// or removed. Roles are set before a missing link is made, and the monitor's window comes last.
// False means that the monitor, its window, its pictures or the link could not be made, and the
// steps already done stay done.
bool cabinet_session::create_local_link() {
  cabinet& first = *cabinets_[0];
  // Three conditions: the game offers a monitor, there are at most three players, and player 1 has
  // it on. A fourth player therefore removes it.
  const bool wanted =
      page_texts_ && page_texts_->live_monitor && players_ < 4 && first.settings.live_monitor != 0;
  cabinet* monitor = cabinets_[live_monitor_slot].get();
  const bool as_wanted = (monitor != nullptr) == wanted;
  // Plain solo play: nothing to tear down and nothing to make.
  if (retired_.empty() && as_wanted && !link_ && players_ <= 1 && !monitor) {
    first.context->link_role = static_cast<int32_t>(cabinet_role::solo);
    first.context->standalone = players_ == 1;
  } else if (!(retired_.empty() && as_wanted && link_ && linked_ == players_)) {
    // The frame job may still be running the cabinets that are about to be unlinked or destroyed.
    if (frame_job_) frame_job_->wait();
    // The link was made from raw board pointers, so it goes before the retired cabinets and the
    // monitor that own those boards.
    link_.reset();
    linked_ = 0;
    retired_.clear();
    if (wanted && !monitor) {
      if (!create_cabinet(build_session(players_), live_monitor_slot)) {
        // A half-built cabinet must not stay, because a filled slot is taken as a working monitor
        // from here on.
        cabinets_[live_monitor_slot].reset();
        return false;
      }
      monitor = cabinets_[live_monitor_slot].get();
      monitor->host->sync_shared_settings(*first.board);
      monitor->settings.renderer_3d =
          renderer_3d_under_switch(switches_.host, monitor->settings.renderer_3d);
      install_cabinet_menu_hooks(live_monitor_slot);
      first.context->link_role = static_cast<int32_t>(cabinet_role::master);
      first.context->standalone = false;
    } else if (!wanted && monitor) {
      // Pictures and textures are released while their display is alive, then the display goes,
      // then the cabinet.
      release_cabinet_pictures(*monitor);
      forget_view(views_[live_monitor_slot], displays_[live_monitor_slot]);
      displays_[live_monitor_slot].reset();
      cabinets_[live_monitor_slot].reset();
      monitor = nullptr;
    }
  }
  // The roles of the players' cabinets.
  for (int slot = 0; slot < players_; ++slot) {
    game_context& context = *cabinets_[static_cast<size_t>(slot)]->context;
    // One player with a monitor is not solo: cabinet 0 becomes master and the monitor relay. With
    // three players, slot 0 is master and slots 1 and 2 are slaves.
    const bool solo = players_ == 1 && !monitor;
    context.link_role = static_cast<int32_t>(solo        ? cabinet_role::solo
                                             : slot == 0 ? cabinet_role::master
                                                         : cabinet_role::slave);
    context.standalone = solo;
  }
  if (monitor) monitor->context->link_role = static_cast<int32_t>(cabinet_role::relay);
  // Made only when missing, so a group that was kept above also keeps its link and its
  // link_frames_ count.
  if ((players_ >= 2 || monitor) && !link_) {
    link_ = make_cabinet_link();
    if (!link_) return false;
    link_frames_ = 0;
  }
  // The player count this link was made for; the next call compares it with players_ to see
  // whether the link still fits.
  linked_ = link_ ? players_ : 0;
  fill_menu_slots();

  monitor_window_session window;
  window.slots = cabinets_;
  window.displays = displays_;
  window.views = views_;
  window.players = players_;
  window.on_demand = on_demand_;
  if (monitor) window.request = display_request(*monitor, live_monitor_slot);
  // Waits first, since the frame job may be using the pictures that are being released.
  window.release_pictures = [this](cabinet& cab) {
    if (frame_job_) frame_job_->wait();
    release_cabinet_pictures(cab);
  };
  // Holding the old display keeps its address from being reused, so the pointer comparison below
  // reliably tells whether the window step replaced it.
  const std::shared_ptr<local_display> before = displays_[live_monitor_slot];
  if (!open_live_monitor_window(window)) return false;
  // On an unchanged display the monitor's compositor and GPU 3D are still good. A monitor made
  // just now had no display before, so it goes on to get them.
  if (!monitor || displays_[live_monitor_slot] == before) return true;
  // The monitor's pictures on its new display.
  views_[live_monitor_slot].next_picture_ns = 0;
  fill_menu_slots();
  if (!choose_cabinet_compositor(*monitor, *displays_[live_monitor_slot], switches_.host))
    return false;
  return start_cabinet_gpu3d(*monitor, monitor->settings.renderer_3d, choice_);
}

// The raw slot pointers are taken afresh on each call, because joins, retirements and resets
// change which cabinet a slot holds. An empty slot gives null.
cabinet_files_session cabinet_session::files_session() {
  for (size_t i = 0; i < slot_pointers_.size(); ++i) slot_pointers_[i] = cabinets_[i].get();
  cabinet_files_session files;
  files.slots = slot_pointers_;
  files.players = players_;
  files.data_folder = data_folder_;
  files.max_players = max_players_;
  files.keep_absent_players = on_demand_;
  files.controls = player_controls_;
  files.spare_settings = player_settings_;
  files.saver = saver_.get();
  // The LAN copies are handed over only while one is kept; otherwise both fields keep their
  // defaults.
  if (lan_.copy.kept) {
    files.lan_nvram = &lan_.kept_nvram;
    files.lan_eeprom = &lan_.kept_eeprom;
  }
  return files;
}

void cabinet_session::clear_every_pad_state() {
  // Covers the monitor's cabinet as well as the players'.
  for (const std::unique_ptr<cabinet>& c : cabinets_)
    if (c) clear_cabinet_pad_state(c->pad_state);
  clear_pad_state();
}

// Reboots every cabinet, dropping all but the first when `back_to_solo` is set and cabinets are
// made on demand. The order matters: save, shrink, fit the link, rebuild changed code, copy
// cabinet 0's shared settings, boot. Input, sound and clock are restarted only after the boot has
// succeeded.
bool cabinet_session::reset_cabinets(bool back_to_solo) {
  if (frame_job_) frame_job_->wait();
  // The boots end the races the replays show.
  replays().close_cabinet_replay();
  // Written while all cabinets still exist, since the solo branch below destroys the others and
  // their unsaved state with them.
  if (!save_if_kept()) return false;
  if (back_to_solo && on_demand_) {
    // As in create_local_link, the link goes before the boards it points to.
    link_.reset();
    linked_ = 0;
    retired_.clear();
    for (int slot = 1; slot < player_slots; ++slot) {
      std::unique_ptr<cabinet>& c = cabinets_[static_cast<size_t>(slot)];
      if (c) {
        release_cabinet_pictures(*c);
        forget_view(views_[static_cast<size_t>(slot)], displays_[static_cast<size_t>(slot)]);
        displays_[static_cast<size_t>(slot)].reset();
        c.reset();
      }
      // Cleared for empty slots too, so that a later joiner does not inherit a rebuild.
      code_changed_[static_cast<size_t>(slot)] = false;
    }
    // Set before create_local_link, which takes the wanted group from this count.
    players_ = 1;
  }
  if (!create_local_link()) return false;
  for (int slot = 0; slot < loop_count(); ++slot) {
    cabinet* c = cabinets_[static_cast<size_t>(slot)].get();
    if (!c) continue;
    // code_changed_ covers player slots only; a cabinet past them goes by needs_recompile alone.
    const bool changed = slot < player_slots && code_changed_[static_cast<size_t>(slot)];
    // A game that changed its code has its native code built again.
    if (c->host->needs_recompile() || changed) {
      if (slot < player_slots) code_changed_[static_cast<size_t>(slot)] = false;
      rebuild_cabinet_native(*c, slot, code_map_);
    }
    if (slot >= 1) c->host->sync_shared_settings(*cabinets_[0]->board);
  }
  if (!boot_and_prepare("two cabinets: linked reset did not complete\n",
                        "two cabinets: linked settings reboot did not complete\n"))
    return false;
  // Buttons held before or during the boot must not reach the rebooted games as presses.
  clear_every_pad_state();
  if (back_to_solo) {
    join_queued_ = false;
    second_join_ = false;
  }
  if (on_demand_ && SDL_WasInit(SDL_INIT_VIDEO) && displays_[0] && displays_[0]->window)
    SDL_SetWindowTitle(displays_[0]->window, product_.c_str());
  if (statistics_) reset_session_statistics(statistics_record_, pass_state_, session_now_ns());
  // Sound from before the reset is dropped, and the clock starts again from now, so that the time
  // spent booting does not count as frames owed.
  if (audio_open_) audio_.clear();
  restart_session_clock(clock_, pace_ns());
  for (cabinet_view& view : views_) view.next_picture_ns = 0;
  if (menu_) menu_->refresh();
  log_event("cabinets", "two cabinets: reset complete, %d cabinet(s) running\n", players_);
  return true;
}

// Draws and presents one last frame, which stays on the screen while a join blocks the loop to
// build and boot. With no display or renderer there is nothing to hold, and that is a success.
bool cabinet_session::hold_current_picture() {
  local_display* display = displays_[0].get();
  if (!display || !display->renderer) return true;
  kxr::renderer& renderer = *display->renderer;
  renderer.set_draw_colour(0, 0, 0, 255);
  if (!renderer.clear()) {
    say("two cabinets: could not prepare linked session: %s\n", SDL_GetError());
    return false;
  }
  int width = 0;
  int height = 0;
  if (!renderer.output_size(width, height)) {
    say("two cabinets: could not prepare linked session: %s\n", SDL_GetError());
    return false;
  }
  cabinet_view& view = views_[0];
  if (view.picture) {
    // Cabinet 0's picture over the whole output, as one player sees it.
    const view_place kept = view.place;
    view.place =
        place_view(0, width, height, cabinets_[0]->settings.picture_shape, 0, 1, false, false);
    const bool drawn = draw_cabinet_view(*display, view, cabinets_[0]->settings, 0);
    // Put back before the result is tested, so that a failed draw also leaves the view in its own
    // place.
    view.place = kept;
    if (!drawn) {
      say("two cabinets: current picture: %s\n", SDL_GetError());
      return false;
    }
  }
  if (menu_ && menu_->ready()) menu_->draw();
  if (!renderer.present()) {
    say("two cabinets: current picture present: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

// Prepares a newly built cabinet for split-screen. It shares player 1's display instead of getting
// a window, and its slot's view starts empty. The slot's own controls are set after the shared
// settings are copied, so that the copy cannot replace them.
bool cabinet_session::fit_joined_cabinet(int slot) {
  cabinet& cab = *cabinets_[static_cast<size_t>(slot)];
  install_cabinet_menu_hooks(slot);
  cab.host->sync_shared_settings(*cabinets_[0]->board);
  cab.settings.players[0] = player_controls_[static_cast<size_t>(slot)];
  cab.settings.renderer_3d = renderer_3d_under_switch(switches_.host, cab.settings.renderer_3d);
  displays_[static_cast<size_t>(slot)] = displays_[0];
  cab.shared_display = true;
  forget_view(views_[static_cast<size_t>(slot)], displays_[0]);
  if (!choose_cabinet_compositor(cab, *displays_[0], switches_.host)) return false;
  return start_cabinet_gpu3d(cab, cab.settings.renderer_3d, choice_);
}

// Adds a cabinet in the first free slot, then remakes the link and boots the whole group, so the
// running games start over. With two players the new slot is 2 and players_ becomes 3. The current
// picture is shown and the saves are written before anything changes. False can come after the
// cabinet was added; only a failed build takes the count back.
bool cabinet_session::join_player() {
  if (frame_job_) frame_job_->wait();
  if (!hold_current_picture()) return false;
  if (!save_if_kept()) return false;
  const int slot = players_;
  players_ = slot + 1;
  if (!create_cabinet(build_session(players_), slot)) {
    // The half-built cabinet is no player's: the session's end saves without it.
    cabinets_[static_cast<size_t>(slot)].reset();
    players_ = slot;
    return false;
  }
  if (!fit_joined_cabinet(slot)) return false;
  cabinet& first = *cabinets_[0];
  if (players_ == 4 && first.settings.live_monitor != 0) {
    // create_local_link already refuses a monitor with four players; changing the setting as well
    // keeps the menu and the saved settings in step with that.
    first.settings.live_monitor = 0;
    first.settings_changed = true;
    log_event("Live Monitor", "Live Monitor: disabled for four players\n");
  }
  first.context->link_role = static_cast<int32_t>(cabinet_role::master);
  first.context->standalone = false;
  // A new player: the group is made again with every player's cabinet.
  if (frame_job_) frame_job_->wait();
  // With no link and at least two players, create_local_link takes its rebuilding branch.
  link_.reset();
  linked_ = 0;
  if (!create_local_link()) return false;
  if (!link_) {
    say("two cabinets: linked session was not created\n");
    return false;
  }
  if (!boot_and_prepare("two cabinets: join boot did not complete\n",
                        "two cabinets: linked join reboot did not complete\n"))
    return false;
  clear_every_pad_state();
  // Handed to the slot before join_controller_ is reset below.
  wanted_pad_ids_[static_cast<size_t>(slot)] = join_controller_;
  join_queued_ = false;
  second_join_ = false;
  join_controller_ = 0;
  if (audio_open_) audio_.clear();
  restart_session_clock(clock_, pace_ns());
  for (cabinet_view& view : views_) view.next_picture_ns = 0;
  if (displays_[0] && displays_[0]->window)
    SDL_SetWindowTitle(displays_[0]->window, product_.c_str());
  if (statistics_) reset_session_statistics(statistics_record_, pass_state_, session_now_ns());
  fill_menu_slots();
  if (menu_) menu_->refresh();
  if (players_ == 2)
    say("two cabinets: player 2 joined, two cabinets running, split-screen enabled\n");
  else
    say("local multiplayer: player %d joined, %d cabinets running, split-screen enabled\n",
        players_, players_);
  return true;
}

// Takes one player out without a reboot, so the others play on. Later cabinets move down a slot
// together with their table entries, folders and save files: with A, B, C and slot 0 leaving, B
// becomes player 1 and C player 2. The retired cabinet stays alive in retired_ until the group is
// next remade. The last player is never retired, and that call returns true.
bool cabinet_session::retire_player(int slot) {
  if (players_ <= 1) return true;
  if (frame_job_) frame_job_->wait();
  if (!save_if_kept()) return false;
  cabinet* leaving = cabinets_[static_cast<size_t>(slot)].get();
  // Asked before any slot or table is touched, so a refusal leaves the session's layout as it was.
  if (!link_ || !leaving || !link_->retire(*leaving->board)) {
    say("local multiplayer: cannot retire player %d without interrupting the game\n", slot + 1);
    return false;
  }
  // Taken by value now, because after the shift slot 0 may hold another cabinet.
  const host_settings first_settings = cabinets_[0]->settings;
  player_settings_[static_cast<size_t>(slot)] = leaving->settings;

  // Out of its slot: nothing pressed, silent, no longer shown, kept until
  // the group is made again.
  leaving->board->io_window().inputs.buttons.fill(0xff);
  leaving->board->set_sound_volumes(0.0f, 0.0f);
  leaving->board->set_game_shown(false);
  release_cabinet_pictures(*leaving);
  // Views from this slot on would otherwise show the picture of the cabinet that was there before
  // the shift.
  for (int s = slot; s < players_; ++s) forget_view(views_[static_cast<size_t>(s)], displays_[0]);
  // Moved, not destroyed: the link still stands, and create_local_link frees this cabinet only
  // after dropping that link.
  retired_.push_back(std::move(cabinets_[static_cast<size_t>(slot)]));
  const int last = players_ - 1;
  // Goes upwards, so each target has just been emptied. Moving the unique_ptr leaves the cabinet
  // at its address, and pointers to it stay good.
  for (int s = slot; s < last; ++s) {
    const auto to = static_cast<size_t>(s);
    cabinets_[to] = std::move(cabinets_[to + 1]);
  }
  displays_[static_cast<size_t>(last)].reset();
  // The session's tables turn with the cabinets: the retiring player's
  // entries go to the last place in use.
  const auto first_slot = static_cast<ptrdiff_t>(slot);
  const auto end_slot = static_cast<ptrdiff_t>(players_);
  const auto turn = [&](auto& table) {
    // A left turn by one: slot 1 leaving three players turns a, b, c into a, c, b. Places past the
    // old player count do not move.
    std::rotate(table.begin() + first_slot, table.begin() + first_slot + 1,
                table.begin() + end_slot);
  };
  turn(player_controls_);
  turn(pads_);
  turn(wanted_pad_ids_);
  turn(code_changed_);
  turn(player_settings_);
  turn(held_);
  turn(assists_);
  // Lowered only now, because the turns above need the old count as their end.
  players_ = last;
  // The retired player's pad wish and rebuild flag are dropped, but the controls and settings stay
  // in this place, where the next join's slot finds them.
  wanted_pad_ids_[static_cast<size_t>(last)] = no_gamepad;
  code_changed_[static_cast<size_t>(last)] = false;
  if (slot == 0) {
    // The new player 1 takes the old one's display and sound settings.
    host_settings& mine = cabinets_[0]->settings;
    // Controls belong to the person and the rest to the seat, so they are set aside while the old
    // player 1's settings are copied over.
    const std::array<player_controls, 2> own = mine.players;
    mine = first_settings;
    mine.players = own;
  }

  // The cabinets from the retiring slot on take their new folders, and the
  // save files move with them.
  std::vector<std::string> names{"nvram.sav"};
  const machine_saves paths(*cabinets_[0]->board, *cabinets_[0]->host, data_folder_);
  names.push_back(std::filesystem::path(paths.eeprom_path()).filename().string());
  const std::string save_name = cabinets_[0]->host->save_file_name();
  if (!save_name.empty()) names.push_back(save_name);
  // A write still under way in the background could land in a folder whose files are being moved.
  if (saver_) saver_->wait_idle();
  std::string error;
  // players_ is already lowered, so adding 1 gives the old count: 3 when three players become two.
  if (!move_saves_with_cabinets(data_folder_, slot, players_ + 1, names, error)) {
    say("local multiplayer: cannot move the saves of player %d: %s\n", slot + 1, error.c_str());
    return false;
  }
  // Each path is derived from the new slot, so a cabinet that moved from slot 2 to 1 now saves in
  // slot 1's folder, where its files have just gone.
  for (int s = slot; s < players_; ++s) {
    cabinet& cab = *cabinets_[static_cast<size_t>(s)];
    cab.folder = cabinet_folder(data_folder_, s);
    cab.settings_file = cab.folder + "/settings.ini";
    cab.context->data_folder = cab.folder;
    const std::string name = cab.host->save_file_name();
    cab.save_path = name.empty() ? std::string() : cab.folder + "/" + name;
    cab.settings.players[0] = player_controls_[static_cast<size_t>(s)];
    // Installed again because the service_menu callback holds the slot number by value and would
    // still name the old slot.
    install_cabinet_menu_hooks(s);
  }
  // The link itself is left alone here; the filled retired_ list makes the next create_local_link
  // replace it.
  if (players_ == 1 && !cabinets_[live_monitor_slot]) {
    cabinets_[0]->context->link_role = static_cast<int32_t>(cabinet_role::solo);
  }

  // Open pages may carry callbacks made for the old slots, so the menu closes before its slots are
  // filled again.
  if (menu_) menu_->close();
  fill_menu_slots();
  reopen_pads();
  apply_cabinet_display_settings(cabinets_, players_, [this] { restart_audio_and_clock(); });
  for (cabinet_view& view : views_) view.next_picture_ns = 0;
  // Saves a second time, now under the new folders, so that the files on disk match the new order
  // of players.
  if (!save_if_kept()) return false;
  say("two cabinets: player %d controller disconnected; %s (%d player(s) remain)\n", slot + 1,
      players_ == 1 ? "returned to solo play" : "keeping split-screen session", players_);
  return true;
}

// Connects a cabinet's context to the session's menu. The callbacks hold the session, so they must
// not be called after it ends, and they test menu_ on each call because there may be none. Run
// this again whenever a cabinet changes slot.
void cabinet_session::install_cabinet_menu_hooks(int slot) {
  cabinet& cab = *cabinets_[static_cast<size_t>(slot)];
  // The cabinet's own address, not its slot, so the callback still marks the right cabinet after a
  // shift.
  cabinet* self = &cab;
  cab.context->changed = [self] { self->settings_changed = true; };
  // The game's service row: the menu closes, and at the next pass the
  // runner has this cabinet's Test switch pressed once the game has booted.
  cab.context->service_menu = [this, slot] {
    menu_request_slot_ = slot;
    if (menu_) menu_->close();
  };
  // The game's own rows open and replace pages of the session's menu.
  cab.context->open_menu_page = [this](std::string title, std::string help,
                                       std::vector<menu_item> items) {
    if (menu_) menu_->push_page({std::move(title), std::move(help), std::move(items)});
  };
  cab.context->replace_menu_page = [this](std::string title, std::string help,
                                          std::vector<menu_item> items, int select) {
    if (menu_) menu_->replace_page({std::move(title), std::move(help), std::move(items)}, select);
  };
  // Without a menu the game gets an empty item.
  cab.context->back_item = [this] { return menu_ ? make_back_item(*menu_) : menu_item{}; };
  cab.context->refresh_menu = [this] {
    if (menu_) menu_->refresh();
  };
  cab.context->begin_key_capture = [this](std::string prompt, std::function<bool(int)> handler,
                                          std::function<void()> cancel) {
    // Without a menu the capture never starts, and neither `handler` nor `cancel` is called.
    if (!menu_) return;
    menu_->begin_capture(
        std::move(prompt),
        [handler = std::move(handler)](const SDL_Event& event) {
          // Only key presses reach the game's handler, as SDL scancodes; for other events the
          // answer is false and the handler is not called.
          return event.type == SDL_KEYDOWN && handler(static_cast<int>(event.key.keysym.scancode));
        },
        std::move(cancel));
  };
}
