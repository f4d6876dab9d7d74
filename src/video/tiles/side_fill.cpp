/*
 * Gives the columns beside the 4:3 area something to show, and draws the side panel used in
 * isolated playback. fill_side_areas tries its methods from best to plainest: the tilemap's own
 * continuation, bands of matching edge colours, then one colour per side. uniform_colour serves
 * the first of these by telling whether an area is nearly one colour. draw_side_panel stands
 * apart: it turns a list of tile blocks into a picture and redraws it only when a hash of its
 * inputs changes.
 */
#include <algorithm>

#include "base/util/fnv1a.h"
#include "video/tiles/tile_layers.h"

namespace tiles {

namespace {

// Both column limits are clamped to the picture, but y is not, so callers must pass an existing
// row.
void fill_columns(bitmap_rgb32& picture, int32_t x0, int32_t x1, int y, uint32_t colour) {
  std::fill(picture.row(y) + std::clamp(x0, 0, picture.width),
            picture.row(y) + std::clamp(x1, 0, picture.width), colour);
}

}  // namespace

// Finds whether at least 99 percent of columns x0 to x1 has one colour. Passing no_pixel means
// "find the colour"; any other value is tested alone. The colour found may itself be no_pixel,
// which callers have to check.
uniform_result uniform_colour(const bitmap_rgb32& picture, int32_t x0, int32_t x1,
                              uint32_t colour) {
  const int rows = std::min(layer_rows, picture.height);
  x0 = std::max(x0, 0);
  x1 = std::min(x1, picture.width);
  if (x0 >= x1 || rows <= 0) return {};
  const int64_t n = int64_t{x1 - x0} * layer_rows;
  // For 496 by 384 pixels n is 190464, so 1904 may differ and 188560 must match.
  const int64_t need = n - n / 100;
  const int64_t allowed = n / 100;
  // Counts against `candidate`: 1 found, -1 too many mismatches, 0 undecided.
  // Counted row by row: need + allowed is every pixel, so the two limits are
  // never both passed, and the first passed is the same as pixel by pixel.
  auto count = [&](uint32_t candidate) {
    int64_t matches = 0, mismatches = 0;
    for (int y = 0; y < rows; ++y) {
      const uint32_t* row = picture.row(y);
      const int64_t same = picture::count_pixels(row + x0, row + x1, candidate);
      matches += same;
      mismatches += (x1 - x0) - same;
      if (matches >= need) return 1;
      if (mismatches > allowed) return -1;
    }
    return 0;
  };
  if (colour != no_pixel)
    return count(colour) == 1 ? uniform_result{true, colour} : uniform_result{};
  uint32_t candidate = picture.row(0)[x0];
  const int first = count(candidate);
  if (first == 1) return {true, candidate};
  // Undecided happens only when the picture has fewer rows than layer_rows, and then no other
  // colour is tried.
  if (first == 0) return {};
  int64_t votes = 0;
  for (int y = 0; y < rows; ++y) {
    const uint32_t* row = picture.row(y);
    for (int32_t x = x0; x < x1; ++x) {
      // A majority vote in one pass: a colour held by more than half the pixels is sure to survive
      // as candidate. The vote alone proves nothing, so the candidate is counted again below.
      if (votes == 0) candidate = row[x];
      votes += row[x] == candidate ? 1 : -1;
    }
  }
  return count(candidate) == 1 ? uniform_result{true, candidate} : uniform_result{};
}

// Returns false when it leaves the picture alone and true when it may have written to it;
// layer_cache then checks each row for pixels. A negative layer skips the steps that need a
// tilemap.
bool tile_layers::fill_side_areas(bitmap_rgb32& picture, int layer, int flags,
                                  bitmap_rgb32& working) const {
  const int32_t side = inputs.side_width;
  const game::gameplay_callbacks* hooks = inputs.gameplay;
  if (side == 0 || picture.height < layer_rows) return false;
  const int32_t w = picture.width;
  if (w < 2 * side + layer_columns) return false;
  // On a frame that isn't wide the game's callback is the one source of side pixels, and its
  // result is not looked at.
  if (!inputs.wide_frame) {
    if (inputs.side_backdrop) return false;
    const bool allowed = hooks == nullptr || !hooks->allow_side_fill || hooks->allow_side_fill();
    if (!allowed || layer < 0 || hooks == nullptr || !hooks->fill_layer_sides) return false;
    hooks->fill_layer_sides(layer, picture.pixels.data(), w, layer_rows, side);
    return true;
  }
  if (hooks != nullptr && hooks->layer_extends_to_sides && hooks->layer_extends_to_sides(layer))
    return false;
  // A stretched sky spreads the 4:3 area over the full width, so side columns would not be seen.
  if (inputs.presentation == nullptr || inputs.presentation->stretch_sky) return false;
  const int32_t right = side + layer_columns;

  // The tilemap's own continuation of a layer that is nearly one colour.
  if (layer >= 0) {
    const uniform_result area = uniform_colour(picture, side, right, no_pixel);
    if (area.found && area.colour != no_pixel) {
      // Only the side columns of the continuation are looked at.
      if (working.width != w || working.height != layer_rows) working.resize(w, layer_rows);
      for (int y = 0; y < layer_rows; ++y) {
        fill_columns(working, 0, side, y, no_pixel);
        fill_columns(working, right, w, y, no_pixel);
      }
      // The continuation is drawn into a working picture first, since it is kept only if both
      // sides turn out in the same near-uniform colour as the middle. Otherwise the picture is
      // still unchanged for the methods below.
      inputs.tiles->draw_layer_sides(working, layer, flags, side, side);
      if (uniform_colour(working, 0, side, area.colour).found &&
          uniform_colour(working, right, w, area.colour).found) {
        for (int y = 0; y < layer_rows; ++y) {
          std::copy_n(working.row(y), side, picture.row(y));
          std::copy(working.row(y) + right, working.row(y) + w, picture.row(y) + right);
        }
        return true;
      }
    }
  }

  // Edge bands: both edges the same colour row by row, in runs of 8 rows or more.
  bool bands = true;
  int run = 0;
  for (int y = 0; y < layer_rows && bands; ++y) {
    const uint32_t left = picture.row(y)[side];
    bands = left != no_pixel && left == picture.row(y)[right - 1];
    // A change of colour ends a run, which must have lasted 8 rows; shorter runs point to detail
    // that would smear into stripes.
    if (y > 0 && left != picture.row(y - 1)[side]) {
      bands = bands && run >= 8;
      run = 0;
    }
    ++run;
  }
  // The loop checks a run when the next one begins, so the last run has to be checked here. An
  // edge of one colour is a single run and passes too.
  if (bands && run >= 8) {
    for (int y = 0; y < layer_rows; ++y) {
      const uint32_t colour = picture.row(y)[side];
      fill_columns(picture, 0, side, y, colour);
      fill_columns(picture, right, w, y, colour);
    }
    return true;
  }

  // Per side: the edge column's colour when it is one colour, else black.
  for (const int32_t edge : {side, right - 1}) {
    bool any = false, one_colour = true;
    const uint32_t first = picture.row(0)[edge];
    for (int y = 0; y < layer_rows; ++y) {
      const uint32_t q = picture.row(y)[edge];
      any = any || q != no_pixel;
      one_colour = one_colour && q == first;
    }
    // An edge column without pixels leaves its side as it is.
    if (!any) continue;
    // An edge with gaps counts as mixed, because no_pixel differs from the other colours, and gets
    // black.
    const uint32_t colour = one_colour ? first : 0u;
    for (int y = 0; y < layer_rows; ++y) {
      if (edge == side) {
        fill_columns(picture, 0, side, y, colour);
      } else {
        fill_columns(picture, right, w, y, colour);
      }
    }
  }
  return true;
}

// Returns true when `target` holds a panel to show. The caller keeps key and version between
// calls; an unchanged key with the right picture size returns at once and leaves version alone.
bool tile_layers::draw_side_panel(bitmap_rgb32& target, uint64_t& key, uint64_t& version) const {
  const game::gameplay_callbacks* hooks = inputs.gameplay;
  if (!inputs.isolated_playback || inputs.free_camera_on || hooks == nullptr || !hooks->side_panel)
    return false;
  const std::vector<game::side_panel_item> items = hooks->side_panel();
  if (items.empty()) return false;
  const int32_t side = inputs.side_width;
  const int32_t width = one_scale_width();
  std::vector<int32_t> shifts;
  // The hash takes in the side width, the colour and character change counts, and each item's
  // place, shift and tiles, so a change in one of them leads to a redraw.
  uint64_t k = util::fnv1a64_step(util::fnv1a64_start, static_cast<uint32_t>(side));
  k = util::fnv1a64_step(k, inputs.colour_changes);
  k = util::fnv1a64_step(k, inputs.tiles->char_changes);
  for (const game::side_panel_item& item : items) {
    const float left = static_cast<float>(int64_t{item.x} * 8);
    // The right edge is the last pixel inside the item: x = 2 and width = 3 give 16 and 39.
    const float right = static_cast<float>((int64_t{item.x} + item.width) * 8 - 1);
    shifts.push_back(static_cast<int32_t>(picture::hud_rule_shift(left, right, side)));
    for (int32_t value : {item.x, item.y, item.width, item.height, shifts.back()})
      k = util::fnv1a64_step(k, static_cast<uint32_t>(value));
    for (uint16_t t : item.tiles) k = util::fnv1a64_step(k, t);
  }
  if (k == key && target.width == width && target.height == layer_rows) return true;
  key = k;
  if (target.width != width || target.height != layer_rows) target.resize(width, layer_rows);
  std::fill(target.pixels.begin(), target.pixels.end(), no_pixel);
  const std::vector<uint16_t>& chars = inputs.tiles->char_ram;
  // Without a colour table the panel stays empty, yet it still counts as drawn.
  for (size_t i = 0; i < items.size() && inputs.colours != nullptr; ++i) {
    const game::side_panel_item& item = items[i];
    for (int64_t row = 0; row < item.height; ++row) {
      for (int64_t cell = 0; cell < item.width; ++cell) {
        const int64_t index = row * item.width + cell;
        // An item may list fewer tiles than its width times height; the cells left over stay
        // empty.
        if (index >= static_cast<int64_t>(item.tiles.size())) continue;
        const uint16_t t = item.tiles[index];
        // Bits 7 to 14 give the colour bank and the low 14 bits the character, so the two overlap:
        // 0x4085 has bank 0x81 and character 0x85.
        const uint32_t bank = (t >> 7) & 0xff;
        const size_t character = t & 0x3fff;
        for (int j = 0; j < 8; ++j) {
          const int64_t y = int64_t{item.y} * 8 + row * 8 + j;
          if (y < 0 || y >= layer_rows) continue;
          const uint32_t line =
              uint32_t{chars[16 * character + 2 * j]} << 16 | chars[16 * character + 2 * j + 1];
          for (int v = 0; v < 8; ++v) {
            // A character line is 32 bits, four per pixel with the leftmost on top: v = 0 shifts
            // by 28 and v = 7 by 0.
            const uint32_t value = (line >> (28 - 4 * v)) & 15;
            const int64_t x = shifts[i] + side + int64_t{item.x} * 8 + cell * 8 + v;
            // Value 0 is see-through and leaves no_pixel; the limits on x cut items that reach
            // past the panel.
            if (value == 0 || x < 0 || x >= width) continue;
            target.row(static_cast<int32_t>(y))[x] = inputs.colours[bank * 16 + value];
          }
        }
      }
    }
  }
  version += 1;
  return true;
}

}  // namespace tiles
