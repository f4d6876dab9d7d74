// The session's LAN: its state set up from the game's LAN identity, the LAN
// work of each pass with the runner's hooks (the linked cabinet's start and
// its way back to a room of its own), the frame gate, the host's pause that
// holds every cabinet's frames, the exchange after each linked frame, the P
// key and the menu on the host and on a client, the LAN page opened from the
// menu and refreshed, and the LAN line of the status.
#include "host/session/session_lan.h"

#include <SDL.h>

#include "base/log/log.h"
#include "games/game_host/game_host.h"
#include "host/lan/lan_notice.h"
#include "host/lan/lan_session.h"
#include "host/lan/lan_socket.h"
#include "host/lan/lan_ticks.h"
#include "host/menu/cabinet_root_menu.h"
#include "host/menu/menu_ui.h"
#include "host/session/cabinet_log.h"
#include "host/session/cabinet_session.h"
#include "host/session/session_boot.h"
#include "host/session/session_frame_loop.h"
#include "host/session/session_time.h"
#include "machine/karvex.h"

namespace {

using cabinet_log::say;

constexpr double lan_key_toast_seconds = 4;

}  // namespace

void run_linked_lan_frame(lan_link& link, karvex& machine) {
  log_scope scope(machine.log());
  do {
    if (machine.line_counter() == karvex::vblank_line) link.load_group(machine);
    machine.run_line();
  } while (machine.line_counter() != 0 && !machine.halted());
}

void cabinet_session::set_up_lan() {
  session_lan& lan = lan_;
  cabinet& first = *cabinets_[0];
  lan.ui.config = first.host->lan_identity();
  lan_page_context& page = lan.page;
  page.menu = menu_.get();
  page.lan = &lan.ui;
  page.link = &lan.link;
  page.editor = &lan.editor;
  page.store.settings = &first.settings;
  page.store.write = [this] {
    cabinet& owner = *cabinets_[0];
    return owner.settings.write(owner.settings_file, *owner.host);
  };
  page.player_limit = lan_player_limit(lan.ui.config);
  page.two_player = page.player_limit == 2;
  page.broadcast_address = lan_broadcast_address(switches_.host.lan_broadcast);
  page.availability = [this] {
    lan_availability now;
    now.pc_play = pc_play_ != 0;
    now.one_cabinet = players_ == 1;
    now.monitor_cabinet = cabinets_[live_monitor_slot] != nullptr;
    now.join_waiting = join_queued_;
    now.game_ready = cabinets_[0]->host->ready_for_lan();
    now.live_monitor_setting = cabinets_[0]->settings.live_monitor != 0;
    return now;
  };
  const toast_function toast = menu_toast();
  page.toast = [toast](const std::string& text, double seconds) { toast(text, seconds, 0); };
  page.refresh = [this] { refresh_lan_page(); };

  lan_runner& runner = lan.runner;
  runner.page = &page;
  runner.link = &lan.link;
  runner.fingerprint = fingerprint_;
  runner.ready_for_lan = [this] { return cabinets_[0]->host->ready_for_lan(); };
  runner.shared_settings = [this] { return cabinets_[0]->host->shared_race_settings(); };
  runner.boot_complete = [this] { return cabinets_[0]->host->boot_complete(*cabinets_[0]->board); };
  runner.machine = [this] { return cabinets_[0]->board; };
  runner.generation = [] { return static_cast<uint32_t>(session_now_ns()); };
  runner.start_cabinet = [this](std::span<const uint8_t> packet) { return start_lan_game(packet); };
  runner.open_room = [this](bool close) { return open_lan_room(close); };
  runner.toast = page.toast;
  runner.refresh_page = [this] { refresh_lan_page(); };

  lan_cabinet_hooks& hooks = lan.hooks;
  hooks.fingerprint = fingerprint_;
  hooks.apply_settings = [this](std::span<const uint8_t> settings) {
    return cabinets_[0]->host->apply_shared_race_settings(settings);
  };
  hooks.set_role = [this](int role) {
    cabinet& owner = *cabinets_[0];
    owner.context->link_role = role;
    owner.context->standalone = role == 0;
    owner.host->prepare_eeprom();
  };
  hooks.reset_linked = [this] {
    cabinet& owner = *cabinets_[0];
    owner.host->before_reset();
    owner.board->reset();
    attach_cabinet_native(owner);
    owner.board->audio_samples().clear();
    pass_state_.boot_wait = true;
    pass_state_.boot_frames = 0;
    pass_state_.boot_wait_start_ns = pace_ns();
    if (menu_) menu_->close();
    menu_was_open_ = false;
    attract_menu_ = false;
    if (audio_open_) {
      audio_.clear();
      audio_.pause(false);
    }
    restart_session_clock(clock_, pace_ns());
  };
  hooks.reboot_standalone = [this] {
    cabinet& owner = *cabinets_[0];
    boot_steps steps;
    steps.run_frame = [&owner] { owner.board->run_frame(); };
    steps.attach_native = [&owner](karvex&) { attach_cabinet_native(owner); };
    return boot_cabinet_standalone({owner.board, owner.host, 0, owner.settings.volume}, steps);
  };
  hooks.run_frame = [this] {
    karvex& machine = *cabinets_[0]->board;
    machine.run_frame();
    machine.audio_samples().clear();
  };
  hooks.ready_for_lan = [this] { return cabinets_[0]->host->ready_for_lan(); };
  hooks.show_lan_page = [this] {
    lan_.held = false;
    open_lan_page();
  };
}

