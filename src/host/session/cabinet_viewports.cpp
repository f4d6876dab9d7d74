/*
 * One chain of cases turns a player count, a layout and an index into a rectangle. The first
 * matching case returns, so the order matters: a monitor above one or two players is settled
 * before the plain layouts are looked at.
 */
#include "host/session/cabinet_viewports.h"

viewport split_viewports(int layout, int width, int height, int index, int count,
                         bool monitor_above) {
  const int h1 = height / 2;
  // The second half takes the odd pixel, so nothing is left uncovered: height 481 splits into 240
  // and 241.
  const int h2 = height - h1;
  const int w1 = width / 2;
  const int w2 = width - w1;
  const viewport quarters[4] = {{0, 0, w1, h1}, {w1, 0, w2, h1}, {0, h1, w1, h2}, {w1, h1, w2, h2}};
  const viewport none{0, 0, 0, 0};
  if (count == 4 && layout != 0) return index >= 0 && index < 4 ? quarters[index] : none;
  if (count == 3 && layout != 0) {
    if (monitor_above) {
      // The monitor takes the first quarter, the players the other three.
      if (index == 3) return quarters[0];
      return index >= 0 && index < 3 ? quarters[index + 1] : none;
    }
    if (index == 0) return {0, 0, width, h1};
    // Player 1 has the whole top half, so indexes 1 and 2 move on to quarters 2 and 3, the bottom
    // row.
    return index == 1 || index == 2 ? quarters[index + 1] : none;
  }
  if ((count == 1 || count == 2) && monitor_above) {
    if (index == count) return {0, 0, width, h1};
    if (count == 1) return index == 0 ? viewport{0, h1, width, h2} : none;
    if (index == 0) return {0, h1, w1, h2};
    return index == 1 ? viewport{w1, h1, w2, h2} : none;
  }
  if (count == 2 && layout == 1) {
    if (index == 0) return {0, 0, w1, height};
    return index == 1 ? viewport{w1, 0, w2, height} : none;
  }
  if (count == 2 && layout == 2) {
    if (index == 0) return {0, 0, width, h1};
    return index == 1 ? viewport{0, h1, width, h2} : none;
  }
  if (count == 1 && (layout == 1 || layout == 2))
    return index == 0 ? viewport{0, 0, width, height} : none;
  if (layout == 0 && !monitor_above) return {0, 0, width, height};
  return none;
}
