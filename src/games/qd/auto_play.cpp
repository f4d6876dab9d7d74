// The racing game's scenario players. `play` coins up, starts and drives one
// or two races with scripted steering; `qualifying` makes the arcade settings
// easier in the test menu, then qualifies with a driver that steers along the
// road model, enters the initials "SDK" and checks that the entry was saved.
// Each milestone is printed once; a failure ends the run with its text.

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "base/log/log.h"
#include "board/game/auto_play.h"
#include "games/qd/game_memory.h"
#include "games/qd/qd.h"
#include "games/qd/scenario_play.h"

namespace game::qd {
namespace {

// Input bits: port 0, then port 1.
constexpr uint8_t coin_1 = 0x01;
constexpr uint8_t test_button = 0x04;
constexpr uint8_t start_button = 0x10;
constexpr uint8_t red_button = 0x20;
constexpr uint8_t blue_button = 0x40;
constexpr uint8_t yellow_button = 0x80;
constexpr uint8_t green_button = 0x01;  // port 1
constexpr uint8_t shift_down = 0x10;    // port 1
constexpr uint8_t shift_up = 0x20;      // port 1
constexpr int wheel = 0;
constexpr int accelerator = 1;
constexpr int brake = 2;

// Game memory the players read.
constexpr uint32_t test_menu_address = 0x40df00;
constexpr uint32_t race_time_address = 0x501168;
constexpr uint32_t road_row_address = 0x400d30;
constexpr uint32_t player_x_address = 0x400d1e;
constexpr uint32_t player_z_address = 0x400d26;
constexpr uint32_t player_speed_address = 0x400d14;
constexpr uint32_t player_heading_address = 0x400d36;
constexpr uint32_t name_entry_address = 0x50197c;
constexpr uint32_t name_cursor_address = 0x501990;
constexpr uint32_t letters_address = 0x501984;
constexpr uint32_t ranking_table_address = 0x501998;
constexpr uint32_t new_entry_address = 0x501970;

// Values of the scene word, which at_screen compares together with the race phase.
constexpr uint32_t course_select_screen = 0x502150;
constexpr uint32_t race_screen = 0x502000;
constexpr uint32_t rankings_screen = 0x5022d0;
constexpr int phase_attract = 3;
constexpr int phase_course_select = 16;
constexpr int phase_grid = 18;
constexpr int phase_racing = 20;
constexpr int phase_finish = 25;
constexpr int phase_results = 28;
constexpr int phase_name_entry = 30;

// Both ends count, so a press written as 3000 to 3005 lasts six frames.
bool within(int n, int first, int last) {
  return n >= first && n <= last;
}

uint32_t screen_word(const karvex& machine) {
  return ram_word(machine, scene_word_address);
}

bool at_screen(const karvex& machine, int phase, uint32_t screen) {
  return race_phase(machine) == phase && screen_word(machine) == screen;
}

bool test_menu_open(const karvex& machine) {
  return ram_byte(machine, test_menu_address) == 0xff;
}

// The label of the course the scenario drives (red for the alternate,
// yellow for the intermediate, else cyan) outweighs both others.
bool expected_course_shown(const course_label_counts& label, const scenario_flags& flags) {
  // The order red, cyan, yellow must match the index chosen below. The expected colour must
  // strictly win: counts of 10, 40 and 40 fail when cyan is expected, and so does a label with no
  // coloured pixels.
  const int counts[3] = {label.red, label.cyan, label.yellow};
  const int expected = flags.alternate ? 0 : flags.intermediate ? 2 : 1;
  for (int k = 0; k < 3; ++k) {
    if (k != expected && counts[expected] <= counts[k]) return false;
  }
  return counts[expected] > 0;
}

// The inputs depend on the frame number alone; the checks only watch the machine. Outside the
// service scenario, stage_ counts the milestones passed, and each frame tests for the next one, so
// milestones must come in order.
class play final : public game::auto_play {
 public:
  play(const scenario_flags& flags, bool checking) : flags_(flags), checking_(checking) {}

  input_replay::input_frame script_inputs(int n) override { return scripted_inputs(flags_, n); }

