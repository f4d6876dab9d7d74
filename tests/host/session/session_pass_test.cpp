// The pass after each session frame on synthetic boards: the sound mixed and
// queued or held, the Live Monitor unheard, the count and the clock, the LAN
// boot wait's end, a refused queue, and the attract trace's lines.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "base/log/log_capture.h"
#include "board/game/control_layout.h"
#include "board/romset/romset.h"
#include "games/game_host/game_host.h"
#include "host/session/session_attract_trace.h"
#include "host/session/session_clock.h"
#include "host/session/session_pass.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// Runs run_cabinet_pass on a rig of two players and a Live Monitor, with a host whose answers the
// tests set. The rig fills the boards' sample buffers and points the context at its own clock,
// players and callbacks; a pass then mixes the sound, offers it to the queue and takes a frame
// from the clock. Totals and the boot wait live in the state, which carries over from one pass to
// the next. The last test prints the attract trace for the same players.
class pass_host final : public game_host {
 public:
  const ::romset& romset() const override { return *find_romset(synthetic_game::id); }
  const ::control_layout& control_layout() override { return layout_; }
  void after_frame() override { ++after_frames; }
  bool boot_complete(const karvex&) const override { return booted; }
  std::array<uint32_t, 4> trace_state(const karvex&) const override { return {phase, 0, 0, 0}; }

  int after_frames = 0;
  bool booted = false;
  uint32_t phase = 0;

 private:
  ::control_layout layout_;
};

struct pass_rig {
  std::array<std::unique_ptr<karvex>, 3> machines;  // two players and the Live Monitor
  std::array<pass_host, 3> hosts;
  std::array<cabinet_ref, 2> players;
  session_clock clock;
  cabinet_pass_state state;
  cabinet_pass_context context;
  std::vector<std::vector<int16_t>> queued;
  std::string refusal;
  int shown = 0;

  // The context keeps pointers into this rig and its callbacks capture this, so a rig must not be
  // moved or copied once built.
  pass_rig() {
    for (size_t i = 0; i < machines.size(); ++i)
      machines[i] = std::make_unique<karvex>(synthetic_game::make_regions());
    players[0] = {machines[0].get(), &hosts[0], 0, 100};
    players[1] = {machines[1].get(), &hosts[1], 1, 50};
    start_session_clock(clock, 0, 0);
    clock.due = 2.5;
    context.players = players;
    context.live_monitor = machines[2].get();
    context.clock = &clock;
    // An empty string means that the sound was accepted; other text is the reason for the refusal,
    // and such a mix is not recorded.
    context.queue = [this](const std::vector<int16_t>& mix) {
      if (!refusal.empty()) return refusal;
      queued.push_back(mix);
      return std::string();
    };
    context.boot_shown = [this] { ++shown; };
    context.lan_cabinet = 2;
    context.now_ns = 3'500'000'000;
    // The lengths differ on purpose: the mix must be as long as the longer player's three samples,
    // and the monitor's large values would stand out if they got in.
    machines[0]->audio_samples() = {100, -100, 8};
    machines[1]->audio_samples() = {60, 61};
    machines[2]->audio_samples() = {9999, 9999, 9999, 9999};
  }
  bool pass(bool in_boot_wait = false, uint64_t cpu_ns = 1000) {
    return run_cabinet_pass(state, context, in_boot_wait, cpu_ns);
  }
  bool samples_left() const {
    for (const auto& m : machines)
      if (!m->audio_samples().empty()) return true;
    return false;
  }
};

TEST(session_pass, the_players_are_mixed_and_queued_and_the_monitor_is_dropped) {
  pass_rig rig;
  ASSERT_TRUE(rig.pass());
  ASSERT_EQ(rig.queued.size(), 1u);
  // At volume 50 both 60 and 61 become 30, so the mix is 65, -35 and 4. The third sample has only
  // the first player in it and is still halved.
  EXPECT_EQ(rig.queued[0], (std::vector<int16_t>{(100 + 30) / 2, (-100 + 30) / 2, 8 / 2}));
  // Three samples of two bytes each.
  EXPECT_EQ(rig.state.bytes_queued, 6u);
  EXPECT_FALSE(rig.samples_left());
  EXPECT_EQ(rig.hosts[0].after_frames, 1);
  EXPECT_EQ(rig.hosts[1].after_frames, 1);
  EXPECT_EQ(rig.hosts[2].after_frames, 0);
  EXPECT_EQ(rig.state.frames_run, 1u);
  EXPECT_DOUBLE_EQ(rig.clock.due, 1.5);
}

