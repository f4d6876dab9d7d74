// The test switches' key names and timed events as they read.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/test_driver/test_input.h"

namespace {

// Checks how the test switches' text becomes key names, timed events and session commands. There
// are two readers for timed text with opposite habits: read_timed_events skips items it cannot
// read, while read_session_timeline refuses the whole text and leaves no events.
// read_session_timelines joins a pass timeline and a millisecond timeline and turns a refusal into
// an exit code and a printed line. A timeline keeps its actions as text, and read_session_command
// turns one action into a kind with its numbers, key or words.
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
  // Four of the six items read: "x:sleep" has no number and "120:" has no action. The last action
  // is cut to 31 characters, where the session timeline would refuse it.
  const std::vector<timed_event> events = read_timed_events(
      "40:esc,x:sleep,90:F12,120:,-3:gulp,200:a-name-longer-than-thirty-one-chars");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].pass, 40);
  EXPECT_EQ(events[0].action, "esc");
  EXPECT_EQ(events[1].pass, 90);
  EXPECT_EQ(events[1].action, "F12");
  EXPECT_EQ(events[2].pass, -3);  // a pass that never comes is never acted on
  EXPECT_EQ(events[3].action, "a-name-longer-than-thirty-one-c");
  // An unset switch arrives as null and reads like empty text.
  EXPECT_TRUE(read_timed_events(nullptr).empty());
  EXPECT_TRUE(read_timed_events("").empty());
}

TEST(test_input, a_session_timeline_reads_whole_or_not_at_all) {
  struct reading {
    const char* text;
    std::vector<std::pair<long, std::string>> items;  // none expected: the text does not read
    bool reads;
  };
  // 31 characters is the longest action accepted, so these two lie on either side of the limit.
  const std::string longest(31, 'k');
  const std::string too_long(32, 'k');
  // Named strings, because the table below keeps only pointers into them and they must outlive it.
  const std::string longest_item = "7:" + longest;
  const std::string too_long_item = "7:" + too_long;
  // Blanks and a sign may stand before the number, but nothing may stand between it and the colon.
  // The first colon splits the item, so "text-a:b" keeps its own. One trailing comma is fine,
  // while an empty item elsewhere spoils the whole text. Passes must fit a 32-bit int, and one
  // step beyond either end is refused.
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
    // Starts with a leftover item, so a reader that only appends, or returns early without
    // clearing, is caught.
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
  // One bad item on either side is enough for code 2, even when the other timeline reads well.
  const std::vector<pair_case> cases = {
      {"1:pad2,3:status", "500:tap2", 0},
      {nullptr, nullptr, 0},
      {"1:pad2,status", "500:tap2", 2},
      {"1:pad2", "500:tap2,9999999999:x", 2},
      {nullptr, "tap2", 2},
  };
  for (const pair_case& c : cases) {
    session_timelines timelines;
    // Standard error is captured around the call alone, so that the printed text can be compared
    // exactly.
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_session_timelines(c.at, c.ms, timelines), c.code);
    const std::string printed = testing::internal::GetCapturedStderr();
    if (c.code == 0) {
      EXPECT_EQ(printed, "");
      // The sizes fit the one accepted row that has text, two passes and one millisecond item; a
      // null timeline gives none.
      EXPECT_EQ(timelines.at_passes.size(), c.at ? 2u : 0u);
      EXPECT_EQ(timelines.at_milliseconds.size(), c.ms ? 1u : 0u);
    } else {
      EXPECT_EQ(printed, "two cabinets: invalid KX_EVENTS_AT timeline\n");
      // In the third row "500:tap2" reads by itself, yet it is dropped along with the bad pass
      // timeline.
      EXPECT_TRUE(timelines.at_passes.empty() && timelines.at_milliseconds.empty())
          << "nothing of a timeline that does not read runs";
    }
  }
}

}  // namespace

