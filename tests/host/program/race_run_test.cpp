// The program itself on a synthetic race set: a folder of images whose main
// program runs a race of the racing game through its phases (course select,
// the countdown, the start, the race, the attract), started in the single
// cabinet's way in a window on a virtual X display. Its backup RAM keeps the
// countdowns begun and, every frame, the race phase and the race clock, so
// that the NVRAM it saves at the end tells where the race stood.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/golden_picture.h"
#include "tests/host/program/program_fixture.h"
#include "tests/machine/synthetic_game.h"

namespace fs = std::filesystem;

namespace {

uint32_t race_word(const std::vector<uint8_t>& nvram, uint32_t offset) {
  return nvram[offset] | nvram[offset + 1] << 8 | nvram[offset + 2] << 16 |
         static_cast<uint32_t>(nvram[offset + 3]) << 24;
}

// Where the race stood when the program ended (the marks trail by a frame).
struct race_marks {
  uint32_t countdowns = 0;
  uint32_t phase = 0;
  uint32_t clock = 0;
};

class race_run : public program_fixture {
 protected:
  race_run() : program_fixture(KX_PROGRAM) {}

  std::string race_set = root.file("race");

  void SetUp() override {
    program = place_program(KX_PROGRAM, root.file("app"));
    fs::copy(KX_ASSETS, assets, fs::copy_options::recursive);
    fs::create_directories(work);
    fs::create_directories(race_set);
    const karvex::regions regions = synthetic_game::make_race_regions();
    const auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
      put_file(race_set + "/" + name, std::string(bytes.begin(), bytes.end()));
    };
    write("maincpu.bin", regions.maincpu);
    write("polygons.bin", regions.polygons);
    for (const char* name : {"copro_tables.bin", "sndcpu.bin", "pcm1.bin", "pcm2.bin"})
      write(name, std::vector<uint8_t>(64, 0));
  }

  // The racing game on the race set, one cabinet, on the interpreter, its 3D
  // on the CPU; each pass runs one sixtieth of a second of machine time.
  program_result run_race(std::map<std::string, std::string> extra) {
    extra.emplace("KX_STEP_HZ", "60");
    extra.emplace("KX_3D", "cpu");
    return run_on_display(extra, "1280x720x24", "\"$0\" --arcade --interp " + race_set);
  }

  // The window's shot kept in the build folder to be looked at.
  void keep_shot(const char* name) const {
    const std::string shot = race_set + "/build/host_window_at.png";
    ASSERT_TRUE(fs::exists(shot));
    fs::copy_file(shot, fs::path(KX_TEST_OUTPUT_DIR) / name, fs::copy_options::overwrite_existing);
  }

  race_marks marks() const {
    const std::vector<uint8_t> nvram = file_bytes(race_set + "/nvram.sav");
    if (nvram.size() != 0x10000) return {};
    return {race_word(nvram, synthetic_game::race_countdowns_offset),
            nvram[synthetic_game::race_phase_mark_offset],
            race_word(nvram, synthetic_game::race_clock_mark_offset)};
  }
};

// The replay bar in a window shot: its width and how much of it is played,
// in pixels of the row that shows most of the bar's two colours.
struct replay_bar {
  int played = 0;
  int width = 0;
};

replay_bar bar_in(const std::string& png) {
  const kx_test::decoded_png picture = kx_test::read_png(png);
  const auto is = [&](int x, int y, uint32_t colour) {
    const uint8_t* p = &picture.rgb[3 * (static_cast<size_t>(y) * picture.width + x)];
    return (uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]) == colour;
  };
  constexpr uint32_t played_colour = 0xe3a33a, unplayed_colour = 0x3a4660;
  replay_bar best;
  for (int y = 0; y < picture.height; ++y) {
    replay_bar row;
    for (int x = 0; x < picture.width; ++x) {
      row.played += is(x, y, played_colour);
      row.width += is(x, y, played_colour) || is(x, y, unplayed_colour);
    }
    if (row.width > best.width) best = row;
  }
  return best;
}

// One pass of the trace: its time, its live machine frame, its picture kind
// and the pictures a shown replay drew.
struct trace_pass {
  double ms = 0;
  uint64_t frame = 0;
  char kind = 0;
  unsigned replay = 0;
};

std::map<int, trace_pass> trace_passes(const std::string& text) {
  std::map<int, trace_pass> passes;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::vector<std::string> columns;
    for (std::string column; in >> column;) columns.push_back(column);
    if (columns.size() < 28) continue;
    passes[std::stoi(columns[0])] = {std::stod(columns[1]), std::stoull(columns[3]), columns[9][0],
                                     static_cast<unsigned>(std::stoul(columns[26]))};
  }
  return passes;
}

