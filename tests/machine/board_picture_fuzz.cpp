// Any contents of tile, character, palette, colour-table and list RAM, at
// any render scale and aspect, in the plain form or as parts, with edge
// smoothing on or off: the frame update and the composition never fault.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// The areas the picture reads, by their first address and their size in bytes.
constexpr uint32_t areas[][2] = {
    {0x700000, 0x10000}, {0x780000, 0x80000}, {0x900000, 0x4000},
    {0x910000, 0xc000},  {0x600000, 0x10000}, {0x680000, 4},
};

karvex& shared_board() {
  static const std::unique_ptr<karvex> board = [] {
    auto made = std::make_unique<karvex>(synthetic_game::make_picture_regions());
    made->create_sound_board();
    made->reset();
    for (int i = 0; i < 3; ++i) made->run_frame();
    return made;
  }();
  return *board;
}

game::presentation& permitted() {
  static game::presentation presentation = [] {
    game::presentation p;
    p.overlay_parts = true;
    return p;
  }();
  return presentation;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  karvex& board = shared_board();
  const uint8_t mode = size > 0 ? data[0] : 0;
  board.set_render_scale(1 + (mode & 3) % 3);
  board.set_aspect((mode & 4) != 0 ? 16.0f / 9.0f : 4.0f / 3.0f);
  board.compositor().edge_smoothing_on = (mode & 8) != 0;
  board.compositor().compose_parts = (mode & 16) != 0;
  static const game::presentation* const own = board.presentation();
  board.set_presentation((mode & 32) != 0 ? &permitted() : own);
  board.set_free_camera_mode((mode & 64) != 0);
  for (size_t i = 1; i + 6 <= size; i += 6) {
    const uint32_t* area = areas[data[i] % (sizeof(areas) / sizeof(areas[0]))];
    const uint32_t offset = (data[i + 1] | data[i + 2] << 8 | data[i + 3] << 16) % area[1];
    board.write_word(area[0] + (offset & ~1u), data[i + 4] | data[i + 5] << 8, 0xffff);
  }
  board.renderer().raster.marker_rows = {size > 1 ? data[1] * 7 : 0, size > 2 ? data[2] * 9 : -1};
  board.screen_update_parts();
  if (board.compositor().frame_parts != nullptr) {
    std::vector<unsigned> out;
    const bitmap_rgb32& frame = board.picture();
    board.compose_cpu(*board.compositor().frame_parts, frame.width, frame.height, out);
  }
  board.redraw_frame();
  return 0;
}
