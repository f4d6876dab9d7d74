// The windows' split into cabinet pictures, every row of the rule on an odd
// window size (so that the halves differ), and the fullscreen keys.
#include <gtest/gtest.h>

#include <array>

#include "host/controls/player_controls.h"
#include "host/session/cabinet_fullscreen_key.h"
#include "host/session/cabinet_viewports.h"

namespace {

// The first half is rounded down and the second takes what remains: 1281 / 2 = 640 and 1281 - 640
// = 641. Rounding both down would leave a column or row uncovered.
constexpr int W = 1281;  // halves 640 and 641
constexpr int H = 481;   // halves 240 and 241

bool same(const viewport& a, const viewport& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// The expected rectangle is x, y, width, height. When there is a monitor and fewer than four
// players, its index is the player count, after the last player.
struct split_case {
  const char* name;
  int layout, index, count;
  bool monitor;
  viewport expected;
};

TEST(cabinet_viewports, every_row_of_the_split) {
  // The monitor has the last index but the first place: with three players it is index 3 and sits
  // top left, pushing player 1 to the top right. Four players fill the window, so the monitor flag
  // changes nothing there and index 4 gets an empty rectangle. Layouts 1 and 2 differ only for two
  // players without a monitor, side by side or stacked. Layout 0 gives each player a whole window,
  // yet one player with a monitor is still split top and bottom.
  const split_case cases[] = {
      {"four, quarter 0", 1, 0, 4, false, {0, 0, 640, 240}},
      {"four, quarter 1", 2, 1, 4, false, {640, 0, 641, 240}},
      {"four, quarter 2", 1, 2, 4, true, {0, 240, 640, 241}},
      {"four, quarter 3", 1, 3, 4, false, {640, 240, 641, 241}},
      {"four, no fifth place", 1, 4, 4, true, {0, 0, 0, 0}},
      {"three, player 1 spans the top", 1, 0, 3, false, {0, 0, 1281, 240}},
      {"three, player 2", 2, 1, 3, false, {0, 240, 640, 241}},
      {"three, player 3", 1, 2, 3, false, {640, 240, 641, 241}},
      {"three, no monitor place", 1, 3, 3, false, {0, 0, 0, 0}},
      {"three with monitor, monitor", 1, 3, 3, true, {0, 0, 640, 240}},
      {"three with monitor, player 1", 1, 0, 3, true, {640, 0, 641, 240}},
      {"three with monitor, player 2", 1, 1, 3, true, {0, 240, 640, 241}},
      {"three with monitor, player 3", 2, 2, 3, true, {640, 240, 641, 241}},
      {"two with monitor, monitor", 2, 2, 2, true, {0, 0, 1281, 240}},
      {"two with monitor, player 1", 2, 0, 2, true, {0, 240, 640, 241}},
      {"two with monitor, player 2", 1, 1, 2, true, {640, 240, 641, 241}},
      {"one with monitor, monitor", 1, 1, 1, true, {0, 0, 1281, 240}},
      {"one with monitor, player 1", 0, 0, 1, true, {0, 240, 1281, 241}},
      {"two side by side, 1", 1, 0, 2, false, {0, 0, 640, 481}},
      {"two side by side, 2", 1, 1, 2, false, {640, 0, 641, 481}},
      {"two stacked, 1", 2, 0, 2, false, {0, 0, 1281, 240}},
      {"two stacked, 2", 2, 1, 2, false, {0, 240, 1281, 241}},
      {"one, the whole window", 1, 0, 1, false, {0, 0, 1281, 481}},
      {"one stacked, the whole window", 2, 0, 1, false, {0, 0, 1281, 481}},
      {"one, index 1 is empty", 1, 1, 1, false, {0, 0, 0, 0}},
      {"windows of their own, 1", 0, 0, 2, false, {0, 0, 1281, 481}},
      {"windows of their own, 2", 0, 1, 2, false, {0, 0, 1281, 481}},
      {"windows of their own, four", 0, 3, 4, false, {0, 0, 1281, 481}},
  };
  for (const split_case& c : cases) {
    const viewport got = split_viewports(c.layout, W, H, c.index, c.count, c.monitor);
    EXPECT_TRUE(same(got, c.expected))
        << c.name << ": " << got.x << "," << got.y << " " << got.w << "x" << got.h;
  }
}

TEST(cabinet_viewports, the_fullscreen_keys) {
  std::array<player_controls, 4> players{};
  struct row {
    SDL_Scancode code;
    Uint16 mods;
    bool f_bound;  // player 4 plays with F
    bool fullscreen;
  };
  // F11 works with Ctrl held and Return needs either Alt. Plain F works with or without Shift, but
  // Ctrl, Alt or the GUI key turns it off, and so does a player who has F bound.
  const row rows[] = {
      {SDL_SCANCODE_F11, KMOD_NONE, false, true},     {SDL_SCANCODE_F11, KMOD_LCTRL, true, true},
      {SDL_SCANCODE_RETURN, KMOD_NONE, false, false}, {SDL_SCANCODE_RETURN, KMOD_LALT, false, true},
      {SDL_SCANCODE_RETURN, KMOD_RALT, false, true},  {SDL_SCANCODE_F, KMOD_NONE, false, true},
      {SDL_SCANCODE_F, KMOD_LSHIFT, false, true},     {SDL_SCANCODE_F, KMOD_LCTRL, false, false},
      {SDL_SCANCODE_F, KMOD_RALT, false, false},      {SDL_SCANCODE_F, KMOD_LGUI, false, false},
      {SDL_SCANCODE_F, KMOD_NONE, true, false},       {SDL_SCANCODE_G, KMOD_NONE, false, false},
  };
  for (const row& c : rows) {
    // The players array outlives the row, so the binding is written each time. Clearing it to 0
    // keeps one row's F from reaching the next.
    players[3].keys[5] = c.f_bound ? SDL_SCANCODE_F : 0;
    EXPECT_EQ(is_cabinet_fullscreen_key(players, c.code, c.mods), c.fullscreen)
        << SDL_GetScancodeName(c.code) << " " << c.mods << " " << c.f_bound;
  }
}

}  // namespace