// The race runs on its own: by pass 440 it is in its running phase.
TEST_F(race_run, the_race_set_runs_its_race) {
  const program_result result = run_race({{"KX_QUIT_AFTER", "440"}, {"KX_SHOT_AT", "420"}});
  ASSERT_EQ(result.exit_code, 0) << result.error_output;
  const race_marks m = marks();
  EXPECT_EQ(m.countdowns, 1u);
  EXPECT_EQ(m.phase, 20u);
  EXPECT_GT(m.clock, 150u);
  keep_shot("race_run_window.png");  // the window during the race
}

// During the race Esc's menu offers "Replay" second, after "Resume race":
// choosing it shows the race replay in place of the live race, which stands
// still meanwhile; P there opens the menu, whose first row, "Resume race",
// returns to the live race where it stood, with no restart.
TEST_F(race_run, escs_replay_shows_the_race_so_far_and_resume_race_returns_to_it) {
  const std::string trace = root.file("trace.txt");
  const program_result result =
      run_race({{"KX_QUIT_AFTER", "560"},
                {"KX_TRACE", trace},
                {"KX_SHOT_AT", "304"},
                {"KX_EVENTS_AT", "300:esc,306:down,312:Return,440:p,446:Return"}});
  ASSERT_EQ(result.exit_code, 0) << result.error_output;
  keep_shot("race_run_menu.png");  // the menu over the race
  const std::map<int, trace_pass> passes = trace_passes(file_text(trace));
  ASSERT_TRUE(passes.count(312) && passes.count(440) && passes.count(540));
  const uint64_t stood = passes.at(312).frame;
  for (int pass = 316; pass <= 440; ++pass) {
    ASSERT_TRUE(passes.count(pass)) << pass;
    EXPECT_EQ(passes.at(pass).frame, stood) << pass;
    EXPECT_EQ(passes.at(pass).kind, 'F') << pass;  // the replay's picture
    EXPECT_GT(passes.at(pass).replay, 0u) << pass;
  }
  EXPECT_NE(result.error_output.find("the notice: Replay closed; live race restored"),
            std::string::npos)
      << result.error_output;
  for (int pass = 460; pass <= 540; ++pass) EXPECT_EQ(passes.at(pass).replay, 0u) << pass;
  // The race ran on from where it stood: in its running phase, its clock
  // counting the frames since (the marks trail by a frame), no countdown again.
  const uint64_t last = passes.rbegin()->second.frame;
  ASSERT_GT(last, stood + 40);
  const race_marks m = marks();
  EXPECT_EQ(m.countdowns, 1u);
  EXPECT_EQ(m.phase, 20u);
  EXPECT_GE(m.clock + 1, last - stood);
  EXPECT_LT(m.clock, last);
}

// The replay keys on the replay of the race so far (about 260 frames), which
// plays from its start as it opens: Up twice plays at 4x and Down twice at
// 0.25x, as far as the time between the key and the shot takes them (the
// replay's clock is the time of day); Home rewinds and Left plays backwards
// to the start, where the replay pauses, and 24 presses of Right then step it
// 24 frames. The bar of the last shot is kept to be looked at.
TEST_F(race_run, the_replay_keys_change_speed_rewind_play_backwards_and_step) {
  struct key_case {
    const char* name;
    std::string keys;
    double speed;  // from pass 323 on; 0: paused
  };
  std::string steps;
  for (int n = 0; n < 24; ++n) steps += "," + std::to_string(380 + 3 * n) + ":Right";
  const key_case cases[] = {
      {"4x", ",320:Up,323:Up", 4.0},
      {"0.25x", ",320:Down,323:Down", 0.25},
      {"stepped", ",320:Home,326:Left" + steps, 0.0},
  };
  constexpr double frames_per_ms = 57.52416014726185 / 1000.0;
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string trace = root.file(std::string("trace_") + c.name + ".txt");
    const program_result result =
        run_race({{"KX_QUIT_AFTER", "500"},
                  {"KX_TRACE", trace},
                  {"KX_SHOT_AT", "490"},
                  {"KX_EVENTS_AT", std::string("300:esc,306:down,312:Return") + c.keys}});
    ASSERT_EQ(result.exit_code, 0) << result.error_output;
    const std::map<int, trace_pass> passes = trace_passes(file_text(trace));
    ASSERT_TRUE(passes.count(490));
    EXPECT_EQ(passes.at(490).kind, 'F');
    // Recorded from the countdown, which begins after course select's 30 frames.
    const auto recorded = static_cast<double>(passes.at(312).frame - 31);
    double position = 24.0;
    if (c.speed != 0.0) {
      // At 1x from the open to the first key, then about at the speed.
      position = (passes.at(320).ms - passes.at(312).ms) * frames_per_ms +
                 (passes.at(490).ms - passes.at(323).ms) * frames_per_ms * c.speed;
    }
    const replay_bar bar = bar_in(race_set + "/build/host_window_at.png");
    ASSERT_GT(bar.width, 50);
    const double expected = std::min(position, recorded) * bar.width / recorded;
    // The bar's marker is 3 pixels wide at the start; a speed's clock runs
    // a little behind its key.
    const double margin = c.speed != 0.0 ? 3.0 + 0.1 * bar.width : 2.5;
    EXPECT_NEAR(std::max<double>(bar.played, 3.0), std::max(expected, 3.0), margin)
        << "frames " << position << " of " << recorded;
    keep_shot("race_run_replay.png");
  }
}

