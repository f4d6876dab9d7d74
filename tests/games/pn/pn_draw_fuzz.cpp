// The fighting game's drawing hooks over any polygon ROM and store, view matrices,
// head entries, torsos and builds: the walk start, the object hook and the
// hooks it returns neither crash nor read outside the polygon data.
//
// Input: a flags byte, then operations of one byte each with their
// operands, until the data ends.
#include <cstdio>
#include <memory>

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
  karvex::regions regions = pn_test::pn_regions(0x1000);
  regions.polygons.resize(static_cast<size_t>(in.byte()) * 16);
  for (uint8_t& b : regions.polygons) b = in.byte();
  const std::unique_ptr<karvex> board = std::make_unique<karvex>(std::move(regions), switches);
  game::pn::gameplay_state& s = *game::pn::state_of(*board);
  const std::span<const uint8_t> rom = board->renderer().board.polygon_rom;
  uint8_t* store = board->renderer().polygon_ram.data();
  const auto address = [&] { return in.byte() % 2 ? in.value() & 0x7fffff : in.byte() * 4u; };

  while (!in.empty()) {
    switch (in.byte() % 7) {
      case 0: {  // a byte of the second polygon store
        const uint32_t at = in.value() % 0x1000000;
        store[at] = in.byte();
        break;
      }
      case 1: {  // the view
        std::array<float, 12> m{};
        for (float& x : m) x = in.byte() % 4 == 0 ? in.real() : static_cast<float>(in.byte() % 5) - 2;
        board->renderer().view->load_matrix(m);
        break;
      }
      case 2: {  // a head entry
        const uint32_t polygon = address();
        const game::pn::model_tilt tilt{polygon, in.real(), in.real(), -1, -1, 1,
                                        static_cast<int32_t>(in.byte() % 4) - 1, in.byte()};
        (in.byte() % 2 ? s.second_model_tilts : s.model_tilts)[polygon] = tilt;
        break;
      }
      case 3:  // a torso, a model set, a build
        s.torso_polygon[in.byte() % 2] = address();
        s.model_set[in.byte() % 2].insert(address());
        s.builds[in.byte() % 2] = {0, static_cast<int64_t>(in.value() % 300) - 100,
                                   {{address(), {in.byte() % 8, static_cast<int32_t>(in.value())}}}};
        break;
      case 4:
        board->gameplay().on_walk_begin();
        break;
      case 5:
        board->set_frame_counter(in.value() % 400);
        break;
      default: {  // an object and its hooks
        const bool second = in.byte() % 2 != 0;
        const float* words = second ? reinterpret_cast<const float*>(store)
                                    : reinterpret_cast<const float*>(rom.data());
        game::object_hooks hooks = board->gameplay().draw_object(0, 0, address(), 0, words);
        float x = in.real(), y = in.real(), z = in.real();
        if (hooks.vertex_modifier) hooks.vertex_modifier(x, y, z);
        if (hooks.normal_modifier) hooks.normal_modifier(x, y, z);
        int code = hooks.polygon_filter ? hooks.polygon_filter(in.byte() * 16) : 0;
        int r = in.byte() % 32, g = in.byte() % 32, b = in.byte() % 32;
        if (hooks.colour_hook) hooks.colour_hook(0, code, r, g, b);
        if (r < 0 || r > 31 || g < 0 || g > 31 || b < 0 || b > 31) __builtin_trap();
        break;
      }
    }
  }
  return 0;
}
