// Tile RAM, character RAM and picture settings that are any bytes at all
// must draw every layer, through every cache path, without a fault.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "layer_fixture.h"

namespace {

// Hands out the input as settings and restarts at its beginning when it runs out, so a short input
// still fills all of tile RAM. An empty input reads as zeros.
struct byte_reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return size == 0 ? 0 : data[at++ % size]; }
  uint16_t word() { return static_cast<uint16_t>(byte() << 8 | byte()); }
  float number() {
    uint32_t bits = uint32_t{word()} << 16 | word();
    float f;
    // The raw bits become the float, so infinities, NaN and huge values reach the scroll code as
    // well.
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
};

}  // namespace

// Builds a new fixture for each input, without worker threads, so no state carries over between
// runs. Success means only that the draws return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  byte_reader in{data, size};
  tiles_test::layer_fixture f;
  const int scale = 1 + in.byte() % 3;
  // Side width 0 gets about a third of the inputs; the others give 0 to 159.
  const int side = in.byte() % 3 == 0 ? 0 : in.byte() % 160;
  f.picture(scale, side, in.byte() & 1);
  const uint8_t switches = in.byte();
  f.presentation.curtain_sides = switches & 1;
  f.presentation.partial_layer_clear = switches & 2;
  f.presentation.hud_shift = switches & 4;
  f.presentation.stretch_sky = switches & 8;
  f.presentation.side_clear_layers = in.byte();
  // The cast makes half of the words negative, so rows above the picture are tried too.
  f.presentation.side_clear_first_row = static_cast<int16_t>(in.word());
  f.presentation.side_clear_end_row = static_cast<int16_t>(in.word());
  f.presentation.layer_stretches = {{in.byte(), in.byte() % 8, static_cast<int16_t>(in.word())}};
  f.presentation.hud_tile_groups = {{in.word(), in.word()}};
  f.layers.inputs.scene = in.byte();
  f.layers.inputs.side_backdrop = switches & 16;
  f.layers.inputs.smoothed_scroll_x = in.number();
  f.layers.inputs.smoothed_scroll_y = in.number();
  if (switches & 32) {
    // The callback reads from the shared reader, so its calls also move what later reads get.
    f.layers.inputs.smoothed_row_scroll = [&in](int, float* rows) {
      for (int y = 0; y < 384; ++y) rows[y] = in.number();
      return true;
    };
  }
  if (switches & 64) {
    f.layers.offset_layer.active = true;
    f.layers.offset_layer.layer = in.byte() % 8;
    for (float& o : f.layers.offset_layer.offsets) o = in.number();
  }
  // Character RAM repeats the input; tile RAM takes it word by word, with the
  // registers, masks and row scroll in every state the bytes give.
  for (unsigned i = 0; i < tile_generator::char_ram_words; i += 97)
    f.generator.write_char_ram(i, in.word(), 0xffff);
  for (unsigned i = 0; i < tile_generator::tile_ram_words; ++i)
    f.generator.write_tile_ram(i, in.word(), 0xffff);
  f.update();
  // The second frame has a new counter but unchanged RAM, so the caches also run with earlier
  // contents in them.
  for (int frame = 0; frame < 2; ++frame) {
    f.layers.inputs.frame_counter = frame;
    f.layers.prepare_layers();
    f.layers.draw_lower_layers(f.frame, f.frame.whole());
    for (int n : {1, 3, 5, 7}) f.layers.draw_tiles(f.frame, f.frame.whole(), n, 0);
  }
  std::vector<float> positions(384);
  for (float& p : positions) p = in.number();
  bitmap_rgb32 wide;
  // Margin and origin both equal side, so the widest columns just fit. The divisor may be 0.
  wide.resize(496 + 2 * side, 384);
  for (int n = 0; n < 8; ++n)
    f.generator.draw_layer(wide, n, n & 1 ? tiles::opaque_flag : 0, side, in.byte(),
                           positions.data(), side);
  return 0;
}
