// The per-slot tables that give every cast record its own move table,
// command table and owner bytes; the select and roster-model tables the
// remix keeps; the switch of the game's code onto the slot tables and back;
// and the reset, after which the kept move tables stand in for a while.

#include <algorithm>
#include <cinttypes>

#include "base/log/log.h"
#include "games/pn/player_blocks.h"
#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

// Each table here has 256 places indexed by the slot byte of a cast record, with one byte per slot
// in the move, command set and owner tables and four in the pointer table. Slot 0x10 has its move
// index at 0xf80b10 and its command pointer at 0xf80c40.
constexpr uint32_t move_index_table = 0xf80b00;
constexpr uint32_t command_set_table = 0xf80a00;
constexpr uint32_t command_pointer_table = 0xf80c00;
constexpr uint32_t owner_kind_tables = 0xf90000;
constexpr uint32_t select_table_bytes = 5 * select_entries;
// write_select_table demands 0xff at this byte before it takes its copy, so a ROM laid out
// differently is left alone.
constexpr uint32_t select_end_byte = select_table + select_table_bytes - 4;  // 0xfd2b79
constexpr uint32_t first_host_entry = 9;
constexpr uint32_t second_host_entry = 8;
constexpr uint32_t roster_model_entries = 15;
constexpr uint32_t strand_block = 0xfdac50;
constexpr uint32_t made_strand_block = 0xfdaee2;

// patch_slot_code works only when this word holds one of the two values below, and it writes the
// wanted one last.
constexpr uint32_t marker = 0xffc4b9;
constexpr uint32_t marker_off = 0xfffde461;
constexpr uint32_t marker_on = 0xfff8434a;

// One place in the game's code with its two forms. Both must have the same length, because
// site_form checks the ROM range by the length of off alone and the forms overwrite each other in
// place.
struct code_site {
  uint32_t address;
  std::vector<uint8_t> off;
  std::vector<uint8_t> on;
};

// The order is fixed, since patch_slot_code picks sites by number and ties each to its own
// conditions. The index is not checked, so n must be 0 to 4.
const code_site& site(size_t n) {
  static const std::array<code_site, 5> sites{{
      {0xfeab54,
       {0x0d, 0x63, 0x13, 0xb0, 0x0c, 0x44, 0x63, 0xc3, 0xf3, 0x20, 0xb8, 0xfd, 0x00},
       {0x0d, 0x63, 0x13, 0xb0, 0x0d, 0x44, 0x63, 0xc3, 0xf3, 0x00, 0x0c, 0xf8, 0x00}},
      {0xffc7e6, {0xb8, 0x80, 0x13, 0xb4, 0xe2}, {0xb8, 0x80, 0x19, 0xa0, 0xe2}},
      {0xfce87d,
       {0x09, 0x60, 0xcb, 0x6a, 0x48, 0xc6, 0x00},
       {0xe8, 0xf2, 0x83, 0x1e, 0xfb, 0xff, 0xcd}},
      {0xfeddfe,
       {0x0d, 0x60, 0x89, 0x0d, 0x62, 0x19, 0xb0, 0x0c},
       {0xe8, 0xf2, 0x42, 0x29, 0xf9, 0xff, 0xcd, 0xcd}},
      {0xff60f0,
       {0x2d, 0x62, 0x19, 0xb0, 0x04, 0x2d, 0x21, 0xea, 0x44, 0x60, 0xc1, 0xf1, 0x77, 0xfe, 0xbc},
       {0x0d, 0x61, 0x19, 0xb0, 0x0d, 0x0d, 0x61, 0xc1, 0xf3, 0x00, 0x0b, 0xf8, 0x00, 0x6a, 0x08}},
  }};
  return sites[n];
}

