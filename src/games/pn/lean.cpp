// Per-frame looks and ways of the fighters: the tilt and tint of each
// player's head models, the command set each made fighter needs, and the
// colour that marks one character's skin for the draw hook.

#include <algorithm>
#include <cmath>
#include <map>

#include "games/pn/player_blocks.h"
#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

constexpr uint32_t select_cursor = 0x40749c;
constexpr uint32_t player_move = 0x4006c8;
constexpr uint32_t head_block_bytes = 0x224;
constexpr uint32_t head_models_offset = 0x40;
// The models fill the block to its end: 0x40 + 4 * 121 = 0x224, the size tested before reading.
constexpr uint32_t head_model_limit = 121;
// Each frame closes 35 percent of the gap: from 0 towards 10 degrees the lean goes to 3.5, then
// 5.775.
constexpr float smoothing = 0.35f;
constexpr float degrees_to_radians = 0.017453292f;
constexpr float least_angle = 0.0001f;
// The game's byte that the opponent's command set picks, and where each
// command set's value of it stands (every fourth byte).
constexpr uint32_t opponent_command_byte = 0xfd0524;
constexpr uint32_t command_byte_values = 0xfd04f8;
constexpr uint32_t polygon_words = 10;
constexpr uint32_t max_polygons = 4096;
constexpr std::array<uint32_t, 14> skin_parts{0x0e, 0x12, 0x16, 0x1a, 0x1e, 0x26, 0x2a,
                                              0x32, 0x36, 0x3a, 0x3e, 0x42, 0x46, 0x4a};

}  // namespace

