// The program itself on a synthetic race set: a folder of images whose main
// program runs a race of the racing game through its phases (course select,
// the countdown, the start, the race, the attract), started in the single
// cabinet's way in a window on a virtual X display. Its backup RAM keeps the
// countdowns begun and, every frame, the race phase and the race clock, so
// that the NVRAM it saves at the end tells where the race stood.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

  race_marks marks() const {
    const std::vector<uint8_t> nvram = file_bytes(race_set + "/nvram.sav");
    if (nvram.size() != 0x10000) return {};
    return {race_word(nvram, synthetic_game::race_countdowns_offset),
            nvram[synthetic_game::race_phase_mark_offset],
            race_word(nvram, synthetic_game::race_clock_mark_offset)};
  }
};

// The race runs on its own: by pass 440 it is in its running phase.
TEST_F(race_run, the_race_set_runs_its_race) {
  const program_result result = run_race({{"KX_QUIT_AFTER", "440"}, {"KX_SHOT_AT", "420"}});
  ASSERT_EQ(result.exit_code, 0) << result.error_output;
  const race_marks m = marks();
  EXPECT_EQ(m.countdowns, 1u);
  EXPECT_EQ(m.phase, 20u);
  EXPECT_GT(m.clock, 150u);
  // The window during the race, kept in the build folder to be looked at.
  const std::string shot = race_set + "/build/host_window_at.png";
  ASSERT_TRUE(fs::exists(shot));
  const fs::path kept = fs::path(KX_TEST_OUTPUT_DIR) / "race_run_window.png";
  fs::copy_file(shot, kept, fs::copy_options::overwrite_existing);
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
  // Over the attract: Game (Close menu, Display, Sound, Game), then Language
  // stepped; Back and the menu closed.
  const program_result result = run_race(
      {{"KX_QUIT_AFTER", "310"},
       {"KX_EVENTS_AT",
        "190:esc,196:down,202:down,208:down,214:Return,220:down,226:right,232:esc,238:esc"}});
  ASSERT_EQ(result.exit_code, 0) << result.error_output;
  EXPECT_NE(result.error_output.find(
                "QD: cannot change language before the game initializes its EEPROM settings"),
            std::string::npos)
      << result.error_output;
  const race_marks m = marks();
  EXPECT_EQ(m.countdowns, 2u);
  EXPECT_EQ(m.phase, 18u);
}

}  // namespace
