// The single-cabinet loop's events: SDL's event queue (the menu first, then the window, the
// player's pad and the hot keys), the hot keys' actions and the free camera's keyboard flight.
#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/log/log.h"
#include "base/threads/game_thread.h"
#include "board/game/game_context.h"
#include "board/game/registry.h"
#include "games/game_host/game_host.h"
#include "host/display/display_settings.h"
#include "host/display/gpu_pictures.h"
#include "host/display/screenshots.h"
#include "host/display/solo_display_actions.h"
#include "host/loop/cabinet_loop.h"
#include "host/loop/free_camera_flight.h"
#include "host/menu/controls_pages.h"
#include "host/menu/game_pages.h"
#include "host/menu/menu_ui.h"
#include "host/menu/sound_pages.h"
#include "host/settings/host_settings.h"
#include "machine/karvex.h"

namespace fs = std::filesystem;

namespace {

const game_context no_game_context;

}  // namespace

cabinet_loop::cabinet_loop(cabinet_run& run) : run_(run), machine_(run.machine) {
  replay_ = std::make_unique<replay_view>(run_.host, replay_hooks());
  if (run_.menu) {
    menu_context_.reset(new solo_menu_context{
        .replay_active = replay_active_,
        .link_role = run_.context ? run_.context->link_player : no_game_context.link_player,
        .menu = *run_.menu,
        .resume_request = resume_request_,
        .running = running_,
        .host = run_.host,
        .game = run_.context ? *run_.context : no_game_context,
        .attract_menu = attract_menu_,
        .machine = machine_,
        .replay_request = replay_request_,
        .watch_replay_request = watch_replay_request_,
        .replay_available = [this] { return replay_->available(); },
        .shown_replay = &replay_->session(),
    });
    open_menu_pages();
    if (run_.context) set_solo_menu_callbacks(*run_.context, *run_.menu, paused_, run_.assist);
  }
  const std::string_view id = machine_.profile() ? machine_.profile()->id : std::string_view();
  has_free_camera_ = game_has_free_camera(id);
  // A shape or scale change: no hold and no known sky.
  run_.reset_interpolation_hold = [this] { hold_ = interpolation_hold{}; };
  run_.restart_picture_counters = [this] { restart_picture_counters(); };
  // A new frame rate: the next pass shows a picture.
  run_.restart_picture_timing = [this] { clock_.display_phase = 1.0; };
}

// The root page's Display, Sound, Game and Controls rows: each builds its page anew
// from the run's state now and pushes it.
void cabinet_loop::open_menu_pages() {
  menu_ui& menu = *run_.menu;
  menu_context_->open_display_page = [this, &menu] {
    menu.push_page(make_solo_display_actions(run_, {replay_active_, has_free_camera_}));
  };
  menu_context_->open_sound_page = [this, &menu] {
    menu.push_page(make_solo_sound_page({.settings = run_.settings,
                                         .settings_changed = run_.settings_changed,
                                         .sound = &run_.sound,
                                         .hidden = run_.hidden,
                                         .machine = machine_,
                                         .host = run_.host,
                                         .menu = menu}));
  };
  menu_context_->open_game_page = [this, &menu] {
    open_solo_game_page({.settings = run_.settings,
                         .settings_changed = run_.settings_changed,
                         .play_style = run_.context ? run_.context->pc_play_style : nullptr,
                         .host = run_.host,
                         .menu = menu,
                         .reset_machine = [this](bool commit, bool force_recompile) {
                           reset_machine(commit, force_recompile);
                         }});
  };
  const game::profile* profile = machine_.profile();
  if (!profile) return;
  menu_context_->open_controls_page = [this, &menu, id = std::string(profile->id)] {
    menu.push_page(make_solo_controls_page({
        .settings = run_.settings,
        .pads = run_.pads,
        .menu = menu,
        .layout = run_.host.control_layout(),
        .game_controls = game::game_controls(id),
        .pads_swapped = run_.swap_pads,
        .settings_changed = run_.settings_changed,
        .reopen_gamepads =
            [this, &menu] {
              if (solo_reopen_gamepads(run_.pads, run_.settings, run_.swap_pads, run_.held))
                menu.refresh();
            },
    }));
  };
}

cabinet_loop::~cabinet_loop() {
  // The replay's session and machine go with the loop.
  run_.replay_machine = nullptr;
  run_.reset_interpolation_hold = nullptr;
  run_.restart_picture_counters = nullptr;
  run_.restart_picture_timing = nullptr;
}

bool cabinet_loop::menu_open() const {
  return run_.menu && run_.menu->is_open();
}

bool cabinet_loop::menu_usable() const {
  return run_.menu && run_.menu->ready();
}

bool cabinet_loop::race_replays() const {
  return run_.context && run_.context->replay;
}

bool cabinet_loop::linked() const {
  return run_.context && run_.context->link_player != 0;
}

// The root menu's one-shot requests, served in the pass after the menu set
// them: the replay's first (replay_pass.cpp), then Resume.
void cabinet_loop::serve_menu_requests() {
  serve_replay_requests();
  if (!resume_request_) return;
  resume_request_ = false;
  set_paused(false);
  restart_pacing(false);
}

