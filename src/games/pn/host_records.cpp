// What stands in each cast record: the game's own character, a made fighter
// from a seed or from the book of made names, or a look (another character
// dressed into the host records). Players choose by a typed name; each
// frame the players' host records get what was asked for.

#include <algorithm>
#include <cctype>

#include "base/log/log.h"
#include "games/pn/player_blocks.h"
#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

// Seeds 1 to 32768 are tried for the book, each costing one full make_fighter call.
constexpr uint32_t book_seeds = 32768;
constexpr uint32_t look_one_byte = 0xfc7acc;

// Sets 0 to 11 index a list of four-byte pointers, so set 5 reads the word 20 bytes into it; a
// higher set reads one shared default word.
uint32_t command_table_of(const karvex& board, uint8_t set) {
  return rom_u32(board, set <= 11 ? command_table_list + 4u * set : default_command_word);
}

}  // namespace

// A look picked for the record answers with its own number. Otherwise only a made fighter has a
// kind: 7 for a head block that was made, 1 to 3 for the heads of three cast members, and 0 for
// the rest.
int32_t gameplay_state::head_kind(uint32_t record) {
  if (auto pick = record_picks.find(record); pick != record_picks.end() && pick->second.mode == 3)
    return pick->second.value;
  if (!fighter_names.contains(record)) return 0;
  const uint32_t head = rom_u32(*board, record + field_head);
  if (is_made_head(head)) return 7;
  for (const auto& [address, kept] : read_cast_record().kept_records) {
    // The worn head is matched against the kept copies, because the live records may have been
    // rewritten with other heads. The first record holding that pointer decides.
    if (rom_le32(kept, field_head) != head) continue;
    const std::string_view name = cast_name(address);
    if (name == cast_table[6].name) return 1;
    if (name == cast_table[17].name) return 2;
    if (name == cast_table[19].name) return 3;
    return 0;
  }
  return 0;
}

// Builds a 256-byte head block for a host whose new look has a head model but no block of its own.
// Each host has a fixed place for it in the ROM image, so a later look reuses the same bytes.
// Nothing is written unless the host, its kept record, the model and the room in the image all
// check out.
void gameplay_state::make_head_block(uint32_t record, uint32_t model) {
  const cast_index_data& index = read_cast_record();
  uint32_t block = 0;
  if (record == first_host) block = 0xf80200;
  if (record == second_host) block = 0xf80300;
  const auto kept = index.kept_records.find(record);
  if (block == 0 || kept == index.kept_records.end() || !is_model_pointer(model) ||
      !rom_holds(*board, block, 256))
    return;
  // The neck word comes from the host's kept record, since dress_host has by now overwritten the
  // live one with the look's bytes.
  const uint32_t own = rom_le32(kept->second, field_head);
  const uint32_t neck = is_own_head(own) ? rom_u32(*board, own + 0x3c) : 0;
  const std::span<uint8_t> bytes = rom_range(*board, block, 256);
  std::fill(bytes.begin(), bytes.end(), 0);
  // The first word points at the second half of the block, where the 32 words from 0x80 to 0xff
  // all name the same model.
  write_rom_u32(*board, block, block + 0x80);
  write_rom_u32(*board, block + 0x3c, neck);
  for (uint32_t w = 0x80; w < 0x100; w += 4) write_rom_u32(*board, block + w, model);
  // The record is pointed at the block last, once its contents are complete.
  write_rom_u32(*board, record + field_head, block);
}

// Copies the kept record of the look's source character over a host record. Looks run from 1 to 7;
// other numbers, or a source or host with no kept record, leave things as they are.
// set_record_pick calls this after it has cleared the made fighter's data, so the overrides set
// here stay.
void gameplay_state::dress_host(uint32_t record, int32_t look) {
  if (look < 1 || look > 7) return;
  const cast_index_data& index = read_cast_record();
  // Each look has two sources, one for the first host and one for the second.
  const uint32_t source = look_sources[static_cast<size_t>(look)][record == first_host ? 0 : 1];
  const auto from = index.kept_records.find(source);
  if (from == index.kept_records.end() || !index.kept_records.contains(record)) return;
  const kept_record& bytes = from->second;
  const std::span<uint8_t> target = rom_range(*board, record, cast_record_bytes);
  std::copy(bytes.begin(), bytes.end(), target.begin());
  look_names[record] = std::string(cast_name(source));
  // The moves and command table are taken from the source as well, so they match the copied record
  // and not the host's own character.
  moves_override[record] = rom_le32(bytes, field_moves);
  command_table_override[record] = command_table_of(*board, bytes[field_command_set]);
  // The byte is changed only if it still holds 3 and the byte after it holds 1; set_host_look
  // switches it back.
  if (look == 1 && rom_byte(*board, look_one_byte + 1) == 1 && rom_byte(*board, look_one_byte) == 3)
    write_rom_byte(*board, look_one_byte, 0x7d);
  if (rom_le32(bytes, field_head) == 0) make_head_block(record, rom_le32(bytes, field_head_model));
}