// Rebuilds the lists of head and slot models with their turn and tint, keyed by first polygon.
// Each player's list is gathered first, then both are published together. The smoothed lean, the
// last record and the older list carry over from frame to frame.
void gameplay_state::update_lean() {
  // Cleared before the early return, so that switching the remix off leaves no tilt from the frame
  // before.
  model_tilts.clear();
  second_model_tilts.clear();
  torso_polygon = {};
  if (!remix_on || board->nvram().size() < 0x1f00) return;
  const cast_index_data& index = read_cast_record();

  auto own_block = [&](uint32_t head) {
    return is_own_head(head) && rom_holds(*board, head, head_block_bytes);
  };
  auto polygon_of = [&](uint32_t word) -> uint32_t {
    return is_model_pointer(word) ? model_first_polygon(word) : 0;
  };
  // Each head model of a head block, in order, up to the first gap.
  auto head_models = [&](uint32_t head, auto&& add) {
    for (uint32_t n = 0; n < head_model_limit; ++n) {
      const uint32_t polygon = polygon_of(rom_u32(*board, head + head_models_offset + 4 * n));
      if (polygon == 0) break;
      add(polygon);
    }
  };
  auto random_of = [&](uint32_t record) {
    const auto found = fighter_random.find(record);
    // -1 marks a record with no random value; real ones are tested with t >= 0 below.
    return found != fighter_random.end() ? found->second : -1.0f;
  };
  auto kept_head = [&](uint32_t record) -> uint32_t {
    const auto kept = index.kept_records.find(record);
    return kept != index.kept_records.end() ? rom_le32(kept->second, field_head) : 0;
  };
  std::vector<uint32_t> block;

  for (uint32_t p = 0; p < 2; ++p) {
    std::vector<model_tilt> list;
    auto add = [&](uint32_t polygon, float c, float s, float hue, float saturation, float value,
                   int32_t player, uint8_t flag) {
      list.push_back({polygon, c, s, hue, saturation, value, player, flag});
    };

    // With the name box shown, the models come from the character under each cursor and not from
    // the fighter in play, and are tinted without a turn (cosine 1, sine 0).
    if (name_box_shown) {
      const uint8_t cursor = ram_byte(*board, select_cursor + player_status_stride * p);
      const uint8_t character =
          cursor <= 8 ? rom_byte(*board, (p == 0 ? first_select_grid : second_select_grid) + cursor)
                      : 0xff;
      if (character < roster_count) {
        const uint32_t r = rom_u32(*board, roster_table + 4u * character);
        if (fighter_names.contains(r)) {
          const float v = random_of(r);
          const uint32_t head = rom_u32(*board, r + field_head);
          if (own_block(head))
            head_models(head, [&](uint32_t polygon) { add(polygon, 1, 0, v, -1, 1, -1, 0); });
          if (fighter_random.contains(r))
            if (const auto models = select_models.find(r); models != select_models.end())
              for (uint32_t polygon : models->second) add(polygon, 1, 0, v, -1, 1, -1, 1);
        }
      }
      tilt_list[p] = std::move(list);
      // No older list may linger here, as the cursor can change character at once.
      tilt_countdown[p] = 0;
      continue;
    }

    const uint32_t r = ram_u32(*board, player_record_word + player_stride * p);
    // A fighter counts as made only if its original record was kept too, since the lean and tint
    // below compare against the kept data.
    const bool made = fighter_names.contains(r) && index.kept_records.contains(r);
    const uint32_t torso = rom_u32(*board, r + 0x12);
    torso_polygon[p] = is_model_pointer(torso) ? model_first_polygon(torso) : 0;
    const uint32_t head = rom_u32(*board, r + field_head);
    const auto player = static_cast<int32_t>(p);
    block.clear();
    slot_block_models(p, block);
    if (made) {
      // A made fighter outside the second host is measured against the first host.
      const uint32_t host = r == second_host ? second_host : first_host;
      const uint32_t host_head = kept_head(host);
      const float t = random_of(r);
      if (own_block(head)) {
        float head_lean = 0.0f;
        for (const auto& [record, kept] : index.kept_records)
          if (rom_le32(kept, field_head) == head) {
            head_lean = lean_override(record, leans);
            break;
          }
        const float host_lean = lean_override(host, leans);
        const auto move = static_cast<uint16_t>(ram_i16(*board, player_move + player_stride * p));
        // A move without an entry keeps the lean of the last known move, except on a new record,
        // which starts from the host's lean. An entry that is not a number also means the host's
        // lean.
        if (const auto found = index.lean_by_move.find(move); found != index.lean_by_move.end()) {
          move_lean[p] = std::isnan(found->second) ? host_lean : found->second;
        } else if (r != tilt_record[p]) {
          move_lean[p] = host_lean;
        }
        float d = 0.0f;
        if (board->switches().games.pn_lean_by_move && remix_moves) {
          d = head_lean - move_lean[p];
          if (std::isnan(d)) d = head_lean;
        } else if (head != host_head || remix_moves) {
          // The head is turned by the difference between its own lean and the body's. A host's own
          // head with its own moves needs no turn, and d stays 0.
          d = head_lean - host_lean;
        }
        // tilt_record still holds the last frame's record here, as it is updated at the end of the
        // loop. A new fighter thus takes its lean at once and does not drift from the previous
        // one's.
        if (r == tilt_record[p]) d = smoothed_lean[p] + (d - smoothed_lean[p]) * smoothing;
        smoothed_lean[p] = d;
        const float a = d * degrees_to_radians;
        const bool turned = std::fabs(a) >= least_angle;
        const float c = turned ? std::cos(a) : 1.0f;
        const float s = turned ? std::sin(a) : 0.0f;
        if (fighter_random.contains(r) || (turned && s != 0.0f)) {
          head_models(head, [&](uint32_t polygon) { add(polygon, c, s, t, -1, 1, player, 0); });
          if (t >= 0.0f)
            for (uint32_t polygon : block) add(polygon, 1, 0, t, -1, 1, player, 1);
        }
      } else if ((head == 0 || is_made_head(head)) && host_head != 0) {
        if (const uint32_t polygon = polygon_of(rom_u32(*board, r + field_head_model))) {
          // A random value outside [0, 1) takes the nearest row.
          const bool has = fighter_random.contains(r);
          const float scaled = std::trunc(t * 6.0f);
          // The random value picks one of six rows: 0.5 gives row 3, 0.95 gives row 5, and -1
          // falls to row 0.
          const size_t row = scaled >= 5.0f ? 5 : scaled > 0.0f ? static_cast<size_t>(scaled) : 0;
          const std::array<float, 3>& tint = head_tints[row];
          add(polygon, 1, 0, has ? tint[0] : 0.0f, has ? tint[1] : 0.0f, tint[2], player, 0);
        }
      }
    } else {
      if (own_block(head)) {
        // Heads of unmade fighters are listed with neutral values, so a model shared with a made
        // opponent has an entry for each player.
        head_models(head, [&](uint32_t polygon) { add(polygon, 1, 0, -1, -1, 1, -1, 0); });
      } else if (head == 0) {
        if (const uint32_t polygon = polygon_of(rom_u32(*board, r + field_head_model)))
          add(polygon, 1, 0, -1, -1, 1, -1, 0);
      }
      for (uint32_t polygon : block) add(polygon, 1, 0, -1, -1, 1, -1, 1);
    }

    // Unmade fighters all count as 0, so a change from one to another does not start the
    // countdown.
    const uint32_t k = made ? r : 0;
    if (k == tilt_record[p]) {
      tilt_list[p] = std::move(list);
    } else {
      previous_tilt_list[p] = std::move(tilt_list[p]);
      tilt_list[p] = std::move(list);
      // After a change the old list stays in use for four frames, this one included, because the
      // countdown is lowered in the publishing step below.
      tilt_countdown[p] = 4;
      tilt_record[p] = k;
    }
  }

  for (uint32_t p = 0; p < 2; ++p) {
    std::unordered_map<uint32_t, model_tilt> published;
    for (const model_tilt& tilt : tilt_list[p]) published.emplace(tilt.polygon, tilt);
    if (tilt_countdown[p] > 0) {
      --tilt_countdown[p];
      // While the countdown runs, an old entry replaces the new one for the same polygon.
      for (const model_tilt& tilt : previous_tilt_list[p]) published[tilt.polygon] = tilt;
    }
    if (p == 0) {
      model_tilts = std::move(published);
      continue;
    }
    for (const auto& [polygon, tilt] : published) {
      // A model both players use keeps the first player's entry here, and the second player's goes
      // to the other map.
      if (model_tilts.contains(polygon)) {
        second_model_tilts.emplace(polygon, tilt);
      } else {
        model_tilts.emplace(polygon, tilt);
      }
    }
  }
}

