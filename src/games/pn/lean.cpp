// Per-frame looks of the fighters: the colour that marks one character's
// skin for the draw hook.

#include <map>

#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

constexpr uint32_t polygon_words = 10;
constexpr uint32_t max_polygons = 4096;
constexpr std::array<uint32_t, 14> skin_parts{0x0e, 0x12, 0x16, 0x1a, 0x1e, 0x26, 0x2a,
                                              0x32, 0x36, 0x3a, 0x3e, 0x42, 0x46, 0x4a};

}  // namespace

int32_t gameplay_state::dominant_colour() {
  if (dominant_colour_code != -2) return dominant_colour_code;
  dominant_colour_code = -1;
  const cast_index_data& index = read_cast_record();
  const auto kept = index.kept_records.find(boss_record);
  if (kept == index.kept_records.end()) return dominant_colour_code;
  const std::vector<uint8_t>& polygons = board->images().polygons;
  const uint64_t words = polygons.size() / 4;
  std::map<int32_t, uint64_t> counts;
  for (uint32_t offset : skin_parts) {
    const uint32_t model = rom_le32(kept->second, offset);
    if (!is_model_pointer(model) || !rom_holds(*board, model, 12)) continue;
    uint64_t word = uint64_t{model_first_polygon(model)} + 6;
    for (uint32_t n = 0; n < max_polygons && word < words; ++n, word += polygon_words) {
      const uint32_t w = rom_le32(polygons, 4 * word);
      if ((w & 3) == 0) break;
      ++counts[static_cast<int32_t>(((w >> 17) & 0xf) | ((w >> 15) & 0x80))];
    }
  }
  uint64_t best = 0;
  for (const auto& [code, count] : counts)  // by code: the smallest wins a tie
    if (count > best) {
      best = count;
      dominant_colour_code = code;
    }
  return dominant_colour_code;
}

}  // namespace game::pn
