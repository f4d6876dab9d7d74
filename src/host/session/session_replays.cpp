/*
 * Opens, steers and closes race replays in up to four player cabinets, with one replay session per
 * cabinet. The host is reached through hooks, while each cabinet's own replay record holds its
 * session, machine and held controls. Starting may take over the session's pause: the toggle keeps
 * the pause to return to, and closing or forgetting gives it back once. Controls mostly go to all
 * shown replays together, but camera and car go to one player. A failed start or update closes all
 * of them, whereas a failed seek is only reported.
 */
#include "host/session/session_replays.h"

#include <new>
#include <stdexcept>

#include "games/game_host/game_host.h"
#include "host/session/cabinet.h"
#include "machine/karvex.h"

namespace {

constexpr int replay_player_slots = 4;

}  // namespace

// Decides, without touching any state, where replays start and whether they hold the session's
// pause. A lone player outside a LAN game with a running, unpaused race and no request gets live
// and holds_pause. Two players in the same situation get neither, so their session is not paused.
replay_start_plan plan_replay_start(bool on_request, bool back_to_replay, bool paused, int players,
                                    bool lan_game, bool race_running) {
  const bool solo = players == 1 && !lan_game;
  const bool live = solo && race_running;
  replay_start_plan plan;
  plan.live = live;
  // Going back to a replay comes before the other cases and keeps the current pause, so closing it
  // returns to a paused session if it was paused.
  if (back_to_replay) {
    plan.saved_pause = paused;
    plan.live = false;
    plan.holds_pause = solo;
  } else if (on_request || (paused && solo)) {
    plan.at_live_end = true;
    plan.holds_pause = true;
  } else if (!paused) {
    plan.holds_pause = live;
  } else {
    // Paused with several players, or one player in a LAN game.
    plan.saved_pause = true;
    // This case is reached only when not solo, and live needs solo, so the pause is not taken over
    // here.
    plan.holds_pause = live;
  }
  return plan;
}

session_replays::session_replays(session_replay_hooks hooks, bool& paused)
    : hooks_(std::move(hooks)), paused_(paused) {}

// Asks for the facts on each call, so a changed player count counts at once. The range check
// protects the hook, which indexes without one; null means no such player or no cabinet.
cabinet* session_replays::player_cabinet(int slot) const {
  const session_replay_facts facts = hooks_.facts();
  if (slot < 0 || slot >= facts.players || slot >= replay_player_slots) return nullptr;
  return hooks_.cabinet_at(slot);
}

// A result that is not null always has a session, which is why callers use it without a test. It
// points into the cabinet, so it must not be kept beyond the cabinet's life.
cabinet_replay* session_replays::shown_replay(int slot) const {
  cabinet* c = player_cabinet(slot);
  return c && c->replay.showing && c->replay.session ? &c->replay : nullptr;
}

int session_replays::first_shown() const {
  for (int slot = 0; slot < replay_player_slots; ++slot)
    if (shown_replay(slot)) return slot;
  return -1;
}

// Before the menu is ready no toast is shown, so the message goes to the log in its own wording.
void session_replays::tell(const std::string& toast, const std::string& line) {
  if (hooks_.facts().menu_ready) {
    hooks_.toast(toast);
  } else {
    hooks_.log(line);
  }
}

void session_replays::seek_error(const std::string& error) {
  if (!error.empty())
    tell("Replay seek failed: " + error, "two cabinets: replay seek failed: " + error + "\n");
}

// Stores the present state as already seen. At a start this keeps a trigger or key still held from
// the race from counting as a fresh press.
void session_replays::remember_held(int slot, cabinet_replay& replay) {
  const replay_held_controls held = hooks_.held_controls(slot);
  replay.camera_key_held = held.camera_key ? 1 : 0;
  replay.right_trigger_held = held.right_trigger ? 1 : 0;
  replay.left_trigger_held = held.left_trigger ? 1 : 0;
  replay.car_direction_held = held.car_direction;
}