// Puts a choice into a record: mode 0 restores the game's own character, 1 takes a fighter from
// the book at random, 2 makes the fighter of the seed in value, and 3 applies the look numbered in
// value. The caller must rewrite the roster model and slot tables afterwards, as pick_characters
// does.
void gameplay_state::set_record_pick(uint32_t record, int32_t mode, int32_t value) {
  const cast_index_data& index = read_cast_record();
  const auto kept = index.kept_records.find(record);
  if (kept == index.kept_records.end()) return;
  // Modes 0 and 1 carry no value, so it is stored as 0, the same form pick_characters builds for
  // its comparison.
  record_picks[record] = {mode, mode == 0 || mode == 1 ? 0 : value};
  look_names.erase(record);
  if (mode == 0 || mode == 3) {
    // The kept bytes go back first for a look too, and what was stored for a made fighter is
    // erased, so nothing of it shows through the look.
    const std::span<uint8_t> target = rom_range(*board, record, cast_record_bytes);
    std::copy(kept->second.begin(), kept->second.end(), target.begin());
    fighter_names.erase(record);
    fighter_random.erase(record);
    fighter_tone.erase(record);
    fighter_outfit.erase(record);
    outfit_histograms.erase(record);
    skin_references.erase(record);
    moves_override.erase(record);
    command_set_override.erase(record);
    owner_kinds.erase(record);
    command_table_override.erase(record);
    if (mode == 3) dress_host(record, value);
  } else if (mode == 1) {
    name_fighter(record);
  } else {
    // The seed is lent to make_fighter so that the same value makes the same fighter, then put
    // back so the running random sequence goes on undisturbed. roll_record_values comes after that
    // and sees the running seed.
    const uint32_t saved = seed;
    seed = static_cast<uint32_t>(value);
    make_fighter(record);
    seed = saved;
    roll_record_values(record);
  }
}

// Makes a randomly chosen fighter of the book in the record. With an empty book the fighter is
// made straight from the running seed.
void gameplay_state::name_fighter(uint32_t record) {
  if (!read_cast_record().kept_records.contains(record)) return;
  const std::map<std::string, int32_t>& book = fill_name_book();
  if (book.empty()) {
    make_fighter(record);
    return;
  }
  auto entry = book.begin();
  // next_random gives 0 to size - 1, so the iterator stops on a real entry.
  std::advance(entry, next_random(static_cast<uint32_t>(book.size())));
  const uint32_t saved = seed;
  seed = static_cast<uint32_t>(entry->second);
  make_fighter(record);
  seed = saved;
  roll_record_values(record);
  if (board->switches().games.pn_randlog) {
    const auto made = fighter_names.find(record);
    // Making a seed again should give the name stored in the book; a difference is logged.
    if (made != fighter_names.end() && made->second != entry->first)
      log_event("pn", "NAMED %06x seed %u: %s, made %s\n", record,
                static_cast<uint32_t>(entry->second), entry->first.c_str(), made->second.c_str());
  }
}

