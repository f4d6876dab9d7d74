// Race replays in the session's player cabinets, all shown and closed
// together, each cabinet through its own replay session of its game host:
// opening and closing them with the pause the replay holds, the controls
// that act on every shown replay (direction, pause, rewind, speed, single
// step) or on one player's (camera, car), the held controls whose changes
// act (the camera key, the triggers, the car keys), and the quick restart of
// a solo race. The runner gives what it knows through hooks, so that tests
// drive the replays over fake sessions. Main thread, between passes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "games/game_host/race_replay.h"
#include "host/session/cabinet_replay.h"

struct cabinet;

// What the replays read of the runner's controls for a player.
struct replay_held_controls {
  bool camera_key = false;  // the key the player binds to the game's "camera" action
  bool right_trigger = false;
  bool left_trigger = false;
  int car_direction = 0;
};

// A trigger counts as held past this axis value.
inline constexpr int replay_trigger_held = 16000;

// How an opening starts: the two start flags (at the live end, the live
// race's recording while it runs), whether the replay holds the session's
// pause, and the pause the session returns to when it closes.
struct replay_start_plan {
  bool at_live_end = false;
  bool live = false;
  bool holds_pause = false;
  bool saved_pause = false;
};
// `solo` is one player without a LAN game, `race_running` cabinet 0's
// replay support's answer (counted only when solo).
replay_start_plan plan_replay_start(bool on_request, bool back_to_replay, bool paused, int players,
                                    bool lan_game, bool race_running);

// The runner's state at the moment of a call.
struct session_replay_facts {
  int players = 1;
  bool local_multiplayer = true;  // a session joined on demand
  bool lan_game = false;          // a linked LAN game runs
  bool lan_room = false;          // a LAN session is past idle
  bool join_queued = false;
  bool menu_ready = false;
  bool menu_open = false;
  bool statistics = false;  // the frame timings are on
};

struct session_replay_hooks {
  std::function<session_replay_facts()> facts;
  // The cabinet of player slot 0..3 (null when empty).
  std::function<cabinet*(int slot)> cabinet_at;
  std::function<unsigned long long()> now;        // nanoseconds
  std::function<void(const std::string&)> toast;  // 4 s, on a ready menu
  std::function<void(const std::string&)> log;    // one line
  std::function<void()> restart_clock;
  std::function<void()> clear_audio;
  std::function<void(bool)> pause_audio_device;
  std::function<void()> reset_audio_keep_alive;
  // The cabinet's compositor textures and render states released.
  std::function<void(cabinet&)> release_compositor;
  std::function<replay_held_controls(int slot)> held_controls;
  // Cabinet 0's pad menu-button state back to its first values (with
  // `held_and_used` set: the held button is down and used, so that its
  // release opens no menu).
  std::function<void(bool held_and_used)> reset_menu_button;
  std::function<void()> restart_statistics;
};

class session_replays {
 public:
  session_replays(session_replay_hooks hooks, bool& paused);

  void toggle_cabinet_race_replay(bool on_request, bool back_to_replay);
  void close_cabinet_replay();
  void set_cabinet_replays_direction(int direction);
  void toggle_cabinet_replays_pause();
  void rewind_cabinet_replays();
  // step: -1 slower, +1 faster, 0 between half and normal speed.
  void change_cabinet_replays_speed(int step);
  void step_cabinet_replay_forward(int player);
  void set_cabinet_replay_camera(int player, int mode);
  void switch_cabinet_replay_car(int player, int step);
  bool quick_restart_available() const;
  // True when the race restarted.
  bool quick_restart_solo_race(bool from_keys);

  // Some player cabinet shows a replay; the first that does (-1: none).
  bool any_shown() const { return first_shown() >= 0; }
  int first_shown() const;
  bool holds_pause() const { return holds_pause_; }
  // Each pass while replays are shown, with the menu closed: the held
  // controls' changes acted on (camera modes 2 and 1, the car); with it
  // open they are only noted.
  void follow_held_controls(bool menu_open);
  // A shown replay's step to `now` before its picture (its error closes
  // every replay with "Replay stopped: " and the text); the playback noted.
  // False when it closed.
  bool update(int slot, double refresh_hz, bool menu_open);
  // Every replay dropped without its toasts, the pause it held given back:
  // the cabinets are about to be rebuilt.
  void forget();

 private:
  cabinet* player_cabinet(int slot) const;
  cabinet_replay* shown_replay(int slot) const;
  void tell(const std::string& toast, const std::string& line);
  void seek_error(const std::string& error);
  void remember_held(int slot, cabinet_replay& replay);
  void act_on_one(int player, const std::function<std::string(replay_session&)>& act);

  session_replay_hooks hooks_;
  bool& paused_;
  bool holds_pause_ = false;
  bool saved_pause_ = false;
};
