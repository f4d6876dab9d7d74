// The session's set-up, in order: the game's page texts, the LAN
// fingerprint, the build line, the code map, the cabinets and their first
// boot, SDL, the sound, the displays, the link group, the players' settings
// and pads, the clock, the saver, the test switches and the frame thread.
#include <SDL.h>

#include <algorithm>
#include <utility>

#include "base/log/log.h"
#include "board/game/game_page_texts.h"
#include "board/game/local_cabinet_link.h"
#include "board/game/registry.h"
#include "games/game_host/game_host.h"
#include "host/controls/board_inputs.h"
#include "host/controls/gamepads.h"
#include "host/display/display_settings.h"
#include "host/files/atomic_file.h"
#include "host/files/bg_saver.h"
#include "host/lan/lan_start.h"
#include "host/loop/machine_reset.h"
#include "host/menu/menu_ui.h"
#include "host/session/cabinet_create.h"
#include "host/session/cabinet_log.h"
#include "host/session/cabinet_pictures.h"
#include "host/session/cabinet_renderer_choice.h"
#include "host/session/cabinet_session.h"
#include "host/session/session_boot.h"
#include "host/session/session_native.h"
#include "host/session/session_time.h"
#include "host/settings/build_info.h"
#include "host/start/game_host_instance.h"
#include "host/start/native_code.h"
#include "machine/karvex.h"

namespace {

using cabinet_log::say;

}  // namespace

// Only stores its arguments. The cabinets, SDL and the displays come up in set_up(), which can
// report a failure by its return code.
cabinet_session::cabinet_session(karvex_regions regions, std::string data_folder,
                                 std::string assets_folder, int scale, int picture_shape,
                                 bool interpreter_only, cabinet_layout layout, int fullscreen,
                                 const program_switches& switches)
    : regions_(std::move(regions)),
      data_folder_(std::move(data_folder)),
      assets_(std::move(assets_folder)),
      scale_(scale),
      picture_shape_(picture_shape),
      interpreter_only_(interpreter_only),
      layout_(layout),
      fullscreen_(fullscreen),
      switches_(switches) {}

// Also runs after a failed set_up() and after a restart that had already released everything, so
// release() has to cope with a half-built or empty session.
cabinet_session::~cabinet_session() {
  release();
}

// The bound for loops over slots, which depends on whether the live monitor's cabinet exists. A
// slot below it can still be empty, so the loops test each pointer.
int cabinet_session::loop_count() const {
  return cabinet_loop_count(cabinets_[live_monitor_slot] != nullptr, players_);
}

// The boot steps hand over a bare board, so its cabinet is found by comparing addresses. A board
// that belongs to no cabinet is left alone.
void cabinet_session::attach_native_of(karvex& board) {
  for (const std::unique_ptr<cabinet>& c : cabinets_)
    if (c && c->board == &board) attach_cabinet_native(*c);
}

// Leaves out the live monitor's cabinet, which boot_all() adds itself. The refs point at the
// cabinets' boards, so they must not be kept past a release.
std::vector<cabinet_ref> cabinet_session::player_refs() const {
  std::vector<cabinet_ref> refs;
  for (int slot = 0; slot < players_; ++slot)
    if (const cabinet* c = cabinets_[static_cast<size_t>(slot)].get())
      refs.push_back({c->board, c->host, slot, c->settings.volume});
  return refs;
}

// An on-demand layout starts with one cabinet. The first failure returns false with the cabinets
// made so far still in their slots.
bool cabinet_session::create_cabinets() {
  const int count = layout_ == cabinet_layout::two_fixed ? 2 : 1;
  const cabinet_build_session build = build_session(count);
  if (count > 1) {
    // Two fixed cabinets need the in-process link, which the players'
    // session brings.
    say("two cabinets: two fixed cabinets are not part of this program yet\n");
    return false;
  }
  for (int slot = 0; slot < count; ++slot) {
    if (!create_cabinet(build, slot)) return false;
    // The switch has its say over the saved renderer here, before open_displays() reads
    // renderer_3d to decide whether a GPU is wanted.
    host_settings& settings = cabinets_[static_cast<size_t>(slot)]->settings;
    settings.renderer_3d = renderer_3d_under_switch(switches_.host, settings.renderer_3d);
  }
  // Set only once every cabinet exists, and before the first boot: player_refs() and loop_count()
  // both go by it.
  players_ = count;
  return true;
}

