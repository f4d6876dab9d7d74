// F12's screenshots: the board's own picture at the display picture size
// (without the menu, the notices or any screen filter) as a PNG file in the
// data folder's Screenshots folder, numbered per game.
#pragma once

#include <cstdint>
#include <string>

struct cabinet_run;

// The picture a screenshot saves, `display_picture_size` pixels with rows as
// wide as the picture; it stays valid until the board draws again. Null when
// there is none.
const uint32_t* current_display_picture(cabinet_run& run);

// Saves the next screenshot: "<data folder>/Screenshots/<game id>_<nnnn>.png",
// the run's counter stepping past the files already there (from 9999 on
// numbers are used whether taken or not). The path chosen (empty when there
// was no picture: a toast tells the player) and whether the file was written.
struct screenshot_result {
  std::string path;
  bool written = false;
};
screenshot_result take_screenshot(cabinet_run& run);