// The session's command table: each command's kind and its pad, button,
// axis value, place, words or key.
TEST(test_input, each_session_command_reads_as_its_table_row) {
  using kind = session_command_kind;
  struct row {
    const char* command;
    kind what;
    // Fields left out of a row are expected to be 0, so a stray number on a simple command fails
    // as well.
    int number = 0;
    int button = 0;
    int value = 0;
  };
  // Axis commands go to the two ends of a signed 16-bit value: 32767 when pressed and -32768 with
  // the "up-" prefix. Words with a hyphen of their own, such as "close-monitor", are matched
  // whole. A click whose numbers are missing, unreadable or too large becomes bad_click and does
  // not fall through to a key name.
  const std::vector<row> rows = {
      {"status", kind::status},
      {"sleep", kind::sleep},
      {"save", kind::save},
      {"autosave", kind::autosave},
      {"close", kind::close},
      {"close-monitor", kind::close_monitor},
      {"pad2", kind::join_request, 2},
      {"pad4", kind::join_request, 4},
      {"replaylive", kind::replay_trigger_right, 0, 0, 32767},
      {"up-replaylive", kind::replay_trigger_right, 0, 0, -32768},
      {"replayview", kind::replay_trigger_left, 0, 0, 32767},
      {"up-replayview", kind::replay_trigger_left, 0, 0, -32768},
      {"share", kind::pad_button, 0, 15},
      {"replayx", kind::pad_button, 0, 2},
      {"replayrestart", kind::pad_button, 0, 3},
      {"replaypause", kind::pad_button, 0, 0},
      {"replayend", kind::pad_button, 0, 1},
      {"replayslower", kind::pad_button, 0, 9},
      {"replayfaster", kind::pad_button, 0, 10},
      {"dpadleft", kind::pad_button, 0, 13},
      {"dpadright", kind::pad_button, 0, 14},
      {"dpadup", kind::pad_button, 0, 11},
      {"dpaddown", kind::pad_button, 0, 12},
      {"holdmenu1", kind::menu_hold, 1},
      {"upmenu1", kind::menu_release, 1},
      {"tap1", kind::tap, 1},
      {"tap4", kind::tap, 4},
      {"menu1", kind::menu_tap, 1},
      {"menucombo1", kind::menu_combo, 1},
      {"latepads", kind::late_pads},
      {"tappads", kind::tap_pads},
      {"testpads", kind::test_pads},
      {"fourpads", kind::four_pads},
      {"unplug2", kind::unplug, 2},
      {"disconnect2", kind::disconnect, 2},
      {"resize", kind::resize},
      {"resize-monitor", kind::resize_monitor},
      {"alt-return", kind::alt_return},
      {"click-x-3", kind::bad_click},
      {"click-3", kind::bad_click},
      {"click-3-", kind::bad_click},
      {"click-99999999999-1", kind::bad_click},
  };
  for (const row& r : rows) {
    const session_command c = read_session_command(r.command);
    EXPECT_EQ(c.kind, r.what) << r.command;
    EXPECT_EQ(c.number, r.number) << r.command;
    EXPECT_EQ(c.button, r.button) << r.command;
    EXPECT_EQ(c.value, r.value) << r.command;
  }
  // The second hyphen separates the numbers and the third is the minus sign, giving 120 and -4.
  const session_command click = read_session_command("click-120--4");
  EXPECT_EQ(click.kind, kind::click);
  EXPECT_EQ(click.x, 120);
  EXPECT_EQ(click.y, -4);
  // Everything after "text-" is kept as it stands, the colon included.
  const session_command text = read_session_command("text-a:b");
  EXPECT_EQ(text.kind, kind::text);
  EXPECT_EQ(text.text, "a:b");
  const session_command up = read_session_command("up-F1");
  EXPECT_EQ(up.kind, kind::key_up);
  EXPECT_EQ(up.code, SDL_SCANCODE_F1);
  // A word that is no command is taken as a key name and pressed; with "up-" in front the key is
  // released.
  const session_command down = read_session_command("esc");
  EXPECT_EQ(down.kind, kind::key_down);
  EXPECT_EQ(down.code, SDL_SCANCODE_ESCAPE);
  // An unknown word is not refused at this point: it reads as a key without a scancode.
  EXPECT_EQ(read_session_command("nonesuch").code, SDL_SCANCODE_UNKNOWN);
}