// Boots the players' cabinets and the live monitor together. With a link, one call advances the
// linked boards under a frame number that runs on from boot to boot; without one, each board runs
// its frame by itself, as in the first boot of bring_up(), which comes before create_local_link().
bool cabinet_session::boot_all(const char* failure) {
  boot_steps steps;
  steps.run_frame = [this] {
    if (link_) {
      link_->run_frame(link_frames_++);
      return;
    }
    for (int slot = 0; slot < loop_count(); ++slot)
      if (cabinet* c = cabinets_[static_cast<size_t>(slot)].get()) c->board->run_frame();
  };
  steps.attach_native = [this](karvex& board) { attach_native_of(board); };
  std::vector<cabinet_ref> all = player_refs();
  // player_refs() covers the player slots only, so the live monitor is added here, with volume 0.
  if (cabinet* monitor = cabinets_[live_monitor_slot].get())
    all.push_back({monitor->board, monitor->host, live_monitor_slot, 0});
  if (boot_cabinets(all, steps)) return true;
  say("%s", failure);
  return false;
}

// Boots, lets each host prepare its EEPROM, and boots all cabinets again if one of them changed,
// since the first boot ran with the old contents. Each boot has its own failure text.
bool cabinet_session::boot_and_prepare(const char* boot_failure, const char* eeprom_failure) {
  if (!boot_all(boot_failure)) return false;
  bool eeprom_changed = false;
  // prepare_eeprom() stands left of the || so that it runs for every cabinet. The other way round,
  // the first true would skip the remaining ones.
  for (int slot = 0; slot < loop_count(); ++slot)
    if (cabinet* c = cabinets_[static_cast<size_t>(slot)].get())
      eeprom_changed = c->host->prepare_eeprom() || eeprom_changed;
  if (eeprom_changed && !boot_all(eeprom_failure)) return false;
  // Any other play style keeps the state the boot reached.
  if (pc_play_ != 0) return true;
  // An arcade cabinet starts from a cold reset, as at power-on.
  for (int slot = 0; slot < loop_count(); ++slot) {
    cabinet* c = cabinets_[static_cast<size_t>(slot)].get();
    if (!c) continue;
    // The reset undoes the boot just completed, so the native code is attached again, the ready
    // word cleared and the samples left from the boot frames dropped before play starts.
    c->board->reset();
    attach_cabinet_native(*c);
    clear_ready_word(*c->board);
    c->board->audio_samples().clear();
  }
  return true;
}

display_open_request cabinet_session::display_request(const cabinet& c, int slot) const {
  display_open_request request;
  request.layout = static_cast<int>(layout_);
  request.slot = slot;
  request.hidden = hidden_;
  // 1 forces fullscreen and a negative value leaves it to the cabinet's setting. With 0 the
  // display opens in a window even if the setting says fullscreen.
  request.fullscreen = fullscreen_ == 1 || (fullscreen_ < 0 && c.settings.fullscreen);
  request.first = slot == 0;
  // Each of the four conditions can veto the GPU. The crashed flag is one of them, so the start
  // marker has to be checked before this request is built.
  request.gpu_wanted = c.settings.renderer_3d != 0 && !c.crashed &&
                       !choice_.switches.render_driver_set && !switches_.host.no_gpu_renderer;
  // The services are asked last, only when neither a driver switch nor the graphics setting has
  // already ruled hardware out.
  request.hardware_gpu = !choice_.switches.gpu_driver && c.settings.graphics == 0 &&
                         choice_.services.has_hardware_gpu();
  request.product = product_;
  request.assets = assets_;
  request.game_id = game_id_;
  return request;
}