// Keeps the command set byte of made fighters in step with play. During play each takes its host's
// original set; otherwise it has the one from its own kept record.
void gameplay_state::sync_command_sets() {
  const cast_index_data& index = read_cast_record();
  if (!index.kept_records.contains(first_host) || board->nvram().size() <= 29955) return;
  const bool in_play = ((player_status(*board, 0) | player_status(*board, 1)) & 8) != 0;
  // at throws for a missing record, so callers check contains first.
  auto kept_set = [&](uint32_t record) { return index.kept_records.at(record)[field_command_set]; };
  for (const auto& [record, kept] : index.kept_records) {
    if (!fighter_names.contains(record) || !rom_holds(*board, record, 13)) continue;
    const uint32_t host = record == second_host ? second_host : first_host;
    write_rom_byte(
        *board, record + field_command_set,
        in_play && index.kept_records.contains(host) ? kept_set(host) : kept[field_command_set]);
  }
  // 0x54 is 84 bytes, 21 entries of four, which covers sets 0 to 20 read below.
  if (!rom_holds(*board, 0, command_byte_values + 0x54)) return;
  // The original byte is saved on the first pass only, since later passes would read a value
  // written here. It is the starting value each time, so the byte returns to it when no player
  // calls for another.
  if (saved_rom_byte < 0) saved_rom_byte = rom_byte(*board, opponent_command_byte);
  auto value = static_cast<uint8_t>(saved_rom_byte);
  if (in_play)
    for (uint32_t p = 0; p < 2; ++p) {
      // Only a player without status bit 8 is looked at; if both qualify, the second one's value
      // stands.
      if ((player_status(*board, p) & 8) != 0) continue;
      const uint32_t c = ram_u32(*board, player_record_word + player_stride * p);
      if (!fighter_names.contains(c) || !index.kept_records.contains(c)) continue;
      const uint8_t e = kept_set(c);
      // Set 11 and sets above 20 leave the byte as it was.
      if (e <= 20 && e != 11) value = rom_byte(*board, command_byte_values + 4u * e);
    }
  write_rom_byte(*board, opponent_command_byte, value);
}

// Counts the colour codes over the skin parts of one cast record and returns the most frequent. -2
// means not yet counted, and -1 that nothing was found; either outcome is remembered, so the count
// runs once.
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
    // The word tested is the seventh of each ten-word polygon, hence the offset of 6 and steps of
    // ten.
    uint64_t word = uint64_t{model_first_polygon(model)} + 6;
    for (uint32_t n = 0; n < max_polygons && word < words; ++n, word += polygon_words) {
      const uint32_t w = rom_le32(polygons, 4 * word);
      // A word with both low bits clear ends the model; the polygon limit and the size of the data
      // bound the walk if no such word comes.
      if ((w & 3) == 0) break;
      // Bits 17 to 20 become the low four bits of the code and bit 22 becomes bit 7: 0x004a0001
      // gives 5 and 0x80, together 0x85.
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