const std::vector<uint8_t>& command_stub() {
  static const std::vector<uint8_t> stub{0x2d, 0x4b, 0x60, 0x87, 0x80, 0xf4, 0x19, 0x00, 0x00, 0x00,
                                         0x13, 0x80, 0x64, 0x05, 0x84, 0x20, 0xe9, 0x09, 0x60, 0xc0,
                                         0x6a, 0xe8, 0xf2, 0x32, 0xe2, 0x04, 0x00, 0xca};
  return stub;
}
const std::vector<uint8_t>& set_stub() {
  static const std::vector<uint8_t> stub{0x0d, 0x60, 0x89, 0x0d, 0x62, 0x19, 0xb0, 0x0d, 0x0d,
                                         0x62, 0xc2, 0xf3, 0x00, 0x0a, 0xf8, 0x00, 0xca};
  return stub;
}
// The on forms in site() are literal bytes that do not derive from these addresses, so changing an
// address here does not change the code at the sites. The first stub is 28 bytes long and ends at
// 0xf8071c, well before the second.
constexpr uint32_t command_stub_address = 0xf80700;
constexpr uint32_t set_stub_address = 0xf80740;
// Each owner site gets 32 bytes here for a stub of 17, so the stub for index 2 starts at 0xf90840.
constexpr uint32_t owner_stubs = 0xf90800;

// What the ROM holds at a site: 0 neither form, 1 the off form, 2 the on form.
int site_form(const karvex& board, const code_site& s) {
  // Bytes that match neither form also give 0, and callers then leave the place untouched. That
  // way an unfamiliar ROM is never half rewritten.
  if (!rom_holds(board, s.address, static_cast<uint32_t>(s.off.size()))) return 0;
  const uint8_t* at = board.images().maincpu.data() + s.address;
  if (std::equal(s.off.begin(), s.off.end(), at)) return 1;
  if (std::equal(s.on.begin(), s.on.end(), at)) return 2;
  return 0;
}

// Writes bytes the image holds; whether any changed.
bool write_changed(karvex& board, uint32_t address, std::span<const uint8_t> bytes) {
  // False means either that the range is not in the image or that the bytes were already there.
  // The comparison and the copy both need a non-empty range to be as long as the bytes given.
  const std::span<uint8_t> place = rom_range(board, address, static_cast<uint32_t>(bytes.size()));
  if (place.empty() || std::equal(bytes.begin(), bytes.end(), place.begin())) return false;
  std::copy(bytes.begin(), bytes.end(), place.begin());
  return true;
}

void fill_rom(karvex& board, uint32_t address, uint32_t length, uint8_t value) {
  const std::span<uint8_t> place = rom_range(board, address, length);
  std::fill(place.begin(), place.end(), value);
}

}  // namespace

