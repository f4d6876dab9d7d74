// The cabinets' boots: synthetic boards booted together to their ready
// word, a boot that never completes with its per-cabinet lines, and the
// standalone boot's retries while the game's EEPROM keeps changing.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/log/log_capture.h"
#include "board/game/control_layout.h"
#include "board/romset/romset.h"
#include "games/game_host/game_host.h"
#include "host/session/session_attract_trace.h"
#include "host/session/session_boot.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// The synthetic game's host, counting what the boot asks of it.
class boot_host final : public game_host {
 public:
  // The host refers to the synthetic game's registered romset, so that id must be found before the
  // pointer is followed.
  const ::romset& romset() const override { return *find_romset(synthetic_game::id); }
  const ::control_layout& control_layout() override { return layout_; }
  bool prepare_eeprom() override {
    // Answers are used up in call order. The size is tested before the index, so calls past the
    // end report no change and do not read outside the vector.
    const bool changed = eeprom_calls < eeprom_answers.size() && eeprom_answers[eeprom_calls];
    ++eeprom_calls;
    return changed;
  }
  void before_reset() override { ++resets; }
  bool boot_complete(const karvex& machine) const override {
    // The flag can only hold a boot back. When it is clear, the base class still judges the
    // machine's real state.
    return !never_boots && game_host::boot_complete(machine);
  }
  std::array<uint32_t, 4> trace_state(const karvex&) const override { return trace; }

  std::vector<bool> eeprom_answers;  // past the end: unchanged
  size_t eeprom_calls = 0;
  int resets = 0;
  bool never_boots = false;
  std::array<uint32_t, 4> trace{};

 private:
  ::control_layout layout_;
};

// The cabinet references point into the rig's own arrays and the steps capture its address, so the
// rig has to stay where it was built.
struct boot_rig {
  std::array<std::unique_ptr<karvex>, 2> machines;
  std::array<boot_host, 2> hosts;
  std::array<cabinet_ref, 2> cabinets;
  int frames = 0;
  int attached = 0;
  boot_steps steps;

  boot_rig() {
    for (int i = 0; i < 2; ++i) {
      machines[i] = std::make_unique<karvex>(synthetic_game::make_regions());
      cabinets[i] = {machines[i].get(), &hosts[i], i};
    }
    // One call advances both machines by a frame and counts as one, so frames measures boot time
    // and not the work of each machine.
    steps.run_frame = [this] {
      ++frames;
      for (auto& m : machines) m->run_frame();
    };
    steps.attach_native = [this](karvex&) { ++attached; };
  }
};

TEST(session_boot, cabinets_boot_together_to_their_ready_words) {
  boot_rig rig;
  for (auto& m : rig.machines) {
    m->reset();
    for (int f = 0; f < 3; ++f) m->run_frame();
    ASSERT_NE(game_ready_word(*m), 0u);  // booted once already: the word must be cleared again
    // Leftover sound and a shown game stand for an earlier session; the boot must clear the first
    // and hide the second until it is done.
    m->audio_samples().assign(10, 5);
    m->set_game_shown(true);
  }
  // No game is shown while the boot frames run.
  int shown_in_boot = 0;
  // The original step is copied before it is replaced. Calling rig.steps.run_frame from inside the
  // new one would call itself without end.
  const std::function<void()> frame = rig.steps.run_frame;
  rig.steps.run_frame = [&] {
    for (auto& m : rig.machines) shown_in_boot += m->game_shown() ? 1 : 0;
    frame();
  };
  EXPECT_TRUE(boot_cabinets(rig.cabinets, rig.steps));
  EXPECT_EQ(shown_in_boot, 0);
  EXPECT_GT(rig.frames, 0);
  // Staying below the limit shows that the boot ended on the ready words and did not just run out
  // of frames.
  EXPECT_LT(rig.frames, cabinet_boot_frames);
  EXPECT_EQ(rig.attached, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(game_ready_word(*rig.machines[i]), 0u);
    EXPECT_TRUE(rig.machines[i]->audio_samples().empty());
    EXPECT_TRUE(rig.machines[i]->game_shown());
    EXPECT_EQ(rig.hosts[i].resets, 1);
    EXPECT_EQ(rig.hosts[i].eeprom_calls, 1u);
  }
}

