/*
 * Checks the toast, notice, frame rate text and replay bar shown over the game by reading the
 * overlay document's nodes, so no window or renderer is needed. Time is a counter that the tests
 * move by hand, and each move is followed by a draw, which lets the menu act on the new time. The
 * tests then open and close the menu around these elements to see which are hidden, which stay,
 * and which have their time held back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/menu/menu_ui.h"
#include "host/menu/ui_document.h"

namespace {

// A null node gives "(missing)" and a node without the property gives "", so a failed check tells
// the two apart.
std::string property(const ui_node* node, const std::string& name) {
  if (!node) return "(missing)";
  for (const auto& [key, value] : node->properties) {
    if (key == name) return value;
  }
  return "";
}

class overlay_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda reads the counter at each call, so changing it later is enough to move the menu's
    // time.
    menu.set_clock([this] { return now; });
    ASSERT_TRUE(menu.start(nullptr, nullptr, KX_MENU_ASSETS));
  }
  // Looked up anew for each check, since a new notice can remove nodes, as happens to the replay
  // bar's.
  const ui_node* element(const char* id) const { return menu.overlay_document()->find(id); }
  // The time moves before the draw, so the draw sees the new value; 0 gives a draw at the same
  // moment.
  void advance(std::uint64_t ms) {
    now += ms;
    menu.draw();
  }
  menu_page page{"MENU", "", {menu_item{}}};
  std::uint64_t now = 10000;
  // Declared last and so destroyed first, while the counter its clock reads still exists.
  menu_ui menu;
};

TEST_F(overlay_test, a_toast_shown_over_the_menu_waits_and_then_runs_its_full_time) {
  menu.open(page, false);
  menu.show_toast("Saved", 4.0, 0);
  // Ten seconds pass, more than the toast's four, yet none of them count because it has not
  // started.
  advance(10000);
  EXPECT_FALSE(menu.toast_running());
  EXPECT_EQ(property(element("toast"), "visibility"), "hidden");
  menu.close();
  // This draw starts the toast at 20000, so it still runs at 23999 and is over at 24000.
  advance(0);
  EXPECT_TRUE(menu.toast_running());
  EXPECT_TRUE(menu.overlay_shown());
  EXPECT_EQ(property(element("toast"), "visibility"), "visible");
  EXPECT_EQ(element("toast")->inner_source, "<span>Saved</span>");
  advance(3999);
  EXPECT_TRUE(menu.toast_running());
  advance(1);
  EXPECT_FALSE(menu.toast_running());
  EXPECT_EQ(element("toast")->inner_source, "");
  EXPECT_FALSE(menu.overlay_shown());
}

TEST_F(overlay_test, opening_the_menu_pauses_a_running_toast) {
  // The last argument picks the class: 1 sets "left", and the 0 further down takes it off again.
  // The text is escaped because it goes into markup.
  menu.show_toast("Bound <A> & B", 4.0, 1);
  EXPECT_TRUE(element("toast")->has_class("left"));
  EXPECT_EQ(element("toast")->inner_source, "<span>Bound &lt;A&gt; &amp; B</span>");
  advance(0);
  advance(2500);
  menu.open(page, false);  // 1.5 s were left
  // The minute in the menu uses up nothing: 2500 ms before it and 1500 ms after it make the full
  // 4000.
  advance(60000);
  menu.close();
  advance(0);
  advance(1499);
  EXPECT_TRUE(menu.toast_running());
  advance(1);
  EXPECT_FALSE(menu.toast_running());

  menu.show_toast("again", 4.0, 0);
  EXPECT_FALSE(element("toast")->has_class("left"));
  advance(0);
  EXPECT_TRUE(menu.toast_running());
  // An empty text ends a running toast at once, without waiting for a draw.
  menu.show_toast("", 4.0, 0);
  EXPECT_FALSE(menu.toast_running());
  EXPECT_FALSE(menu.overlay_shown());
}

TEST_F(overlay_test, notices_and_frame_rate_follow_the_visibility_rules) {
  EXPECT_FALSE(menu.overlay_shown());
  menu.set_fps_text("60 fps");
  EXPECT_TRUE(menu.overlay_shown());
  EXPECT_EQ(element("fps")->inner_source, "60 fps");
  menu.set_fps_text("");
  EXPECT_FALSE(menu.overlay_shown());

  // The second argument says whether the notice stays over an open menu: false hides it there, and
  // the true given later keeps it.
  EXPECT_TRUE(menu.set_notice("Link <lost>", false, 1));
  EXPECT_TRUE(element("notice")->has_class("notification"));
  EXPECT_EQ(element("notice")->inner_source, "<span>Link &lt;lost&gt;</span>");
  // Setting the same notice again succeeds but leaves the version alone, so repeating it causes no
  // document change.
  const auto version = menu.overlay_document()->version();
  EXPECT_TRUE(menu.set_notice("Link <lost>", false, 1));
  EXPECT_EQ(menu.overlay_document()->version(), version);
  menu.open(page, false);
  EXPECT_EQ(property(element("notice"), "visibility"), "hidden");
  EXPECT_FALSE(menu.overlay_shown());
  menu.close();
  EXPECT_EQ(property(element("notice"), "visibility"), "visible");
  EXPECT_TRUE(menu.overlay_shown());
  EXPECT_TRUE(menu.set_notice("kept", true, 0));
  menu.open(page, false);
  EXPECT_TRUE(menu.overlay_shown());
  EXPECT_FALSE(element("notice")->has_class("notification"));
}

TEST_F(overlay_test, the_replay_bar_is_built_once_and_checked_first) {
  ASSERT_TRUE(menu.set_replay_bar(0.25, "2x", "0:30", "2:00"));
  const ui_node* notice = element("notice");
  EXPECT_TRUE(notice->has_class("progress"));
  EXPECT_EQ(std::string(notice->inner_source).size(), 150u);
  // The fraction becomes a percentage with four decimals, and the fill's width and the marker's
  // place must agree.
  EXPECT_EQ(property(element("replay-fill"), "width"), "25.0000%");
  EXPECT_EQ(property(element("replay-marker"), "left"), "25.0000%");
  EXPECT_EQ(element("replay-marker")->inner_source, "2x");
  EXPECT_EQ(element("replay-elapsed")->inner_source, "0:30");
  EXPECT_EQ(element("replay-duration")->inner_source, "2:00");

  ASSERT_TRUE(menu.set_replay_bar(1.0, "<1x>", "2:00", "2:00"));
  EXPECT_EQ(property(element("replay-fill"), "width"), "100.0000%");
  EXPECT_EQ(element("replay-marker")->inner_source, "&lt;1x&gt;");
  const auto version = menu.overlay_document()->version();
  // The range includes 1.0, accepted above, but nothing beyond it. NaN needs its own case because
  // every ordering comparison with it is false, so a plain test for too low or too high would let
  // it in.
  for (double bad : {1.0000001, -0.1, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(menu.set_replay_bar(bad, "1x", "0:00", "2:00"));
  }
  // The fraction is valid in these three calls, so the one empty text is what gets each refused.
  EXPECT_FALSE(menu.set_replay_bar(0.5, "", "0:00", "2:00"));
  EXPECT_FALSE(menu.set_replay_bar(0.5, "1x", "", "2:00"));
  EXPECT_FALSE(menu.set_replay_bar(0.5, "1x", "0:00", ""));
  // None of the refused calls changed the document, so a bad argument cannot leave the bar half
  // updated.
  EXPECT_EQ(menu.overlay_document()->version(), version);

  // Unchanged texts cause no new layout.
  ASSERT_TRUE(menu.set_replay_bar(1.0, "<1x>", "2:00", "2:00"));
  EXPECT_EQ(menu.overlay_document()->version(), version);
  // It stays over the menu.
  menu.open(page, false);
  EXPECT_TRUE(menu.overlay_shown());
  // An ordinary notice replaces it.
  EXPECT_TRUE(menu.set_notice("", false, 0));
  EXPECT_EQ(element("replay-fill"), nullptr);
  EXPECT_FALSE(menu.overlay_shown());
}

}  // namespace