// For each cabinet the order is start marker, display, compositor, GPU 3D, as each step uses what
// the one before settled. The first failure ends the whole set-up.
bool cabinet_session::open_displays() {
  // Filled before the loop because the marker check and display_request() both read it.
  choice_.switches =
      renderer_choice_switches_of(switches_.host, switches_.machine.video.gpu3d_validate);
  for (int slot = 0; slot < loop_count(); ++slot) {
    cabinet* c = cabinets_[static_cast<size_t>(slot)].get();
    if (!c) continue;
    // The cabinet's GPU start marker: a start that crashed here last time
    // keeps the GPU off. After a GPU start that failed in this run, the
    // GPU's 3D waits for the next launch.
    if (gpu_for_next_launch_) c->pending = true;
    // A cabinet already marked pending skips the marker check.
    if (!c->pending && !check_cabinet_gpu_start_marker(*c, choice_)) return false;
    // On demand, later cabinets draw on the first one's display, and shared_display marks those
    // that did not open their own. Compositor and GPU 3D are still set up for each cabinet below.
    if (on_demand_ && slot != 0 && displays_[0]) {
      displays_[static_cast<size_t>(slot)] = displays_[0];
      c->shared_display = true;
    } else {
      displays_[static_cast<size_t>(slot)] = open_local_display(display_request(*c, slot));
      if (!displays_[static_cast<size_t>(slot)]) return false;
    }
    local_display& display = *displays_[static_cast<size_t>(slot)];
    if (!choose_cabinet_compositor(*c, display, switches_.host)) return false;
    if (!start_cabinet_gpu3d(*c, c->settings.renderer_3d, choice_)) return false;
  }
  return true;
}

// Gathers each player's controls: player 0's from the first cabinet, which must exist, the others'
// from their running cabinet or else from their settings file. Slots past the game's player limit
// get empty controls and the pad "none".
void cabinet_session::fill_player_settings() {
  init_cabinet_settings(player_settings_);
  const game::controls& controls = game::game_controls(game_id_);
  for (int player = 0; player < player_slots; ++player) {
    player_controls& mine = player_controls_[static_cast<size_t>(player)];
    if (player >= max_players_) {
      mine = player_controls{};
      mine.pad = "none";
      continue;
    }
    if (player == 0) {
      mine = cabinets_[0]->settings.players[0];
      continue;
    }
    host_settings& settings = player_settings_[static_cast<size_t>(player)];
    // The defaults go in before the file is read, so that a value from the file replaces the
    // default and not the reverse.
    settings.players[0] = player_controls::defaults(player, controls);
    // Players 0 and 1 keep their default keys; from player 2 on there are none unless the settings
    // file gives them.
    if (player >= 2) settings.players[0].keys.fill(0);
    // A player who hasn't joined has no cabinet to lend a host, so one is made for the read. It is
    // gone at the end of this loop pass.
    std::unique_ptr<game_host> layout_host = make_game_host();
    settings.read((cabinet_folder(data_folder_, player) + "/settings.ini").c_str(),
                  layout_host.get());
    // A running cabinet's controls win over those just read from the file.
    const cabinet* running = cabinets_[static_cast<size_t>(player)].get();
    mine = running ? running->settings.players[0] : settings.players[0];
  }
}

// Runs once per session; a restart calls only bring_up(), so what is set here must stay valid
// across restarts. Returns 2 for an unsupported game or an unreadable timeline, 1 when bring_up()
// fails and 0 when ready.
int cabinet_session::set_up() {
  game_host* first_host = game_host_instance();
  game_id_ = std::string(current_game_id());
  product_ = app_window_title();
  page_texts_ = first_host ? first_host->game_page_texts() : nullptr;
  if (!page_texts_) {
    say("two cabinets: local multiplayer is not supported by %s\n", current_game_title());
    return 2;
  }
  // The limit also bounds the per-player arrays: a page text with 0 still gives one player, and
  // one above player_slots is cut to it.
  max_players_ = std::clamp(page_texts_->max_players, 1, player_slots);
  fingerprint_ = lan_game_fingerprint(regions_, build_identifier_text());
  log_event("LAN", "LAN: local game fingerprint %08x\n", fingerprint_);

  hidden_ = switches_.host.hidden;
  // A limit of 0 frames counts as none, as the single-cabinet way reads it.
  quit_after_ = switches_.host.quit_after > 0 ? switches_.host.quit_after : -1;
  say("two cabinets: build %s\n", build_string().c_str());
  // A timeline that does not read ends the session before anything runs.
  if (read_timelines() != 0) return 2;
  code_map_.game_id = game_id_;
  code_map_.switches = switches_.machine.chips;
  code_map_.runtime_entries_path =
      runtime_entries_path(data_folder_, game_id_, switches_.machine.chips.rec_entries_file);
  read_session_code_map(code_map_, assets_, &game::game_profile(game_id_), interpreter_only_);

  on_demand_ = layout_ != cabinet_layout::two_fixed;
  join_enabled_ = on_demand_ && max_players_ > 1;
  return bring_up();
}

