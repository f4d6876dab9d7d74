// Any work RAM, ROM tables, polygon ROM size and register view: every racing
// gameplay hook answers without a crash or a sanitizer report, in bounded
// time, and the pass's records stay inside the polygon ROM.
//
// Input: a settings byte (bit 0 extended draw distance, bit 1 level of
// detail, bit 2 rear view, bit 3 free camera, bit 4 link board), a byte
// choosing the polygon ROM's size, then bytes that seed what is laid out
// (the scenery variables, car, trackside and animated records, the scenery
// table and its lists, the descriptors and the game's fixed tables, the
// registers), then bytes taken directly as the first words of each area.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "games/qd/qd.h"
#include "qd_fuzz_support.h"
#include "qd_test_board.h"
#include "support/fuzz_input.h"

namespace {

using qd_test::random_bytes;

void check(bool condition, const char* what) {
  qd_test::fuzz_check(condition, "qd hooks fuzz", what);
}

// A value that is often a plausible pointer or cell, sometimes anything.
uint32_t plausible(random_bytes& r, uint32_t base, uint32_t span) {
  const uint32_t pick = r.next();
  switch (pick & 3) {
    case 0:
      return r.next();
    case 1:
      return base + (r.next() % span) / 4 * 4;
    default:
      return base + r.next() % span;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
  (void)quiet;
  qd_test::course_board b;
  kx_test::fuzz_input in{data, size};
  const uint8_t settings = in.byte();
  const uint8_t polygon_size = in.byte();
  b.machine.images().polygons.resize(4 * size_t{polygon_size} * 64);
  random_bytes r{in.value() | 1};

  game::qd::set_draw_distance(b.machine, settings & 1);
  game::qd::set_lod(b.machine, settings & 2);
  b.machine.set_look_back(settings & 4);
  b.machine.set_free_camera_mode(settings & 8);
  if (settings & 16) b.machine.attach_link_block();

  // Game variables, car records, trackside and animated records.
  for (uint32_t a = 0x501100; a < 0x501d10; ++a) b.put8(a, static_cast<uint8_t>(r.next()));
  b.put8(0x501cc0, static_cast<uint8_t>(r.next() % 28));
  b.put8(0x501138, std::array<uint8_t, 4>{3, 14, 16, 20}[r.next() & 3]);
  b.put32(0x501948, plausible(r, 0x100000, 0x400));
  b.put32(0x501320, plausible(r, 0x400d00, 640 * 17));
  b.put32(0x501368, plausible(r, 0x407900, 0x8800));
  for (uint32_t a = 0x400d00; a < 0x410000; a += 4) b.put32(a, r.next());
  for (uint32_t car = 0x400d00; car < 0x403300; car += 640) {
    b.put16(car + 0x34, static_cast<uint16_t>(r.next() % 270));
    for (uint32_t field : {0xa8u, 0xacu}) b.put32(car + field, plausible(r, 0x200000, 0x200));
  }
  for (uint32_t record = 0x407900; record < 0x410000; record += 128) {
    const uint32_t types[] = {0xffacf0, 0xffcc7d, 0xffd2d8, 0xffc380, 0xffaab5, 0xffdc3e,
                              0xffbf6c, 0xffd919, 0xffdaab, 0xffd76b, 0xffb0dc, r.next()};
    b.put32(record + 10, types[r.next() % 12]);
    b.put16(record + 52, static_cast<uint16_t>(r.next() % 270));
    for (uint32_t field : {24u, 68u, 76u}) b.put32(record + field, plausible(r, 0x200000, 0x200));
    b.put32(record + 14, plausible(r, 0x500000, 0x40000));
    b.put8(record + 90, static_cast<uint8_t>(r.next() % 5));
  }
  // The scenery table, its lists, descriptors and the game's fixed tables.
  for (uint32_t cell = 0; cell < 256; ++cell)
    b.put32(0x100000 + 4 * cell, plausible(r, 0x101000, 0x10000));
  for (uint32_t a = 0x101000; a < 0x111000; a += 4) {
    b.put32(a, (r.next() & 7) == 0 ? 0 : r.next() % (uint32_t{polygon_size} * 64 + 8));
  }
  for (uint32_t a = 0x200000; a < 0x200200; a += 4) {
    b.put32(a, (r.next() & 1) ? r.next() % (uint32_t{polygon_size} * 64 + 8) : r.next());
  }
  for (uint32_t a : {0x2e0000u, 0xfd9000u, 0xff1300u, 0xffc000u, 0xffd700u}) {
    for (uint32_t n = 0; n < 0x1000; n += 4)
      b.put32(a + n, (r.next() & 1) ? plausible(r, 0x200000, 0x200) : r.next());
  }
  // The input's own bytes over the first words of each area.
  for (uint32_t a = 0x501cc0; !in.empty() && a < 0x501d00; ++a) b.put8(a, in.byte());
  for (uint32_t a = 0x400d00; !in.empty() && a < 0x401000; ++a) b.put8(a, in.byte());
  for (uint32_t a = 0x407900; !in.empty() && a < 0x407a00; ++a) b.put8(a, in.byte());

  // The hooks, as the game's accesses reach them.
  game::gameplay_callbacks& hooks = b.hooks();
  hooks.on_reset();
  for (int round = 0; round < 3; ++round) {
    for (int n = 0; n < 8; ++n) {
      const uint32_t routines[] = {0xffaab5, 0xffabd1, 0xffb0dc, 0xffb56f, 0xffb66a,
                                   0xffb75a, 0xffdaab, 0xffbf6c, 0xffc1a3, 0xffd0d3,
                                   0xffd635, 0xffd76b, 0xffd919, 0xffdc3e};
      const uint32_t pc = routines[r.next() % 14] + 15;
      b.set_reg(25, plausible(r, 0x407900, 0x8800));
      b.at(pc);
      const uint32_t address = 0x501aa0 + (r.next() % 0x40);
      hooks.filter_read32(pc, address, r.next());
    }
    b.set_reg(21, r.next() % 272);
    b.set_reg(22, r.next() % 272);
    b.set_reg(19, plausible(r, 0x400d00, 640 * 17));
    b.at(0xff7dc5);
    hooks.on_watch_write(static_cast<uint16_t>(r.next()));
    uint32_t word = 0;
    b.at(0xff8500, 0xfefc3c);
    hooks.annotate_list_word(word);
    const std::vector<game::extra_model> models = b.scenery_word(r.next() % 272, 7);
    const uint64_t words = b.machine.images().polygons.size() / 4;
    for (const game::extra_model& m : models) check(m.polygon != 0 && m.polygon < words, "polygon");
    for (uint32_t pc : {0xff84a2u, 0xff848au, 0xff5e33u}) {
      b.at(pc, r.next() & 1 ? 0xff846f : 0xffd72b);
      hooks.filter_read32(pc, 0x5011b0, r.next());
    }
    hooks.filter_copro_read(0xfefbf5, r.next());
    hooks.object_visibility(plausible(r, 0x400d00, 640 * 9));
    hooks.draw_object(plausible(r, 0x407900, 0x8800), 0, 0, r.next() & 1, nullptr);
    b.at(0xff8500, r.next() & 1 ? 0xfefb46 : 0xfead29);
    hooks.is_light_object(b.word_at(0x501320));
    hooks.is_camera_object(b.word_at(0x501320));
    hooks.backdrop_is_sky(r.next(), false);
    hooks.on_frame_end();
  }
  // The side fill over any picture shape the board could hand it, with the
  // layer's pattern shown or not.
  if (r.next() & 1) b.show_side_pattern();
  std::vector<uint32_t> pixels(static_cast<size_t>(496 + 2 * 120) * 260);
  const int side = static_cast<int>(r.next() % 121);
  const int rows = static_cast<int>(r.next() % 261) - 1;
  hooks.fill_layer_sides(4, pixels.data(), 496 + 2 * side, rows, side);
  hooks.load_scene_data({static_cast<uint8_t>(r.next() % 3), static_cast<uint8_t>(r.next() % 3)});
  return 0;
}
