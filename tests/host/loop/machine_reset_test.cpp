// The machine's reset: its steps in their order for each case that changes
// them, the board-level part on the synthetic games (the fast boot to the
// ready word, for 900 frames without it coming, none without a ready word),
// the hold it starts, the picture shape it sets and its window title.
#include "host/loop/machine_reset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log/log_capture.h"
#include "board/game/control_layout.h"
#include "board/romset/romset.h"
#include "games/game_host/game_host.h"
#include "host/display/display_settings.h"
#include "host/loop/interpolation_hold.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// Drives the reset at two levels. The step order is checked with lambdas in place of the real
// steps: each notes its name in a list, the ones that answer a question take the answer from the
// table, and the whole list is compared, so a missing, extra or misplaced step fails. The
// board-level tests instead run after_reset_setup on a real machine built from synthetic regions,
// with a small host that counts its fast boot calls. The hold and the title are checked by direct
// calls.
struct reset_case {
  const char* what;
  bool commit;
  bool force;
  bool needs_recompile;
  // True skips both the recompile and the switch to the interpreter, even when a recompile is
  // forced.
  bool interpreter;
  // Only read when the recompile step runs; cases that never reach it leave it true, which also
  // makes them expect no log line.
  bool recompiles;
  bool eeprom_changes;
  std::vector<std::string> calls;
};

