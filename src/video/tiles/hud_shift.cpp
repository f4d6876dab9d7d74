/*
 * Moves the HUD pixels of layer 1 sideways when the wide HUD rule is active. The finished layer
 * picture is cut into 8 by 8 cells, each cell gets a class from the tile behind it, and nearby
 * cells of one class are gathered into groups. A group asks the rule for one shift from its left
 * and right edges, so its parts stay together. Pixels are erased and redrawn from a copy taken
 * before the first change.
 */
#include <algorithm>
#include <deque>

#include "video/tiles/tile_layers.h"

namespace tiles {

namespace {

constexpr int cell_columns = 62;
constexpr int cell_rows = 48;

}  // namespace

picture::wide_hud_state tile_layers::wide_hud() const {
  return {inputs.presentation, inputs.side_width, inputs.wide_frame, inputs.scene};
}

bool tile_layers::wide_hud_active() const {
  return picture::wide_hud_active(wide_hud());
}

float tile_layers::wide_hud_shift(float min_x, float max_x) const {
  return picture::wide_hud_shift(wide_hud(), min_x, max_x);
}

float tile_layers::wide_shift_at(float x, float y, bool window) const {
  return picture::wide_shift_at(wide_hud(), x, y, window);
}

// Returns 0 for a cell without pixels, 1 for a tile in no HUD group, and 2 plus the group index
// otherwise. The pixel test comes first, so an empty cell costs no tile lookup.
int tile_layers::hud_cell_class(const bitmap_rgb32& picture, int c, int r) const {
  const int32_t left = inputs.side_width + 8 * c;
  bool empty = true;
  for (int y = 8 * r; y < 8 * r + 8 && empty; ++y) {
    const uint32_t* row = picture.row(y) + left;
    empty = std::all_of(row, row + 8, [](uint32_t q) { return q == no_pixel; });
  }
  if (empty) return 0;
  const std::vector<uint16_t>& ram = inputs.tiles->tile_ram;
  const int v = static_cast<int16_t>(ram[0x5004]);
  int h = static_cast<int16_t>(ram[0x5000]);
  // A negative scroll word means row scroll is on, so the scroll of the cell's first line is used
  // instead.
  if (h < 0) h = static_cast<int16_t>(ram[0x4000 + 8 * r]);
  // The tilemap is 64 by 64 tiles and wraps in both directions. With v = 0, h = 16, c = 3 and r =
  // 2 the column is (24 - 16) >> 3 = 1 and the index 2 * 64 + 1 = 129.
  const int index = ((((v + 8 * r) >> 3) & 63) * 64 + (((8 * c - h) >> 3) & 63)) & 0x7fff;
  const uint16_t character = ram[index] & 0x3fff;
  const auto& groups = inputs.presentation->hud_tile_groups;
  int found = -1;
  // There is no early exit, so where group ranges overlap the last matching group wins.
  for (size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].first <= character && character <= groups[i].last) found = static_cast<int>(i);
  }
  return found < 0 ? 1 : 2 + found;
}

void tile_layers::shift_hud_tiles(bitmap_rgb32& picture, int layer) const {
  if (layer != 1 || !wide_hud_active()) return;
  const int32_t side = inputs.side_width;
  if (picture.width < side + layer_columns + side || picture.height < layer_rows) return;
  const int first_row = inputs.scene == 3 || inputs.scene == 7 ? 43 : 0;
  std::vector<int> classes(cell_columns * cell_rows, 0);
  for (int r = first_row; r < cell_rows; ++r) {
    for (int c = 0; c < cell_columns; ++c)
      classes[r * cell_columns + c] = hud_cell_class(picture, c, r);
  }
  std::vector<bool> grouped(classes.size(), false);
  std::vector<uint32_t> copy;  // the 4:3 area from the first row, taken before any change
  std::vector<std::pair<int, int>> moved;  // cell index, shift
  const int copy_top = first_row * 8;
  auto copied = [&](int x, int y) { return copy[(y - copy_top) * layer_columns + x]; };
  for (int start = first_row * cell_columns; start < cell_columns * cell_rows; ++start) {
    if (classes[start] == 0 || grouped[start]) continue;
    std::vector<int> group{start};
    grouped[start] = true;
    // The group grows while it is walked, hence an index loop: push_back may move the storage
    // under an iterator.
    for (size_t next = 0; next < group.size(); ++next) {
      const int r = group[next] / cell_columns;
      const int c = group[next] % cell_columns;
      // Reaching two cells each way bridges a gap of one empty cell, such as a space between
      // words.
      for (int rr = std::max(r - 2, first_row); rr <= std::min(r + 2, cell_rows - 1); ++rr) {
        for (int cc = std::max(c - 2, 0); cc <= std::min(c + 2, cell_columns - 1); ++cc) {
          const int i = rr * cell_columns + cc;
          if (grouped[i] || classes[i] != classes[start]) continue;
          grouped[i] = true;
          group.push_back(i);
        }
      }
    }
    int min_x = layer_columns, max_x = -1;
    for (int i : group) {
      min_x = std::min(min_x, 8 * (i % cell_columns));
      max_x = std::max(max_x, 8 * (i % cell_columns) + 7);
    }
    const int shift =
        static_cast<int>(wide_hud_shift(static_cast<float>(min_x), static_cast<float>(max_x)));
    if (shift == 0) continue;
    // The copy is made at the first group that really moves; until then the picture is untouched.
    if (copy.empty()) {
      copy.resize(static_cast<size_t>(layer_rows - copy_top) * layer_columns);
      for (int y = copy_top; y < layer_rows; ++y)
        std::copy_n(picture.row(y) + side, layer_columns, &copy[(y - copy_top) * layer_columns]);
    }
    for (int i : group) {
      const int x0 = 8 * (i % cell_columns), y0 = 8 * (i / cell_columns);
      for (int y = y0; y < y0 + 8; ++y) {
        for (int x = x0; x < x0 + 8; ++x) {
          if (copied(x, y) != no_pixel) picture.row(y)[side + x] = no_pixel;
        }
      }
      moved.emplace_back(i, shift);
    }
  }
  // Drawing waits until the old places of all moved groups are erased; otherwise a later group's
  // erasing could remove pixels an earlier one had just drawn there.
  for (const auto& [i, shift] : moved) {
    const int x0 = 8 * (i % cell_columns), y0 = 8 * (i / cell_columns);
    for (int y = y0; y < y0 + 8; ++y) {
      for (int x = x0; x < x0 + 8; ++x) {
        if (copied(x, y) != no_pixel) picture.row(y)[side + x + shift] = copied(x, y);
      }
    }
  }
}

}  // namespace tiles
