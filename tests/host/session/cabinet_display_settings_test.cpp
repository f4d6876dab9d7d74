// The cabinets' display settings changed together on synthetic boards: the
// render scale rule, the Live Monitor following player 1, the settings
// marked for saving with the sound restarted, and the shared picture shape.
#include <gtest/gtest.h>

#include "host/session/cabinet_display_settings.h"
#include "tests/host/session/cabinet_rig.h"

namespace {

using namespace cabinet_rig;

TEST(cabinet_display_settings, every_cabinet_takes_its_render_scale) {
  struct row {
    int scale, antialiasing, render_scale;
  };
  rig r;
  r.session.players = 2;
  ASSERT_TRUE(create_cabinet(r.session, 0));
  ASSERT_TRUE(create_cabinet(r.session, 1));
  ASSERT_TRUE(create_cabinet(r.session, live_monitor_slot));
  for (const row& c : {row{2, 3, 6}, row{4, 3, 8}, row{3, 1, 3}, row{1, 0, 1}}) {
    for (int slot : {0, 1}) {
      r.at(slot).settings.scale = c.scale;
      r.at(slot).settings.antialiasing = c.antialiasing;
      r.at(slot).settings.fps = 30;
      r.at(slot).settings_changed = false;
    }
    r.at(live_monitor_slot).settings.scale = 5;
    int restarts = 0;
    apply_cabinet_display_settings(r.slots, 2, [&restarts] { ++restarts; });
    EXPECT_EQ(restarts, 1);
    for (int slot : {0, 1, live_monitor_slot}) {
      const cabinet& cab = r.at(slot);
      EXPECT_EQ(cab.board->compositor().geometry.render_scale, c.render_scale)
          << c.scale << " " << c.antialiasing << " slot " << slot;
      EXPECT_EQ(cab.board->compositor().edge_smoothing_on, c.antialiasing == 0);
      EXPECT_FALSE(cab.board->smoothing());
      EXPECT_TRUE(cab.settings_changed);
    }
    EXPECT_EQ(r.at(live_monitor_slot).settings.scale, c.scale);
  }
}

TEST(cabinet_display_settings, the_picture_shape_is_shared) {
  rig r;
  r.session.players = 2;
  ASSERT_TRUE(create_cabinet(r.session, 0));
  ASSERT_TRUE(create_cabinet(r.session, 1));
  // A slot past the player count is not visited.
  ASSERT_TRUE(create_cabinet(r.session, 2));
  EXPECT_FALSE(set_cabinet_picture_shape(r.slots, 2, 3, nullptr));
  EXPECT_EQ(r.at(0).settings.picture_shape, 3);
  EXPECT_EQ(r.at(1).settings.picture_shape, 3);
  EXPECT_EQ(r.at(2).settings.picture_shape, 0);
  EXPECT_TRUE(r.at(1).settings_changed);
  EXPECT_FALSE(r.at(2).settings_changed);
}

}  // namespace
