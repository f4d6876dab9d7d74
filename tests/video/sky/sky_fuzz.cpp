// Panorama tables, tile RAM and recorded backdrop sources that are any bytes
// at all must build the sky list, choose and match a sky and draw it without
// a fault.
#include <cstddef>
#include <cstdint>

#include "sky_fixture.h"
#include "support/fuzz_input.h"

// Spends the input bytes in a fixed order on a ROM image, sky entries, tile RAM and settings, then
// runs the sky decisions once and three rounds of matching and drawing. The rounds share one
// fixture, so state left by one carries into the next. No result is compared; a run passes by
// returning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx_test::fuzz_input in{data, size};
  sky_test::sky_fixture f;
  f.rom.assign(0x8000 + in.byte() * 0x100, 0);
  for (size_t i = 0; i < f.rom.size() && i < size * 4; ++i) f.rom[i] = in.byte();
  f.refresh();
  const int entries = in.byte() % 4;
  for (int e = 0; e < entries; ++e) {
    // An even byte leaves the table address unbounded, possibly past the image; an odd one keeps
    // it below 0x8000, the smallest ROM size.
    const uint32_t table = in.byte() % 2 == 0 ? in.value() : in.value() % 0x8000;
    f.add_entry("sky", table, in.byte() % 3 == 0 ? in.value() : 0);
  }
  f.presentation.sky_tilemap = in.byte() % 4;
  f.presentation.sky_first_row = static_cast<int8_t>(in.byte());
  f.presentation.sky_enlarged_only = in.byte() & 1;
  f.presentation.stretch_sky = in.byte() & 1;
  for (uint16_t& w : f.tiles->tile_ram) w = static_cast<uint16_t>(in.byte() | in.byte() << 8);
  for (size_t i = 0; i < 4096; ++i)
    f.tiles->char_ram[i * 61 % f.tiles->char_ram.size()] = in.byte();
  const int32_t s = 1 + in.byte() % 3;
  const int32_t side = in.byte() % 3 == 0 ? 0 : in.byte() % 120;
  f.sky.inputs.render_scale = s;
  f.sky.inputs.side_width = side;
  f.sky.inputs.backdrop_word = in.byte() % 2 == 0 ? 0 : in.value();
  f.sky.inputs.replay_camera_active = in.byte() & 1;
  // Lets sky_ready take a scaled picture at once instead of in the tenth frame after the request.
  f.sky.inputs.stopped_redraw = true;
  f.sky.set_background_filter(in.byte() & 1);
  // With side 0, decide_wide leaves this flag as it was, so its start value comes from the input
  // too.
  bool wide = in.byte() & 1;
  f.sky.decide_wide(wide);
  f.sky.inputs.wide_frame = wide;
  (void)f.sky.choose_sky();
  const int32_t width = 496 + 2 * side;
  std::vector<int32_t>& sources = f.sky.backdrop_sources();
  sources.assign(static_cast<size_t>(width) * 384, -1);
  const uint32_t pattern = in.value();
  // A pattern of 1 makes sources 0, 32, 64 and so on -1.
  for (size_t i = 0; i < sources.size(); ++i)
    sources[i] = (pattern >> (i % 32) & 1) != 0 ? -1 : static_cast<int32_t>(in.value() & 0xfffff);
  bitmap_rgb32 frame;
  frame.resize(s * width, s * 384);
  picture::gpu_parts parts;
  for (int round = 0; round < 3; ++round) {
    f.sky.inputs.frame_counter = static_cast<uint64_t>(round * 11);
    f.sky.inputs.parts = round == 2 ? &parts : nullptr;
    f.sky.match_sky();
    if (!f.sky.sky_arts.empty())
      (void)f.sky.sky_columns_match(f.sky.sky_arts[0], in.byte() * 2,
                                    static_cast<int32_t>(in.value() % 4096));
    if (f.sky.frame_sky >= 0) f.sky.draw_sky(frame, in.real(), in.real());
  }
  return 0;
}
