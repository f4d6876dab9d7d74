// The scenario players' milestones and verdicts over scripted sequences of
// game memory on a racing board: race phases, screen words, the test-menu
// byte, the EEPROM difficulty, the course label's colours, the ranking entry
// and its pointers; and the qualifying driver's failures ending the run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "games/qd/qd.h"
#include "games/qd/scenario_play.h"
#include "qd_link_boards.h"
#include "qd_road_rom.h"
#include "qd_test_board.h"

namespace qd = game::qd;
using qd_test::poke32;
using qd_test::poke8;

namespace {

// Colours are 0x00RRGGBB words, one for each of the three counts in the red/cyan/yellow text. A
// label painted with 0 is counted under none of them.
constexpr uint32_t cyan_label = 0x0030c0e0;
constexpr uint32_t red_label = 0x00e02020;
constexpr uint32_t yellow_label = 0x00e0e020;

// The course label painted in one colour.
void paint_label(karvex& board, uint32_t colour) {
  // Taken by reference so the painting lands in the board's own frame bitmap; a copy would leave
  // the player's colour count at 0/0/0.
  bitmap_rgb32& picture = board.compositor().geometry.frame_bitmap;
  picture.resize(496, 384);
  // 30 rows by 96 columns give 2880 pixels, the count expected in the milestone and failure texts.
  // The resize to 496 by 384 just holds the last column, 495, so a changed rectangle changes those
  // texts too.
  for (int y = 350; y <= 379; ++y)
    for (int x = 400; x <= 495; ++x) picture.row(y)[x] = colour;
}

// The phase byte and the screen word are written together, so a step leaves no half of an earlier
// screen behind. The scripts use 16 for track selection, 18 for the grid, 20 for the race, 25 for
// the finish, 28 for results, 30 for name entry and 3 for attract.
void screen(karvex& board, uint8_t phase, uint32_t word) {
  poke8(board, 0x501138, phase);
  poke32(board, 0x5017f0, word);
}

// A step of game memory: from `frame` on, the board shows this state.
struct step {
  // Matched by equality in run, so a list must be in ascending frame order and start no earlier
  // than run's first frame. A step that is passed over blocks all the steps after it.
  int frame;
  std::function<void(karvex&)> set;
};

// Runs the player's checks frame by frame from `first` to `last`, applying
// each step at its frame; the first failure text and the frame it came at.
struct run_result {
  // Empty means that no check failed; frame then stays 0 and says nothing about where the run
  // ended.
  std::string failure;
  int frame = 0;
};
// Within a frame the order is step, inputs, check: both player calls see the memory set for that
// same frame, which is why a milestone can carry the frame number of its step. The inputs
// themselves are dropped, as no game is running to read them.
run_result run(game::auto_play& player, karvex& board, const std::vector<step>& steps, int first,
               int last) {
  // Kept across frames, so each step is applied at most once and its state stays in memory until a
  // later step overwrites it.
  size_t next = 0;
  for (int n = first; n <= last; ++n) {
    while (next < steps.size() && steps[next].frame == n) steps[next++].set(board);
    player.inputs(n, board);
    std::string failure = player.check_frame(n, board);
    // Stopping here leaves the player as it was at the failure, so a verdict read afterwards
    // reflects that moment and the later steps are never applied.
    if (!failure.empty()) return {failure, n};
  }
  return {};
}

// The selection screen is already up at 2990, but its milestone is expected at 3000, the first
// frame that counts for the scenario. The label is painted in the same step as phase 18, so track
// selection still reports 0/0/0 while the grid reports the colour. The lambda copies the label
// because it outlives this call.
std::vector<step> first_race(uint32_t label) {
  return {
      {2990, [](karvex& b) { screen(b, 16, 0x502150); }},
      {3010,
       [label](karvex& b) {
         paint_label(b, label);
         screen(b, 18, 0x502000);
       }},
      {3020, [](karvex& b) { screen(b, 20, 0x502000); }},
      {3030, [](karvex& b) { screen(b, 28, 0); }},
  };
}

// Continues from first_race, so its frames start after 3030. It goes from selection to racing
// without a grid phase and leaves the label painted, so the colour counts carry on unchanged in
// these milestones.
std::vector<step> second_credit() {
  return {
      {3040, [](karvex& b) { screen(b, 16, 0x502150); }},
      {3050, [](karvex& b) { screen(b, 20, 0x502000); }},
      {3060, [](karvex& b) { screen(b, 3, 0x5022d0); }},
  };
}

// Appends without sorting: the list with the earlier frames has to come first, or run stalls on
// the first step that is out of order.
std::vector<step> joined(std::vector<step> a, const std::vector<step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The plain and views races need a second credit and a return to the attract rankings; alternate
// and intermediate pass after the first results. The third case stops before the second credit: no
// frame fails, yet the verdict does, which keeps apart what check_frame reports at once and what
// can be judged only at the end.
TEST(qd_scenario_checks, the_races_reach_their_milestones_in_order_and_pass) {
  struct race_case {
    const char* scenario;
    uint32_t label;
    bool second_credit;
    const char* verdict;
  };
  const char* second = "QD scenario did not spend the second credit and return to attract rankings";
  for (const race_case& c :
       {race_case{"", cyan_label, true, ""}, race_case{"views", cyan_label, true, ""},
        race_case{"", cyan_label, false, second}, race_case{"alternate", red_label, false, ""},
        race_case{"intermediate", yellow_label, false, ""}}) {
    // A new board and player for each case, since both the painted label and the milestones
    // reached persist from frame to frame.
    auto board = qd_test::link_board();
    auto player = qd::create_auto_play(c.scenario, 0, true);
    testing::internal::CaptureStderr();
    const run_result result =
        run(*player, *board,
            c.second_credit ? joined(first_race(c.label), second_credit()) : first_race(c.label),
            2990, 3100);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.failure, "") << c.scenario;
    EXPECT_EQ(player->verdict(), c.verdict) << c.scenario;
    // The slots run red, cyan, yellow, so the cyan label of the plain race gives 0/2880/0 in the
    // middle slot.
    const std::string counts = c.label == cyan_label  ? "0/2880/0"
                               : c.label == red_label ? "2880/0/0"
                                                      : "0/0/2880";
    // Compared as a whole string rather than searched, so a milestone that is repeated, missing or
    // out of order fails. The grid phase, for example, lasts from 3010 to 3019 but may print just
    // one line.
    std::string expected =
        "QD scenario reached: track selection (frame 3000, course-label red/cyan/yellow=0/0/0)\n"
        "QD scenario reached: race grid (frame 3010, course-label red/cyan/yellow=" +
        counts +
        ")\n"
        "QD scenario reached: active race (frame 3020, course-label red/cyan/yellow=" +
        counts +
        ")\n"
        "QD scenario reached: course results (frame 3030, course-label red/cyan/yellow=" +
        counts + ")\n";
    if (c.second_credit) {
      for (auto [name, frame] :
           {std::pair{"second-credit track selection", 3040}, std::pair{"second-credit race", 3050},
            std::pair{"attract rankings after game over", 3060}}) {
        expected += std::string("QD scenario reached: ") + name + " (frame " +
                    std::to_string(frame) + ", course-label red/cyan/yellow=" + counts + ")\n";
      }
    }
    EXPECT_EQ(printed, expected) << c.scenario;
  }
}

// Two kinds of failure: a label of the wrong colour fails at once at the grid, frame 3010, and
// becomes the verdict; a milestone never reached fails no frame and shows only in the verdict.
TEST(qd_scenario_checks, a_wrong_course_or_a_missing_milestone_fails) {
  struct failed_case {
    const char* scenario;
    std::vector<step> steps;
    std::string failure;
    std::string verdict;
  };
  const std::string wrong =
      "QD selected the wrong course at frame 3010 (red/cyan/yellow label pixels=0/0/2880)";
  const std::string checkpoints = "QD scenario suite did not reach every required checkpoint";
  std::vector<failed_case> cases = {
      {"", first_race(yellow_label), wrong, wrong},
      {"alternate", first_race(cyan_label),
       "QD selected the wrong course at frame 3010 (red/cyan/yellow label pixels=0/2880/0)", ""},
      {"", first_race(0),
       "QD selected the wrong course at frame 3010 (red/cyan/yellow label pixels=0/0/0)", ""},
      {"intermediate", {}, "", checkpoints},
      {"views", first_race(cyan_label), "", checkpoints},
  };
  // Drops the step at 3030, so the views run stays in the active race up to frame 3100.
  cases[4].steps.pop_back();  // no results
  // These two cases were listed with an empty verdict; the failure text is copied in so that the
  // long string is written once.
  cases[1].verdict = cases[1].failure;
  cases[2].verdict = cases[2].failure;
  for (const failed_case& c : cases) {
    auto board = qd_test::link_board();
    auto player = qd::create_auto_play(c.scenario, 0, true);
    testing::internal::CaptureStderr();
    const run_result result = run(*player, *board, c.steps, 2990, 3100);
    // The text is not needed, but the capture has to be closed: GoogleTest allows one stderr
    // capture at a time, and the next case opens another.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.failure, c.failure) << c.scenario;
    EXPECT_EQ(player->verdict(), c.verdict) << c.scenario;
  }
  // Course selection before frame 3000 is not the scenario's.
  auto board = qd_test::link_board();
  // The selection screen is shown from 2990 and replaced at 2999, one frame before the scenario
  // starts, so nothing may be printed. In first_race the same screen lasts beyond 3000 and does
  // count.
  auto player = qd::create_auto_play("", 0, true);
  testing::internal::CaptureStderr();
  run(*player, *board,
      {{2990, [](karvex& b) { screen(b, 16, 0x502150); }},
       {2999, [](karvex& b) { screen(b, 3, 0); }}},
      2990, 3100);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The menu byte is believed only once the button press is over. Set at 3004, it is reported at
// 3006, after the press of 3000 to 3005; cleared as early as 3100, it is reported at 6006, after
// the press of 6000 to 6005. Cleared at 6010, it is reported at once.
TEST(qd_scenario_checks, the_service_run_enters_and_leaves_the_test_menu) {
  const auto menu = [](uint8_t value) { return [value](karvex& b) { poke8(b, 0x40df00, value); }; };
  struct service_case {
    std::vector<step> steps;
    std::string printed;
    std::string verdict;
  };
  const std::string failed = "QD scenario did not enter and exit the test menu";
  for (const service_case& c :
       {service_case{{{3004, menu(0xff)}, {6010, menu(0)}},
                     "QD scenario reached: test menu (frame 3006)\n"
                     "QD scenario reached: test menu exit (frame 6010)\n",
                     ""},
        service_case{{{3004, menu(0xff)}}, "QD scenario reached: test menu (frame 3006)\n", failed},
        service_case{{{3004, menu(0xff)}, {3100, menu(0)}},
                     "QD scenario reached: test menu (frame 3006)\n"
                     "QD scenario reached: test menu exit (frame 6006)\n",
                     ""},
        service_case{{}, "", failed}}) {
    auto board = qd_test::link_board();
    auto player = qd::create_auto_play("service", 0, true);
    testing::internal::CaptureStderr();
    run(*player, *board, c.steps, 3000, 6100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
    EXPECT_EQ(player->verdict(), c.verdict);
  }
}

// The qualifying run's game memory, frame by frame: the settings edited in
// the test menu, the race, the finish and the ranking entry with its pointers.
constexpr uint32_t ranking_table = 0x40e000;
constexpr uint32_t new_entry = 0x40e100;
// Initials are packed with the first letter in the lowest byte, so the partial values 'S' and 'S'
// | 'D' << 8 are prefixes of this word, 0x4b4453.
constexpr uint32_t sdk = 'S' | 'D' << 8 | 'K' << 16;

// Dereferences the EEPROM, so it may be used only on a board built with an I/O board. In the
// scripts 0x0105 is the NORMAL start, 0x0005 the easier setting to be saved and 0x0205 the hard
// one that is refused.
void settings_word(karvex& b, uint16_t word) {
  (*b.eeprom())[16] = word;
}

// The cursor counts the confirmed letters, 0 to 3, and must move one at a time with the matching
// letters. The word at 0x50197c is 1 during entry and is cleared when the run returns to attract.
void name_entry(karvex& b, uint32_t cursor, uint32_t letters) {
  screen(b, 30, 0x502000);
  poke32(b, 0x50197c, 1);
  poke32(b, 0x501990, cursor);
  poke32(b, 0x501984, letters);
}

// A complete passing run, which the failure cases reuse by replacing one step. Each frame
// therefore has exactly one step, and everything needed at that moment sits inside it. The race
// part follows the plain race 3000 frames later.
std::vector<step> qualifying_run() {
  return {
      {3000, [](karvex& b) { settings_word(b, 0x0105); }},
      {3300, [](karvex& b) { poke8(b, 0x40df00, 0xff); }},
      {4800,
       [](karvex& b) {
         // Both writes are needed: leaving the menu with the old settings word, or changing the
         // word with the menu still open, gives the same failure. The milestone comes at 5000, not
         // at 4800.
         poke8(b, 0x40df00, 0);
         settings_word(b, 0x0005);
       }},
      {6010, [](karvex& b) { screen(b, 16, 0x502150); }},
      {6020,
       [](karvex& b) {
         paint_label(b, cyan_label);
         screen(b, 18, 0x502000);
       }},
      {6030, [](karvex& b) { screen(b, 20, 0x502000); }},
      {6040,
       [](karvex& b) {
         screen(b, 25, 0x502000);
         // The finish needs a nonzero race time here, and the ranking entry written at 6090 must
         // hold the same 12345.
         poke32(b, 0x501168, 12345);
       }},
      {6050, [](karvex& b) { screen(b, 28, 0); }},
      {6060, [](karvex& b) { name_entry(b, 0, 0); }},
      {6070, [](karvex& b) { name_entry(b, 1, 'S'); }},
      {6080, [](karvex& b) { name_entry(b, 2, 'S' | 'D' << 8); }},
      {6090,
       [](karvex& b) {
         // The first slot of the table and the word at 0x501970 both point to the entry, which
         // holds the time at offset 4 and the initials at offset 20. The cursor reaches 3 in the
         // same step, because that is when the saved entry is looked up.
         poke32(b, 0x501998, ranking_table);
         poke32(b, ranking_table, new_entry);
         poke32(b, 0x501970, new_entry);
         poke32(b, new_entry + 4, 12345);
         poke32(b, new_entry + 20, sdk);
         name_entry(b, 3, sdk);
       }},
      {6100,
       [](karvex& b) {
         // The ranking memory is left alone, so the entry saved at 6090 is still there to be
         // compared again in attract.
         poke32(b, 0x50197c, 0);
         screen(b, 3, 0x5022d0);
       }},
  };
}

// Clears the battery RAM so that each run starts from the same known contents.
std::unique_ptr<karvex> eeprom_board(bool ioboard = true) {
  auto board = std::make_unique<karvex>(qd_test::racing_regions(0x100000, ioboard));
  std::fill(board->nvram().begin(), board->nvram().end(), 0);
  return board;
}

// Lines are searched for one by one because the ordinary scenario milestones are printed as well.
// Those count frames from 3000 earlier: the grid at 6020 is also reported as scenario frame 3020.
TEST(qd_scenario_checks, qualifying_saves_the_settings_races_and_keeps_its_ranking) {
  auto board = eeprom_board();
  auto player = qd::create_auto_play("qualifying", 0, true);
  testing::internal::CaptureStderr();
  const run_result result = run(*player, *board, qualifying_run(), 2990, 6110);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(player->verdict(), "");
  for (const char* line :
       {"QD qualifying reached: test menu (frame 3300)\n",
        "QD qualifying reached: saved arcade settings and test exit (frame 5000)\n",
        "QD qualifying reached: course selection (frame 6010)\n",
        "QD qualifying reached: race grid (frame 6020)\n",
        "QD qualifying reached: active race (frame 6030)\n",
        "QD qualifying reached: qualifying finish (frame 6040)\n",
        "QD qualifying reached: results (frame 6050)\n",
        "QD qualifying reached: ranking-name entry (frame 6060)\n",
        "QD qualifying reached: SDK initials and finishing time saved (frame 6090)\n",
        "QD qualifying reached: attract rankings with saved entry (frame 6100)\n",
        "QD scenario reached: race grid (frame 3020, course-label red/cyan/yellow=0/2880/0)\n"}) {
    EXPECT_NE(printed.find(line), std::string::npos) << line;
  }
  // The board has no road data, which would stop the driver, but the run ends at 6110 and the
  // driver takes over only from 6130.
  EXPECT_EQ(printed.find("QD qualifying driver"), std::string::npos) << printed;
}

// Each case breaks one step of the passing run and expects the text of the check that notices it,
// both from the frame and from the verdict.
TEST(qd_scenario_checks, qualifying_fails_with_the_text_of_the_check_that_broke) {
  struct broken {
    const char* name;
    step change;
    std::string failure;
  };
  const std::vector<broken> cases = {
      {"hard difficulty",
       {3000, [](karvex& b) { settings_word(b, 0x0205); }},
       "QD qualifying requires fresh NORMAL difficulty settings"},
      {"settings kept",
       {4800, [](karvex& b) { poke8(b, 0x40df00, 0); }},
       "QD qualifying did not save the easier arcade settings and exit the test menu"},
      {"menu left open",
       {4800, [](karvex& b) { settings_word(b, 0x0005); }},
       "QD qualifying did not save the easier arcade settings and exit the test menu"},
      {"no race time",
       {6040, [](karvex& b) { screen(b, 25, 0x502000); }},
       "QD qualifying finish has an invalid race time"},
      {"two letters at once",
       {6070, [](karvex& b) { name_entry(b, 2, 'S' | 'D' << 8); }},
       "QD qualifying did not confirm the initials individually"},
      {"wrong letter",
       {6080, [](karvex& b) { name_entry(b, 2, 'S' | 'A' << 8); }},
       "QD qualifying confirmed the wrong initials"},
      {"table outside RAM",
       {6090,
        [](karvex& b) {
          // A four-byte pointer read from here would end at 0x410000, one byte beyond 0x40ffff,
          // although its start is still below that limit.
          poke32(b, 0x501998, 0x40fffd);
          name_entry(b, 3, sdk);
        }},
       "QD qualifying has an invalid ranking pointer table"},
      {"another entry",
       {6090,
        [](karvex& b) {
          // The table leads 24 bytes past the entry named at 0x501970, and neither the time nor
          // the initials are written, so the lookup cannot match.
          poke32(b, 0x501998, ranking_table);
          poke32(b, ranking_table, new_entry + 24);
          poke32(b, 0x501970, new_entry);
          name_entry(b, 3, sdk);
        }},
       "QD qualifying did not save the initials and finishing time in battery RAM"},
      {"ranking lost",
       {6100,
        [](karvex& b) {
          // The entry was right at 6090 and its time changes from 12345 to 999 only now, so this
          // fails just because the ranking is compared a second time.
          poke32(b, new_entry + 4, 999);
          poke32(b, 0x50197c, 0);
          screen(b, 3, 0x5022d0);
        }},
       "QD qualifying lost the saved ranking on returning to attract"},
  };
  for (const broken& c : cases) {
    // The run's own step at that frame gives way to the broken one.
    std::vector<step> steps;
    // Replaces the step by frame number and keeps its place in the list, so the order that run
    // depends on is preserved.
    for (const step& s : qualifying_run())
      steps.push_back(s.frame == c.change.frame ? c.change : s);
    auto board = eeprom_board();
    auto player = qd::create_auto_play("qualifying", 0, true);
    testing::internal::CaptureStderr();
    const run_result result = run(*player, *board, steps, 2990, 6110);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.failure, c.failure) << c.name;
    EXPECT_EQ(player->verdict(), c.failure) << c.name;
  }

  // A board without an I/O board has no EEPROM to check.
  auto board = eeprom_board(false);
  // Runs with no steps at all, as settings_word would dereference the EEPROM that this board
  // lacks.
  auto player = qd::create_auto_play("qualifying", 0, true);
  EXPECT_EQ(run(*player, *board, {}, 3000, 3200).failure,
            "QD qualifying requires the I/O board EEPROM");
  // Stopping short fails the verdict.
  board = eeprom_board();
  player = qd::create_auto_play("qualifying", 0, true);
  testing::internal::CaptureStderr();
  // Ends between the saved initials at 6090 and the return to attract at 6100, so no check fails
  // and only the verdict can tell that the run is incomplete.
  run(*player, *board, qualifying_run(), 2990, 6095);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(player->verdict(),
            "QD qualifying did not finish the race, confirm SDK and return to attract with its "
            "saved ranking");
}

// The player is created unchecked here, yet a driver failure still stops the run, prints its text
// once and becomes the verdict.
TEST(qd_scenario_checks, driver_failures_end_the_run_with_their_text) {
  struct failure_case {
    const char* name;
    std::function<void(karvex&)> set;
    const char* text;
  };
  const auto racing = [](karvex& b) { screen(b, 20, 0x502000); };
  const std::vector<failure_case> cases = {
      {"no road data", racing, "QD qualifying driver: track data outside coprocessor ROM"},
      {"off the loop",
       [&](karvex& b) {
         racing(b);
         b.images().copro_data = qd_test::loop_road_rom();
         // A road index that the loop does not accept; the cases that use index 0 get past this
         // check.
         poke32(b, 0x400d30, 1093);
       },
       "QD qualifying driver: player left the Beginner road loop"},
      {"no position",
       [&](karvex& b) {
         racing(b);
         b.images().copro_data = qd_test::loop_road_rom();
         poke32(b, 0x400d30, 0);
         // 0x7fc00000 is a quiet NaN as a 32-bit float. The road data and the index are valid
         // here, so the position is the first thing to be refused.
         poke32(b, 0x400d1e, 0x7fc00000);
       },
       "QD qualifying driver: invalid player position"},
      {"cursor past the end", [](karvex& b) { name_entry(b, 4, 0); },
       "QD qualifying driver: invalid name-entry cursor"},
  };
  for (const failure_case& c : cases) {
    auto board = eeprom_board();
    auto player = qd::create_auto_play("qualifying", 0, false);
    testing::internal::CaptureStderr();
    // The single step falls on the first frame, late enough for the driver to be active, so the
    // failure must come at 6200 itself and not a frame later.
    const run_result result = run(*player, *board, {{6200, c.set}}, 6200, 6210);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.failure, c.text) << c.name;
    EXPECT_EQ(result.frame, 6200) << c.name;
    EXPECT_EQ(player->verdict(), c.text) << c.name;
    EXPECT_EQ(printed, std::string(c.text) + "\n") << c.name;
  }

  // On the road the driver steers: the wheel is no longer held straight.
  auto board = eeprom_board();
  board->images().copro_data = qd_test::loop_road_rom();
  screen(*board, 20, 0x502000);
  // Positions are stored as floats while poke32 takes a raw word, so the bits are passed unchanged
  // instead of converting 200.0f to the integer 200.
  poke32(*board, 0x400d1e, std::bit_cast<uint32_t>(200.0f));
  poke32(*board, 0x400d26, std::bit_cast<uint32_t>(0.0f));
  poke32(*board, 0x400d30, 0);
  poke32(*board, 0x400d14, 0);
  qd_test::poke8(*board, 0x400d36, 0);
  qd_test::poke8(*board, 0x400d37, 0);
  auto player = qd::create_auto_play("qualifying", 0, true);
  const input_replay::input_frame steered = player->inputs(6200, *board);
  // 128 is the centre, and the limits are 96 to either side, the same span as the scripted ramps.
  // The exact angle is left open so that tuning the driver does not break the test.
  EXPECT_NE(steered.analog[0], 128);
  EXPECT_GE(steered.analog[0], 32);
  EXPECT_LE(steered.analog[0], 224);
  // -1 marks a channel the player leaves alone. Asking for an earlier frame on the same player
  // also shows that the driver's start depends on the frame number, not on an earlier call.
  EXPECT_EQ(player->inputs(6129, *board).analog[0], -1) << "not before frame 6130";
}

}  // namespace