  std::string check_frame(int n, karvex& machine) override {
    if (!checking_) return {};
    if (flags_.service) {
      // The frame bounds lie just after the scripted presses, the test button at 3000 to 3005 and
      // green at 6000 to 6005, so a menu state seen earlier is not taken for their result.
      if (!test_menu_ && n > 3005 && test_menu_open(machine)) {
        test_menu_ = true;
        log_event("qd", "QD scenario reached: test menu (frame %d)\n", n);
      } else if (test_menu_ && !test_menu_exit_ && n > 6005 && !test_menu_open(machine)) {
        test_menu_exit_ = true;
        log_event("qd", "QD scenario reached: test menu exit (frame %d)\n", n);
      }
      return {};
    }
    // The script inserts two coins in each of these runs, but the alternate and intermediate runs
    // count as complete at stage 4 without spending the second.
    const bool second_credit = !flags_.alternate && !flags_.intermediate;
    switch (stage_) {
      case 0:
        // The first coin goes in at frame 3000, so anything on screen before it is ignored.
        if (n > 2999 && at_screen(machine, phase_course_select, course_select_screen))
          reach(machine, "track selection", n);
        break;
      case 1:
        // The course name is checked before the milestone is counted. On a wrong course stage_
        // stays at 1 and the failure text is kept for verdict.
        if (at_screen(machine, phase_grid, race_screen)) {
          const course_label_counts label = course_label(machine);
          if (!expected_course_shown(label, flags_)) {
            failure_ = fault_text(
                "QD selected the wrong course at frame %d (red/cyan/yellow label pixels=%d/%d/%d)",
                n, label.red, label.cyan, label.yellow);
            return failure_;
          }
          reach(machine, "race grid", n);
        }
        break;
      case 2:
        if (at_screen(machine, phase_racing, race_screen)) reach(machine, "active race", n);
        break;
      case 3:
        if (race_phase(machine) == phase_results) reach(machine, "course results", n);
        break;
      case 4:
        if (second_credit && at_screen(machine, phase_course_select, course_select_screen))
          reach(machine, "second-credit track selection", n);
        break;
      case 5:
        if (at_screen(machine, phase_racing, race_screen)) reach(machine, "second-credit race", n);
        break;
      case 6:
        if (at_screen(machine, phase_attract, rankings_screen))
          reach(machine, "attract rankings after game over", n);
        break;
      default:
        break;
    }
    return {};
  }

  // A recorded failure comes first. Otherwise stage 4 means the first race reached its results,
  // and stage 7 means the second credit was also played and the rankings came back.
  std::string verdict() override {
    if (!checking_) return {};
    if (!failure_.empty()) return failure_;
    if (flags_.service) {
      return test_menu_ && test_menu_exit_ ? ""
                                           : "QD scenario did not enter and exit the test menu";
    }
    if (stage_ < 4) return "QD scenario suite did not reach every required checkpoint";
    if (!flags_.alternate && !flags_.intermediate && stage_ < 7)
      return "QD scenario did not spend the second credit and return to attract rankings";
    return {};
  }

  int frame_limit() override { return checking_ ? 20000 : 0; }

 private:
  // Advances by exactly one stage, so the case numbers in check_frame and the limits in verdict
  // depend on the order of the milestones.
  void reach(const karvex& machine, const char* name, int n) {
    const course_label_counts label = course_label(machine);
    log_event("qd", "QD scenario reached: %s (frame %d, course-label red/cyan/yellow=%d/%d/%d)\n",
              name, n, label.red, label.cyan, label.yellow);
    stage_ += 1;
  }

  scenario_flags flags_;
  bool checking_;
  int stage_ = 0;
  bool test_menu_ = false;
  bool test_menu_exit_ = false;
  std::string failure_;
};

// The script spends frames up to 5000 in the test menu, then replays the default play script 3000
// frames late. On top of it, inputs steers and enters the name from live game memory, while
// check_frame follows the milestones and lets race_ check the course.
class qualifying final : public game::auto_play {
 public:
  explicit qualifying(bool checking) : checking_(checking), race_(scenario_flags{}, true) {}

