// The session's race replays over recording fakes of the racing host's
// replay support and its sessions: the start flags and the pause the replay
// holds over players, LAN and pause; closing back to the earlier pause; the
// controls over every shown replay; stepping at the last recorded frame;
// the held controls' edges; the errors' toasts and lines; the quick restart
// from the keys and from the menu.
#include "host/session/session_replays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "board/game/control_layout.h"
#include "board/romset/romset.h"
#include "games/game_host/game_host.h"
#include "host/session/cabinet.h"

namespace {

using calls = std::vector<std::string>;

// Commands are written to the shared log as they arrive, and the public fields preset what they
// answer, so a test can check order and error handling without a real machine. Queries such as
// paused() and playback() leave no line.
class recording_session final : public replay_session {
 public:
  // The log is kept by reference and must outlive the session, because the destructor still writes
  // to it.
  recording_session(calls& log, int player) : log_(log), player_(player) {}
  // Going through close() means a session destroyed while holding the recording gives it back, and
  // it leaves one more close line in the log.
  ~recording_session() override { close(); }

  // The distinct text makes an exact log comparison fail if the code under test calls this shorter
  // overload, which cannot tell whether the start is live.
  std::string start(bool, unsigned long long, bool, bool) override {
    note("start without its live flag");
    return {};
  }
  std::string start(bool at_live_end, bool live, unsigned long long, bool background_filter,
                    bool low_antialiasing) override {
    // Both flags have a fixed place and the two options are appended only when on. Player 1
    // starting from the beginning with low antialiasing reads "1: start - - low".
    note(std::string("start ") + (at_live_end ? "end" : "-") + (live ? " live" : " -") +
         (background_filter ? " filter" : "") + (low_antialiasing ? " low" : ""));
    // The line is already written here, so a failing start still shows in the log. Each failure
    // leaves before started is set, and machine() then stays null.
    if (throws_bad_alloc) throw std::bad_alloc();
    if (!throws.empty()) throw std::runtime_error(throws);
    if (!start_error.empty()) return start_error;
    started = true;
    // A start at the live end begins paused and any other start begins playing. Tests that need
    // another state set paused_ afterwards.
    paused_ = at_live_end;
    return {};
  }
  std::string update(unsigned long long, double, bool) override {
    note("update");
    return update_error;
  }
  std::string set_direction(int direction, unsigned long long) override {
    note("direction " + std::to_string(direction));
    return seek_error;
  }
  std::string toggle_pause(unsigned long long) override {
    note("toggle pause");
    // The state flips even when seek_error is returned, so an error here does not mean that
    // nothing changed.
    paused_ = !paused_;
    return seek_error;
  }
  std::string rewind(unsigned long long) override {
    note("rewind");
    return seek_error;
  }
  std::string step_forward(unsigned long long) override {
    note("step");
    return seek_error;
  }
  std::string change_speed(int step, unsigned long long) override {
    note("speed " + std::to_string(step));
    return {};
  }
  std::string set_camera(int camera) override {
    note("camera " + std::to_string(camera));
    return camera_error;
  }
  std::string switch_car(int direction) override {
    note("car " + std::to_string(direction));
    return camera_error;
  }
  std::string pause(unsigned long long) override {
    note("pause");
    // This sets the state and does not flip it, so pausing a replay that is already paused changes
    // nothing.
    paused_ = true;
    return {};
  }
  bool paused() const override { return paused_; }
  race_replay::playback_clock clock() const override { return {}; }
  // A machine is reported only between a successful start and the next close.
  karvex* machine() const override { return started ? machine_mark : nullptr; }
  race_replay::playback_state playback() const override { return state; }
  bool frame_pending() const override { return false; }
  double speed() const override { return 1.0; }
  // The recording goes back before the line is written, and clearing holds makes a repeated close
  // harmless: the destructor's close after an explicit one does not resume a second time.
  void close() override {
    if (holds && owner) owner->resume_recording();
    holds = false;
    note("close");
    started = false;
    paused_ = false;
  }
  bool holds_recording() const override { return holds; }