bool cabinet_session::start_lan_game(std::span<const uint8_t> packet) {
  // A frame run ahead in the room is finished first, its sound and count taken.
  if (!wait_for_cabinet_frames()) failed_ = true;
  session_lan& lan = lan_;
  cabinet& first = *cabinets_[0];
  lan.hooks.machine = first.board;
  lan.hooks.nvram_range = first.host->lan_nvram_range();
  lan.hooks.policy = first.host->lan_game_policy();
  const bool started = start_lan_cabinet(lan.page, lan.link, lan.copy, lan.hooks, packet);
  keep_lan_files_copies();
  return started;
}

bool cabinet_session::open_lan_room(bool close) {
  frame_job_->wait();
  const bool opened = lan_open_room(lan_.page, lan_.link, lan_.copy, lan_.hooks, close);
  keep_lan_files_copies();
  note_lan_state();
  return opened;
}

void cabinet_session::keep_lan_files_copies() {
  session_lan& lan = lan_;
  lan.kept_nvram.clear();
  lan.kept_eeprom.clear();
  if (!lan.copy.kept) return;
  lan.kept_nvram = lan.copy.nvram;
  const eeprom_image image =
      lan.copy.has_words ? save_eeprom_image(lan.copy.words) : lan.copy.substitute;
  lan.kept_eeprom.assign(image.begin(), image.end());
}

void cabinet_session::note_lan_state() {
  lan_link_mode_ = lan_game_runs(lan_) ? 1 : 0;
  lan_state_ = lan_state(lan_.ui.session);
}

bool cabinet_session::run_lan_work() {
  const int result = run_lan_pass(lan_.runner, SDL_GetTicks64(), lan_boot_clock_ms());
  note_lan_state();
  return result == 0;
}

void cabinet_session::refresh_lan_page() {
  if (!menu_ || !menu_->is_open()) return;
  menu_->update_page(build_lan_page(lan_.page));
}

void cabinet_session::open_lan_page() {
  session_lan& lan = lan_;
  if (!ensure_lan_name(lan.ui, lan.page.store, lan.page.two_player)) return;
  attract_menu_ = false;
  if (!menu_ || !menu_->ready()) return;
  if (!menu_->is_open()) menu_->open(make_cabinets_root_page(*menu_context_), true);
  menu_->push_page(build_lan_page(lan.page));
}