// Rebuilds the tables from the kept records and the overrides on each call. With slot_tables_on
// false it still refreshes the slot byte in each record, but leaves the tables as they are.
void gameplay_state::write_slot_tables() {
  const cast_index_data& index = read_cast_record();
  if (!rom_holds(*board, 0, default_command_word + 12)) return;  // bytes up to 0xfdb84f
  // The slot bytes must be written first, because the loops below read them back from the ROM to
  // find each record's place in the tables.
  for (const auto& [record, kept] : index.kept_records)
    write_rom_byte(*board, record + field_slot, slot_code(record, kept));
  if (!slot_tables_on) return;

  if (rom_holds(*board, 0, move_table_list + 40)) {  // bytes up to 0xff5f96
    // Index 0 is what a slot keeps if no record uses it, or if the record's move table is not
    // among the ten in the list.
    fill_rom(*board, move_index_table, 256, 0);
    for (const auto& [record, kept] : index.kept_records) {
      const auto found = moves_override.find(record);
      // The move table comes from the override or the kept record, not from the live field, which
      // restore_moves may have set back for a while. The index therefore stays the same whatever
      // the live field holds.
      const uint32_t moves =
          found != moves_override.end() ? found->second : rom_le32(kept, field_moves);
      const uint8_t slot = rom_byte(*board, record + field_slot);
      for (uint32_t i = 0; i < 10; ++i) {
        // The game's list is matched by address and the position found is stored. A record whose
        // moves equal the fourth list word gets index 3.
        if (rom_u32(*board, move_table_list + 4 * i) != moves) continue;
        write_rom_byte(*board, move_index_table + slot, static_cast<uint8_t>(i));
        break;
      }
    }
  }

  // 0x0b fills the slots that no record claims. It is also the highest set number that the pointer
  // table code below accepts.
  fill_rom(*board, command_set_table, 256, 0x0b);
  for (const auto& [record, kept] : index.kept_records) {
    const uint8_t slot = rom_byte(*board, record + field_slot);
    const auto found = command_set_override.find(record);
    // An override counts only for a record that is also in fighter_names. Any other record keeps
    // the set number in its live field.
    const uint8_t set = found != command_set_override.end() && fighter_names.contains(record)
                            ? found->second
                            : rom_byte(*board, record + field_command_set);
    write_rom_byte(*board, command_set_table + slot, set);
  }

  // Six tables of 256 bytes follow each other, one per owner position. Position 2 of slot 0x10 is
  // at 0xf90000 + 0x200 + 0x10 = 0xf90210.
  fill_rom(*board, owner_kind_tables, 6 * 256, 0x0b);
  for (const auto& [record, kept] : index.kept_records) {
    const uint8_t slot = rom_byte(*board, record + field_slot);
    const bool made = fighter_names.contains(record);
    const auto owners = owner_kinds.find(record);
    for (uint32_t i = 0; i < 6; ++i) {
      // A record outside fighter_names gets its own command set in all six tables.
      uint8_t kind = rom_byte(*board, record + field_command_set);
      if (made) {
        // For a made fighter, a missing owner list or an entry of 0xff means no owner was chosen,
        // and 0x0b stands in for it.
        kind = owners == owner_kinds.end() || owners->second[i] == 0xff ? 0x0b : owners->second[i];
      }
      write_rom_byte(*board, owner_kind_tables + 256 * i + slot, kind);
    }
  }

  const uint32_t default_table = rom_u32(*board, default_command_word);
  // All 256 pointers are set to the default first, so a slot without a record still leads to the
  // default table and not to leftover bytes.
  for (uint32_t slot = 0; slot < 256; ++slot)
    write_rom_u32(*board, command_pointer_table + 4 * slot, default_table);
  for (const auto& [record, kept] : index.kept_records) {
    const uint8_t slot = rom_byte(*board, record + field_slot);
    uint32_t table = default_table;
    // The override wins here without the fighter_names test used for the command set table.
    if (auto found = command_table_override.find(record); found != command_table_override.end()) {
      // Without an override the set number is taken from the kept record, not the live one. A
      // number above 11 would index past the twelve list entries used here, so such a record stays
      // on the default table.
      table = found->second;
    } else if (kept[field_command_set] <= 11) {
      table = rom_u32(*board, command_table_list + 4u * kept[field_command_set]);
    }
    write_rom_u32(*board, command_pointer_table + 4u * slot, table);
  }
}