void cabinet_loop::poll_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) handle_event(event);
}

void cabinet_loop::handle_event(const SDL_Event& event) {
  log_display_event(event, run_.window, run_.renderer.get(), run_.display_trace_frames);
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
      devices_changed_ = true;
      break;
    default:
      break;
  }
  // F12 also works over the menu (not while it captures a binding): the
  // picture under it is saved.
  if (event.type == SDL_KEYDOWN && event.key.repeat == 0 &&
      event.key.keysym.scancode == SDL_SCANCODE_F12 && menu_open() && !run_.menu->capturing()) {
    wait_game_thread();
    screenshot();
    return;
  }
  if (run_.menu && run_.menu->handle_event(event)) return;
  switch (event.type) {
    case SDL_QUIT:
      running_ = false;
      break;
    case SDL_APP_DIDENTERFOREGROUND:
      log_event("clock", "clock: back in the foreground, restarted\n");
      restart_pacing(true);
      break;
    case SDL_RENDER_TARGETS_RESET:
      run_.compositor.release_textures();
      run_.composed_picture = nullptr;
      if (!upload_board_picture(run_))
        log_once({"display", "picture upload failed"}, "display: picture upload failed: %s\n",
                 SDL_GetError());
      break;
    case SDL_RENDER_DEVICE_RESET:
      // The compositor's textures and the screen filter's overlay go (both
      // are made again when next wanted) and the picture texture is made again.
      run_.compositor.release_textures();
      if (run_.gpu_3d.made()) {
        release_gpu3d_textures(run_);
        run_.gpu_3d.failed = true;
        machine_.renderer().gpu.straight_into_textures = false;
        log_event("renderer",
                  "the 3D on the GPU: the renderer's device was reset: its pictures come back to "
                  "the CPU from now on\n");
      }
      recreate_picture_texture(run_);
      run_.filter.release();
      if (!upload_board_picture(run_))
        log_once({"display", "picture upload failed"}, "display: picture upload failed: %s\n",
                 SDL_GetError());
      break;
    case SDL_WINDOWEVENT:
      window_event(event.window);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (!menu_open()) pad_button(event.cbutton);
      break;
    case SDL_KEYDOWN:
      if (!menu_open() && !replay_key_event(event.key)) {
        hot_key_facts facts;
        facts.has_quick_restart = run_.host.has_quick_restart();
        facts.has_free_camera = has_free_camera_;
        facts.free_camera = machine_.renderer().cameras.free_camera_on;
        facts.menu_open = menu_open();
        facts.f_bound = players_bind_key(run_.settings.players, SDL_SCANCODE_F);
        pause_key_facts pause;
        pause.menu_usable = menu_usable();
        pause.race_replays = race_replays();
        pause.linked = linked();
        pause.race_under_way = run_.host.can_quick_restart();
        pause.paused = paused_;
        pause.free_camera = machine_.renderer().cameras.free_camera_on;
        pause.replay_available = replay_->available();
        act_on_live_key(event.key, facts, pause, *this);
      }
      break;
    default:
      break;
  }
}

void cabinet_loop::window_event(const SDL_WindowEvent& event) {
  if (event.event != SDL_WINDOWEVENT_SIZE_CHANGED || run_.settings.picture_shape != 0) return;
  log_display_frame(run_.display_trace_frames, "resize resources begin", run_.window);
  const float aspect = run_.displayed_aspect;
  apply_picture_aspect(run_);
  if (run_.displayed_aspect != aspect) {
    if (run_.reset_interpolation_hold) run_.reset_interpolation_hold();
    recreate_picture_texture(run_);
    update_window_title(run_);
    redraw_stopped_picture(run_, paused_ || menu_open());
  }
  log_display_frame(run_.display_trace_frames, "resize resources returned", run_.window);
}

void cabinet_loop::pad_button(const SDL_ControllerButtonEvent& button) {
  SDL_GameController* pad = run_.pads[0];
  if (!pad || SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) != button.which) return;
  if (replay_pad_event(pad, button)) return;
  pad_menu_facts facts;
  facts.paused = paused_;
  facts.replay_game = race_replays() && !linked();
  facts.race_under_way = run_.host.can_quick_restart();
  facts.view_is_menu = run_.settings.players[0].pads[15] == SDL_CONTROLLER_BUTTON_BACK;
  facts.menu_usable = menu_usable();
  pad_menu_.live_button(button, facts, *this);
}

// Once per pass while the free camera is on and the menu is closed.
void cabinet_loop::fly_free_camera() {
  const uint64_t now = loop_now_ns();
  const double seconds = flight_ns_ != 0 ? static_cast<double>(now - flight_ns_) / 1e9 : 0.0;
  flight_ns_ = now;
  if (!machine_.renderer().cameras.free_camera_on || menu_open()) return;
  int count = 0;
  const uint8_t* keys = SDL_GetKeyboardState(&count);
  const free_camera_step step =
      free_camera_flight(std::span<const uint8_t>(keys, static_cast<size_t>(count)), seconds);
  if (!step.moves()) return;
  machine_.move_free_camera(step.forward, step.sideways, step.up, step.yaw, step.pitch);
  if (paused_) redraw_stopped_picture(run_, true);
}