  input_replay::input_frame script_inputs(int n) override { return qualifying_inputs(n); }

  // Starts from the scripted frame and overwrites it while racing or entering the name. After a
  // driver failure the plain script goes on, and the stored text is reported by check_frame and
  // verdict.
  input_replay::input_frame inputs(int n, karvex& machine) override {
    input_replay::input_frame frame = script_inputs(n);
    if (!driver_failure_.empty()) return frame;
    std::string failure;
    // Frame 6130 is where the script hands over the controls, so an earlier racing phase is not
    // driven.
    if (race_phase(machine) == phase_racing && n > 6129) {
      // The road model is built once, on the first driven frame. A failure here also stops later
      // attempts through driver_failure_.
      if (!road_.built) failure = build_road_model(machine.images().copro_data, road_);
      if (failure.empty()) failure = drive(machine, n, frame);
    } else if (race_phase(machine) == phase_name_entry &&
               ram_word(machine, name_entry_address) != 0) {
      failure = enter_name(machine, frame);
    }
    if (!failure.empty()) {
      driver_failure_ = "QD qualifying driver: " + failure;
      log_event("qd", "%s\n", driver_failure_.c_str());
    }
    return frame;
  }

  std::string check_frame(int n, karvex& machine) override {
    if (!driver_failure_.empty()) return driver_failure_;
    if (!checking_) return {};
    std::string failure = checks(n, machine);
    // Shifts the frame back to the play script's clock: frame 6000 here is its frame 3000, where
    // the first coin goes in. Only its failures are used; its verdict, which would demand a second
    // race, is not asked for.
    if (failure.empty() && n >= 6000) failure = race_.check_frame(n - 3000, machine);
    // Keeps the first failure for the verdict, even if later frames fail differently.
    if (!failure.empty() && failure_.empty()) failure_ = failure;
    return failure;
  }

  std::string verdict() override {
    if (!driver_failure_.empty()) return driver_failure_;
    if (!checking_) return {};
    if (!failure_.empty()) return failure_;
    const bool all = test_menu_ && saved_settings_ && course_selection_ && race_grid_ &&
                     active_race_ && finish_ && results_ && name_entry_ && initials_saved_ &&
                     attract_rankings_;
    if (all && highest_cursor_ >= 3) return {};
    return "QD qualifying did not finish the race, confirm SDK and return to attract with its "
           "saved ranking";
  }

  int frame_limit() override { return checking_ ? 26000 : 0; }

 private:
  static input_replay::input_frame qualifying_inputs(int n) {
    if (n >= 5001) {
      input_replay::input_frame frame = scripted_inputs(scenario_flags{}, n - 3000);
      // Removes the second coin, which the play script inserts at its frames 3060 to 3065, so this
      // run has a single credit.
      if (within(n, 6060, 6065)) frame.buttons[0] &= static_cast<uint8_t>(~coin_1);
      // From the play script's frame 3130 on, its steering, pedals and gear changes are replaced
      // by a centred wheel, full accelerator and no shifting. While racing, drive then sets the
      // real values.
      if (n >= 6130) {
        frame.analog[wheel] = 128;
        frame.analog[accelerator] = 255;
        frame.analog[brake] = 48;
        frame.buttons[1] &= static_cast<uint8_t>(~(shift_up | shift_down));
      }
      return frame;
    }
    input_replay::input_frame frame;
    if (within(n, 3000, 3005)) frame.buttons[0] |= test_button;
    for (int first : {3140, 3500, 3580, 4560})
      if (within(n, first, first + 5)) frame.buttons[1] |= green_button;
    for (int first : {3100, 3120, 3440, 3540})
      if (within(n, first, first + 5)) frame.buttons[0] |= red_button;
    // Ten presses of six frames, one every 20 frames from 3200 to 3380. The next line makes eight,
    // one every 60 frames from 4000 to 4420.
    if (within(n, 3200, 3399) && (n - 3200) % 20 <= 5) frame.buttons[0] |= red_button;
    if (within(n, 4000, 4479) && (n - 4000) % 60 <= 5) frame.buttons[0] |= red_button;
    if (within(n, 3420, 3425)) frame.buttons[0] |= blue_button;
    return frame;
  }