  bool started = false;
  bool holds = false;
  replay_support* owner = nullptr;  // told on closing while it holds the recording
  bool throws_bad_alloc = false;
  std::string throws;
  std::string start_error;
  std::string update_error;
  std::string seek_error;
  std::string camera_error;
  // The second value is the frame count, which the opening test reads back as 100. The stepping
  // test puts its position in the first and third.
  race_replay::playback_state state{10, 100, 10};
  // No object stands behind this address. It may be compared, but must not be dereferenced.
  karvex* machine_mark = reinterpret_cast<karvex*>(0x1000);
  bool paused_ = false;

 private:
  // Slots count from 0 and the log from 1, so slot 0 writes "1: ".
  void note(const std::string& what) { log_.push_back(std::to_string(player_ + 1) + ": " + what); }
  calls& log_;
  int player_;
};

// Every opening hands out the same session, which the test also holds through this object, so it
// can preset errors beforehand and inspect the session after it was closed.
class recording_support final : public replay_support {
 public:
  recording_support(calls& log, int player)
      : session(std::make_shared<recording_session>(log, player)) {}
  bool has_recording() const override { return true; }
  std::shared_ptr<replay_session> open_session(unsigned long long) override {
    // The count shows whether a second opening reuses the session the cabinet already has or asks
    // for another.
    ++opened;
    return session;
  }
  void start_recording() override {}
  bool race_running() const override { return running; }
  void resume_recording() override {
    if (resumed) *resumed += 1;
  }
  // The counter belongs to the test and lies outside the host, so it can still be read after the
  // host is destroyed. Null means nobody counts.
  int* resumed = nullptr;

  std::shared_ptr<recording_session> session;
  bool running = false;
  int opened = 0;
};

class replay_host final : public game_host {
 public:
  replay_host(calls& log, int player) : support(log, player) {}
  const ::romset& romset() const override { return set; }
  const ::control_layout& control_layout() override { return layout; }
  // Null stands for a game without replay support, the first of the failing openings.
  replay_support* replay() override { return with_replays ? &support : nullptr; }
  bool can_quick_restart() const override { return in_race; }
  bool quick_restart() override {
    // The request is counted even when it is refused, so a count of 0 proves the game was not
    // asked at all.
    restarted += 1;
    return restarts;
  }

  recording_support support;
  bool with_replays = true;
  bool in_race = true;
  bool restarts = true;
  int restarted = 0;
  ::romset set{};
  ::control_layout layout{};
};

// A session of up to four players whose cabinets borrow fake hosts; the
// hooks write what they do into `log`.
struct replay_rig {
  // The order of the members matters. They are destroyed in reverse, so the replays and the
  // cabinets go before the hosts they point to, and the log goes last because the sessions write
  // their close lines into it.
  calls log;
  std::vector<std::unique_ptr<replay_host>> hosts;
  std::array<std::unique_ptr<cabinet>, 4> cabinets;
  session_replay_facts facts;
  // The replays work on this very variable: the tests set it before an opening and read here what
  // a hold or a closing made of it.
  bool paused = false;
  std::array<replay_held_controls, 4> held{};
  session_replays replays;