// Shared by the first start and restart_session(). A failure returns 1 without undoing the earlier
// steps; that is left to release().
int cabinet_session::bring_up() {
  if (!create_cabinets()) return 1;
  if (!boot_and_prepare("two cabinets: initial boot did not complete\n",
                        "two cabinets: linked boot did not complete\n"))
    return 1;

  // Lets pad input arrive while the window doesn't have the focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    say("two cabinets: SDL initialization: %s\n", SDL_GetError());
    return 1;
  }
  sdl_started_ = true;
  // Missing sound is not fatal: it is logged, audio_open_ is not set and the session goes on.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || !audio_.open(hidden_ ? 0.0f : 1.0f)) {
    say("two cabinets: no audio: %s\n", SDL_GetError());
  } else {
    audio_open_ = true;
  }
  if (!open_displays()) return 1;
  if (!create_local_link()) return 1;
  // Comes after create_local_link(), so that this boot can run the boards through the link.
  if (cabinets_[live_monitor_slot] && !boot_all("Live Monitor: initial linked boot failed\n"))
    return 1;
  if (on_demand_)
    say("two cabinets: on-demand split-screen %s, one cabinet running\n",
        layout_ == cabinet_layout::side_by_side ? "side-by-side" : "top-bottom");
  // Must precede reopen_pads(), as the players' pad choices are among the controls filled here.
  fill_player_settings();
  reopen_pads();
  start_menu();
  set_up_lan();
  for (int slot = 0; slot < loop_count(); ++slot)
    if (cabinets_[static_cast<size_t>(slot)]) install_cabinet_menu_hooks(slot);

  // A restart keeps the stepped time going.
  if (!session_pace_stepped(pace_))
    pace_ = make_session_pace(switches_.host.step_hz, session_now_ns());
  // pace_ns() follows the pace, so the pace has to be chosen before the clock starts.
  start_session_clock(clock_, pace_ns(), session_boot_ns());
  statistics_ = cabinets_[0]->settings.frame_timings || switches_.host.perf;
  pass_state_.frame_timings = statistics_;
  reset_session_statistics(statistics_record_, pass_state_, session_now_ns());
  saver_ = std::make_unique<bg_saver>(
      [](const std::string& path, const unsigned char* data, unsigned long long size) {
        return atomic_write_file(path, data, size);
      });
  shot_at_ = switches_.host.shot_at;
  frame_job_ = std::make_unique<session_frame_job>(session_frame_thread_wanted(
      switches_.host.multiplayer_game_thread, switches_.host.no_game_thread));
  // Started near the end, when the cabinets, displays and clock are in place. A restart waits for
  // this job before it saves the cabinets.
  frame_job_->start();
  saved_ns_ = pace_ns();
  return 0;
}

// The session lives on this stack frame, so its destructor releases everything on both ways out. A
// non-zero set-up code is returned without entering run().
int run_two_cabinets(karvex_regions regions, const std::string& data_folder,
                     const std::string& assets_folder, int scale, int picture_shape,
                     bool interpreter_only, cabinet_layout layout, int fullscreen,
                     const program_switches& switches) {
  cabinet_session session(std::move(regions), data_folder, assets_folder, scale, picture_shape,
                          interpreter_only, layout, fullscreen, switches);
  const int start = session.set_up();
  if (start != 0) return start;
  return session.run();
}