  // Reads the car's state, lets drive_command decide and copies the result into the frame. The row
  // is checked first because it indexes row_group.
  std::string drive(const karvex& machine, int n, input_replay::input_frame& frame) {
    const auto row = static_cast<int32_t>(ram_word(machine, road_row_address));
    if (row < 0 || row >= road_model::row_count) return "player left the Beginner road loop";
    const double x = ram_float(machine, player_x_address);
    const double z = ram_float(machine, player_z_address);
    if (!std::isfinite(x) || !std::isfinite(z)) return "invalid player position";
    const double speed = static_cast<double>(ram_word(machine, player_speed_address));
    const driver_command command =
        drive_command(road_, road_.row_group[static_cast<size_t>(row)], x, z, speed,
                      ram_half(machine, player_heading_address), n, shifts_);
    frame.analog[wheel] = command.wheel;
    frame.analog[accelerator] = command.accelerator;
    frame.analog[brake] = command.brake;
    // shifts_ counts the upshifts made so far; drive_command uses it to choose the next speed
    // threshold and to stop after three.
    if (command.shift_up) {
      frame.buttons[1] |= shift_up;
      shifts_ += 1;
    }
    return {};
  }

  std::string enter_name(const karvex& machine, input_replay::input_frame& frame) {
    const uint32_t cursor = ram_word(machine, name_cursor_address);
    if (cursor > 3) return "invalid name-entry cursor";
    const name_entry_command command = name_entry_inputs(static_cast<int>(cursor), entry_frames_);
    // Counts frames spent in name entry, so the timing of the presses does not depend on when the
    // race ended.
    entry_frames_ += 1;
    frame.analog[wheel] = command.wheel;
    frame.analog[accelerator] = command.accelerator;
    frame.analog[brake] = 48;
    return {};
  }

  void reach(const char* name, int n) {
    log_event("qd", "QD qualifying reached: %s (frame %d)\n", name, n);
  }

  // Frames 3100 and 5000 frame the change of settings; nothing after it is checked until it has
  // been confirmed. From then on the milestones form a chain, at most one passed per frame, each
  // tested only after the one before.
  std::string checks(int n, karvex& machine) {
    if (n == 3100) {
      const eeprom_words* eeprom = machine.eeprom();
      if (eeprom == nullptr) return "QD qualifying requires the I/O board EEPROM";
      // Taken before the menu presses that change it, as the value to compare with at frame 5000.
      // Bits 8 and 9 must hold 1 at this point.
      settings_word_ = (*eeprom)[16];
      if (((settings_word_ >> 8) & 3) != 1)
        return "QD qualifying requires fresh NORMAL difficulty settings";
    }
    if (!test_menu_ && within(n, 3006, 4560) && test_menu_open(machine)) {
      test_menu_ = true;
      reach("test menu", n);
    }
    if (n == 5000) {
      const eeprom_words* eeprom = machine.eeprom();
      // Expects bits 8 and 9 cleared and all other bits unchanged: 0x0100 must have become 0x0000.
      const uint16_t easier = static_cast<uint16_t>(settings_word_ & ~0x300u);
      if (!test_menu_ || eeprom == nullptr || (*eeprom)[16] != easier || test_menu_open(machine))
        return "QD qualifying did not save the easier arcade settings and exit the test menu";
      saved_settings_ = true;
      reach("saved arcade settings and test exit", n);
    }
    if (!saved_settings_) return {};
    const int phase = race_phase(machine);
    if (!course_selection_) {
      if (at_screen(machine, phase_course_select, course_select_screen)) {
        course_selection_ = true;
        reach("course selection", n);
      }
    } else if (!race_grid_) {
      if (at_screen(machine, phase_grid, race_screen)) {
        race_grid_ = true;
        reach("race grid", n);
      }
    } else if (!active_race_) {
      if (at_screen(machine, phase_racing, race_screen)) {
        active_race_ = true;
        reach("active race", n);
      }
    } else if (!finish_) {
      if (phase == phase_finish) {
        // Kept from the finish so that the ranking entry can be matched against it later; zero
        // would make that comparison meaningless.
        race_time_ = ram_word(machine, race_time_address);
        if (race_time_ == 0) return "QD qualifying finish has an invalid race time";
        finish_ = true;
        reach("qualifying finish", n);
      }
    } else if (!results_) {
      if (phase == phase_results) {
        results_ = true;
        reach("results", n);
      }
    } else if (!initials_saved_) {
      if (phase == phase_name_entry && ram_word(machine, name_entry_address) != 0)
        return check_name_entry(machine, n);
    } else if (!attract_rankings_) {
      if (at_screen(machine, phase_attract, rankings_screen)) {
        // Reads the entry found during name entry again, with the time at + 4 and the letters at +
        // 20, to show that it survived the return to attract.
        if (ram_word(machine, entry_ + 4) != race_time_ ||
            ram_word(machine, entry_ + 20) != sdk_letters)
          return "QD qualifying lost the saved ranking on returning to attract";
        attract_rankings_ = true;
        reach("attract rankings with saved entry", n);
      }
    }
    return {};
  }