// Rewrites the two host entries from a kept copy each time, so earlier changes never build up and
// switching the remix off brings the original addresses back. It also gathers in select_models the
// polygons of the block each changed host now shows.
void gameplay_state::write_select_table() {
  const cast_index_data& index = read_cast_record();
  if (!rom_holds(*board, 0, select_end_byte + 1)) return;
  // The copy is taken once, before this function writes anything. The host bytes may already be
  // 25, the value written below when no model is found, so that is accepted as well as the
  // original 22 and 11.
  if (kept_select_table.empty()) {
    const uint8_t first = rom_byte(*board, select_table + 5 * first_host_entry);
    const uint8_t second = rom_byte(*board, select_table + 5 * second_host_entry);
    if (rom_byte(*board, select_end_byte) != 0xff || (first != 22 && first != 25) ||
        (second != 11 && second != 25))
      return;
    const std::span<uint8_t> table = rom_range(*board, select_table, select_table_bytes);
    kept_select_table.assign(table.begin(), table.end());
    // Puts the original characters into the copy even if the image held 25, since the lookups
    // below search the copy for 11 and 22.
    kept_select_table[5 * second_host_entry] = 11;
    kept_select_table[5 * first_host_entry] = 22;
  }
  const std::vector<uint8_t>& copy = kept_select_table;
  // Cleared only once a copy exists. The early returns above leave the earlier lists standing.
  select_models.clear();

  for (int n = 0; n < 2; ++n) {
    const uint32_t entry = n == 0 ? first_host_entry : second_host_entry;
    const uint32_t record = n == 0 ? first_host : second_host;
    const uint32_t w = select_table + 5 * entry;
    const uint8_t copy_character = copy[5 * entry];
    // The kept address and character go back first, so a host that leaves the loop at the next
    // test has no trace of an earlier model. A non-zero host_chars value replaces the character
    // byte.
    write_rom_u32(*board, w + 1, rom_le32(copy, 5 * entry + 1));
    write_rom_byte(*board, w,
                   host_chars[static_cast<size_t>(n)] != 0 ? host_chars[static_cast<size_t>(n)]
                                                           : copy_character);
    if (!tables_on || !remix_on || !(fighter_names.contains(record) || look_names.contains(record)))
      continue;

    // The model block of the character whose head the record now wears.
    const uint32_t head = rom_u32(*board, record + field_head);
    // The first entry for the character wins, and 0 means there is none. It searches the copy, so
    // the changes made to the live table in this loop cannot affect the result.
    auto copy_address_of = [&](uint32_t character) -> uint32_t {
      for (uint32_t e = 0; e < select_entries; ++e)
        if (copy[5 * e] == character) return rom_le32(copy, 5 * e + 1);
      return 0;
    };
    uint32_t g = 0;
    if (is_own_head(head)) {
      // Finds whose head this was by comparing it with the kept heads, and uses the roster
      // position as the character number. The search goes on past a match that has no select
      // entry, because g is then still 0.
      for (uint32_t i = 0; i < roster_count && g == 0; ++i) {
        const uint32_t roster = rom_u32(*board, roster_table + 4 * i);
        const auto kept = index.kept_records.find(roster);
        if (kept == index.kept_records.end() || rom_le32(kept->second, field_head) != head)
          continue;
        g = copy_address_of(i);
      }
    } else {
      uint32_t last = 0;
      // The later match overwrites the earlier one, so first_host wins if both hosts were kept
      // with the same head.
      for (uint32_t host : {second_host, first_host}) {
        const auto kept = index.kept_records.find(host);
        if (kept != index.kept_records.end() && rom_le32(kept->second, field_head) == head)
          last = host;
      }
      if (last != 0) g = copy_address_of(last == first_host ? 22 : 11);
    }
    if (g == 0) {
      // Without a model the entry keeps its restored address but gets character 25, even if
      // host_chars had set another.
      write_rom_byte(*board, w, 25);
      continue;
    }
    // The kept character returns here, undoing any host_chars value written above, and only the
    // address points to the new block.
    write_rom_byte(*board, w, copy_character);
    write_rom_u32(*board, w + 1, g);
    // A block has no stored length, so it is taken to end at the next higher address in the copy,
    // or after 512 bytes. With g at 0x1000 and the next block at 0x1180, f is 0x1180; with none
    // that near it is 0x1200.
    uint64_t f = uint64_t{g} + 512;
    for (uint32_t e = 0; e < select_entries; ++e) {
      const uint32_t address = rom_le32(copy, 5 * e + 1);
      if (address > g && address < f) f = address;
    }
    if (f < uint64_t{g} + 4) continue;
    std::vector<uint32_t>& models = select_models[record];
    // A word is tried at every byte offset, not just every fourth, because pointers may be
    // unaligned in the block. b marks the end of the word, so the last one read still lies inside
    // the block.
    for (uint64_t b = uint64_t{g} + 4; b <= f; ++b) {
      const uint32_t model = rom_u32(*board, static_cast<uint32_t>(b - 4));
      if (!is_model_pointer(model) || !rom_holds(*board, model, 12)) continue;
      if (const uint32_t polygon = model_first_polygon(model); polygon != 0)
        models.push_back(polygon);
    }
  }
}

