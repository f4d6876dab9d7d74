// The session runner's state for one run and its steps: set-up
// (session_setup.cpp), the loop's pass (session_loop.cpp), the end
// (session_end.cpp), the players' link group and resets
// (session_players.cpp) and the actions of its events and hot keys.
// Everything runs on the main thread; the frame job alone runs a session
// frame on the frame thread when that is on.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/switches/switch_record.h"
#include "host/controls/gamepads.h"
#include "host/controls/held_inputs.h"
#include "host/controls/live_inputs.h"
#include "host/controls/player_controls.h"
#include "host/menu/cabinet_menu_context.h"
#include "host/menu/display_fan_out.h"
#include "host/session/cabinet.h"
#include "host/session/cabinet_create.h"
#include "host/session/cabinet_files.h"
#include "host/session/cabinet_ref.h"
#include "host/session/cabinet_renderer_choice.h"
#include "host/session/cabinet_slots.h"
#include "host/session/session_attract_trace.h"
#include "host/session/session_clock.h"
#include "host/session/session_display.h"
#include "host/session/session_frame_job.h"
#include "host/session/session_input.h"
#include "host/session/session_lan.h"
#include "host/session/session_native.h"
#include "host/session/session_pass.h"
#include "host/session/session_replays.h"
#include "host/session/session_statistics.h"
#include "host/session/session_test_pads.h"
#include "host/session/two_cabinets.h"
#include "host/settings/host_settings.h"
#include "host/sound/sound_output.h"
#include "host/test_driver/test_input.h"

class bg_saver;
class local_cabinet_link;
struct session_frame_steps;
class menu_ui;
struct game_page_texts;

class cabinet_session final : public session_event_actions {
 public:
  cabinet_session(karvex_regions regions, std::string data_folder, std::string assets_folder,
                  int scale, int picture_shape, bool interpreter_only, cabinet_layout layout,
                  int fullscreen, const program_switches& switches);
  ~cabinet_session() override;
  cabinet_session(const cabinet_session&) = delete;
  cabinet_session& operator=(const cabinet_session&) = delete;

  // Set-up; 0 when the loop may begin, else the exit code (already told).
  int set_up();
  // The loop until the session ends, then the end; the exit code.
  int run();

  // The link group and the Live Monitor fitted to the players (one player:
  // solo and standalone, no link). False, told, when that failed.
  bool create_local_link();
  // Saves, boots every cabinet again (with its arcade reset), clears the
  // pads' state and restarts the clock. False, told, when a step failed.
  bool reset_cabinets(bool back_to_solo);
  // The callbacks of the slot's game context that reach the session.
  void install_cabinet_menu_hooks(int slot);

  // session_joins.cpp and session_players.cpp: players joining and leaving.
  // A join queued for the next player (0x7ffffffe the keyboard, 0 no
  // controller, else a gamepad id); nothing in a LAN room, outside the
  // players' session, at the player limit or with a join queued.
  void request_join(int controller);
  // Start on the open gamepad of player slot `pad`: player 1 claimed, or a
  // join requested for the next player.
  void claim_player(int pad);
  // The queued player's cabinet added, linked and booted with the others.
  // False, told: the session ends.
  bool join_player();
  // The player of `slot` taken out of play (kept until the group is next
  // rebuilt), the later players moving down one slot with their saves.
  // False, told: the session ends.
  bool retire_player(int slot);
  // One button of test pad `pad` (0 to 3) pressed or released; false, told.
  bool tap_test_pad(int pad, int button, bool pressed);
  void detach_test_controllers();

  // session_event_actions
  void log_display(const SDL_Event& event) override;
  void trace_input(const SDL_ControllerButtonEvent& button) override;
  bool menu_event(const SDL_Event& event) override;
  void quit() override;
  void fast_forward(bool on) override;
  void foreground() override;
  void reopen_pads() override;
  void pads_changed(const SDL_Event& event) override;
  bool window_close(const SDL_WindowEvent& window) override;
  void start_key(int player) override;
  void pad_button(const SDL_ControllerButtonEvent& button) override;
  void render_device_reset() override;
  void open_menu() override;
  void pause_key() override;
  void quick_restart() override;
  void reset() override;
  void toast(const char* words) override;
  void free_camera() override;
  void next_render_scale() override;
  void next_picture_shape() override;
  void statistics() override;
  void switch_layout() override;
  void toggle_fullscreen() override;
  void screenshot() override;
  bool replay_key(const SDL_KeyboardEvent& key) override;
  void pad_button_up(const SDL_ControllerButtonEvent& button) override;