  // The hooks capture this, so a rig must stay at the address where it was built. The tests
  // construct it in place and do not move it.
  explicit replay_rig(int players)
      : replays(
            [this] {
              session_replay_hooks hooks;
              hooks.facts = [this] { return facts; };
              hooks.cabinet_at = [this](int slot) { return cabinets[slot].get(); };
              hooks.now = [] { return 5ull; };
              hooks.toast = [this](const std::string& words) { log.push_back("toast " + words); };
              hooks.log = [this](const std::string& line) { log.push_back("line " + line); };
              hooks.restart_clock = [this] { log.push_back("clock"); };
              hooks.clear_audio = [this] { log.push_back("clear audio"); };
              hooks.pause_audio_device = [this](bool on) {
                log.push_back(on ? "audio paused" : "audio resumed");
              };
              hooks.reset_audio_keep_alive = [this] { log.push_back("keep-alive"); };
              // The hook receives only the cabinet, so its slot is found by comparing addresses. A
              // cabinet that is not in the rig would leave no line.
              hooks.release_compositor = [this](cabinet& c) {
                for (int slot = 0; slot < 4; ++slot)
                  if (cabinets[slot].get() == &c)
                    log.push_back("release " + std::to_string(slot + 1));
              };
              hooks.held_controls = [this](int slot) { return held[slot]; };
              hooks.reset_menu_button = [this](bool used) {
                log.push_back(used ? "menu button held and used" : "menu button clear");
              };
              hooks.restart_statistics = [this] { log.push_back("statistics"); };
              return hooks;
            }(),
            paused) {
    // The facts hook copies the facts when it is called, so values set here, after the replays
    // were built, or changed later by a test are still seen.
    facts.players = players;
    facts.menu_ready = true;
    for (int slot = 0; slot < players; ++slot) {
      // Each host is allocated on its own, so the raw pointers kept in the cabinets stay valid
      // when the vector grows.
      hosts.push_back(std::make_unique<replay_host>(log, slot));
      cabinets[slot] = std::make_unique<cabinet>();
      cabinets[slot]->host = hosts.back().get();
    }
  }
  recording_session& session(int slot) { return *hosts[slot]->support.session; }
  const cabinet_replay& replay(int slot) { return cabinets[slot]->replay; }
  // Taking the log also empties it, so each comparison covers only the calls since the previous
  // one.
  calls take() { return std::exchange(log, {}); }
};

TEST(session_replays, start_flags_and_pause_holds_over_players_lan_and_pause) {
  struct row {
    const char* what;
    bool on_request, back, paused;
    int players;
    bool lan, running;
    replay_start_plan plan;  // at_live_end, live, holds_pause, saved_pause
  };
  // The rows pair up to show what each input decides. A lone player in a LAN game gets the same
  // plans as two players, since the others cannot be stopped. Only a solo running race not being
  // returned to is live. The earlier pause is saved for a paused start that is neither on request
  // nor at the live end: two players paused save true, while a paused solo race opens at the live
  // end and saves false.
  const row rows[] = {
      {"solo race, P", true, false, false, 1, false, true, {true, true, true, false}},
      {"solo race, playing", false, false, false, 1, false, true, {false, true, true, false}},
      {"solo race, paused", false, false, true, 1, false, true, {true, true, true, false}},
      {"solo, no race, playing",
       false,
       false,
       false,
       1,
       false,
       false,
       {false, false, false, false}},
      {"solo, back to the replay", false, true, true, 1, false, true, {false, false, true, true}},
      {"solo, back, playing", false, true, false, 1, false, true, {false, false, true, false}},
      {"two players, playing", false, false, false, 2, false, true, {false, false, false, false}},
      {"two players, paused", false, false, true, 2, false, true, {false, false, false, true}},
      {"two players, on request", true, false, false, 2, false, true, {true, false, true, false}},
      {"two players, back", false, true, true, 2, false, true, {false, false, false, true}},
      {"one player in a LAN game, paused",
       false,
       false,
       true,
       1,
       true,
       true,
       {false, false, false, true}},
      {"one player in a LAN game, playing",
       false,
       false,
       false,
       1,
       true,
       true,
       {false, false, false, false}},
      {"one player in a LAN game, on request",
       true,
       false,
       true,
       1,
       true,
       true,
       {true, false, true, false}},
  };
  for (const row& r : rows) {
    const replay_start_plan plan =
        plan_replay_start(r.on_request, r.back, r.paused, r.players, r.lan, r.running);
    // Packing the four flags into arrays compares them at once, and a failing row prints all of
    // them.
    EXPECT_EQ(
        (std::array<bool, 4>{plan.at_live_end, plan.live, plan.holds_pause, plan.saved_pause}),
        (std::array<bool, 4>{r.plan.at_live_end, r.plan.live, r.plan.holds_pause,
                             r.plan.saved_pause}))
        << r.what;
  }
}

TEST(session_replays, every_player_cabinet_opens_its_replay_and_closing_restores_the_pause) {
  // Two players, the session paused: the replays start from the finished
  // race and keep the pause it had, without holding it.
  replay_rig rig(2);
  rig.paused = true;
  // Each cabinet gets a different setting, so the log proves that a start uses its own cabinet's
  // options: low for player 1, the filter for player 2.
  rig.cabinets[1]->settings.background_filter = true;
  rig.cabinets[0]->settings.antialiasing = 0;
  rig.replays.toggle_cabinet_race_replay(false, false);
  // Each cabinet is started and released before the next one, and the keep-alive follows once at
  // the end. There are no clock or audio lines because this opening does not hold the pause.
  EXPECT_EQ(rig.take(), (calls{"1: start - - low", "release 1", "2: start - - filter", "release 2",
                               "keep-alive"}));
  for (int slot : {0, 1}) {
    EXPECT_TRUE(rig.replay(slot).showing);
    EXPECT_EQ(rig.replay(slot).machine, rig.session(slot).machine_mark);
    EXPECT_EQ(rig.replay(slot).playback.frame_count, 100u);
  }
  EXPECT_FALSE(rig.replays.holds_pause());
  EXPECT_EQ(rig.replays.first_shown(), 0);

  // A second opening without a request closes them, with the toast.
  rig.replays.toggle_cabinet_race_replay(false, false);
  EXPECT_EQ(rig.take(), (calls{"1: close", "release 1", "2: close", "release 2", "keep-alive",
                               "toast Replay closed; live race restored"}));
  EXPECT_FALSE(rig.replays.any_shown());
  EXPECT_TRUE(rig.paused) << "not held: the pause stays as it was";

  // Opened again, the sessions made the first time start again.
  rig.replays.toggle_cabinet_race_replay(false, false);
  // Two openings but one session: the cabinet kept the first one through the closing.
  EXPECT_EQ(rig.hosts[0]->support.opened, 1);
  EXPECT_TRUE(rig.replays.any_shown());
}

TEST(session_replays, a_solo_replay_holds_the_pause_and_gives_back_the_earlier_one) {
  replay_rig rig(1);
  // With a race running, a solo request is planned as live, which the start line below shows.
  rig.hosts[0]->support.running = true;
  rig.replays.toggle_cabinet_race_replay(true, false);
  // Taking the hold restarts the clock, clears the audio and pauses the device before the
  // keep-alive. On closing, the keep-alive comes first and the audio resumes last.
  EXPECT_EQ(rig.take(), (calls{"1: start end live", "release 1", "clock", "clear audio",
                               "audio paused", "keep-alive"}));
  EXPECT_TRUE(rig.paused);
  EXPECT_TRUE(rig.replays.holds_pause());

  // Asked again while shown: every shown replay pauses, the hold stays.
  rig.replays.toggle_cabinet_race_replay(true, false);
  // A request over a shown replay neither starts nor closes anything, unlike the second opening
  // without a request in the test above.
  EXPECT_EQ(rig.take(), (calls{"1: pause"}));

  rig.replays.close_cabinet_replay();
  EXPECT_EQ(rig.take(), (calls{"1: close", "release 1", "keep-alive", "clock", "clear audio",
                               "audio resumed"}));
  // The session was running before the opening, so giving back the earlier pause means running
  // again.
  EXPECT_FALSE(rig.paused);
  EXPECT_FALSE(rig.replays.holds_pause());
}

TEST(session_replays, openings_that_fail_close_every_replay_and_tell_why) {
  struct failure {
    const char* what;
    std::function<void(replay_rig&)> arrange;
    calls told;
  };
  // The expected calls show how far each opening got. Without support nothing was started, so only
  // the toast appears. When player 2's start fails, player 1 is closed and released, but player 2
  // is closed without a release because its start never succeeded. When player 1 runs out of
  // memory, player 2 is not started. A returned error is shown as it is, while a caught exception
  // gets the prefix "Race replay failed: ".
  const failure failures[] = {
      {"no replay support",
       [](replay_rig& rig) { rig.hosts[0]->with_replays = false; },
       {"toast Race replay is only available in Quendrive"}},
      {"the second cabinet's start refuses",
       [](replay_rig& rig) { rig.session(1).start_error = "No race replay is available yet"; },
       {"1: start - -", "release 1", "2: start - -", "1: close", "release 1", "2: close",
        "keep-alive", "toast No race replay is available yet"}},
      {"out of memory",
       [](replay_rig& rig) { rig.session(0).throws_bad_alloc = true; },
       {"1: start - -", "1: close", "keep-alive", "toast Could not allocate the replay machine"}},
      {"another exception",
       [](replay_rig& rig) { rig.session(1).throws = "the board is gone"; },
       {"1: start - -", "release 1", "2: start - -", "1: close", "release 1", "2: close",
        "keep-alive", "toast Race replay failed: the board is gone"}},
  };
  for (const failure& f : failures) {
    // A new rig for each failure keeps one row's presets out of the next.
    replay_rig rig(2);
    f.arrange(rig);
    rig.replays.toggle_cabinet_race_replay(false, false);
    EXPECT_EQ(rig.take(), f.told) << f.what;
    EXPECT_FALSE(rig.replays.any_shown()) << f.what;
    EXPECT_FALSE(rig.paused) << f.what;
  }
}

TEST(session_replays, the_controls_act_on_every_shown_replay_and_tell_their_errors) {
  replay_rig rig(2);
  rig.replays.toggle_cabinet_race_replay(false, false);
  rig.take();
  rig.replays.set_cabinet_replays_direction(-1);
  rig.replays.toggle_cabinet_replays_pause();
  rig.replays.rewind_cabinet_replays();
  rig.replays.change_cabinet_replays_speed(0);
  rig.replays.set_cabinet_replay_camera(1, 2);
  rig.replays.switch_cabinet_replay_car(0, -1);
  // The first four commands reach both players in slot order. The camera and the car are chosen
  // for one slot, so each leaves a single line.
  EXPECT_EQ(rig.take(), (calls{"1: direction -1", "2: direction -1", "1: toggle pause",
                               "2: toggle pause", "1: rewind", "2: rewind", "1: speed 0",
                               "2: speed 0", "2: camera 2", "1: car -1"}));

  // Errors: a toast on a ready menu, else a line.
  rig.session(0).seek_error = "the recording ended";
  rig.session(1).camera_error = "No other captured car is available";
  rig.replays.rewind_cabinet_replays();
  rig.replays.switch_cabinet_replay_car(1, 1);
  rig.facts.menu_ready = false;
  rig.replays.set_cabinet_replays_direction(1);
  rig.replays.set_cabinet_replay_camera(1, 1);
  // An error from player 1 does not stop the command from reaching player 2, whose line follows
  // the message. Written as a line, the message gains the "two cabinets: " prefix and a newline,
  // and the seek message starts in lower case.
  EXPECT_EQ(rig.take(),
            (calls{"1: rewind", "toast Replay seek failed: the recording ended", "2: rewind",
                   "2: car 1", "toast No other captured car is available", "1: direction 1",
                   "line two cabinets: replay seek failed: the recording ended\n", "2: direction 1",
                   "2: camera 1", "line two cabinets: No other captured car is available\n"}));
  EXPECT_TRUE(rig.replays.any_shown()) << "errors leave the replays as they are";
}

TEST(session_replays, stepping_at_the_last_recorded_frame_plays_forwards) {
  struct step_case {
    const char* what;
    bool paused;
    unsigned long long position;
    calls expected;
  };
  // The recording has 100 frames. Paused at 50 there is a next frame to step to; at 100 there is
  // none, so direction 1 is set instead. A playing replay gets direction 1 wherever it stands.
  const step_case cases[] = {
      {"paused inside the recording", true, 50, {"1: step", "2: step"}},
      {"paused at the last recorded frame", true, 100, {"1: direction 1", "2: direction 1"}},
      {"playing", false, 50, {"1: direction 1", "2: direction 1"}},
  };
  for (const step_case& c : cases) {
    replay_rig rig(2);
    rig.replays.toggle_cabinet_race_replay(false, false);
    for (int slot : {0, 1}) {
      // The state is set directly on the fake, which leaves no line in the log.
      rig.session(slot).paused_ = c.paused;
      rig.session(slot).state = {c.position, 100, c.position};
    }
    rig.take();
    rig.replays.step_cabinet_replay_forward(0);
    EXPECT_EQ(rig.take(), c.expected) << c.what;
  }
  // Only the paused replays take the step.
  replay_rig rig(2);
  rig.replays.toggle_cabinet_race_replay(false, false);
  rig.session(0).paused_ = true;
  rig.take();
  rig.replays.step_cabinet_replay_forward(0);
  // Player 2 is still playing and gets neither a step nor a direction.
  EXPECT_EQ(rig.take(), (calls{"1: step"}));
}

TEST(session_replays, the_held_controls_act_on_their_changes_with_the_menu_closed) {
  replay_rig rig(2);
  rig.held[0].right_trigger = true;  // held before the opening: no change
  rig.replays.toggle_cabinet_race_replay(false, false);
  rig.take();
  rig.replays.follow_held_controls(false);
  EXPECT_EQ(rig.take(), calls{});

  // Assigning a whole new value also releases the right trigger held since the opening. The
  // release gives no command; only new presses do.
  rig.held[0] = {.camera_key = true};
  rig.held[1] = {.right_trigger = true, .car_direction = 1};
  rig.replays.follow_held_controls(false);
  rig.replays.follow_held_controls(false);  // still held: once per press
  EXPECT_EQ(rig.take(), (calls{"1: camera 2", "2: camera 1", "2: car 1"}));

  // These presses arrive while the menu is open. They are remembered as held, so the same state
  // after the menu closes is no longer a change and does nothing.
  rig.held[0] = {.left_trigger = true};
  rig.held[1] = {.car_direction = -1};
  rig.replays.follow_held_controls(true);
  EXPECT_EQ(rig.take(), calls{}) << "under the menu the changes are only noted";
  rig.replays.follow_held_controls(false);
  EXPECT_EQ(rig.take(), calls{});
}

TEST(session_replays, an_update_error_closes_every_replay) {
  replay_rig rig(2);
  rig.replays.toggle_cabinet_race_replay(false, false);
  rig.take();
  // The first argument picks the slot: 1 updates player 2 alone. True means the replay goes on.
  EXPECT_TRUE(rig.replays.update(1, 0.0, false));
  rig.session(1).update_error = "the playback lost its recording";
  EXPECT_FALSE(rig.replays.update(1, 0.0, false));
  // The two update lines come from the two calls. The error of one player closes both replays, and
  // its toast comes after the keep-alive.
  EXPECT_EQ(rig.take(),
            (calls{"2: update", "2: update", "1: close", "release 1", "2: close", "release 2",
                   "keep-alive", "toast Replay stopped: the playback lost its recording"}));
  EXPECT_FALSE(rig.replays.any_shown());
}

TEST(session_replays, the_quick_restart_toasts_from_the_keys_and_not_from_the_menu) {
  struct restart_case {
    const char* what;
    bool from_keys;
    bool menu_open;
    bool restarts;
    calls expected;
  };
  const calls restarted = {"menu button clear", "clear audio", "clock", "keep-alive",
                           "line two cabinets: restarted the solo race\n"};
  // The restart from the keys differs from the menu's in two places: the menu button counts as
  // held and used, and a toast is added at the end.
  calls from_keys = restarted;
  from_keys[0] = "menu button held and used";
  from_keys.push_back("toast Race restarted");
  const calls refused = {
      "toast Quick restart is available during the solo race countdown or race."};
  // The open menu is the only silent refusal: even with a game willing to restart, nothing is
  // logged, not even the toast.
  const restart_case cases[] = {
      {"from the keys", true, false, true, from_keys},
      {"from the menu", false, false, true, restarted},
      {"refused by the game", true, false, false, refused},
      {"with the menu open", true, true, true, {}},
  };
  for (const restart_case& c : cases) {
    replay_rig rig(1);
    rig.facts.menu_open = c.menu_open;
    rig.hosts[0]->restarts = c.restarts;
    // A restart succeeds only if the game agrees and the menu is closed, so the four rows expect
    // true, true, false, false.
    EXPECT_EQ(rig.replays.quick_restart_solo_race(c.from_keys), c.restarts && !c.menu_open)
        << c.what;
    EXPECT_EQ(rig.take(), c.expected) << c.what;
  }
  // Not allowed with two players, a queued join or in a LAN game: the game
  // is not asked.
  for (int refusal = 0; refusal < 3; ++refusal) {
    replay_rig rig(refusal == 0 ? 2 : 1);
    rig.facts.join_queued = refusal == 1;
    rig.facts.lan_game = refusal == 2;
    // With statistics on, a refusal must still log only its toast, so the frame timings are not
    // reset by a restart that did not happen.
    rig.facts.statistics = true;
    EXPECT_FALSE(rig.replays.quick_restart_solo_race(true));
    EXPECT_EQ(rig.hosts[0]->restarted, 0) << refusal;
    EXPECT_EQ(rig.take(), refused) << refusal;
  }
  // The frame timings start again with the restarted race.
  replay_rig timed(1);
  timed.facts.statistics = true;
  EXPECT_TRUE(timed.replays.quick_restart_solo_race(false));
  // Only the presence of the line is checked, so its place among the other steps is left open.
  EXPECT_NE(std::find(timed.log.begin(), timed.log.end(), "statistics"), timed.log.end());
}

TEST(session_replays, a_cabinet_closes_its_replay_before_its_host_goes) {
  calls log;
  // The counter and the log live outside the block so that they outlast the cabinet and can be
  // checked after its destruction.
  int resumed = 0;
  {
    cabinet c;
    c.own_host = std::make_unique<replay_host>(log, 0);
    c.host = c.own_host.get();
    recording_support& support = static_cast<replay_host&>(*c.host).support;
    support.resumed = &resumed;
    support.session->owner = &support;
    support.session->holds = true;
    // The cabinet now shares the session with the host's support. If the host went first, the
    // session would survive it and its close would call a destroyed owner.
    c.replay.session = support.session;
    c.replay.showing = true;
  }
  // Exactly 1 also shows that the session's own destructor did not give the recording back a
  // second time.
  EXPECT_EQ(resumed, 1) << "the host's live recording was given back while the host was there";
  EXPECT_FALSE(log.empty());
}

TEST(session_replays, a_quick_restart_is_available_over_a_solo_replay_holding_the_race) {
  replay_rig rig(1);
  EXPECT_FALSE(rig.replays.quick_restart_available()) << "no replay shown";
  rig.replays.toggle_cabinet_race_replay(true, false);
  EXPECT_FALSE(rig.replays.quick_restart_available()) << "the finished race's replay";
  // Holding the live recording is what makes the difference: the same shown replay now allows a
  // restart.
  rig.session(0).holds = true;
  EXPECT_TRUE(rig.replays.quick_restart_available());
  rig.hosts[0]->in_race = false;
  EXPECT_FALSE(rig.replays.quick_restart_available());
  // The race is put back so that the LAN room alone accounts for the last refusal.
  rig.hosts[0]->in_race = true;
  rig.facts.lan_room = true;
  EXPECT_FALSE(rig.replays.quick_restart_available());
}

}  // namespace