// Builds the remix's roster model table at a separate address from a saved copy of the game's
// table, then has write_select_table bring the select entries into line. If no end byte is found
// among the first fifteen entries, nothing is written, not even the select table.
void gameplay_state::write_roster_model_table() {
  const cast_index_data& index = read_cast_record();
  if (!rom_holds(*board, 0, roster_model_table + 5 * roster_model_entries + 5)) return;  // 0xfda966
  if (saved_roster_models.empty()) {
    for (uint32_t j = 0; j < roster_model_entries; ++j) {
      if (rom_byte(*board, roster_model_table + 5 * j) != 0xff) continue;
      // The copy includes the 0xff end byte. Three entries give 16 bytes, and the loops that test
      // e + 5 against the size stop after the third.
      const std::span<uint8_t> table = rom_range(*board, roster_model_table, 5 * j + 1);
      saved_roster_models.assign(table.begin(), table.end());
      break;
    }
    if (saved_roster_models.empty()) return;
  }
  // With the tables off only the select entries are put back, and the made table keeps its last
  // contents.
  if (!tables_on) {
    write_select_table();
    return;
  }
  const std::vector<uint8_t>& saved = saved_roster_models;
  // With the tables on but the remix off, the made table becomes an exact copy of the saved one,
  // so lookups give the original answers.
  if (!remix_on) {
    const std::span<uint8_t> place =
        rom_range(*board, made_roster_model_table, static_cast<uint32_t>(saved.size()));
    std::copy(saved.begin(), saved.begin() + static_cast<long>(place.size()), place.begin());
    write_select_table();
    return;
  }
  // The saved entry's address for a character, 0 when it has none.
  auto saved_address = [&](uint32_t character) -> uint32_t {
    for (size_t e = 0; e + 5 <= saved.size(); e += 5)
      if (saved[e] == character) return rom_le32(saved, e + 1);
    return 0;
  };
  // An empty result means the record was never kept, which is not the same as a kept head of 0. An
  // empty result also never equals a head in the comparison below.
  auto kept_head = [&](uint32_t record) -> std::optional<uint32_t> {
    const auto kept = index.kept_records.find(record);
    if (kept == index.kept_records.end()) return std::nullopt;
    return rom_le32(kept->second, field_head);
  };
  std::vector<uint8_t> table;
  for (uint32_t l = 0; l < roster_count; ++l) {
    const uint32_t r = rom_u32(*board, roster_table + 4 * l);
    uint32_t a = 0;
    const std::optional<uint32_t> own_kept = kept_head(r);
    if (!own_kept) {
      a = saved_address(l);
    } else {
      const uint32_t head = rom_u32(*board, r + field_head);
      // A made head gets no entry at all, so roster_model_address finds nothing for this
      // character.
      if (is_made_head(head)) continue;
      if (is_own_head(head)) {
        // The character takes the entry of whoever first had this head. If character 2 now wears
        // the head of character 5, its entry gets the saved address of character 5.
        for (uint32_t j = 0; j < roster_count && a == 0; ++j)
          if (kept_head(rom_u32(*board, roster_table + 4 * j)) == head) a = saved_address(j);
        if (a == 0) {
          // The hosts are tried only after the roster gave nothing, under their character numbers
          // 22 and 11. The search ends at the first record with this head, host or not.
          for (const auto& [record, kept] : index.kept_records) {
            if (rom_le32(kept, field_head) != head) continue;
            if (record == first_host) a = saved_address(22);
            if (record == second_host) a = saved_address(11);
            break;
          }
        }
      } else if (!(*own_kept != 0 && head == 0)) {
        a = saved_address(l);
      }
      // The original block stays only with a character whose head is unchanged and who is not a
      // made fighter. fix_strands tests for the original address too, so tasks on the second block
      // get a different byte there.
      if (a == strand_block) {
        if (head != *own_kept || fighter_names.contains(r)) a = made_strand_block;
      }
    }
    if (a == 0) continue;
    // An entry is the character and then the address, low byte first. Character 3 with 0xfdac50
    // becomes 03 50 ac fd 00.
    table.push_back(static_cast<uint8_t>(l));
    for (int n = 0; n < 4; ++n) table.push_back(static_cast<uint8_t>(a >> (8 * n)));
  }
  // Readers stop at this byte, so it must come after the last entry, and no character number may
  // be 0xff.
  table.push_back(0xff);
  const std::span<uint8_t> place =
      rom_range(*board, made_roster_model_table, static_cast<uint32_t>(table.size()));
  // The copy length comes from the range, so if the ROM does not hold it nothing is copied.
  std::copy(table.begin(), table.begin() + static_cast<long>(place.size()), place.begin());
  write_select_table();
}

std::optional<uint32_t> gameplay_state::roster_model_address(uint8_t character) const {
  // Stops at the end byte or where the ROM ends, so a table without an end byte cannot run on
  // forever. The first entry for a character wins.
  for (uint32_t at = made_roster_model_table; rom_holds(*board, at, 5); at += 5) {
    const uint8_t c = rom_byte(*board, at);
    if (c == 0xff) break;
    if (c == character) return rom_u32(*board, at + 1);
  }
  return std::nullopt;
}

