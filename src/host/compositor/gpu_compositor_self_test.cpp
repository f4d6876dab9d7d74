// The compositor's self test: a fixed 252 x 144 record (opaque, sparse and
// half-transparent slots, a slot wider than a small GPU's limit, a 3D slot
// of rectangles) put together on the GPU and on the CPU, then once more
// after the 3D slot changed in its dirty rectangles and one slot took a new
// version, the pictures compared after each pass.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "host/compositor/gpu_compositor.h"

namespace {

constexpr int test_width = 252;
constexpr int test_height = 144;
constexpr int rounding = 8;
constexpr size_t beyond_rounding_kept = 64;

// The test's numbers: a linear congruential generator, 24 bits a draw.
struct test_draws {
  uint32_t state = 12345;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

struct test_slot {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// A share `empty` (percent) of empty pixels, the others opaque colours.
test_slot filled_slot(test_draws& draws, int width, int height, uint32_t empty) {
  test_slot slot{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  for (uint32_t& p : slot.pixels) p = draws.next() % 100 < empty ? 0xff000000u : draws.next();
  return slot;
}

void draw_rectangles(test_draws& draws, test_slot& slot, int count) {
  for (int i = 0; i < count; ++i) {
    const int x0 = static_cast<int>(draws.next() % test_width);
    const int y0 = static_cast<int>(draws.next() % test_height);
    const int x1 = std::min(test_width, x0 + static_cast<int>(draws.next() % 60) + 1);
    const int y1 = std::min(test_height, y0 + static_cast<int>(draws.next() % 40) + 1);
    const uint32_t colour = draws.next();
    for (int y = y0; y < y1; ++y)
      std::fill_n(slot.pixels.begin() + static_cast<ptrdiff_t>(y) * test_width + x0, x1 - x0,
                  colour);
  }
}

picture::part_placement placed(int slot, float sx, float sy, float sw, float sh, float dx, float dy,
                               float dw, float dh) {
  picture::part_placement p;
  p.slot = slot;
  p.src_x = sx, p.src_y = sy, p.src_w = sw, p.src_h = sh;
  p.dst_x = dx, p.dst_y = dy, p.dst_w = dw, p.dst_h = dh;
  p.clip_x0 = 0;
  p.clip_x1 = 1 << 30;
  return p;
}

picture::part_placement solid(uint32_t colour, float dx, float dw) {
  picture::part_placement p = placed(picture::solid_slot, 0, 0, 0, 0, dx, 0, dw, test_height);
  p.colour = colour;
  return p;
}

// The test's record and the pictures behind its slots.
struct test_record {
  test_draws draws;
  test_slot slots[picture::slot_count];
  picture::gpu_parts parts;

  test_record() {
    slots[0] = filled_slot(draws, 84, 48, 0);
    slots[1] = filled_slot(draws, 128, 112, 40);
    slots[4] = filled_slot(draws, 64, 48, 50);
    slots[5] = filled_slot(draws, 64, 48, 80);
    for (uint32_t& p : slots[5].pixels)
      if (p != 0xff000000u) p = (p & 0xffffff) | (draws.next() % 255) << 24;
    slots[6] = filled_slot(draws, 300, 20, 0);
    slots[7] = filled_slot(draws, test_width, test_height, 100);
    draw_rectangles(draws, slots[7], 12);
    for (int i = 0; i < picture::slot_count; ++i) point_slot(i, 1);

    std::vector<picture::part_placement>& list = parts.placements;
    list.push_back(solid(0x123456, 0, test_width));
    list.push_back(placed(0, 0, 0, 84, 48, 0, 0, test_width, test_height));
    list.push_back(placed(1, 32, 32, 66, 48, 0, 0, test_width, test_height));
    picture::part_placement clipped = placed(1, 0, 0, 128, 112, -73, -101, 384, 336);
    clipped.clip_x0 = 30;
    clipped.clip_x1 = 222;
    list.push_back(clipped);
    for (int i = 0; i < 20; ++i)
      list.push_back(placed(6, static_cast<float>((7 * i) % 50), static_cast<float>(i), 126, 1,
                            static_cast<float>(3 * i), static_cast<float>(3 * i + 9), 126, 1));
    list.push_back(placed(4, 0, 0, 64, 48, 30, 0, 192, test_height));
    list.push_back(placed(7, 0, 0, test_width, test_height, 0, 0, test_width, test_height));
    list.push_back(placed(5, 0, 0, 64, 48, 30, 0, 192, test_height));
    list.push_back(solid(0, 0, 30));
    list.push_back(solid(0, 222, 30));
  }

  void point_slot(int i, uint64_t version) {
    const test_slot& slot = slots[i];
    parts.slots[static_cast<size_t>(i)] =
        slot.pixels.empty()
            ? picture::part_slot{}
            : picture::part_slot{slot.pixels.data(), slot.width, slot.height, slot.width, version};
  }

  // The second pass: more 3D in two dirty rectangles, and a new slot 4.
  void change() {
    draw_rectangles(draws, slots[7], 6);
    parts.dirty_rects = {{0, 0, 252, 48}, {63, 72, 126, 144}};
    for (uint32_t& p : slots[4].pixels)
      if ((draws.next() & 3) == 0) p = draws.next();
    point_slot(4, 2);
  }
};

uint32_t largest_channel_difference(uint32_t a, uint32_t b) {
  uint32_t largest = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
    largest = std::max(largest, static_cast<uint32_t>(d < 0 ? -d : d));
  }
  return largest;
}

}  // namespace

bool gpu_compositor::self_test(std::string& error) {
  test_record record;
  release_textures();
  // Its pictures are never marked for the tests of the checks.
  self_testing_ = true;
  struct done {
    bool& flag;
    ~done() { flag = false; }
  } unmark{self_testing_};
  bool passed = true;
  for (int pass = 0; pass < 2 && passed; ++pass) {
    if (!compose(record.parts, test_width, test_height, kxr::scale_mode::nearest)) {
      error = std::string("couldn't put the picture together (") + SDL_GetError() + ")";
      passed = false;
      break;
    }
    std::vector<uint32_t> gpu_picture;
    if (!read_back(gpu_picture) ||
        gpu_picture.size() != static_cast<size_t>(test_width) * test_height) {
      error = std::string("couldn't read the picture back (") + SDL_GetError() + ")";
      passed = false;
      break;
    }
    // The 3D slot as its texture must hold it: after the first pass the
    // whole slot, after the second the first one's with the dirty
    // rectangles uploaded.
    picture::gpu_parts reference = record.parts;
    std::vector<uint32_t> reference_3d;
    if (pass == 0) {
      saved_3d_ = record.slots[7].pixels;
    } else {
      reference_3d = saved_3d_;
      for (const picture::dirty_rect& r : record.parts.dirty_rects)
        for (int y = r.y0; y < r.y1; ++y)
          std::copy_n(
              record.slots[7].pixels.begin() + static_cast<ptrdiff_t>(y) * test_width + r.x0,
              r.x1 - r.x0, reference_3d.begin() + static_cast<ptrdiff_t>(y) * test_width + r.x0);
      reference.slots[7].pixels = reference_3d.data();
    }
    std::vector<unsigned> cpu_picture;
    composed_on_cpu(reference, test_width, test_height, cpu_picture);

    size_t differing = 0;
    size_t beyond = 0;
    for (size_t i = 0; i < gpu_picture.size(); ++i) {
      if (gpu_picture[i] == cpu_picture[i]) continue;
      differing += 1;
      if (largest_channel_difference(gpu_picture[i], cpu_picture[i]) > rounding) beyond += 1;
    }
    if (beyond > beyond_rounding_kept) {
      error = std::to_string(beyond) + " of " + std::to_string(gpu_picture.size()) +
              " pixels differ from the CPU's by more than rounding";
      passed = false;
      break;
    }
    if (differing > 0)
      log_event("renderer",
                "pictures put together on the GPU: %zu of %zu pixels differ from the CPU's by "
                "rounding (%zu by more than %d, up to %zu kept): kept\n",
                differing, gpu_picture.size(), beyond, rounding, beyond_rounding_kept);
    if (pass == 0) record.change();
  }
  release_textures();
  saved_3d_.clear();
  saved_3d_.shrink_to_fit();
  return passed;
}
