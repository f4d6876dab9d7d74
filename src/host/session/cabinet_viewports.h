// Where each cabinet's picture goes in a window that several share: the
// players side by side, one above the other or in quarters, and the Live
// Monitor above them when it shares the players' window (its index is then
// the player count).
#pragma once

#include <SDL.h>

// A cabinet's rectangle in its window's pixels.
using viewport = SDL_Rect;

// `layout`: 0 one picture a window, 1 side by side, 2 top and bottom. A
// rectangle of width x height; an index that has no place is empty.
viewport split_viewports(int layout, int width, int height, int index, int count,
                         bool monitor_above);
