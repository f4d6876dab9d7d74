// The test switches' key names and timed events as they read.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/test_driver/test_input.h"

namespace {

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