 private:
  // session_setup.cpp
  // Everything from the cabinets to the frame thread, at set-up and again
  // at a restart; 0, else the exit code (told).
  int bring_up();
  bool create_cabinets();
  bool boot_all(const char* failure);
  // Every cabinet booted, again when a game changed its EEPROM, then in
  // arcade play reset cold. False, told with the failing boot's line.
  bool boot_and_prepare(const char* boot_failure, const char* eeprom_failure);
  bool open_displays();
  // How cabinet `c`'s window is asked for: its renderer choice from its
  // settings and the session's switches.
  display_open_request display_request(const cabinet& c, int slot) const;
  void fill_player_settings();
  // session_loop.cpp
  bool pass();
  // session_timeline.cpp: the timelines read at set-up (0, or 2 told), and
  // run in each pass; false when a command ends the session
  // (`timeline_exit_` its code).
  int read_timelines();
  bool run_timeline(uint64_t now_ns);
  bool run_timeline_command(const timed_event& item);
  bool push_event(SDL_Event& event);
  void print_status();
  void drain_events();
  bool run_frames(uint64_t now_ns);
  bool prepare_players();
  bool pictures(uint64_t now_ns);
  // When the next frame falls due (session_next_frame_ns).
  uint64_t next_frame_ns() const;
  // The time the session paces by: the monotonic clock's, or the stepped
  // time of KX_STEP_HZ (session_clock.h).
  uint64_t pace_ns() const;
  // A stage of the pass while display frames are traced.
  void trace_stage(const char* stage);
  void sleep_until_due(uint64_t now_ns);
  // The pass's rest until `deadline_ns` (session_lan.cpp).
  void rest_until(uint64_t deadline_ns);
  void fly_free_camera(uint64_t now_ns);
  bool update_fps_text(uint64_t now_ns);
  void show_statistics(uint64_t now_ns);
  // session_early_frame.cpp: the session frame posted on the frame job and
  // waited for. A frame may be posted ahead of its time, beside the
  // picture's composition (`early`, from the GPU road's hook) or before the
  // present, and is waited for after the present.
  // Whether the next frame may start now: the early-frame rule and the
  // runner's holds; cabinet 0's pad commands are handled on the way, and
  // one that acted holds the frame back.
  bool early_frame_ready();
  void post_cabinet_frame(bool early, bool ahead);
  // The posted frame waited for (false, `failed_` set, when it threw); an
  // early one's deferred picture drawn.
  bool collect_cabinet_frame();
  // The pass after a frame (it takes the frame off what is due).
  bool finish_cabinet_pass(uint64_t cpu_ns);
  // A posted frame waited for and its pass run; true when none was posted.
  bool wait_for_cabinet_frames();
  // session_menu.cpp
  void start_menu();
  void fill_menu_slots();
  // Every cabinet the session runs, the Live Monitor's included.
  std::vector<cabinet*> every_cabinet() const;
  // A toast on the menu, logged.
  toast_function menu_toast();
  // The Display, Sound, Game and Controls pages over the session's cabinets
  // and players.
  std::array<cabinet_display_slot, cabinet_slots> page_slots() const;
  void open_display_page();
  void open_sound_page();
  void open_game_page();
  void open_controls_page();
  // Player `player`'s controls copied into its cabinet, marked changed,
  // the pads opened again (the wanted ones first) and the menu redrawn.
  void reassign_cabinet_gamepads(int player);
  int map_cabinet_controls(int slot);
  bool menu_open() const;
  void pause_sound(bool pause);
  // The pause and sound after the menu opened or closed; on closing, what
  // it changed applied. False, told, when a save or reset failed.
  bool follow_menu();
  bool apply_menu_changes();
  void serve_menu_requests();
  void set_session_notice();
  // session_lan.cpp: the LAN state from the game's identity; the LAN work
  // of a pass (false: the session ends); the linked start and the way back
  // to a room; the LAN page; the pause a linked game's host sets, with the
  // menu and P; the frame gate and the exchange after each frame; the
  // status's LAN line.
  void set_up_lan();
  bool run_lan_work();
  bool start_lan_game(std::span<const uint8_t> packet);
  bool open_lan_room(bool close);
  void keep_lan_files_copies();
  void note_lan_state();
  void refresh_lan_page();
  void open_lan_page();
  void follow_lan_pause();
  bool follow_menu_in_lan_game(bool open);
  bool lan_pause_key();
  void toast_for(const std::string& text, double seconds);
  void add_lan_frame_steps(session_frame_steps& steps);
  // After a linked frame: the blocks received so far taken and the own one
  // sent; false when the game ended and no room could be opened again.
  bool exchange_lan_blocks();
  void print_lan_status();
  void release_lan();
  // session_restart.cpp: the restart flag raised after a GPU start failed
  // in a running session, and taken at the pass's end: every cabinet saved,
  // the session torn down and brought up again with the same players, its
  // frame count going on. False, told, when it could not be brought up.
  void raise_restart_after_gpu_failure();
  bool restart_session();
  // session_players.cpp, session_joins.cpp
  std::unique_ptr<local_cabinet_link> make_cabinet_link();
  cabinet_build_session build_session(int players);
  // Saves every cabinet unless a frame limit is set without KX_SAVE.
  bool save_if_kept();
  bool hold_current_picture();
  // The new cabinet of slot `slot` fitted to the session: its hooks, the
  // shared settings, its player's controls, the players' display, its
  // compositor and GPU 3D.
  bool fit_joined_cabinet(int slot);
  void refresh_pad_ids();
  void clear_every_pad_state();
  // The frame loop's holds for the players: the retired cabinets' wait and
  // a queued join. True when no further frame runs this pass.
  bool players_wait();
  // Joining by Start, once a pass.
  void join_by_start();
  void print_monitor_status();
  bool run_test_pad_command(const session_command& command, const std::string& action);
  // session_replay_actions.cpp: the player cabinets' race replays (made
  // at the first use), the controls they read, their keys and pad
  // commands, P and the quick restart over them, the menu's requests, a
  // shown replay's picture in its view and the replay bar.
  enum class replay_shown { none, drawn, waiting, failed };
  session_replays& replays();
  replay_held_controls replay_held(int slot);
  int pad_player(SDL_JoystickID which) const;
  // Back on a player's pad holds for the menu: while the session is paused,
  // over that cabinet's replay, or in solo play whose race can restart
  // quickly and whose menu pad button is Back.
  bool back_holds_for_menu(int player) const;
  bool solo_quick_restart_pad() const;
  bool replay_pad_button(const SDL_ControllerButtonEvent& button);
  bool replay_pause_key();
  bool open_replay_on_pause();
  void tell_pause_change();
  void quick_restart_from(bool from_keys);
  void serve_replay_requests();
  double replay_refresh_hz(const local_display& display) const;
  replay_shown replay_picture(int slot, cabinet_view& view, local_display& display);
  bool show_replay_bar();
  // The status command's line of a shown replay.
  void print_replay_status(int slot, const replay_session& session);
  // session_end.cpp
  int end(int exit_code);
  void release();