TEST(session_pass, held_or_boot_wait_sound_is_mixed_but_not_queued) {
  struct row {
    const char* name;
    bool held, in_boot_wait, stream;
  };
  const row rows[] = {{"held", true, false, true},
                      {"in the boot wait", false, true, true},
                      {"without a stream", false, false, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    pass_rig rig;
    rig.context.sound_held = r.held;
    if (!r.stream) rig.context.queue = nullptr;
    ASSERT_TRUE(rig.pass(r.in_boot_wait));
    EXPECT_TRUE(rig.queued.empty());
    EXPECT_EQ(rig.state.bytes_queued, 0u);
    // The boards' buffers must be emptied even when nothing is queued, or the held sound would
    // pile up and be heard later.
    EXPECT_FALSE(rig.samples_left());
    EXPECT_EQ(rig.state.mix.size(), 3u);
    EXPECT_EQ(rig.state.boot_frames, r.in_boot_wait ? 1u : 0u);
    EXPECT_EQ(rig.state.frames_run, 1u);
  }
}

TEST(session_pass, the_boot_wait_ends_when_the_game_has_booted) {
  pass_rig rig;
  rig.state.boot_wait = true;
  // With now_ns at 3.5 seconds this start gives the 2.50s in the log line.
  rig.state.boot_wait_start_ns = 1'000'000'000;
  log_capture log;
  log_scope scope(log.record());
  ASSERT_TRUE(rig.pass(true));
  EXPECT_TRUE(rig.state.boot_wait);
  EXPECT_EQ(rig.shown, 0);
  EXPECT_FALSE(rig.machines[0]->game_shown());
  // While the wait goes on, a pass takes its frame from the clock as usual: 2.5 becomes 1.5.
  EXPECT_DOUBLE_EQ(rig.clock.due, 1.5);
  rig.hosts[0].booted = true;
  ASSERT_TRUE(rig.pass(true));
  EXPECT_FALSE(rig.state.boot_wait);
  EXPECT_EQ(rig.shown, 1);
  EXPECT_TRUE(rig.machines[0]->game_shown());
  EXPECT_FALSE(rig.machines[1]->game_shown()) << "only this computer's cabinet";
  // A plain pass would have left 0.5. The restart drops it, so the game does not begin with frames
  // owed from the wait.
  EXPECT_EQ(rig.clock.due, 0.0);  // restarted
  EXPECT_EQ(rig.clock.last_ns, rig.context.now_ns);
  // The count of 2 includes the pass that found the game booted, and the cabinet number comes from
  // lan_cabinet.
  EXPECT_EQ(log.text(), "LAN: cabinet 2 boot complete; showing game (2.50s, 2 frames)\n");
}

TEST(session_pass, a_refused_queue_ends_the_pass) {
  pass_rig rig;
  rig.refusal = "device lost";
  log_capture log;
  log_scope scope(log.record());
  // The refusal fails the whole pass and its reason goes into the log.
  EXPECT_FALSE(rig.pass());
  EXPECT_EQ(log.text(), "two cabinets: audio queue: device lost\n");
}

TEST(session_pass, frame_timings_count_slow_frames_and_no_players_mix_nothing) {
  pass_rig rig;
  rig.state.frame_timings = true;
  // 20 ms is over the slow limit of 17,384,000 ns, so this frame is counted as slow.
  ASSERT_TRUE(rig.pass(false, 20'000'000));
  EXPECT_EQ(rig.state.stats.slow, 1u);
  EXPECT_EQ(rig.state.stats.cpu_times, std::vector<uint64_t>{20'000'000});
  EXPECT_EQ(rig.state.sound_passes, 1u);

  pass_rig empty;
  // With no players there is no mix and the queue is not called, yet the monitor's samples must
  // still be dropped.
  empty.context.players = {};
  ASSERT_TRUE(empty.pass());
  EXPECT_TRUE(empty.state.mix.empty());
  EXPECT_TRUE(empty.queued.empty());
  EXPECT_TRUE(empty.machines[2]->audio_samples().empty());
}

TEST(session_pass, the_attract_trace_prints_a_cabinet_when_its_phase_or_ready_word_changes) {
  pass_rig rig;
  // The trace remembers what it last printed for each cabinet, so the same object has to be used
  // for all the calls.
  attract_trace trace;
  log_capture log;
  log_scope scope(log.record());
  rig.hosts[0].phase = 0x21;
  rig.hosts[1].phase = 0x05;
  print_attract_trace(trace, rig.players);
  print_attract_trace(trace, rig.players);  // nothing changed
  // Only cabinet 2 changes, so only its line is printed. Phases are printed in hexadecimal, 0x06
  // as 06.
  rig.hosts[1].phase = 0x06;
  print_attract_trace(trace, rig.players);
  // The phase stays 21 here; the changed word alone brings a new line, and it appears in the
  // camera field as 00000001.
  rig.machines[0]->work_ram()[synthetic_game::ready_word_offset] = 1;
  print_attract_trace(trace, rig.players);
  EXPECT_EQ(log.text(),
            "attract trace: frame=0 cabinet=1 phase=21 mode=0 camera=00000000\n"
            "attract trace: frame=0 cabinet=2 phase=05 mode=0 camera=00000000\n"
            "attract trace: frame=0 cabinet=2 phase=06 mode=0 camera=00000000\n"
            "attract trace: frame=0 cabinet=1 phase=21 mode=0 camera=00000001\n");
}

}  // namespace