// Shift+F3 during the race goes back to its countdown: at the end the race
// stands in the countdown again, no further countdown begun (the snapshot
// is the countdown's), and the player was told.
TEST_F(race_run, shift_f3_during_the_race_restarts_it_from_the_countdown) {
  const program_result result =
      run_race({{"KX_QUIT_AFTER", "440"}, {"KX_EVENTS_AT", "400:shift+F3"}});
  ASSERT_EQ(result.exit_code, 0) << result.error_output;
  const race_marks m = marks();
  EXPECT_EQ(m.countdowns, 1u);
  EXPECT_EQ(m.phase, 18u);
  EXPECT_LT(m.clock, 60u);
  EXPECT_NE(result.error_output.find("the notice: Race restarted"), std::string::npos)
      << result.error_output;
}

// The racing game's rows on the Quality page: Draw distance, the first row
// after the Graphics driver, steps from Arcade to Full, and the settings
// file keeps it.
TEST_F(race_run, the_quality_pages_draw_distance_row_reaches_the_settings_file) {
  put_file(race_set + "/settings.ini", "draw_distance = arcade\n");
  const program_result result = run_race(
      {{"KX_QUIT_AFTER", "140"},
       {"KX_MENU_KEYS", "esc,down,enter,down,enter,down,down,down,down,right,esc,esc,esc"}});
  ASSERT_EQ(result.exit_code, 0) << result.error_output;
  const std::string settings = file_text(race_set + "/settings.ini");
  EXPECT_NE(settings.find("draw_distance = extended"), std::string::npos) << settings;
}

// The Game page opened over the attract of a race set whose EEPROM holds no
// game settings: its rows show "-", stepping Language changes nothing and
// says why, and once the menu closes the next race begins as usual.
TEST_F(race_run, the_game_pages_language_row_waits_for_the_games_eeprom_settings) {
  // A race of one frame: the attract follows the first countdown soon.
  const karvex::regions regions = synthetic_game::make_race_regions(1);
  put_file(race_set + "/maincpu.bin", std::string(regions.maincpu.begin(), regions.maincpu.end()));
  // Over the attract: Game (Close menu, Watch replay, Display, Sound, Game),
  // then Language stepped; Back and the menu closed.
  const program_result result = run_race(
      {{"KX_QUIT_AFTER", "310"},
       {"KX_EVENTS_AT",
        "190:esc,196:down,202:down,208:down,214:down,220:Return,226:down,232:right,238:esc,"
        "244:esc"}});
  ASSERT_EQ(result.exit_code, 0) << result.error_output;
  EXPECT_NE(result.error_output.find(
                "QD: cannot change language before the game initializes its EEPROM settings"),
            std::string::npos)
      << result.error_output;
  const race_marks m = marks();
  EXPECT_EQ(m.countdowns, 2u);
  EXPECT_EQ(m.phase, 18u);
}

// The race over, its replay waits through the attract: Esc's menu there
// offers "Watch replay" after "Close menu", and choosing it shows the
// replay's pictures in place of the attract's.
TEST_F(race_run, the_finished_race_is_watched_from_the_attracts_menu) {
  const karvex::regions regions = synthetic_game::make_race_regions(1);
  put_file(race_set + "/maincpu.bin", std::string(regions.maincpu.begin(), regions.maincpu.end()));
  const std::string trace = root.file("trace.txt");
  const program_result result = run_race({{"KX_QUIT_AFTER", "240"},
                                          {"KX_TRACE", trace},
                                          {"KX_SHOT_AT", "194"},
                                          {"KX_EVENTS_AT", "190:esc,196:down,202:Return"}});
  ASSERT_EQ(result.exit_code, 0) << result.error_output;
  keep_shot("race_run_attract_menu.png");
  const std::map<int, trace_pass> passes = trace_passes(file_text(trace));
  for (int pass = 150; pass < 202; ++pass) EXPECT_EQ(passes.at(pass).replay, 0u) << pass;
  for (int pass = 206; pass < 240; ++pass) {
    ASSERT_TRUE(passes.count(pass)) << pass;
    EXPECT_EQ(passes.at(pass).kind, 'F') << pass;
    EXPECT_GT(passes.at(pass).replay, 0u) << pass;
  }
}

}  // namespace