  int loop_count() const;
  // The V60 of the cabinet whose board it is attached to its runtime again
  // after a reset (nothing on the interpreter).
  void attach_native_of(karvex& board);
  std::vector<cabinet_ref> player_refs() const;
  cabinet_files_session files_session();
  void restart_audio_and_clock();
  void clear_pad_state();

  // The call's arguments.
  karvex_regions regions_;
  std::string data_folder_;
  std::string assets_;
  int scale_;
  int picture_shape_;
  bool interpreter_only_;
  cabinet_layout layout_;
  int fullscreen_;
  program_switches switches_;

  // The code map every cabinet's native code is built from (none read:
  // the interpreter runs them).
  session_code_map code_map_;
  const game_page_texts* page_texts_ = nullptr;
  std::string game_id_;
  std::string product_;
  uint32_t fingerprint_ = 0;

  std::array<std::unique_ptr<cabinet>, cabinet_slots> cabinets_;
  std::vector<std::unique_ptr<cabinet>> retired_;
  std::unique_ptr<local_cabinet_link> link_;
  int linked_ = 0;  // the cabinets the link joined
  uint64_t link_frames_ = 0;
  bool join_queued_ = false;
  bool second_join_ = false;
  int join_controller_ = 0;  // the controller that asked for the queued join
  bool player1_claimed_ = false;
  bool start_was_held_ = false;
  std::array<bool, player_slots> code_changed_{};  // per-slot flags
  session_test_pads test_pads_;
  // How the cabinets' GPU 3D starts and is judged.
  cabinet_choice_context choice_;
  std::array<cabinet*, cabinet_slots> slot_pointers_{};  // the slots as the file writes read them
  int players_ = 1;
  int max_players_ = 1;
  bool on_demand_ = true;
  uint8_t pc_play_ = 1;
  std::array<host_settings, player_slots> player_settings_;
  std::array<player_controls, player_slots> player_controls_;
  std::array<SDL_GameController*, player_slots> pads_{};
  std::array<held_inputs, player_slots> held_{};
  std::array<service_menu_assist, player_slots> assists_{};
  std::array<held_inputs, player_slots> spare_held_{};  // the second player of each board: none

