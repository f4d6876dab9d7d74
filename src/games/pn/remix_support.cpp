// The remix's small operations on the game's data: a record's slot code,
// the look-adjustment row, the extra head block, a made fighter's random
// values, which host record a player plays and which records stay as they
// are, and the word copy of a made move table.

#include <algorithm>

#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

// The operations here read and patch fighter records in the ROM image and draw or look up the
// choices made for each record. They share the gameplay state with the frame code: choose_look_row
// gets records from player_record and hands its result to set_look_row, and the name watch asks
// is_kept_record before it renames a fighter. set_look_row and make_extra_head_block note the
// original ROM contents on their first call, so nothing may alter those bytes before then.
constexpr uint32_t extra_head_block = 0xf80000;
// The head pointer of the second host record.
constexpr uint32_t second_host_head = second_host + field_head;

}  // namespace

// The code starts from the kept record's byte or the cast index, and then bit 1 is decided afresh.
// It is cleared first and set second, so a made fighter with a changed head can still carry it
// through its flag bytes. A code of 3 for a record that is not made comes out as 1.
uint8_t gameplay_state::slot_code(uint32_t record, const kept_record& kept) const {
  uint8_t code = kept[field_slot];
  if (slot_tables_on) {
    if (auto found = cast_index.slot_codes.find(record); found != cast_index.slot_codes.end())
      code = found->second;
  }
  const bool made = fighter_names.contains(record);
  if (rom_u32(*board, record + field_head) != rom_le32(kept, field_head) || !made)
    code = static_cast<uint8_t>(code & ~2u);
  if (made && look_names.contains(record)) {
    for (uint32_t n = 0; n < 4; ++n)
      if (rom_byte(*board, record + field_slot_flag_word + n) != 0) code |= 2;
  }
  return code;
}

void gameplay_state::set_look_row(int32_t look) {
  const uint32_t end = look_adjustment_address + look_adjustment_bytes;  // 0xfd279d
  if (!rom_holds(*board, 0, end)) return;
  const std::span<uint8_t> row = rom_range(*board, look_adjustment_address, look_adjustment_bytes);
  // The original row is saved once, before the first write. Saving it again later would keep an
  // adjusted row as the original.
  if (kept_look_row.empty()) kept_look_row.assign(row.begin(), row.end());
  // The clamp keeps the index inside the eight adjustment rows: 9 selects row 7, and a negative
  // look selects row 0.
  const int32_t k = std::clamp(look, 0, 7);
  if (k != look_row) {
    look_row = k;
    std::copy(kept_look_row.begin(), kept_look_row.end(), row.begin());
    if (look > 0) {
      const auto& adjustment = look_adjustments[static_cast<size_t>(k)];
      std::copy(adjustment.begin(), adjustment.end(), row.begin());
    }
  } else if (look <= 0) {
    look_row = 0;
    std::copy(kept_look_row.begin(), kept_look_row.end(), row.begin());
  }
}

void gameplay_state::make_extra_head_block(uint32_t record) {
  if (!rom_holds(*board, 0, extra_head_block + 0x100)) return;
  // Which heads were empty must be learned before the loop below fills one in, since afterwards a
  // written pointer would look like the record's own.
  if (!extra_heads_read) {
    extra_heads_read = true;
    for (size_t i = 0; i < extra_head_records.size(); ++i)
      extra_head_empty[i] = rom_u32(*board, extra_head_records[i] + field_head) == 0;
  }
  // The neck pointer is borrowed from the second host's current head block. A block outside the
  // ROM gives 0, which fails the 0x00fd test below, so nothing is built.
  const uint32_t own_block = rom_u32(*board, second_host_head);
  const uint32_t neck =
      rom_holds(*board, own_block + 0x3c, 4) ? rom_u32(*board, own_block + 0x3c) : 0;
  bool built = false;
  for (size_t i = 0; i < extra_head_records.size(); ++i) {
    const uint32_t x = extra_head_records[i];
    if (!extra_head_empty[i] || fighter_names.contains(x)) continue;
    if (x == record && neck >> 16 == 0x00fd) {
      write_rom_u32(*board, x + field_head, extra_head_block);
      const std::span<uint8_t> block = rom_range(*board, extra_head_block, 0x100);
      std::fill(block.begin(), block.end(), 0);
      // The first word points at the block's own second half, which the loop below fills with 32
      // copies of the record's head model pointer.
      write_rom_u32(*board, extra_head_block, extra_head_block + 0x80);
      write_rom_u32(*board, extra_head_block + 0x3c, neck);
      const uint32_t model = rom_u32(*board, x + field_head_model);
      for (uint32_t w = 0x80; w < 0x100; w += 4) write_rom_u32(*board, extra_head_block + w, model);
      built = true;
    } else {
      // There is only one block, so the other unnamed records with empty heads go back to a null
      // pointer.
      write_rom_u32(*board, x + field_head, 0);
    }
  }
  if (!built) {
    const std::span<uint8_t> block = rom_range(*board, extra_head_block, 0x100);
    std::fill(block.begin(), block.end(), 0xff);
  }
}