void cabinet_loop::set_paused(bool paused) {
  paused_ = paused;
  run_.sound.pause(paused_ || menu_open());
}

void cabinet_loop::after_fullscreen_change() {
  if (menu_open()) run_.menu->render_page();
  if (!(SDL_GetWindowFlags(run_.window) & SDL_WINDOW_INPUT_FOCUS)) SDL_RaiseWindow(run_.window);
}

// The menu was open in the previous pass and is closed now.
void cabinet_loop::menu_closed() {
  attract_menu_ = false;
  menu_screenshot_words_.clear();
  if (run_.settings_changed && !test_run_ends() &&
      run_.settings.write(run_.data_folder + "/settings.ini", run_.host))
    run_.settings_changed = false;
  const int result = run_.host.apply_pending_settings();
  if (result == 1 || result == 2 || run_.reset_requested) reset_machine(true, result == 2);
  pad_menu_.menu_closed();
  // The pad button that closed the menu opens nothing when released.
  for (held_inputs& held : run_.held) {
    held.view_was_held = true;
    held.chord_used = true;
  }
}

void cabinet_loop::wait_game_thread() {
  if (!run_.thread) return;
  run_.thread->wait();
  machine_.frames().defer_draw = false;
  machine_.redraw_if_pending();
}

void cabinet_loop::open_menu() {
  if (menu_context_) solo_open_menu(*menu_context_, paused_);
}

void cabinet_loop::toggle_pause() {
  set_paused(!paused_);
}

void cabinet_loop::reset() {
  reset_machine(true, false);
}

void cabinet_loop::toggle_free_camera() {
  machine_.set_free_camera_mode(!machine_.renderer().cameras.free_camera_on);
  if (run_.menu)
    run_.menu->show_toast(machine_.renderer().cameras.free_camera_on
                              ? "Free camera on (WASD, Q/E, arrow keys; R resets)"
                              : "Free camera off",
                          4.0, 0);
  if (paused_) redraw_stopped_picture(run_, true);
}

void cabinet_loop::reset_free_camera() {
  machine_.reset_free_camera();
  if (paused_) redraw_stopped_picture(run_, true);
}

void cabinet_loop::tell(const std::string& words) {
  log_event("display", "the notice: %s\n", words.c_str());
  if (run_.menu) run_.menu->show_toast(words, 4.0, 0);
}

// F5 and F6 (and their pad chords) say what they chose: the scale the
// picture texture could be made at, the shape by its name in the title.
void cabinet_loop::next_render_scale() {
  set_scale(run_, run_.settings.scale % 6 + 1, paused_ || menu_open());
  tell("Render scale: " + std::to_string(run_.settings.scale) + "x");
}

void cabinet_loop::next_picture_shape() {
  if (set_picture_shape(run_, (run_.settings.picture_shape + 1) % 6, menu_open(),
                        paused_ || menu_open()))
    reset_machine(true, false);
  tell(std::string("Picture shape: ") + picture_shape_of(run_.settings.picture_shape).title_name);
}

void cabinet_loop::toggle_statistics() {
  statistics_on_ = !statistics_on_;
  run_.settings.frame_timings = statistics_on_;
  run_.settings_changed = true;
  if (!statistics_on_) update_window_title(run_);
}

void cabinet_loop::toggle_fullscreen() {
  set_borderless_fullscreen(run_.fullscreen, run_.window,
                            !window_is_fullscreen(run_.fullscreen, run_.window));
  after_fullscreen_change();
}

// The file's name in the data folder confirms a screenshot, the reason tells
// of one that could not be written: as a toast, or over the menu when it is
// open (a toast would wait for it to close) and no halt's notice holds the
// place.
void cabinet_loop::screenshot() {
  const screenshot_result shot = take_screenshot(run_);
  const std::string name = "Screenshots/" + fs::path(shot.path).filename().string();
  // No path: no picture, a shown replay's being of another size.
  const std::string words = shot.path.empty() ? "Replay screenshot failed: " + shot.reason
                            : shot.written    ? "Screenshot saved: " + name
                                              : "Screenshot failed: " + shot.reason;
  if (!menu_open() || halt_noticed_) {
    tell(words);
    return;
  }
  log_event("display", "the notice: %s\n", words.c_str());
  menu_screenshot_words_ = words;
}

// What a pad asked for during the last machine frames (the free-camera chord
// already switched the board's free camera).
void cabinet_loop::serve_pad_command() {
  const int command = pending_command_;
  pending_command_ = menu_command_none;
  switch (command) {
    case menu_command_open_menu:
      open_menu();
      break;
    case menu_command_render_scale:
      wait_game_thread();
      next_render_scale();
      break;
    case menu_command_picture_shape:
      wait_game_thread();
      next_picture_shape();
      break;
    case menu_command_quick_restart:
      wait_game_thread();
      quick_restart();
      break;
    default:
      break;
  }
}