  std::unique_ptr<bg_saver> saver_;
  std::unique_ptr<session_frame_job> frame_job_;
  sound_output audio_;
  bool audio_open_ = false;
  session_clock clock_;
  session_pace pace_;
  cabinet_pass_state pass_state_;
  std::array<std::shared_ptr<local_display>, cabinet_slots> displays_;
  std::array<cabinet_view, cabinet_slots> views_;
  session_timelines timelines_;
  long last_pass_item_ = -1;  // the last pass that has an item
  bool ms_running_ = false;   // the milliseconds' items are timed
  uint64_t ms_started_ns_ = 0;
  long ms_previous_ = -1;  // the previous pass's elapsed milliseconds
  int timeline_exit_ = 0;  // a command ended the session with this code

  bool sdl_started_ = false;
  bool running_ = true;
  bool paused_ = false;
  bool fast_forward_ = false;
  bool hidden_ = false;
  bool statistics_ = false;
  bool reset_wanted_ = false;
  bool screenshot_wanted_ = false;
  bool failed_ = false;  // a step failed: the session ends with 1
  // The session's restart flag: at the next frame boundary the session is
  // saved, torn down and set up again with the same players.
  bool restart_wanted_ = false;
  bool gpu_for_next_launch_ = false;  // a GPU start failed: the GPU's 3D waits for the next launch
  int restarts_ = 0;
  int32_t screenshot_counter_ = 0;
  int64_t quit_after_ = -1;
  int64_t passes_ = 0;
  int menu_request_slot_ = -1;  // a game row asked the menu to close for this slot

  // The menu and what its pages read and change.
  std::unique_ptr<menu_ui> menu_;
  cabinet_menu_slots menu_slots_{};
  std::unique_ptr<cabinets_menu_context> menu_context_;
  std::unique_ptr<session_replays> replays_;
  bool menu_was_open_ = false;
  bool key_paused_ = false;  // the pause P set, kept under the menu's
  bool attract_menu_ = false;
  bool resume_request_ = false;
  bool replay_request_ = false;
  bool watch_replay_request_ = false;
  bool lan_request_ = false;
  bool solo_request_ = false;
  bool join_enabled_ = false;  // other players may join with Start
  bool shape_accepted_ = false;
  bool live_monitor_changed_ = false;  // the Display page's Live Monitor row changed it
  bool quick_restart_request_ = false;
  int lan_link_mode_ = 0;               // no LAN yet: no linked game and an idle session
  bool restart_request_ = false;        // the Game page: restart the active cabinets
  bool game_settings_changed_ = false;  // the Game page changed the play style
  std::array<SDL_JoystickID, player_slots> wanted_pad_ids_{no_gamepad, no_gamepad, no_gamepad,
                                                           no_gamepad};
  int lan_state_ = 0;
  session_lan lan_;
  long shot_at_ = 0;  // KX_SHOT_AT: the machine frame after which the test shot is taken
  bool shot_done_ = false;
  bool shot_due_ = false;
  bool pictures_skipped_ = false;   // this pass drew no pictures (boot wait, a late peer)
  uint64_t pictures_spent_ns_ = 0;  // this pass's preparing, drawing and presenting
  uint64_t flight_ns_ = 0;          // the previous pass's time, for the free camera's flight
  uint64_t fps_since_ns_ = 0;       // the FPS text's count began
  uint64_t presents_counted_ = 0;
  attract_trace attract_trace_;
  session_statistics statistics_record_;
  uint64_t pads_checked_ns_ = 0;
  uint64_t saved_ns_ = 0;
  int32_t display_trace_frames_ = 0;
  bool frame_ahead_ = false;         // the posted frame runs ahead of its time
  bool early_inputs_ready_ = false;  // cabinet 0's inputs were read for the next frame
  uint64_t ahead_frames_ = 0;        // frames run ahead: before the present or beside the picture
  uint64_t early_frames_ = 0;        // of those, the ones beside the picture
};
