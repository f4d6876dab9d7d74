// The test driver is made only for the test switches, and only they change
// what a run does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/switches/switch_record.h"
#include "host/test_driver/test_driver.h"

namespace {

// Checks when make_test_driver gives a driver and when it gives null, and then what a driver
// answers about ending the run, keeping saves and the clock. Every driver is built from a
// host_switches value filled in by the test, so the process environment plays no part. Switches
// that only go along with a normal run must leave the pointer null.
TEST(test_driver, made_for_each_test_switch_and_for_nothing_else) {
  struct driver_case {
    const char* what;
    std::function<void(host_switches&)> set;
    bool made;
  };
  const driver_case cases[] = {
      {"default switches", [](host_switches&) {}, false},
      {"KX_SAVE alone", [](host_switches& s) { s.save = true; }, false},
      {"KX_PERF", [](host_switches& s) { s.perf = true; }, false},
      {"KX_WINDOW", [](host_switches& s) { s.window = "800x600"; }, false},
      {"KX_QUIT_AFTER 0", [](host_switches& s) { s.quit_after = 0; }, false},
      {"KX_QUIT_AFTER below 0", [](host_switches& s) { s.quit_after = -5; }, false},
      {"KX_STEP_HZ below 0", [](host_switches& s) { s.step_hz = -60.0; }, false},
      {"KX_TEST_LOAD", [](host_switches& s) { s.test_load = "5:2"; }, true},
      {"KX_QUIT_AFTER", [](host_switches& s) { s.quit_after = 300; }, true},
      {"KX_SHOT_AT", [](host_switches& s) { s.shot_at = 120; }, true},
      {"KX_STEP_HZ", [](host_switches& s) { s.step_hz = 60.0; }, true},
      {"KX_MENU_KEYS", [](host_switches& s) { s.menu_keys = "esc,down"; }, true},
      {"KX_EVENTS_AT", [](host_switches& s) { s.events_at = "40:sleep"; }, true},
  };
  for (const driver_case& c : cases) {
    // Fresh for each case, so that no switch carries over to the next one.
    host_switches switches;
    c.set(switches);
    EXPECT_EQ(make_test_driver(switches) != nullptr, c.made) << c.what;
  }
}

TEST(test_driver, quit_after_keeps_saves_only_with_save_and_step_sets_the_clock) {
  host_switches switches;
  switches.quit_after = 300;
  std::unique_ptr<test_driver> quits = make_test_driver(switches);
  ASSERT_TRUE(quits);
  EXPECT_TRUE(quits->ends_run());
  // A run cut short by quit_after drops its saves unless the save switch asks for them, as the
  // second driver shows.
  EXPECT_FALSE(quits->saves_at_end());
  // Zero means that no fixed step was asked for.
  EXPECT_EQ(quits->fixed_step_hz(), 0.0);

  switches.save = true;
  // quit_after is still 300 here, so this driver ends its run, keeps saves and steps at a fixed
  // rate all at once.
  switches.step_hz = 60.0;
  std::unique_ptr<test_driver> saves = make_test_driver(switches);
  ASSERT_TRUE(saves);
  EXPECT_TRUE(saves->saves_at_end());
  EXPECT_EQ(saves->fixed_step_hz(), 60.0);

  // A run driven only by its events neither ends early nor drops its saves.
  host_switches events;
  events.events_at = "40:sleep";
  std::unique_ptr<test_driver> driven = make_test_driver(events);
  ASSERT_TRUE(driven);
  EXPECT_FALSE(driven->ends_run());
  EXPECT_TRUE(driven->saves_at_end());
  EXPECT_FALSE(driven->take_keepalive_gap());
}

}  // namespace