// Appends to out without clearing it, and may add a polygon more than once. Nothing is added if
// the tables are off, the player is not 0 or 1, or the character has no block that passes
// is_own_head.
void gameplay_state::slot_block_models(uint32_t player, std::vector<uint32_t>& out) const {
  if (!tables_on || player > 1 || !rom_holds(*board, 0, made_roster_model_table + 5)) return;
  const uint32_t a =
      roster_model_address(ram_byte(*board, player_character_byte + player_stride * player))
          .value_or(0);
  if (!is_own_head(a)) return;
  // The block is taken to end at the next saved address, or after 768 bytes. If it starts at
  // 0x2000 and the next one is at 0x2100, words are read from 0x2000 to 0x20fc at every byte
  // offset.
  uint64_t end = uint64_t{a} + 768;
  for (size_t e = 0; e + 5 <= saved_roster_models.size(); e += 5) {
    const uint32_t address = rom_le32(saved_roster_models, e + 1);
    if (address > a && address < end) end = address;
  }
  for (uint64_t o = uint64_t{a} + 4; o <= end; ++o) {
    const uint32_t model = rom_u32(*board, static_cast<uint32_t>(o - 4));
    if (!is_model_pointer(model) || !rom_holds(*board, model, 12)) continue;
    if (const uint32_t polygon = model_first_polygon(model); polygon != 0) out.push_back(polygon);
  }
}

// Switches the code sites to the slot tables or back, and returns whether any site, stub or marker
// byte changed. Changes to the tables themselves do not count. If the marker check fails, the ROM
// and the flags stay as they were.
bool gameplay_state::patch_slot_code(bool on) {
  if (!rom_holds(*board, 0, marker + 4)) return false;  // bytes up to 0xffc4bc
  const uint8_t* image = board->images().maincpu.data();
  const uint32_t mark = rom_u32(*board, marker);
  if (image[0xffc4b6] != 0x40 || image[0xffc4b7] != 0x26 || image[0xffc4b8] != 0xf2 ||
      (mark != marker_off && mark != marker_on))
    return false;
  bool changed = false;
  auto write_form = [&](const code_site& s, bool wanted_on) {
    // The compound assignment has no short circuit, so each write runs even when changed is
    // already true.
    changed |= write_changed(*board, s.address, wanted_on ? s.on : s.off);
  };

  if (site_form(*board, site(0)) != 0) {
    // The flags must be set before the tables are written, since both writers read them. The site
    // is switched only afterwards, when its tables are filled.
    tables_on = slot_tables_on = on;
    write_roster_model_table();
    write_slot_tables();
    write_form(site(0), on);
  } else {
    tables_on = on;
    // Without a known form at the first site the slot tables stay off, which also keeps sites 3
    // and 4 and the owner sites in their off form. The roster and select tables still follow on.
    slot_tables_on = false;
    write_roster_model_table();
    write_slot_tables();
  }
  // When the switch is set this site is left in whatever form it has, not put back to the off
  // form.
  if (!board->switches().games.pn_tokka_slot_shrink && site_form(*board, site(1)) != 0)
    write_form(site(1), on);
  if (site_form(*board, site(2)) != 0) {
    // The stub is written before the site that goes with it. When switching off, only the site
    // changes and the stub bytes stay.
    if (on) changed |= write_changed(*board, command_stub_address, command_stub());
    write_form(site(2), on);
  }
  if (site_form(*board, site(3)) != 0) {
    const bool wanted = on && slot_tables_on;
    if (wanted) changed |= write_changed(*board, set_stub_address, set_stub());
    write_form(site(3), wanted);
  }
  for (uint32_t i = 0; i < owner_tables.size(); ++i) {
    const uint32_t a = owner_tables[i].site;
    const auto n = static_cast<uint8_t>(owner_tables[i].register_number);
    const uint32_t stub_address = owner_stubs + 32 * i;
    if (!rom_holds(*board, a, 8) || !rom_holds(*board, 0, stub_address + 17)) continue;
    const std::array<uint8_t, 8> off{0x09, 0x60, 0x13, 0xb0,
                                     0x0c, 0xb8, 0x20, static_cast<uint8_t>(0xe0 | n)};
    // The jump is relative to the first byte of the site and wraps in 32 bits when the stub lies
    // lower. A site at 0xf90900 with its stub at 0xf90800 gives 0xffffff00, stored as 00 ff ff ff.
    const uint32_t jump = stub_address - a;
    const std::array<uint8_t, 8> on_form{0xe8,
                                         0xf2,
                                         static_cast<uint8_t>(jump),
                                         static_cast<uint8_t>(jump >> 8),
                                         static_cast<uint8_t>(jump >> 16),
                                         static_cast<uint8_t>(jump >> 24),
                                         0xcd,
                                         0xcd};
    // Only the index i and the register number n differ between stubs. n is merged into 0xe0, so
    // it must fit in the low five bits, as in the off form.
    const std::array<uint8_t, 17> stub{0x0d,
                                       0x60,
                                       0x13,
                                       0xb0,
                                       0x0d,
                                       0x09,
                                       0x60,
                                       0xc0,
                                       0xf3,
                                       0x00,
                                       static_cast<uint8_t>(i),
                                       0xf9,
                                       0x00,
                                       0xb8,
                                       0x20,
                                       static_cast<uint8_t>(0xe0 | n),
                                       0xca};
    const uint8_t* at = board->images().maincpu.data() + a;
    // Both tests run before any write. A site in neither form is left alone, as is one that is
    // already off and should be.
    const bool holds_off = std::equal(off.begin(), off.end(), at);
    const bool holds_on = std::equal(on_form.begin(), on_form.end(), at);
    const bool wanted = on && slot_tables_on;
    if (holds_off && wanted) {
      changed |= write_changed(*board, stub_address, stub);
      changed |= write_changed(*board, a, on_form);
    } else if (holds_on) {
      if (wanted) {
        // The site already has its jump, but the stub is checked again and rewritten if its bytes
        // differ.
        changed |= write_changed(*board, stub_address, stub);
      } else {
        changed |= write_changed(*board, a, off);
      }
    }
  }
  if (site_form(*board, site(4)) != 0)
    write_form(site(4), on && slot_tables_on && !board->switches().games.pn_stance_pn);
  const uint32_t wanted_mark = on ? marker_on : marker_off;
  if (rom_u32(*board, marker) != wanted_mark) {
    // Both marker values have 0xff as their top byte, so the fourth byte is constant. The on value
    // is stored as 4a 43 f8 ff.
    const std::array<uint8_t, 4> bytes{static_cast<uint8_t>(wanted_mark),
                                       static_cast<uint8_t>(wanted_mark >> 8),
                                       static_cast<uint8_t>(wanted_mark >> 16), 0xff};
    changed |= write_changed(*board, marker, bytes);
  }
  return changed;
}