// An entry in fighter_random is rerolled only if the record already has one, while tone and outfit
// are always set. The draws come from one generator, so changing their order or number changes the
// values that follow.
void gameplay_state::roll_record_values(uint32_t record) {
  if (auto found = fighter_random.find(record); found != fighter_random.end())
    found->second = static_cast<float>(next_random(1000)) / 1000.0f;
  fighter_tone[record] = static_cast<float>(next_random(1000)) / 1000.0f;
  auto n = static_cast<int32_t>(next_random(26));
  int32_t outfit = 0;
  // This is a weighted choice by subtraction. If the first two weights were 10 and 8, a draw of 12
  // would become 2 and stop at outfit 1.
  while (outfit < static_cast<int32_t>(outfit_weights.size()) &&
         n >= outfit_weights[static_cast<size_t>(outfit)]) {
    n -= outfit_weights[static_cast<size_t>(outfit)];
    ++outfit;
  }
  fighter_outfit[record] = outfit;
  // What was stored for the record under its former values is dropped.
  outfit_histograms.erase(record);
  skin_references.erase(record);
}

// Returns 0 unless the remix is on, the player has a name mode and status bit 8 is set. The player
// index is tested first because it guards the array reads after it.
uint32_t gameplay_state::player_record(uint32_t player) const {
  if (player > 1 || !remix_on || name_mode[player] == 0 || board->nvram().size() <= 0x75ff)
    return 0;
  const uint32_t other = 1 - player;
  const uint8_t own = player_status(*board, player);
  const uint8_t others = player_status(*board, other);
  if ((own & 8) == 0) return 0;
  // The player's own remembered pick comes first. Failing that, the player gets the host the other
  // player's pick leaves free.
  if (remembered_pick[player] != 0 && (own & 0x10) != 0) return remembered_pick[player];
  if (remembered_pick[other] != 0 && (others & 0x10) != 0)
    return remembered_pick[other] == first_host ? second_host : first_host;
  // With no picks to go by, a lone player gets the first host whichever side they are on. Player 1
  // gets the second host only when player 0 is in as well.
  return player == 1 && (others & 8) != 0 ? second_host : first_host;
}

bool gameplay_state::is_kept_record(uint32_t record) const {
  if (record == look_records[0] || record == look_records[1] || record == cursor_records[0] ||
      record == cursor_records[1])
    return true;
  // Records seen in a fight stay as they are until the latch drops. The two hosts are left out
  // here.
  if (fight_latch && seen_records.contains(record) && record != first_host && record != second_host)
    return true;
  if (remix_on) {
    for (size_t p = 0; p < 2; ++p) {
      // Limiting the value to 1 to 7 stays inside look_sources and skips its row 0, whose zeros
      // would match a record of 0.
      if (name_mode[p] != 3 || name_value[p] < 1 || name_value[p] > 7) continue;
      const auto& sources = look_sources[static_cast<size_t>(name_value[p])];
      if (record == sources[0] || record == sources[1]) return true;
    }
  }
  return false;
}

void gameplay_state::make_fighter_copy_word(uint32_t target, uint32_t word, uint32_t source,
                                            const std::array<uint32_t, 3>& sources,
                                            const std::array<uint8_t, 3>& kinds,
                                            std::array<uint8_t, 6>& owners) {
  write_rom_u32(*board, target + 4 * word, rom_u32(*board, source + 4 * word));
  // Tables with flag 0 that use this word note which source it came from. Copying word 2 sets
  // owners 1, 2 and 3, and word 8 sets only owner 4. A source not among the three is noted as
  // 0xfe, and if two sources are equal the later kind wins.
  for (size_t e = 0; e < owner_tables.size(); ++e) {
    if (owner_tables[e].flag != 0 || owner_tables[e].index != word) continue;
    uint8_t kind = 0xfe;
    for (size_t s = 0; s < 3; ++s)
      if (sources[s] == source) kind = kinds[s];
    owners[e] = kind;
  }
  // A copied word that begins with bytes 3, 1 is changed to begin with 0x7d, 1. The test reads the
  // target, so it must follow the copy.
  if (rom_byte(*board, target + 4 * word) == 3 && rom_byte(*board, target + 4 * word + 1) == 1)
    write_rom_byte(*board, target + 4 * word, 0x7d);
}

}  // namespace game::pn