void cabinet_session::follow_lan_pause() {
  session_lan& lan = lan_;
  if (!lan_game_runs(lan)) {
    if (!lan.held) return;
    // The linked game ended while its host held it: the local pause again.
    lan.held = false;
    paused_ = key_paused_ || (menu_open() && !attract_menu_);
    pause_sound(paused_);
    restart_session_clock(clock_, pace_ns());
    return;
  }
  const bool held = lan_game_held(lan);
  paused_ = held;
  if (held == lan.held) return;
  lan.held = held;
  restart_session_clock(clock_, pace_ns());
  if (audio_open_) {
    audio_.clear();
    audio_.pause(held || attract_menu_);
  }
}

bool cabinet_session::follow_menu_in_lan_game(bool open) {
  lan_link& link = lan_.link;
  const uint64_t now = SDL_GetTicks64();
  if (open) {
    // The host's menu pauses every cabinet; a client's menu lets the race
    // run on under it.
    if (link.own_cabinet == 1) link.set_pause(true, now);
    if (audio_open_) audio_.clear();
    return true;
  }
  attract_menu_ = false;
  if (link.own_cabinet == 1) link.set_pause(false, now);
  if (audio_open_) audio_.pause(lan_game_held(lan_));
  return apply_menu_changes();
}

bool cabinet_session::lan_pause_key() {
  lan_link& link = lan_.link;
  if (!lan_game_runs(lan_)) return false;
  if (link.own_cabinet != 1) {
    toast_for("Only the host can pause or resume the LAN race.", lan_key_toast_seconds);
    return true;
  }
  // Once the board has linked: a running game pauses, a paused one asks to
  // resume, and one counting down pauses again.
  if (link.board_started != 0) link.set_pause(link.pause_state != lan_paused, SDL_GetTicks64());
  return true;
}

void cabinet_session::toast_for(const std::string& text, double seconds) {
  menu_toast()(text, seconds, 0);
}

void cabinet_session::add_lan_frame_steps(session_frame_steps& steps) {
  steps.lan_held = [this] {
    if (!lan_game_held(lan_)) return false;
    paused_ = true;
    return true;
  };
  steps.lan_waiting = [this] {
    if (!lan_game_runs(lan_) || linked_game_ready(lan_.link, *cabinets_[0]->board)) return false;
    clock_.waiting = true;
    return true;
  };
  steps.exchange = [this] { return !lan_game_runs(lan_) || exchange_lan_blocks(); };
}

void cabinet_session::rest_until(uint64_t deadline_ns) {
  // A linked frame that waits for a peer's block goes on as soon as a packet
  // comes in.
  if (clock_.waiting && lan_game_runs(lan_) && lan_.ui.session)
    lan_wait_for_packet(lan_.ui.session, deadline_ns);
  else
    sleep_until_ns(deadline_ns);
}

bool cabinet_session::exchange_lan_blocks() {
  // The peers' newest blocks are those received until now, not only until
  // the pass began: the next frame's gate sees a block that came in while
  // this frame ran.
  lan_receive_only(lan_.ui.session);
  if (lan_.link.exchange(lan_.ui, SDL_GetTicks64(), cabinets_[0]->board)) return true;
  return open_lan_room(false);
}

void cabinet_session::print_lan_status() {
  if (lan_.ui.session == nullptr) return;
  const cabinet& first = *cabinets_[0];
  lan_status_inputs inputs;
  const kxcomm* board_link = first.board->link_block();
  inputs.exchange_count = board_link ? board_link->counter : 0;
  inputs.phase = first.host->trace_state(*first.board)[0];
  inputs.menu_open = menu_open();
  inputs.frames_run = static_cast<int>(pass_state_.frames_run);
  inputs.ready_for_lan = first.host->ready_for_lan();
  say("%s", lan_status_line(lan_.link, inputs).c_str());
}

void cabinet_session::release_lan() {
  session_lan& lan = lan_;
  lan_destroy(lan.ui.session);
  lan.ui.session = nullptr;
  lan.ui.pump_started = false;
}