// With nothing shown, starts a replay in each player's cabinet. With replays shown, on_request
// pauses them and keeps them open, while a call without it closes them.
void session_replays::toggle_cabinet_race_replay(bool on_request, bool back_to_replay) {
  const unsigned long long now = hooks_.now();
  if (any_shown()) {
    if (!on_request) {
      close_cabinet_replay();
      hooks_.toast("Replay closed; live race restored");
      return;
    }
    for (int slot = 0; slot < replay_player_slots; ++slot)
      if (cabinet_replay* replay = shown_replay(slot)) replay->session->pause(now);
    paused_ = true;
    holds_pause_ = true;
    // Closing after this request resumes the race, whatever pause was saved at the start.
    saved_pause_ = false;
    return;
  }
  cabinet* first = player_cabinet(0);
  // The first cabinet's game decides whether replays are possible and whether the race is running
  // for the whole plan.
  replay_support* support = first && first->host ? first->host->replay() : nullptr;
  if (!support) {
    hooks_.toast("Race replay is only available in Quendrive");
    return;
  }
  const session_replay_facts facts = hooks_.facts();
  const replay_start_plan plan = plan_replay_start(
      on_request, back_to_replay, paused_, facts.players, facts.lan_game, support->race_running());
  std::string error;
  try {
    for (int slot = 0; slot < facts.players && slot < replay_player_slots && error.empty();
         ++slot) {
      cabinet* c = hooks_.cabinet_at(slot);
      if (!c) continue;
      cabinet_replay& replay = c->replay;
      replay_support* own = c->host ? c->host->replay() : nullptr;
      // A session left from an earlier replay is started again; a new one is opened only when the
      // cabinet has none.
      if (!replay.session && own) replay.session = own->open_session(now);
      if (!replay.session) {
        error = "Race replay is only available in Quendrive";
        break;
      }
      error = replay.session->start(plan.at_live_end, plan.live, now, c->settings.background_filter,
                                    c->settings.antialiasing == 0);
      if (!error.empty()) break;
      replay.machine = replay.session->machine();
      replay.playback = replay.session->playback();
      replay.frame_mark = 0;
      replay.showing = true;
      // Drops the live race's textures and picture from the view, so the replay does not inherit
      // them.
      hooks_.release_compositor(*c);
      remember_held(slot, replay);
    }
  } catch (const std::bad_alloc&) {
    error = "Could not allocate the replay machine";
  } catch (const std::exception& failure) {
    error = std::string("Race replay failed: ") + failure.what();
  }
  if (!error.empty()) {
    // Slots started before the failing one are closed as well, so no part of the players is left
    // in a replay. This start has not taken the pause yet, as that happens below.
    close_cabinet_replay();
    hooks_.toast(error);
    return;
  }
  saved_pause_ = plan.saved_pause;
  if (plan.holds_pause) {
    holds_pause_ = true;
    paused_ = true;
    hooks_.restart_clock();
    hooks_.clear_audio();
    hooks_.pause_audio_device(true);
  }
  hooks_.reset_audio_keep_alive();
}

// Also closes sessions that never came to be shown, as after a failed start, but releases textures
// only where a replay was visible. The session objects stay for the next start.
void session_replays::close_cabinet_replay() {
  for (int slot = 0; slot < replay_player_slots; ++slot) {
    cabinet* c = player_cabinet(slot);
    if (!c || !c->replay.session) continue;
    cabinet_replay& replay = c->replay;
    const bool showed = replay.showing;
    replay.session->close();
    replay.showing = false;
    replay.machine = nullptr;
    replay.playback = {};
    if (showed) hooks_.release_compositor(*c);
  }
  hooks_.reset_audio_keep_alive();
  // A second close stops here, so the pause is given back only once and a later pause by the
  // player is not overwritten.
  if (!holds_pause_) return;
  holds_pause_ = false;
  // Must come before the audio call, which reads it: a saved pause of true leaves the device
  // paused, false lets it play.
  paused_ = saved_pause_;
  hooks_.restart_clock();
  hooks_.clear_audio();
  hooks_.pause_audio_device(paused_);
}

void session_replays::set_cabinet_replays_direction(int direction) {
  // One time is read for all replays, so they change at the same instant and do not drift apart.
  // The other group controls do the same.
  const unsigned long long now = hooks_.now();
  for (int slot = 0; slot < replay_player_slots; ++slot) {
    cabinet_replay* replay = shown_replay(slot);
    if (!replay) continue;
    seek_error(replay->session->set_direction(direction, now));
    // Cleared even after a seek error, unlike in act_on_one, where only success clears it.
    replay->key_mark = false;
  }
}

void session_replays::toggle_cabinet_replays_pause() {
  const unsigned long long now = hooks_.now();
  for (int slot = 0; slot < replay_player_slots; ++slot)
    if (cabinet_replay* replay = shown_replay(slot)) seek_error(replay->session->toggle_pause(now));
}

void session_replays::rewind_cabinet_replays() {
  const unsigned long long now = hooks_.now();
  for (int slot = 0; slot < replay_player_slots; ++slot) {
    cabinet_replay* replay = shown_replay(slot);
    if (!replay) continue;
    seek_error(replay->session->rewind(now));
    replay->key_mark = false;
  }
}

void session_replays::change_cabinet_replays_speed(int step) {
  const unsigned long long now = hooks_.now();
  for (int slot = 0; slot < replay_player_slots; ++slot)
    if (cabinet_replay* replay = shown_replay(slot)) {
      const std::string error = replay->session->change_speed(step, now);
      if (!error.empty()) tell(error, "two cabinets: " + error + "\n");
    }
}

// The player's own replay picks the action for all. Paused at position 100 of 300, the paused
// replays step one frame; at 300 of 300, or while playing, they are set to play forwards instead.
void session_replays::step_cabinet_replay_forward(int player) {
  const cabinet_replay* own = shown_replay(player);
  const race_replay::playback_state playback =
      own ? own->session->playback() : race_replay::playback_state{};
  // At the last recorded frame there is nothing to step to: play forwards.
  if (!own || !own->session->paused() || playback.position >= playback.frame_count) {
    set_cabinet_replays_direction(1);
    return;
  }
  const unsigned long long now = hooks_.now();
  for (int slot = 0; slot < replay_player_slots; ++slot) {
    cabinet_replay* replay = shown_replay(slot);
    // Replays that are still playing are left as they are, as a single step applies only to a
    // paused one.
    if (!replay || !replay->session->paused()) continue;
    seek_error(replay->session->step_forward(now));
    replay->key_mark = false;
  }
}

