// Internal to the ROM-set loader: building the working images from the found
// files, each member unpacked as a stream and laid into its image as it comes.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "board/romset/romset.h"

// A file of a set's tables found in the archives.
struct romset_found_file {
  const zip_archive* archive = nullptr;
  const zip_member* member = nullptr;
  romset_file placement;
};

// Builds every working image from `layout` and the found files (in table
// order, later files laid over earlier ones, as place_romset_file lays them).
// Each image is written once, its bytes in order: nothing is filled and then
// overwritten. Images 3 and 4, which no board keeps, are left empty; their
// files are still unpacked and checked. Returns the index in `found` of the
// first file whose member is damaged, or found.size() when none is.
size_t build_romset_images(const std::array<romset_region_layout, region_count>& layout,
                           const std::vector<romset_found_file>& found,
                           std::array<std::vector<uint8_t>, region_count>& images);
