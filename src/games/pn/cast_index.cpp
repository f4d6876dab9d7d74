// The cast index: every cast record the ROM holds with its bytes as first
// read, its name, the move tables, the runs of move slots they use, the
// records' slot codes and the lean of each move. Scanned once per state.

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/log/log.h"
#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

// Roster table words and the records after it, as the scan registers them.
constexpr uint32_t roster_end = roster_table + 4 * roster_count;  // 0xfd2ef7
constexpr uint32_t max_polygon_records = 4096;
constexpr uint32_t polygon_words = 10;

// The first owner's lean is stored; a different one later turns the entry into NaN. The isnan
// tests keep it there, so a third owner cannot bring a number back.
void put_lean(std::unordered_map<uint16_t, float>& leans, uint16_t id, float lean) {
  auto [at, inserted] = leans.emplace(id, lean);
  if (inserted) return;
  if (std::isnan(at->second) || std::isnan(lean) || at->second != lean)
    at->second = std::numeric_limits<float>::quiet_NaN();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Reads the kept copy, not the ROM, and at() throws for a record that add_cast_record did not
// accept.
uint32_t record_le32(const cast_index_data& index, uint32_t record, uint32_t offset) {
  return rom_le32(index.kept_records.at(record), offset);
}

// Codes follow the order in which records were registered, so changing the order of the scan
// changes them.
std::map<uint32_t, uint8_t> number_slots(const cast_index_data& index) {
  std::map<uint32_t, uint8_t> codes;
  // With 64 records the highest i / 2 is 31, and 31 * 8 plus the low three bits is at most 255, so
  // each code fits its byte.
  const size_t coded = std::min<size_t>(index.records.size(), 64);
  for (size_t i = 0; i < coded; ++i) {
    const uint32_t record = index.records[i];
    const uint8_t slot = index.kept_records.at(record)[field_slot];
    // Two neighbours share the upper bits and differ in bit 0, while bits 1 and 2 come from the
    // record: i = 5 with slot 4 gives 16 | 1 | 4 = 21.
    codes[record] = static_cast<uint8_t>((i / 2) * 8 | (i % 2) | (slot & 6));
  }
  return codes;
}

// Reads hex keys with an optional decimal value: "fd3811:-6,fd3b05" gives -6 for the first key and
// 0 for the second. Parsing stops at the first thing that does not fit and keeps the entries
// before it.
lean_list parse_lean_list(std::string_view text) {
  lean_list leans;
  size_t at = 0;
  while (at < text.size()) {
    uint32_t key = 0;
    const size_t key_start = at;
    while (at < text.size() && hex_digit(text[at]) >= 0) {
      // Past eight digits the earliest ones are shifted out, so the last eight make the key.
      key = key << 4 | static_cast<uint32_t>(hex_digit(text[at]));
      ++at;
    }
    if (at == key_start) break;
    float value = 0.0f;
    if (at < text.size() && text[at] == ':') {
      ++at;
      const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
      // An unreadable value still records its key with 0; the text after it then ends the list
      // unless a comma follows.
      if (error != std::errc{}) value = 0.0f;
      at = static_cast<size_t>(end - text.data());
    }
    leans.emplace_back(key, value);
    if (at >= text.size() || text[at] != ',') break;
    ++at;
  }
  return leans;
}

// The list is searched before the built-in values and its first match wins, so an entry with value
// 0 switches a built-in lean off.
float lean_override(uint32_t record, const lean_list& leans) {
  for (const auto& [key, value] : leans)
    if (key == record) return value;
  switch (record) {
    case 0xfd3811:
    case 0xfd43d9:
      return -6.0f;
    case 0xfd3987:
    case 0xfd40e5:
      return -8.0f;
    case 0xfd3b05:
    case 0xfd4263:
      return -10.0f;
    default:
      return 0.0f;
  }
}

// The address is in the header's third word, hence the 12 bytes; 0 stands for a header outside the
// ROM.
uint32_t gameplay_state::model_first_polygon(uint32_t header) const {
  if (!rom_holds(*board, header, 12)) return 0;
  return rom_u32(*board, header + 8) & 0x7fffff;
}

// -1 means there is no readable model, while 0 means a model whose list ends at once.
int32_t gameplay_state::polygon_count(uint32_t model) const {
  if (!is_model_pointer(model) || !rom_holds(*board, model, 12)) return -1;
  return polygons_from(rom_u32(*board, model + 8) & 0x7fffff);
}

int32_t gameplay_state::polygons_from(uint32_t first_polygon) const {
  const std::vector<uint8_t>& polygons = board->images().polygons;
  const uint64_t words = polygons.size() / 4;
  // Six words, two points of three, come before the records. The 64-bit index cannot wrap when the
  // address is large.
  uint64_t word = uint64_t{first_polygon} + 6;
  int32_t count = 0;
  while (count < static_cast<int32_t>(max_polygon_records) && word < words) {
    // The low two bits of a record's first word are in its first byte, and zero there ends the
    // list.
    if ((polygons[4 * word] & 3) == 0) break;
    ++count;
    word += polygon_words;
  }
  return count;
}

// A record is accepted only if it lies in the 0xfd page, is not yet known and has model pointers
// at the three checked offsets. Nothing is stored before these checks pass, so a rejected address
// leaves no trace in the index.
void gameplay_state::add_cast_record(uint32_t record) {
  if (record >> 16 != 0x00fd || !rom_holds(*board, record, cast_record_bytes)) return;
  if (cast_index.kept_records.contains(record)) return;
  for (uint32_t offset : {0x12u, 0x1au, 0x36u})
    if (!is_model_pointer(rom_u32(*board, record + offset))) return;
  const std::span<uint8_t> bytes = rom_range(*board, record, cast_record_bytes);
  kept_record& kept = cast_index.kept_records[record];
  std::copy(bytes.begin(), bytes.end(), kept.begin());
  cast_index.records.push_back(record);
  if (is_own_head(rom_le32(kept, field_head))) cast_index.own_head_records.push_back(record);
  const uint32_t moves = rom_le32(kept, field_moves);
  // Several records may share a move table, so it is listed once; an address that fails the checks
  // does not reject the record itself.
  if (is_move_table_address(moves) && rom_holds(*board, moves, move_table_bytes) &&
      std::find(cast_index.move_tables.begin(), cast_index.move_tables.end(), moves) ==
          cast_index.move_tables.end())
    cast_index.move_tables.push_back(moves);
}

const cast_index_data& gameplay_state::read_cast_record() {
  cast_index_data& index = cast_index;
  if (index.scanned) return index;
  // Set before the size check, so a ROM too short for the roster gives an empty index that is not
  // scanned again.
  index.scanned = true;
  if (!rom_holds(*board, 0, roster_end)) return index;
  leans = parse_lean_list(board->switches().games.pn_lean.value_or(""));

  // The two hosts are added first and so take positions 0 and 1, which makes them a pair in
  // number_slots. Later repeats of them in the roster are skipped.
  add_cast_record(first_host);
  add_cast_record(second_host);
  for (uint32_t k = 0; k < roster_count; ++k)
    add_cast_record(rom_u32(*board, roster_table + 4 * k));
  for (uint32_t record : extra_records) add_cast_record(record);

  for (uint32_t record : index.records)
    index.records_by_name[std::string(cast_name(record))].push_back(record);

  const game_switches& switches = board->switches().games;
  if (switches.pn_castlog) {
    for (uint32_t record : index.records) {
      const kept_record& kept = index.kept_records.at(record);
      log_event("pn", "CAST %06x %s head %06x moves %06x\n", record,
                std::string(cast_name(record)).c_str(), rom_le32(kept, field_head),
                rom_le32(kept, field_moves));
    }
  }
  if (switches.pn_partlog) {
    for (uint32_t record : index.records) {
      std::string line(1024, '\0');
      int length = std::snprintf(line.data(), line.size(), "REC %06x %-7s", record,
                                 std::string(cast_name(record)).c_str());
      const kept_record& kept = index.kept_records.at(record);
      for (uint32_t offset :
           {0x12u, 0x32u, 0x1au, 0x26u, 0x1eu, 0x2au, 0x36u, 0x42u, 0x3au, 0x46u, 0x3eu, 0x4au})
        length += std::snprintf(line.data() + length, line.size() - static_cast<size_t>(length),
                                " %02x:%d", offset, polygon_count(rom_le32(kept, offset)));
      line.resize(static_cast<size_t>(length));
      log_event("pn", "%s\n", line.c_str());
    }
  }

  // Runs of move slots that some move table uses.
  uint32_t start = 0;
  // A slot is free when it is zero in all the tables, and a free slot closes the run before it.
  // Ends are exclusive: with slots 0 to 2 and 5 in use, the runs are {0, 3} and {5, 6}.
  for (uint32_t k = 0; k < move_words; ++k) {
    bool free = true;
    for (uint32_t table : index.move_tables)
      if (rom_u32(*board, table + 4 * k) != 0) free = false;
    if (!free) continue;
    if (start < k) index.move_runs.push_back({start, k});
    start = k + 1;
  }
  // A run that reaches the last slot has no free slot after it to close it.
  if (start < move_words) index.move_runs.push_back({start, move_words});

  // The lean of each move, NaN where two owners disagree.
  for (uint32_t record : index.records) {
    const float lean = lean_override(record, leans);
    const uint32_t moves = rom_u32(*board, record + field_moves);
    if (is_move_table_address(moves) && rom_holds(*board, moves, move_table_bytes)) {
      for (uint32_t k = 0; k < move_words; ++k) {
        // Only the low 16 bits identify the move, so entries that differ above them share one
        // lean.
        const auto id = static_cast<uint16_t>(rom_u32(*board, moves + 4 * k));
        if (id != 0) put_lean(index.lean_by_move, id, lean);
      }
    }
    const uint8_t set = rom_byte(*board, record + field_command_set);
    // Only sets 0 to 11 are looked up in the list; a record with a higher one gets leans from its
    // move table alone.
    if (set > 11) continue;
    const uint32_t table = rom_u32(*board, command_table_list + 4u * set);
    for (uint32_t k = 0; k < command_rows; ++k) {
      // The sum is made in 64 bits so that a high table address cannot wrap past the size check
      // below.
      const uint64_t entry = uint64_t{table} + command_row_bytes * k;
      if (entry + 4 > board->images().maincpu.size()) break;
      const uint32_t first = rom_u32(*board, static_cast<uint32_t>(entry));
      const auto id = static_cast<uint16_t>(first);
      // An all-ones row is skipped without ending the walk, so rows after it still count.
      if (first != 0xffffffff && id != 0) put_lean(index.lean_by_move, id, lean);
    }
  }

  index.slot_codes = number_slots(index);
  return index;
}

}  // namespace game::pn