// One player's camera or car: an error is told, success clears the key mark.
void session_replays::act_on_one(int player,
                                 const std::function<std::string(replay_session&)>& act) {
  cabinet_replay* replay = shown_replay(player);
  if (!replay) return;
  const std::string error = act(*replay->session);
  if (!error.empty()) {
    tell(error, "two cabinets: " + error + "\n");
    return;
  }
  replay->key_mark = false;
}

void session_replays::set_cabinet_replay_camera(int player, int mode) {
  act_on_one(player, [mode](replay_session& session) { return session.set_camera(mode); });
}

void session_replays::switch_cabinet_replay_car(int player, int step) {
  act_on_one(player, [step](replay_session& session) { return session.switch_car(step); });
}

bool session_replays::quick_restart_available() const {
  const session_replay_facts facts = hooks_.facts();
  if (facts.players != 1 || facts.lan_game || facts.lan_room) return false;
  const cabinet_replay* replay = shown_replay(0);
  const cabinet* first = player_cabinet(0);
  // A shown replay implies that the first cabinet exists, so the tests in this order never follow
  // a null first.
  return replay && replay->session->holds_recording() && first->host->can_quick_restart();
}

bool session_replays::quick_restart_solo_race(bool from_keys) {
  const session_replay_facts facts = hooks_.facts();
  cabinet* first = player_cabinet(0);
  const bool allowed = facts.local_multiplayer && facts.players == 1 && !facts.join_queued &&
                       !facts.lan_game && !facts.menu_open && first && first->host;
  // The restart itself happens in this condition and is tried only when allowed. A refusal from
  // either side gives the same toast, and none while the menu is open.
  if (!allowed || !first->host->quick_restart()) {
    if (facts.menu_ready && !facts.menu_open)
      hooks_.toast("Quick restart is available during the solo race countdown or race.");
    return false;
  }
  // For a restart by keys, Back is marked as used, so letting go of it opens no menu in the new
  // race.
  hooks_.reset_menu_button(from_keys);
  // Sound of the old race is dropped from the machine as well as from the output, or its rest
  // would play into the restarted one.
  if (first->board) first->board->audio_samples().clear();
  hooks_.clear_audio();
  hooks_.restart_clock();
  hooks_.reset_audio_keep_alive();
  if (facts.statistics) hooks_.restart_statistics();
  hooks_.log("two cabinets: restarted the solo race\n");
  if (from_keys && facts.menu_ready) hooks_.toast("Race restarted");
  return true;
}

// Acts on changes since the last call. A car direction going from -1 straight to 1 counts as a
// press, while going from 1 to 0 does not.
void session_replays::follow_held_controls(bool menu_open) {
  for (int slot = 0; slot < replay_player_slots; ++slot) {
    cabinet_replay* replay = shown_replay(slot);
    if (!replay) continue;
    const replay_held_controls held = hooks_.held_controls(slot);
    const bool camera = held.camera_key && !replay->camera_key_held;
    const bool right = held.right_trigger && !replay->right_trigger_held;
    const bool left = held.left_trigger && !replay->left_trigger_held;
    const bool car = held.car_direction != replay->car_direction_held && held.car_direction != 0;
    // Stored before the menu test, so a control pressed in the menu and still held does not act
    // once the menu closes.
    remember_held(slot, *replay);
    if (menu_open) continue;
    if (camera || left) set_cabinet_replay_camera(slot, 2);
    if (right) set_cabinet_replay_camera(slot, 1);
    // The camera key blocks the car change while held. With both triggers newly pulled, mode 2 is
    // set first and mode 1 last.
    if (car && !held.camera_key) switch_cabinet_replay_car(slot, held.car_direction);
  }
}

// True only when the replay has a machine to draw from. An error in one slot closes the replays of
// all players, so callers must read showing again after false.
bool session_replays::update(int slot, double refresh_hz, bool menu_open) {
  cabinet_replay* replay = shown_replay(slot);
  if (!replay) return false;
  const std::string error = replay->session->update(hooks_.now(), refresh_hz, menu_open);
  if (!error.empty()) {
    close_cabinet_replay();
    hooks_.toast("Replay stopped: " + error);
    return false;
  }
  replay->machine = replay->session->machine();
  replay->playback = replay->session->playback();
  return replay->machine != nullptr;
}

// Unlike a close, this resets each replay record, session included, and leaves clock and audio
// alone. It reaches only the slots of the present player count.
void session_replays::forget() {
  for (int slot = 0; slot < replay_player_slots; ++slot) {
    cabinet* c = player_cabinet(slot);
    if (!c) continue;
    if (c->replay.session) c->replay.session->close();
    c->replay = cabinet_replay{};
  }
  if (holds_pause_) paused_ = saved_pause_;
  holds_pause_ = false;
}
