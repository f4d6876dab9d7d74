// The fighting game's drawing hooks over any polygon ROM and store, view matrices,
// head entries, torsos, builds, outfits and RAM: the walk start, the object hook
// with its dump, and the hooks it returns neither crash nor read outside the
// polygon data, the ROM or the RAMs.
//
// Input: a flags byte, then operations of one byte each with their
// operands, until the data ends.
#include <cstdio>
#include <memory>
#include <string>

#include "support/fuzz_input.h"
#include "tests/games/pn/pn_test_board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
  (void)quiet;
  kx_test::fuzz_input in{data, size};
  const uint8_t flags = in.byte();
  machine_switches switches;
  switches.games.pn_no_neck_fit = (flags & 1) != 0;
  switches.games.pn_necklog = (flags & 2) != 0;
  switches.games.pn_headlog = (flags & 4) != 0;
  if (flags & 8) switches.games.pn_dump_fighter.assign(1, static_cast<char>('0' + (flags >> 6)));
  switches.games.pn_fighters_only = (flags & 16) != 0;
  switches.games.pn_stage_only = (flags & 32) != 0;
  karvex::regions regions = pn_test::pn_regions((flags & 8) ? 0xfe0000 : 0x1000);
  regions.polygons.resize(static_cast<size_t>(in.byte()) * 16);
  for (uint8_t& b : regions.polygons) b = in.byte();
  const std::unique_ptr<karvex> board = std::make_unique<karvex>(std::move(regions), switches);
  game::pn::gameplay_state& s = *game::pn::state_of(*board);
  const std::span<const uint8_t> rom = board->renderer().board.polygon_rom;
  uint8_t* store = board->renderer().polygon_ram.data();
  const auto address = [&] { return in.byte() % 2 ? in.value() & 0x7fffff : in.byte() * 4u; };

  while (!in.empty()) {
    switch (in.byte() % 9) {
      case 0: {  // a byte of the second polygon store
        const uint32_t at = in.value() % 0x1000000;
        store[at] = in.byte();
        break;
      }
      case 1: {  // the view
        std::array<float, 12> m{};
        for (float& x : m)
          x = in.byte() % 4 == 0 ? in.real() : static_cast<float>(in.byte() % 5) - 2;
        board->renderer().view->load_matrix(m);
        break;
      }
      case 2: {  // a head entry
        const uint32_t polygon = address();
        const game::pn::model_tilt tilt{
            polygon,  in.real(), in.real(), -1, -1, 1, static_cast<int32_t>(in.byte() % 4) - 1,
            in.byte()};
        (in.byte() % 2 ? s.second_model_tilts : s.model_tilts)[polygon] = tilt;
        break;
      }
      case 3:  // a torso, a model set, a build
        s.torso_polygon[in.byte() % 2] = address();
        s.model_set[in.byte() % 2].insert(address());
        s.builds[in.byte() % 2] = {
            0,
            static_cast<int64_t>(in.value() % 300) - 100,
            {{address(), {in.byte() % 8, static_cast<int32_t>(in.value())}}}};
        break;
      case 4:
        board->gameplay().on_walk_begin();
        break;
      case 5:
        board->set_frame_counter(in.value() % 400);
        break;
      case 6: {  // a RAM word (the first player's record among them) or a ROM word
        const uint32_t at = in.byte() % 2 ? 0x4006b0 : 0x400000 + in.value() % 0x10000;
        const uint32_t word = in.value();
        if (in.byte() % 2) {
          pn_test::put_ram(*board, at, word, 4);
        } else {
          game::pn::write_rom_u32(*board, in.value() % 0x1000000, word);
        }
        break;
      }
      case 7: {  // a made fighter's outfit and skin
        const uint32_t record = 0xfd0000 + in.byte();
        s.remix_on = in.byte() % 4 != 0;
        s.builds[in.byte() % 2].target = record;
        s.fighter_names.try_emplace(record, 1, 'x');
        s.fighter_tone[record] = static_cast<float>(in.byte()) / 200.0f - 0.1f;
        s.fighter_outfit[record] = in.byte() % 10;
        s.skin_references[record] = {in.real(), in.real(), in.real(), in.byte()};
        game::pn::departing_fighter& d = s.departing_fighters[in.byte() % 2];
        d.record = in.byte() % 2 ? record : 0;
        d.frame = in.value() % 400;
        d.models.insert(address());
        d.has_skin = in.byte() % 2;
        d.skin = {in.real(), in.real(), in.real(), in.byte()};
        break;
      }
      default: {  // an object and its hooks
        const bool second = in.byte() % 2 != 0;
        const float* words = second ? reinterpret_cast<const float*>(store)
                                    : reinterpret_cast<const float*>(rom.data());
        game::object_hooks hooks =
            board->gameplay().draw_object(0, in.value(), address(), in.value() % 5000, words);
        float x = in.real(), y = in.real(), z = in.real();
        if (hooks.vertex_modifier) hooks.vertex_modifier(x, y, z);
        if (hooks.normal_modifier) hooks.normal_modifier(x, y, z);
        int code = hooks.polygon_filter ? hooks.polygon_filter(in.byte() * 16) : 0;
        int r = in.byte() % 32, g = in.byte() % 32, b = in.byte() % 32;
        if (hooks.colour_hook) hooks.colour_hook(address(), code, r, g, b);
        if (r < 0 || r > 31 || g < 0 || g > 31 || b < 0 || b > 31) __builtin_trap();
        break;
      }
    }
  }
  return 0;
}