TEST(machine_reset, takes_its_steps_in_order) {
  const std::vector<std::string> tail = {"clear window", "setup", "eeprom", "shape", "finish"};
  // Takes the head by value, so each case gets its own list with the shared ending appended. The
  // EEPROM case is written out in full because a second setup falls between "eeprom" and "shape".
  const auto with_tail = [&](std::vector<std::string> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const reset_case cases[] = {
      {"plain reset", false, false, false, false, true, false,
       with_tail({"end recording", "clear picture", "close menu", "needs"})},
      {"with the settings", true, false, false, false, true, false,
       with_tail({"end recording", "clear picture", "commit", "close menu", "needs"})},
      {"patched code", false, false, true, false, true, false,
       with_tail(
           {"end recording", "clear picture", "close menu", "needs", "interpreter?", "recompile"})},
      {"forced recompile", false, true, false, false, true, false,
       with_tail(
           {"end recording", "clear picture", "close menu", "needs", "interpreter?", "recompile"})},
      {"recompile fails", false, true, false, false, false, false,
       with_tail({"end recording", "clear picture", "close menu", "needs", "interpreter?",
                  "recompile", "use interpreter"})},
      {"interpreter already forced", false, true, true, true, true, false,
       with_tail({"end recording", "clear picture", "close menu", "needs", "interpreter?"})},
      {"the EEPROM changed",
       false,
       false,
       false,
       false,
       true,
       true,
       {"end recording", "clear picture", "close menu", "needs", "clear window", "setup", "eeprom",
        "setup", "shape", "finish"}},
  };
  for (const reset_case& test : cases) {
    SCOPED_TRACE(test.what);
    std::vector<std::string> calls;
    // The steps hold references to this pass's list and table row, so they must not outlive the
    // pass.
    const auto note = [&calls](const char* name) { calls.emplace_back(name); };
    machine_reset_steps steps;
    steps.end_input_recording = [&] { note("end recording"); };
    steps.clear_picture_state = [&] { note("clear picture"); };
    steps.commit_pending_settings = [&] { note("commit"); };
    steps.close_menu = [&] { note("close menu"); };
    steps.needs_recompile = [&] {
      note("needs");
      return test.needs_recompile;
    };
    steps.runs_on_interpreter = [&] {
      note("interpreter?");
      return test.interpreter;
    };
    steps.recompile = [&] {
      note("recompile");
      return test.recompiles;
    };
    steps.use_interpreter = [&] { note("use interpreter"); };
    steps.clear_window = [&] { note("clear window"); };
    steps.setup_after_reset = [&] { note("setup"); };
    steps.prepare_eeprom = [&] {
      note("eeprom");
      // The name is noted before the size is read: the first call sees 7 names and answers true,
      // while a second would see 9 and answer false. A reset that kept asking would therefore
      // stop, and the list comparison would show the extra calls.
      return test.eeprom_changes && calls.size() < 8;
    };
    steps.set_picture_shape = [&] { note("shape"); };
    steps.finish = [&] { note("finish"); };
    log_capture log;
    {
      // The inner block ends the capture before the text is read below.
      log_scope scope(log.record());
      run_machine_reset(steps, test.commit, test.force);
    }
    EXPECT_EQ(calls, test.calls);
    const bool told = log.finished_text().find(
                          "Couldn't recompile the game after its code patches: running it on "
                          "the slower interpreter instead.\n") != std::string::npos;
    // The line is expected just when a recompile was tried and failed, so the other cases also
    // prove that it stays out of the log.
    EXPECT_EQ(told, !test.recompiles && !test.interpreter);
  }
}

class reset_host final : public game_host {
 public:
  // Names the same romset whichever game the machine was built from, also in the boot cases that
  // use another one.
  const ::romset& romset() const override { return *find_romset(synthetic_game::id); }
  const ::control_layout& control_layout() override { return layout_; }
  void after_fast_boot() override { ++fast_boots; }
  int fast_boots = 0;

 private:
  ::control_layout layout_;
};

TEST(machine_reset, the_fast_boot_runs_to_the_ready_word_or_900_frames) {
  struct boot_case {
    std::string_view game;
    bool pc_play;
    bool all_frames;  // the ready word never comes
    bool none;        // no frame runs ahead
  };
  const boot_case cases[] = {
      {synthetic_game::id, true, false, false},
      {synthetic_game::hooked_id, true, true, false},      // its ready word lies past the RAM
      {synthetic_game::substitute_id, true, false, true},  // it names no ready word
      {synthetic_game::id, false, false, true},            // arcade play boots as the board does
  };
  for (const boot_case& test : cases) {
    SCOPED_TRACE(std::string(test.game) + (test.pc_play ? " PC" : " arcade"));
    karvex machine(synthetic_game::make_regions(test.game));
    reset_host host;
    // A ready word left from an earlier boot is cleared first.
    machine.work_ram()[synthetic_game::ready_word_offset] = 1;
    // The returned frame count is held against the machine's own counter, taken as a difference so
    // that its starting value doesn't matter.
    const uint64_t before = machine.frame_counter();
    const int frames = after_reset_setup(machine, host, test.pc_play, nullptr);
    EXPECT_EQ(machine.frame_counter() - before, static_cast<uint64_t>(frames));
    if (test.none) {
      EXPECT_EQ(frames, 0);
    } else if (test.all_frames) {
      EXPECT_EQ(frames, fast_boot_frames);
    } else {
      EXPECT_GT(frames, 0);
      EXPECT_LT(frames, 10);
      EXPECT_TRUE(machine.game_ready());
    }
    // The host is told once in PC play even when no frame ran ahead or the ready word never came;
    // in arcade play it isn't told at all.
    EXPECT_EQ(host.fast_boots, test.pc_play ? 1 : 0);
    // Booted follows the play mode and not the ready word: the game that uses up all its frames
    // still counts as booted.
    EXPECT_EQ(machine.booted(), test.pc_play);
    EXPECT_EQ(machine.boot_screen(), !test.pc_play);
    if (test.pc_play) {
      // Sound made by the frames run ahead must not be left queued, or it would be heard after the
      // reset.
      EXPECT_TRUE(machine.audio_samples().empty());
    }
  }
}

TEST(machine_reset, a_board_reset_shows_the_boot_screen_again) {
  karvex machine(synthetic_game::make_regions());
  reset_host host;
  after_reset_setup(machine, host, true, nullptr);
  // Needed first: a machine that had never left its boot screen would meet the expectations below
  // without reset() doing anything.
  ASSERT_TRUE(machine.booted());
  machine.reset();
  EXPECT_TRUE(machine.boot_screen());
  EXPECT_FALSE(machine.booted());
}

TEST(machine_reset, starts_the_hold_and_keeps_its_switch) {
  // Every field starts at a value the reset must change, except the switch, which is turned off to
  // show that it survives.
  interpolation_hold hold;
  hold.enabled = false;
  hold.count_1 = 7;
  hold.count_2 = 9;
  hold.last_sky = 3;
  hold.sky_before = 2;
  hold.count_without_hold = 5;
  hold.count_before = 4;
  start_hold_after_reset(hold);
  EXPECT_FALSE(hold.enabled);
  EXPECT_TRUE(hold.active);
  EXPECT_EQ(hold.hold_count, 1);
  EXPECT_EQ(hold.last_sky, -2);
  EXPECT_EQ(hold.sky_before, -2);
  // One sum covers the four counts, which started at 7, 9, 5 and 4; one left as it was would make
  // it nonzero.
  EXPECT_EQ(hold.count_1 + hold.count_2 + hold.count_without_hold + hold.count_before, 0);
}

TEST(machine_reset, sets_the_shape_and_the_title) {
  // Fit the window in a square window is the narrowest shape.
  EXPECT_FLOAT_EQ(shape_aspect(0, 1000, 1000), 4.0f / 3.0f);
  // Cabinet 0 leaves the cabinet part out of the title. The third argument is the scale, and the
  // last picks the shape's label: 0 gives auto, 3 gives 16:9 and 5 gives 32:9.
  EXPECT_EQ(machine_window_title("Brumvale", 0, 2, 0), "Brumvale  2x  auto");
  EXPECT_EQ(machine_window_title("Brumvale", 3, 4, 3), "Brumvale  Cabinet 3  4x  16:9");
  EXPECT_EQ(machine_window_title("Brumvale", 1, 1, 5), "Brumvale  Cabinet 1  1x  32:9");
}

}  // namespace