  // Runs on each name-entry frame until the entry is saved. It follows the cursor, checks the
  // letters confirmed so far, and at cursor 3 looks up the finished entry.
  std::string check_name_entry(const karvex& machine, int n) {
    if (!name_entry_) {
      name_entry_ = true;
      reach("ranking-name entry", n);
    }
    const uint32_t cursor = ram_word(machine, name_cursor_address);
    // The cursor may pass the highest position seen by one at most; a larger jump would mean a
    // letter was not confirmed on its own.
    if (cursor > 3 || static_cast<int>(cursor) > highest_cursor_ + 1)
      return "QD qualifying did not confirm the initials individually";
    highest_cursor_ = std::max(highest_cursor_, static_cast<int>(cursor));
    const uint32_t letters = ram_word(machine, letters_address);
    // Covers the letters already confirmed, one byte each from the lowest: cursor 2 gives 0xffff,
    // so S and D are compared and the third letter is still free.
    const uint32_t mask = cursor == 0 ? 0 : cursor >= 4 ? ~0u : (1u << (8 * cursor)) - 1;
    if ((letters & mask) != (sdk_letters & mask))
      return "QD qualifying confirmed the wrong initials";
    if (cursor < 3) return {};
    const uint32_t table = ram_word(machine, ranking_table_address);
    if (table < 0x400000 || table > 0x40fffc)
      return "QD qualifying has an invalid ranking pointer table";
    const uint32_t entry = ram_word(machine, table);
    // The table's first pointer must be the new entry, so the run has to rank first. The upper
    // bound lets the word at entry + 20 end exactly at 0x410000.
    if (entry < 0x400000 || entry > 0x40ffe8 || entry != ram_word(machine, new_entry_address) ||
        ram_word(machine, entry + 4) != race_time_ || ram_word(machine, entry + 20) != sdk_letters)
      return "QD qualifying did not save the initials and finishing time in battery RAM";
    entry_ = entry;
    initials_saved_ = true;
    reach("SDK initials and finishing time saved", n);
    return {};
  }

  // The first letter sits in the lowest byte, giving 0x4b4453, which is the order the cursor mask
  // relies on.
  static constexpr uint32_t sdk_letters = 'S' | 'D' << 8 | 'K' << 16;