// Builds the map from made name to seed once, by making a fighter for each seed in the first host
// record and noting its name. The first call is slow. The ROM image and the state saved below are
// put back afterwards, so play goes on as before.
const std::map<std::string, int32_t>& gameplay_state::fill_name_book() {
  const cast_index_data& index = read_cast_record();
  // While the cast record is not ready the book stays unmarked, so a later call tries again.
  if (name_book_made || index.records.empty() || !index.kept_records.contains(first_host))
    return name_book;
  // Marked before the loop, so a call from within the making would return the book as it stands
  // and not start over.
  name_book_made = true;
  // Every fighter of the book is made in the one host record and taken back.
  const std::vector<uint8_t> image = board->images().maincpu;
  const auto names = fighter_names;
  const auto randoms = fighter_random;
  const auto tones = fighter_tone;
  const auto outfits = fighter_outfit;
  const auto tables = command_table_override;
  const auto moves = moves_override;
  const auto sets = command_set_override;
  const auto owners = owner_kinds;
  const uint32_t saved_seed = seed;
  const bool saved_moves = remix_moves;
  // The book is made with remixed moves on, whatever the present setting, which is restored below.
  remix_moves = true;
  const bool any_look = board->switches().games.pn_any_look;
  // Seed 0 is left out because next_random takes it as not yet seeded and would draw one from the
  // switch or the clock.
  for (uint32_t u = 1; u <= book_seeds; ++u) {
    seed = u;
    make_fighter(first_host);
    move_facts_fixed = true;
    // Unless the switch allows every look, fighters whose head matches the torso, or whose look
    // share is above 0.6, get no entry.
    if (!any_look && (head_matches_torso || look_share > 0.6f)) continue;
    const auto made = fighter_names.find(first_host);
    // emplace keeps an existing entry, so a name made by several seeds belongs to the lowest of
    // them.
    if (made != fighter_names.end()) name_book.emplace(made->second, static_cast<int32_t>(u));
  }
  move_facts_fixed = false;
  // The bytes are copied back in place, so pointers and spans into the image stay valid.
  std::copy(image.begin(), image.end(), board->images().maincpu.begin());
  fighter_names = names;
  fighter_random = randoms;
  fighter_tone = tones;
  fighter_outfit = outfits;
  command_table_override = tables;
  moves_override = moves;
  command_set_override = sets;
  owner_kinds = owners;
  seed = saved_seed;
  remix_moves = saved_moves;
  return name_book;
}

// Turns typed text into a mode and value: empty is the game's own character, * a random fighter,
// #1 to #7 a look, and other text a name that must be in the book. Spaces are dropped and case is
// ignored. A refused text returns false and leaves the earlier choice standing. Nothing changes on
// the board until pick_characters runs.
bool gameplay_state::set_fighter_name(uint32_t player, std::string_view text) {
  if (player > 1) return false;
  std::string name;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char c : text)
    if (c != ' ') name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  int32_t mode = 0;
  int32_t value = 0;
  if (name.empty()) {
    mode = 0;
  } else if (name == "*") {
    mode = 1;
  } else if (name.front() == '#') {
    int32_t n = 0;
    // Reading stops once n reaches 100, so a long run of digits can't overflow: #12345 stops at
    // 123 and is refused. It also stops at the first other character, so #3X counts as look 3.
    for (size_t k = 1;
         k < name.size() && std::isdigit(static_cast<unsigned char>(name[k])) && n < 100; ++k)
      n = 10 * n + (name[k] - '0');
    if (n < 1 || n > 7) return false;
    mode = 3;
    value = n;
  } else {
    const std::map<std::string, int32_t>& book = fill_name_book();
    const auto found = book.find(name);
    if (found == book.end()) return false;
    mode = 2;
    value = found->second;
  }
  name_mode[player] = mode;
  name_value[player] = value;
  return true;
}