TEST(session_boot, a_boot_that_never_completes_stops_at_the_limit_and_names_each_cabinet) {
  boot_rig rig;
  rig.hosts[1].never_boots = true;
  // The first three trace values come out as phase, role and participants in decimal, so 0x12 is
  // logged as phase=18.
  rig.hosts[0].trace = {0x12, 1, 2, 0};
  rig.hosts[1].trace = {0x07, 2, 2, 0};
  // The message number follows the slot, not the position in the array: slot 4 is logged as
  // cabinet 5.
  rig.cabinets[1].slot = 4;
  log_capture log;
  log_scope scope(log.record());
  EXPECT_FALSE(boot_cabinets(rig.cabinets, rig.steps));
  EXPECT_EQ(rig.frames, cabinet_boot_frames);
  // A failed joint boot leaves the games hidden, unlike the standalone boot tested below.
  for (const auto& m : rig.machines) EXPECT_FALSE(m->game_shown());
  // Only the second host refuses to complete, yet both cabinets get a line, so the state of the
  // partner can be read too.
  EXPECT_EQ(log.text(),
            "two cabinets: cabinet 1 boot incomplete (phase=18 role=1 participants=2)\n"
            "two cabinets: cabinet 5 boot incomplete (phase=7 role=2 participants=2)\n");
}

TEST(session_boot, a_standalone_boot_retries_while_the_eeprom_changes) {
  struct row {
    const char* name;
    std::vector<bool> answers;  // the first is asked before any boot
    bool never_boots;
    bool ok;
    int resets;
    size_t eeprom_calls;
  };
  // The counts fit one EEPROM request before the first boot, one after each completed boot and one
  // more on success. A single change gives 1 + 2 + 1 = 4 requests and two resets. Constant change
  // stops after the third boot with 1 + 3 = 4. A boot that never completes is not retried and asks
  // nothing more.
  const row rows[] = {
      {"booted at once", {}, false, true, 1, 3},
      {"one change, then booted", {false, true}, false, true, 2, 4},
      {"an EEPROM that keeps changing", {false, true, true, true}, false, false, 3, 4},
      {"a boot that never completes", {}, true, false, 1, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    boot_rig rig;
    boot_host& host = rig.hosts[0];
    host.eeprom_answers = r.answers;
    host.never_boots = r.never_boots;
    rig.cabinets[0].slot = 2;
    // Only the first machine is run, since the other cabinet takes no part in a standalone boot.
    rig.steps.run_frame = [&] {
      ++rig.frames;
      rig.machines[0]->run_frame();
    };
    // With this step cleared, the standalone boot has to work without attaching anything.
    rig.steps.attach_native = nullptr;
    log_capture log;
    log_scope scope(log.record());
    EXPECT_EQ(boot_cabinet_standalone(rig.cabinets[0], rig.steps), r.ok);
    EXPECT_EQ(host.resets, r.resets);
    EXPECT_EQ(host.eeprom_calls, r.eeprom_calls);
    EXPECT_TRUE(rig.machines[0]->audio_samples().empty());
    // Shown whether the boot succeeded or not.
    EXPECT_TRUE(rig.machines[0]->game_shown());
    EXPECT_EQ(log.text(), r.ok ? "" : "two cabinets: could not initialize cabinet 3 standalone\n");
    // The frame count is fixed only when the boot runs to its limit; the other rows stop as soon
    // as the machine is ready.
    if (r.never_boots) {
      EXPECT_EQ(rig.frames, cabinet_boot_frames);
    }
  }
}

}  // namespace
