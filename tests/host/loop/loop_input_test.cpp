// The loop's own input: the free camera's keyboard flight and the test
// switches' injected keys and timed events.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "host/loop/free_camera_flight.h"
#include "host/loop/test_input.h"

namespace {

TEST(free_camera_flight, keys_move_and_turn_by_the_pass_time) {
  struct flight_case {
    std::vector<SDL_Scancode> held;
    double seconds;
    free_camera_step step;
  };
  const flight_case cases[] = {
      {{}, 0.05, {}},
      {{SDL_SCANCODE_W}, 0.02, {0.7f, 0, 0, 0, 0}},
      {{SDL_SCANCODE_S, SDL_SCANCODE_A, SDL_SCANCODE_Q}, 0.02, {-0.7f, -0.7f, -0.7f, 0, 0}},
      {{SDL_SCANCODE_W, SDL_SCANCODE_S, SDL_SCANCODE_D}, 0.02, {0, 0.7f, 0, 0, 0}},
      {{SDL_SCANCODE_W, SDL_SCANCODE_LSHIFT}, 0.02, {2.8f, 0, 0, 0, 0}},
      {{SDL_SCANCODE_E, SDL_SCANCODE_RSHIFT}, 0.02, {0, 0, 2.8f, 0, 0}},
      {{SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP}, 0.02, {0, 0, 0, 0.03f, 0.03f}},
      {{SDL_SCANCODE_LEFT, SDL_SCANCODE_DOWN}, 0.02, {0, 0, 0, -0.03f, -0.03f}},
      {{SDL_SCANCODE_W}, 1.0, {3.5f, 0, 0, 0, 0}},  // a long pass counts as 0.1 s
  };
  for (const flight_case& test : cases) {
    std::vector<uint8_t> keys(SDL_NUM_SCANCODES, 0);
    for (SDL_Scancode code : test.held) keys[code] = 1;
    const free_camera_step step = free_camera_flight(keys, test.seconds);
    EXPECT_FLOAT_EQ(step.forward, test.step.forward);
    EXPECT_FLOAT_EQ(step.sideways, test.step.sideways);
    EXPECT_FLOAT_EQ(step.up, test.step.up);
    EXPECT_FLOAT_EQ(step.yaw, test.step.yaw);
    EXPECT_FLOAT_EQ(step.pitch, test.step.pitch);
    EXPECT_EQ(step.moves(), !test.held.empty());
  }
  // A keyboard state shorter than the scancodes read holds nothing.
  EXPECT_FALSE(free_camera_flight({}, 0.05).moves());
}

TEST(test_input, menu_keys_drop_empty_items_and_name_their_keys) {
  EXPECT_EQ(menu_key_names("esc,,down, enter,"),
            (std::vector<std::string>{"esc", "down", " enter"}));
  EXPECT_TRUE(menu_key_names(nullptr).empty());
  EXPECT_EQ(menu_key_scancode("esc"), SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(menu_key_scancode("enter"), SDL_SCANCODE_RETURN);
  EXPECT_EQ(menu_key_scancode("left"), SDL_SCANCODE_LEFT);
  EXPECT_EQ(menu_key_scancode("F12"), SDL_SCANCODE_F12);
  EXPECT_EQ(menu_key_scancode("no such key"), SDL_SCANCODE_UNKNOWN);
}

TEST(test_input, timed_events_read_pass_and_action_and_skip_what_does_not_read) {
  const std::vector<timed_event> events = read_timed_events(
      "40:esc,x:sleep,90:F12,120:,-3:gulp,200:a-name-longer-than-thirty-one-chars");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].pass, 40);
  EXPECT_EQ(events[0].action, "esc");
  EXPECT_EQ(events[1].pass, 90);
  EXPECT_EQ(events[1].action, "F12");
  EXPECT_EQ(events[2].pass, -3);  // a pass that never comes is never acted on
  EXPECT_EQ(events[3].action, "a-name-longer-than-thirty-one-c");
  EXPECT_TRUE(read_timed_events(nullptr).empty());
  EXPECT_TRUE(read_timed_events("").empty());
}

}  // namespace