// Writes one row of look values into fixed ROM spots, then brings what depends on them into line:
// the select table, the extra head block, the look's records, two grid cells and one switched
// byte.
void gameplay_state::set_host_look(int32_t look) {
  if (!rom_holds(*board, 0, 0xfd2eeb)) return;
  // The original bytes are saved once, before the first write, in one flat list in the order of
  // the spots.
  if (kept_look_spots.empty()) {
    for (const rom_spot& spot : look_spots)
      for (uint32_t n = 0; n < spot.length; ++n)
        kept_look_spots.push_back(rom_byte(*board, spot.address + n));
    // The spots from the seventh on are changed only if these two held 22 and 11 at the start;
    // otherwise they keep their saved bytes.
    look_spots_valid = rom_byte(*board, look_spots[6].address) == 22 &&
                       rom_byte(*board, look_spots[7].address) == 11;
  }
  const int32_t f = std::clamp(look, 0, 7);
  const auto& row = look_rows[static_cast<size_t>(f)];
  size_t saved_at = 0;
  for (size_t i = 0; i < look_spots.size(); ++i) {
    const rom_spot& spot = look_spots[i];
    // A row value of -1 means the original bytes, so going back to a plain look restores what was
    // there.
    const bool saved = row[i] == -1 || (i > 5 && !look_spots_valid);
    for (uint32_t n = 0; n < spot.length; ++n) {
      const uint8_t byte = saved ? kept_look_spots[saved_at + n]
                                 : static_cast<uint8_t>(static_cast<uint32_t>(row[i]) >> (8 * n));
      write_rom_byte(*board, spot.address + n, byte);
    }
    // Advanced for each spot, restored or not, since the saved bytes of the next one follow
    // directly.
    saved_at += spot.length;
  }
  host_chars = {rom_byte(*board, look_spots[6].address), rom_byte(*board, look_spots[7].address)};
  write_select_table();
  // A row holds the low part of a ROM address; a value of 0x1000 would stand for 0xfd1000. -1
  // gives 0, no address.
  const uint32_t position = row[0] == -1 ? 0 : static_cast<uint32_t>(row[0]) | 0xfd0000;
  make_extra_head_block(position);
  if (look > 0) {
    look_records = {position, static_cast<uint32_t>(row[1]) | 0xfd0000};
  } else {
    look_records = {0, 0};
  }
  host_look = f;
  if (remix_applied) {
    // A made fighter standing in a record that the look now uses gives way to the game's own
    // character, and the tables are written again to match.
    for (uint32_t record : look_records) {
      if (record == 0 || !fighter_names.contains(record)) continue;
      set_record_pick(record, 0, 0);
      write_roster_model_table();
      write_slot_tables();
    }
  }
  if (rom_byte(*board, 0xfd2f23) == 5) {
    const uint8_t shown = rom_byte(*board, first_select_grid);
    // The cell is rewritten only while it shows one of the two characters swapped here, so other
    // contents stay. The second grid below follows the same rule with 11 in place of 22.
    if (shown == 22 || shown == 5) write_rom_byte(*board, first_select_grid, look < 7 ? 22 : 5);
  }
  if (rom_byte(*board, 0xfd2f2c) == 5) {
    const uint8_t shown = rom_byte(*board, second_select_grid);
    if (shown == 11 || shown == 5) write_rom_byte(*board, second_select_grid, look < 7 ? 11 : 5);
  }
  if (rom_holds(*board, 0, 0xfc7ad0) && rom_byte(*board, look_one_byte + 1) == 1) {
    const uint8_t now = rom_byte(*board, look_one_byte);
    if (now == 0x7d || now == 3) {
      // The byte is shared by the host look and the typed looks, so it must stay at 0x7d while
      // either player has picked look 1 with the remix on.
      bool dressed = look == 1;
      for (size_t p = 0; p < 2; ++p)
        if (remix_on && name_mode[p] == 3 && name_value[p] == 1) dressed = true;
      write_rom_byte(*board, look_one_byte, dressed ? 0x7d : 3);
    }
  }
  set_look_row(f);
}

// Gives fresh fighters to the records that are not being kept, then rewrites the tables that show
// them.
void gameplay_state::refresh_fighters() {
  const cast_index_data& index = read_cast_record();
  names_refresh = false;
  for (uint32_t p = 0; p < 2; ++p) {
    if ((player_status(*board, p) & 0x10) == 0) continue;
    const uint8_t q = ram_byte(*board, select_position + player_stride * p);
    // A position past 17 or a character past 25 leaves the player with no cursor record, 0, and
    // not a pointer read from beyond the tables.
    const uint8_t character = q <= 17 ? rom_byte(*board, first_select_grid + q) : 0xff;
    cursor_records[p] =
        q <= 17 && character <= 25 ? rom_u32(*board, roster_table + 4u * character) : 0;
  }
  for (uint32_t record : index.records) {
    // The two hosts are passed over here, as they have their own conditions below.
    if (record == first_host || record == second_host || is_kept_record(record)) continue;
    name_fighter(record);
  }
  if (board->nvram().size() > 0x7600 &&
      ((player_status(*board, 0) | player_status(*board, 1)) & 8) != 0) {
    for (uint32_t host : {first_host, second_host}) {
      // A host that a player is using is left alone, so a fighter does not change under its
      // player.
      if (is_kept_record(host) || host == player_record(0) || host == player_record(1)) continue;
      const auto held = held_fighters.find(host);
      // While the fight latch is set, a held fighter is brought back as it was; without either,
      // the host gets a new one.
      if (held == held_fighters.end() || !fight_latch) {
        name_fighter(host);
        continue;
      }
      restore_fighter(host, held->second);
    }
  }
  write_roster_model_table();
  write_slot_tables();
}

