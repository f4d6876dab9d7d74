// A numbered picture file of a series, as the screenshots are kept:
// "<folder>/<name>_<nnnn>.png" (five digits from 10000 on), the counter
// stepping past the files already there. The file is put in place only
// while no file holds its path: one that appeared meanwhile is kept and the
// next number is tried. Both front ends write their screenshots through it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct numbered_picture_result {
  std::string path;
  bool written = false;
  std::string reason;  // why not, when not written
};

// The path of number `number` in the series.
std::string numbered_picture_path(const std::string& folder, const std::string& name,
                                  int32_t number);

// Encodes the pixels (0x..RRGGBB, `width` a row) and writes the next free
// number after `counter`, which is left at the number used. The folder is
// made when missing. `before_file` (may be empty) runs with the path chosen
// before the file is put there.
numbered_picture_result write_numbered_picture(
    const std::string& folder, const std::string& name, int32_t& counter, const uint32_t* pixels,
    int width, int height, const std::function<void(const std::string&)>& before_file = {});
