// F12's screenshots: the board's own picture at the display picture size
// (without the menu, the notices or any screen filter) as a PNG file in the
// data folder's Screenshots folder, numbered per game.
#pragma once

#include <cstdint>
#include <string>

#include "video/picture/bitmap.h"

struct cabinet_run;

// The picture a screenshot saves, `display_picture_size` pixels with rows as
// wide as the picture; it stays valid until the board draws again. Null when
// there is none.
const uint32_t* current_display_picture(cabinet_run& run);

// The board's whole picture at its own size: its frame bitmap, or for a
// picture in parts those parts put together on the CPU (into the run's
// parts picture). Valid until the board draws again.
const bitmap_rgb32& whole_board_picture(cabinet_run& run, const bitmap_rgb32& taken);

// Saves the next screenshot: "<data folder>/Screenshots/<game id>_<nnnn>.png"
// (five digits from 10000 on), the run's counter stepping past the files
// already there. The file is put in place only while no file holds its path:
// one that appeared meanwhile is kept and the next number is tried. A file
// that cannot be written logs "screenshot: couldn't write ...". The path
// chosen (empty when there was no picture: a shown replay's is not the
// display's size), whether the file was written, and if not, why.
struct screenshot_result {
  std::string path;
  bool written = false;
  std::string reason;
};
screenshot_result take_screenshot(cabinet_run& run);