void gameplay_state::reset_remix() {
  // Must be set before restore_moves_early at the end, which measures its window from this frame.
  // held_moves is not cleared here, because after an earlier restore it is where the replaced move
  // tables are still noted.
  boot_frame = board->frame_counter();
  remembered_pick = {};
  clock_latch = false;
  fight_latch = false;
  fight_latch_frames = 0;
  seen_records.clear();
  built_records.clear();
  held_fighters.clear();
  restore_moves_early();
}

// The window includes its last frame. After a reset at frame 1000 the kept moves are put back on
// calls up to frame 1205.
void gameplay_state::restore_moves_early() {
  if (remix_applied && board->frame_counter() <= boot_frame + 205 &&
      !board->switches().games.pn_stance_pn)
    restore_moves();
}

void gameplay_state::restore_moves() {
  const cast_index_data& index = read_cast_record();
  for (const auto& [record, kept] : index.kept_records) {
    if (!rom_holds(*board, record, 8)) continue;
    const uint32_t current = rom_u32(*board, record + field_moves);
    const uint32_t own = rom_le32(kept, field_moves);
    // A record that already has its own moves is skipped, so repeated calls within the window
    // neither write nor log again.
    if (current == own) continue;
    // emplace does not replace an existing entry, so the value held first survives. It must be
    // stored before the write below removes it from the record.
    held_moves.emplace(record, current);
    write_rom_u32(*board, record + field_moves, own);
    if (board->switches().games.pn_holdlog)
      log_event("pn",
                "HOLD %06x frame %" PRIu64 " boot %" PRIu64 ": %06x held, %02x%02x%02x back\n",
                record, board->frame_counter(), boot_frame, held_moves[record],
                kept[field_moves + 2], kept[field_moves + 1], kept[field_moves]);
  }
}

}  // namespace game::pn
