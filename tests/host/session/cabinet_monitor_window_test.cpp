// The Live Monitor's window on a monitor cabinet built in slot 4, on SDL's
// dummy video driver: a spectator window of its own, 640 x 480 with the
// product title, or a share of the players' window; and the players' window
// to fullscreen and back with every player's setting following.
#include "host/session/cabinet_monitor_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "cabinet_rig.h"
#include "host/session/cabinet.h"
#include "host/session/session_display.h"

namespace {

struct video {
  video() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  ~video() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
  bool ok = false;
};

struct monitor_rig {
  cabinet_rig::rig cabinets;
  std::array<std::shared_ptr<local_display>, cabinet_slots> displays;
  std::array<cabinet_view, cabinet_slots> views;

  monitor_rig() {
    cabinets.session.players = 2;
    EXPECT_TRUE(create_cabinet(cabinets.session, 0));
    EXPECT_TRUE(create_cabinet(cabinets.session, live_monitor_slot));
    display_open_request players;
    players.hidden = true;
    players.product = "Brumvale";
    displays[0] = open_local_display(players);
  }
  ~monitor_rig() {
    for (auto& slot : cabinets.slots)
      if (slot) slot->renderer = nullptr;
  }
  monitor_window_session session(int players) {
    monitor_window_session s;
    s.slots = cabinets.slots;
    s.displays = displays;
    s.views = views;
    s.players = players;
    s.request.hidden = true;
    s.request.product = "Brumvale";
    return s;
  }
};

TEST(cabinet_monitor_window, a_spectator_window_or_a_share_of_the_players_window) {
  video sdl;
  ASSERT_TRUE(sdl.ok) << SDL_GetError();
  monitor_rig rig;
  ASSERT_TRUE(rig.displays[0]);
  rig.cabinets.at(0).settings.live_monitor = 2;

  cabinet_rig::captured told;
  ASSERT_TRUE(open_live_monitor_window(rig.session(2)));
  const std::shared_ptr<local_display> own = rig.displays[live_monitor_slot];
  ASSERT_TRUE(own);
  EXPECT_NE(own, rig.displays[0]);
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(own->window, &width, &height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_STREQ(SDL_GetWindowTitle(own->window), "Brumvale - Live Monitor");
  EXPECT_FALSE(own->vsync);
  EXPECT_EQ(rig.cabinets.at(live_monitor_slot).renderer, own->renderer.get());
  EXPECT_TRUE(told.has("Live Monitor: spectator window, player audio only (monitor muted)"));

  // Where it is already: nothing changes.
  ASSERT_TRUE(open_live_monitor_window(rig.session(2)));
  EXPECT_EQ(rig.displays[live_monitor_slot], own);

  // Three players take it into their window.
  ASSERT_TRUE(open_live_monitor_window(rig.session(3)));
  EXPECT_EQ(rig.displays[live_monitor_slot], rig.displays[0]);
  EXPECT_TRUE(rig.cabinets.at(live_monitor_slot).shared_display);
  EXPECT_TRUE(told.has("Live Monitor: above players"));
}

// A monitor that wants the GPU asks for our Vulkan renderer as the players'
// window does; where none starts (no Vulkan window on the dummy driver) it
// takes SDL's usual renderer, told under its own topic.
TEST(cabinet_monitor_window, the_spectator_window_falls_back_as_the_players_window_does) {
  video sdl;
  ASSERT_TRUE(sdl.ok) << SDL_GetError();
  monitor_rig rig;
  ASSERT_TRUE(rig.displays[0]);
  rig.cabinets.at(0).settings.live_monitor = 2;
  monitor_window_session session = rig.session(2);
  session.request.gpu_wanted = true;
  cabinet_rig::captured told;
  ASSERT_TRUE(open_live_monitor_window(session));
  const std::shared_ptr<local_display> own = rig.displays[live_monitor_slot];
  ASSERT_TRUE(own);
  ASSERT_TRUE(own->renderer);
  EXPECT_FALSE(own->gpu_renderer);
  EXPECT_FALSE(own->first_choice);
  EXPECT_FALSE(own->vsync);
  EXPECT_STREQ(SDL_GetWindowTitle(own->window), "Brumvale - Live Monitor");
  EXPECT_TRUE(told.has("Live Monitor: SDL's gpu renderer unavailable ("));
  EXPECT_TRUE(told.has("); trying SDL's usual renderer"));
  EXPECT_FALSE(told.has("two cabinets: SDL's gpu renderer"));
}

TEST(cabinet_monitor_window, fullscreen_follows_on_every_player_cabinet) {
  video sdl;
  ASSERT_TRUE(sdl.ok) << SDL_GetError();
  monitor_rig rig;
  ASSERT_TRUE(rig.displays[0]);
  int32_t trace = 0;
  int restarted = 0;
  cabinet& first = rig.cabinets.at(0);
  first.settings_changed = false;
  ASSERT_TRUE(set_cabinet_fullscreen(*rig.displays[0], rig.cabinets.slots, 1, true, trace,
                                     [&] { ++restarted; }));
  EXPECT_TRUE(first.settings.fullscreen);
  EXPECT_TRUE(first.settings_changed);
  EXPECT_FALSE(rig.cabinets.at(live_monitor_slot).settings.fullscreen) << "not a player";
  EXPECT_EQ(trace, 3);
  EXPECT_EQ(restarted, 1);
  ASSERT_TRUE(set_cabinet_fullscreen(*rig.displays[0], rig.cabinets.slots, 1, false, trace, {}));
  EXPECT_FALSE(first.settings.fullscreen);
}

}  // namespace