// Matches the host records to the players' typed choices, then corrects the select positions to
// agree. It is meant to be called repeatedly: records and tables are written only when something
// differs.
void gameplay_state::pick_characters() {
  const std::array<uint32_t, 2> played{player_record(0), player_record(1)};
  bool changed = false;
  for (uint32_t host : {first_host, second_host}) {
    // If both players stand on the same host, the first player's choice decides.
    const int player = played[0] == host ? 0 : played[1] == host ? 1 : -1;
    const auto current = record_picks.find(host);
    if (player >= 0) {
      const auto p = static_cast<size_t>(player);
      const int32_t mode = name_mode[p];
      const record_pick want{mode, mode == 0 || mode == 1 ? 0 : name_value[p]};
      // The value counts only for seeds and looks. A random pick therefore compares equal once
      // made, and is not rolled again on each call.
      const bool same = current != record_picks.end() && current->second.mode == want.mode &&
                        (want.mode <= 1 || current->second.value == want.value);
      if (!same) {
        set_record_pick(host, want.mode, want.value);
        changed = true;
      }
      continue;
    }
    if (current == record_picks.end() || current->second.mode == 0) continue;
    // A host without a player goes back to its own character, unless a player remembered on it
    // still has status bit 0x10 set.
    const bool remembered =
        (host == remembered_pick[0] && (player_status(*board, 0) & 0x10) != 0) ||
        (host == remembered_pick[1] && (player_status(*board, 1) & 0x10) != 0);
    if (remembered) continue;
    set_record_pick(host, 0, 0);
    changed = true;
  }
  if (changed) {
    write_roster_model_table();
    write_slot_tables();
  }
  const bool randlog = board->switches().games.pn_randlog;
  for (uint32_t p = 0; p < 2; ++p) {
    if (played[p] == 0 || (player_status(*board, p) & 0x90) != 0x90) continue;
    remembered_pick[p] = played[p];
    const uint32_t at = select_position + player_stride * p;
    const uint8_t q = ram_byte(*board, at);
    // The first host belongs to select position 0 and the second to 9. Only a position already on
    // one of these two is moved.
    const uint8_t t = played[p] == first_host ? 0 : 9;
    if ((q == 0 || q == 9) && q != t) {
      if (randlog) log_event("pn", "PICK pl%d character %d -> %d\n", p, q, t);
      write_ram_byte(*board, at, t);
    }
  }
  for (uint32_t p = 0; p < 2; ++p) {
    const uint32_t other = played[1 - p];
    // This step is for a player with no character yet and no typed choice, while the other player
    // has one.
    if (played[p] != 0 || name_mode[p] != 0 || (player_status(*board, p) & 0x98) != 0x98 ||
        other == 0)
      continue;
    const uint32_t at = select_position + player_stride * p;
    const uint8_t q = ram_byte(*board, at);
    // The position would lead to the host the other player is using, so it goes to the opposite
    // one: 9 - q turns 0 into 9 and 9 into 0.
    if ((q == 0 && other == first_host) || (q == 9 && other == second_host)) {
      if (randlog) log_event("pn", "PICK pl%d (normal) character %d -> %d\n", p, q, 9 - q);
      write_ram_byte(*board, at, static_cast<uint8_t>(9 - q));
    }
  }
}

void gameplay_state::pick_characters_when_ready() {
  // The select positions lie near the end of this range, so a smaller nvram means there is nothing
  // to work on.
  if (board->nvram().size() > 0x75ff) pick_characters();
}

bool set_fighter_name(karvex& board, int32_t player, std::string_view text) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  // Negative players are refused before the cast, which would turn -1 into a very large number.
  if (!state || player < 0) return false;
  return state->set_fighter_name(static_cast<uint32_t>(player), text);
}

const std::map<std::string, int32_t>& name_book(karvex& board) {
  // A reference must be returned even when the board runs another game, so an empty map with
  // static lifetime stands in.
  static const std::map<std::string, int32_t> none;
  const std::shared_ptr<gameplay_state> state = state_of(board);
  if (!state) return none;
  return state->fill_name_book();
}

void set_host_look(karvex& board, int32_t look) {
  if (const std::shared_ptr<gameplay_state> state = state_of(board)) state->set_host_look(look);
}

bool patch_slot_code(karvex& board, bool on) {
  const std::shared_ptr<gameplay_state> state = state_of(board);
  return state ? state->patch_slot_code(on) : false;
}

}  // namespace game::pn