  bool checking_;
  play race_;
  uint16_t settings_word_ = 0;
  uint32_t race_time_ = 0;
  uint32_t entry_ = 0;
  int highest_cursor_ = 0;
  int shifts_ = 0;
  int entry_frames_ = 0;
  bool test_menu_ = false;
  bool saved_settings_ = false;
  bool course_selection_ = false;
  bool race_grid_ = false;
  bool active_race_ = false;
  bool finish_ = false;
  bool results_ = false;
  bool name_entry_ = false;
  bool initials_saved_ = false;
  bool attract_rankings_ = false;
  road_model road_;
  std::string failure_;
  std::string driver_failure_;
};

}  // namespace

// Depends only on the flags and the frame number, so a scenario replays the same way, and the
// qualifying player can reuse it with a shifted frame.
input_replay::input_frame scripted_inputs(const scenario_flags& flags, int n) {
  input_replay::input_frame frame;
  if (flags.service) {
    if (within(n, 3000, 3005)) frame.buttons[0] |= test_button;
    if (within(n, 6000, 6005)) frame.buttons[1] |= green_button;
    return frame;
  }
  if (within(n, 3000, 3005) || within(n, 3060, 3065)) frame.buttons[0] |= coin_1;
  if (within(n, 3120, 3125)) frame.buttons[0] |= start_button;
  // The course is chosen with the wheel held over the selection screen.
  if (within(n, 3068, 3339)) {
    if (flags.alternate) frame.analog[wheel] = 224;
    if (flags.intermediate) frame.analog[wheel] = 176;
  }
  if (n < 3130) return frame;

  const int h = n - 3130;
  int period = 180;
  if (flags.alternate) {
    // Until frame 3340 the wheel must stay where the course selection put it, although the pedals
    // are already in use. The intermediate branch below waits for the same reason.
    if (n >= 3340) {
      const int cycle = h % 900;
      frame.analog[wheel] = cycle < 300 ? 32 : cycle < 600 ? 224 : 128;
    }
    // Accelerates for 480 frames and brakes for 120 in each 600; the other courses use 720 and
    // 180.
    const bool braking = h % 600 >= 480;
    frame.analog[accelerator] = braking ? 48 : 127;
    frame.analog[brake] = braking ? 127 : 48;
    period = 240;
  } else {
    if (!flags.intermediate || n >= 3340) {
      const int l = h % 480;
      // Sweeps the wheel from 32 to 224 and back in 480 frames: l = 0 gives 32, 239 and 240 both
      // give 224, and 479 gives 32 again.
      frame.analog[wheel] = l < 240 ? 32 + 192 * l / 239 : 224 - 192 * (l - 240) / 239;
    }
    const bool braking = h % 900 >= 720;
    frame.analog[accelerator] = braking ? 48 : 127;
    frame.analog[brake] = braking ? 127 : 48;
  }
  // A downshift opens each period and an upshift comes at its middle, six frames long: frames 90
  // to 95 of 180, or 120 to 125 of 240.
  const int m = h % period;
  if (m <= 5) frame.buttons[1] |= shift_down;
  if (m >= period / 2 && m <= (period == 180 ? 95 : 125)) frame.buttons[1] |= shift_up;

  if (flags.views) {
    // One view button every 900 frames, at 4000, 4900 and 5800. The end at 6699 also keeps the
    // index into views at 2 or below.
    if (within(n, 4000, 6699) && (n - 4000) % 900 <= 5) {
      constexpr uint8_t views[3] = {red_button, blue_button, yellow_button};
      frame.buttons[0] |= views[(n - 4000) / 900];
    }
    if (within(n, 6700, 6705)) frame.buttons[1] |= green_button;
  }
  return frame;
}

course_label_counts course_label(const karvex& machine) {
  course_label_counts counts;
  const bitmap_rgb32& picture = machine.picture();
  // A picture too small for the label area gives zero counts, which expected_course_shown treats
  // as a wrong course.
  if (picture.width < 496 || picture.height < 380) return counts;
  for (int y = 350; y <= 379; ++y) {
    const uint32_t* row = picture.row(y);
    for (int x = 400; x <= 495; ++x) {
      const int r = (row[x] >> 16) & 0xff;
      const int g = (row[x] >> 8) & 0xff;
      const int b = row[x] & 0xff;
      // The ranges do not overlap, so a pixel adds to one count at most: red and yellow differ in
      // green, and cyan needs a low red value.
      if (r > 160 && g <= 79 && b <= 79) counts.red += 1;
      if (r > 160 && g >= 161 && b <= 79) counts.yellow += 1;
      if (r <= 79 && b >= 161 && g >= 101 && g <= 229) counts.cyan += 1;
    }
  }
  return counts;
}

// Sets the speed from the sharpest turn ahead and the wheel from a point further along the road.
// It keeps no state; the caller supplies the number of shifts.
driver_command drive_command(const road_model& road, int group, double x, double z, double speed,
                             uint16_t heading, int n, int shifts) {
  driver_command command;
  const auto& groups = road.groups;
  const double first_direction = groups[group].direction();

  // The sharpest turn within 60 units ahead.
  double change = 0;
  // Counts the whole current group, so the distance ahead is measured from that group's start and
  // not from the car. The limit of 30 steps ends the walk even when the groups are short.
  double ahead = groups[group].length();
  int g = group;
  for (int step = 0; step < 30 && ahead < 60; ++step) {
    g = groups[g].next;
    if (g < 0) break;
    // The remainder folds the difference into half a turn either way, so directions of 3.1 and
    // -3.1 differ by about 0.08 and not by 6.2.
    change = std::max(change, std::fabs(std::remainder(groups[g].direction() - first_direction,
                                                       2 * std::numbers::pi)));
    ahead += groups[g].length();
  }
  command.target_speed = change > 0.7 ? 245 : change > 0.35 ? 305 : 325;
  // Slightly too fast means lifting off; more than 10 over means full brake. With a target of 305,
  // a speed of 310 coasts and 316 brakes.
  if (speed > command.target_speed) {
    command.accelerator = 48;
    command.brake = speed > command.target_speed + 10 ? 255 : 48;
  }

  // Aim at the first group start 40 units away or more.
  int aim = group;
  // Stops at the last group reached if none is 40 units away within 30 steps or the road ends.
  for (int step = 0; step < 30; ++step) {
    if (std::hypot(groups[aim].x0 - x, groups[aim].z0 - z) >= 40) break;
    const int next = groups[aim].next;
    if (next < 0) break;
    aim = next;
  }
  command.aim_x = groups[aim].x0;
  command.aim_z = groups[aim].z0;
  // On a nearly straight stretch the aim moves 3 units sideways, at right angles to the group's
  // direction.
  if (change < 0.12) {
    const double a = groups[aim].direction();
    command.aim_x -= 3 * std::cos(a);
    command.aim_z += 3 * std::sin(a);
  }

  // The heading is added because it counts the opposite way to the atan2 angle: when the car
  // points at the aim the two cancel. 65536 heading units make a full turn, and the remainder
  // picks the shorter way round.
  const double angle = std::remainder(
      std::atan2(command.aim_x - x, command.aim_z - z) + heading * 2 * std::numbers::pi / 65536.0,
      2 * std::numbers::pi);
  // 128 is straight ahead. An error of 0.1 radians gives 152, and the limits of 32 and 224 are
  // reached at 0.4 radians either way.
  command.wheel = static_cast<int>(std::clamp(angle * 240 + 128, 32.0, 224.0));
  // The three upshifts need speeds above 90, 135 and 180. Testing on every 60th frame makes each
  // one a single-frame press with time for the speed to respond.
  command.shift_up = shifts < 3 && n % 60 == 0 && speed > 90 + 45 * shifts;
  return command;
}

// The wheel value picks the letter for the cursor position. The accelerator confirms it for six
// frames in each 60, starting at the 30th so that the wheel has been held first; at cursor 3 there
// is nothing left to confirm.
name_entry_command name_entry_inputs(int cursor, int counter) {
  constexpr int wheels[4] = {148, 68, 100, 100};
  name_entry_command command;
  command.wheel = wheels[std::clamp(cursor, 0, 3)];
  command.accelerator = cursor < 3 && counter % 60 >= 30 && counter % 60 <= 35 ? 255 : 48;
  return command;
}

// An empty name gives the default play run and an unknown one gives null, which the caller must
// handle.
std::unique_ptr<game::auto_play> create_auto_play(const std::string_view& scenario, int,
                                                  bool checking) {
  scenario_flags flags;
  if (scenario == "qualifying") return std::make_unique<qualifying>(checking);
  if (scenario == "views") {
    flags.views = true;
  } else if (scenario == "service") {
    flags.service = true;
  } else if (scenario == "alternate") {
    flags.alternate = true;
  } else if (scenario == "intermediate") {
    flags.intermediate = true;
  } else if (!scenario.empty()) {
    return nullptr;
  }
  return std::make_unique<play>(flags, checking);
}

}  // namespace game::qd
