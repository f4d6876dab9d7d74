// Per-frame looks and ways of the fighters: the command set each made
// fighter needs, and the colour that marks one character's skin for the
// draw hook.

#include <map>

#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

constexpr uint32_t player_record_word = 0x4006b0;
constexpr uint32_t player_stride = 0x1800;
constexpr uint32_t status_byte = 0x407483;
constexpr uint32_t status_stride = 0x80;
// The game's byte that the opponent's command set picks, and where each
// command set's value of it stands (every fourth byte).
constexpr uint32_t opponent_command_byte = 0xfd0524;
constexpr uint32_t command_byte_values = 0xfd04f8;
constexpr uint32_t polygon_words = 10;
constexpr uint32_t max_polygons = 4096;
constexpr std::array<uint32_t, 14> skin_parts{0x0e, 0x12, 0x16, 0x1a, 0x1e, 0x26, 0x2a,
                                              0x32, 0x36, 0x3a, 0x3e, 0x42, 0x46, 0x4a};

}  // namespace

void gameplay_state::sync_command_sets() {
  const cast_index_data& index = read_cast_record();
  if (!index.kept_records.contains(first_host) || board->nvram().size() <= 29955) return;
  const bool in_play =
      ((ram_byte(*board, status_byte) | ram_byte(*board, status_byte + status_stride)) & 8) != 0;
  auto kept_set = [&](uint32_t record) { return index.kept_records.at(record)[field_command_set]; };
  for (const auto& [record, kept] : index.kept_records) {
    if (!fighter_names.contains(record) || !rom_holds(*board, record, 13)) continue;
    const uint32_t host = record == second_host ? second_host : first_host;
    write_rom_byte(
        *board, record + field_command_set,
        in_play && index.kept_records.contains(host) ? kept_set(host) : kept[field_command_set]);
  }
  if (!rom_holds(*board, 0, command_byte_values + 0x54)) return;
  if (saved_rom_byte < 0) saved_rom_byte = rom_byte(*board, opponent_command_byte);
  auto value = static_cast<uint8_t>(saved_rom_byte);
  if (in_play)
    for (uint32_t p = 0; p < 2; ++p) {
      if ((ram_byte(*board, status_byte + status_stride * p) & 8) != 0) continue;
      const uint32_t c = ram_u32(*board, player_record_word + player_stride * p);
      if (!fighter_names.contains(c) || !index.kept_records.contains(c)) continue;
      const uint8_t e = kept_set(c);
      if (e <= 20 && e != 11) value = rom_byte(*board, command_byte_values + 4u * e);
    }
  write_rom_byte(*board, opponent_command_byte, value);
}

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
