// Reading the test game's colour bars out of a window shot: where a view's
// picture lies in it, and whether that picture shows a player's bars or
// the Live Monitor's.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "support/golden_picture.h"
#include "tests/host/program/start_test_game.h"

namespace test_game_bars {

// A rectangle of a window shot.
struct shot_rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The picture inside a view: the view fitted to the machine's aspect there
// (4:3 at the narrowest, 32:9 at the widest), centred.
inline shot_rect picture_in(const shot_rect& view) {
  const double aspect = std::clamp(static_cast<double>(view.w) / view.h, 4.0 / 3.0, 3.5555556);
  shot_rect picture = view;
  if (static_cast<double>(view.w) / view.h > aspect) {
    picture.w = static_cast<int>(std::lround(view.h * aspect));
    picture.x = view.x + (view.w - picture.w) / 2;
  } else {
    picture.h = static_cast<int>(std::lround(view.w / aspect));
    picture.y = view.y + (view.h - picture.h) / 2;
  }
  return picture;
}

// Whether the pixel at (x, y) of a shot is `colour`, give or take the
// scaling's blur.
inline bool pixel_is(const kx_test::decoded_png& shot, int x, int y, uint32_t colour) {
  const uint8_t* p = &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
  for (int channel = 0; channel < 3; ++channel) {
    const int wanted = static_cast<int>(colour >> (16 - 8 * channel) & 0xff);
    if (std::abs(p[channel] - wanted) > 24) return false;
  }
  return true;
}

// The test game's eight bars across the picture (a player's, or with
// `colours` the Live Monitor's), read at the middle of each bar on the
// picture's middle row.
inline bool shows_bars(const kx_test::decoded_png& shot, const shot_rect& picture,
                       const uint32_t (&colours)[8] = start_test_game::bar_colours) {
  const int y = picture.y + picture.h / 2;
  for (int bar = 0; bar < 8; ++bar)
    if (!pixel_is(shot, picture.x + (2 * bar + 1) * picture.w / 16, y, colours[bar])) return false;
  return true;
}

}  // namespace test_game_bars
