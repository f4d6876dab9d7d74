// The test switches' key names and timed events as they read.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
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

TEST(test_input, a_session_timeline_reads_whole_or_not_at_all) {
  struct reading {
    const char* text;
    std::vector<std::pair<long, std::string>> items;  // none expected: the text does not read
    bool reads;
  };
  const std::string longest(31, 'k');
  const std::string too_long(32, 'k');
  const std::string longest_item = "7:" + longest;
  const std::string too_long_item = "7:" + too_long;
  const std::vector<reading> readings = {
      {"1:pad2,3:status", {{1, "pad2"}, {3, "status"}}, true},
      {"0:fourpads,40:tap1,40:unplug2", {{0, "fourpads"}, {40, "tap1"}, {40, "unplug2"}}, true},
      {"5:click-10-20,6:text-a:b", {{5, "click-10-20"}, {6, "text-a:b"}}, true},
      {" 2:status,+3:up-F1,-1:x", {{2, "status"}, {3, "up-F1"}, {-1, "x"}}, true},
      {"2147483647:status,-2147483648:x", {{2147483647, "status"}, {-2147483648L, "x"}}, true},
      {"1:status,", {{1, "status"}}, true},
      {longest_item.c_str(), {{7, longest}}, true},
      {"", {}, true},
      {nullptr, {}, true},
      // Items that do not read.
      {"1:pad2,status", {}, false},
      {"1:pad2,,3:status", {}, false},
      {",1:pad2", {}, false},
      {"1:", {}, false},
      {"1 :status", {}, false},
      {":status", {}, false},
      {"x:status", {}, false},
      {"2147483648:status", {}, false},
      {"-2147483649:status", {}, false},
      {"99999999999999999999999:status", {}, false},
      {too_long_item.c_str(), {}, false},
  };
  for (const reading& r : readings) {
    const std::string label = r.text ? r.text : "(unset)";
    std::vector<timed_event> events{{9, "stale"}};
    EXPECT_EQ(read_session_timeline(r.text, events), r.reads) << label;
    std::vector<std::pair<long, std::string>> got;
    for (const timed_event& event : events) got.emplace_back(event.pass, event.action);
    EXPECT_EQ(got, r.items) << label;
  }
}

TEST(test_input, an_unreadable_item_in_either_session_timeline_ends_with_2) {
  struct pair_case {
    const char* at;
    const char* ms;
    int code;
  };
  const std::vector<pair_case> cases = {
      {"1:pad2,3:status", "500:tap2", 0},
      {nullptr, nullptr, 0},
      {"1:pad2,status", "500:tap2", 2},
      {"1:pad2", "500:tap2,9999999999:x", 2},
      {nullptr, "tap2", 2},
  };
  for (const pair_case& c : cases) {
    session_timelines timelines;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_session_timelines(c.at, c.ms, timelines), c.code);
    const std::string printed = testing::internal::GetCapturedStderr();
    if (c.code == 0) {
      EXPECT_EQ(printed, "");
      EXPECT_EQ(timelines.at_passes.size(), c.at ? 2u : 0u);
      EXPECT_EQ(timelines.at_milliseconds.size(), c.ms ? 1u : 0u);
    } else {
      EXPECT_EQ(printed, "two cabinets: invalid KX_EVENTS_AT timeline\n");
      EXPECT_TRUE(timelines.at_passes.empty() && timelines.at_milliseconds.empty())
          << "nothing of a timeline that does not read runs";
    }
  }
}

}  // namespace
