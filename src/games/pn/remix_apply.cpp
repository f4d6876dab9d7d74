// Bringing the remix into a known state: the made fighters the players and
// the fight still need are kept aside, every cast record goes back to its
// kept bytes, the per-record values are forgotten, and with the remix on the
// kept fighters come back and the two host records are filled from the
// players' picks. Switching the remix on or off re-applies and resets the
// drawing state of both players.

#include <algorithm>

#include "games/pn/player_blocks.h"
#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

constexpr uint64_t early_frames = 205;
constexpr uint32_t opponent_command_byte = 0xfd0524;

// A made fighter kept for the length of one apply, with its pick.
struct fight_snapshot {
  // The pick is a copy, because apply_remix clears record_picks before it puts the fighter back.
  uint32_t record = 0;
  held_fighter fighter;
  record_pick pick;
};

}  // namespace

// Copies the record's bytes as they now stand in the ROM image, not the index's kept bytes,
// together with the values the maps hold for it. A value with no entry keeps its flag false, or -1
// for the command set.
held_fighter gameplay_state::hold_fighter(uint32_t record) const {
  held_fighter fighter;
  for (uint32_t n = 0; n < cast_record_bytes; ++n) fighter.bytes[n] = rom_byte(*board, record + n);
  if (const auto name = fighter_names.find(record); name != fighter_names.end())
    fighter.name = name->second;
  if (const auto random = fighter_random.find(record); random != fighter_random.end()) {
    fighter.has_random = true;
    fighter.random = random->second;
  }
  if (const auto tone = fighter_tone.find(record); tone != fighter_tone.end()) {
    fighter.has_tone = true;
    fighter.tone = tone->second;
    // The outfit is held only along with a tone, and is 0 if the record has none.
    const auto outfit = fighter_outfit.find(record);
    fighter.outfit = outfit != fighter_outfit.end() ? outfit->second : 0;
  }
  if (const auto moves = moves_override.find(record); moves != moves_override.end()) {
    fighter.has_moves = true;
    fighter.moves = moves->second;
  }
  if (const auto table = command_table_override.find(record);
      table != command_table_override.end()) {
    fighter.has_command_table = true;
    fighter.command_table = table->second;
  }
  if (const auto set = command_set_override.find(record); set != command_set_override.end())
    fighter.command_set = set->second;
  if (const auto kinds = owner_kinds.find(record); kinds != owner_kinds.end()) {
    fighter.has_owner_kinds = true;
    fighter.owner_kinds = kinds->second;
  }
  return fighter;
}

// Writes back what hold_fighter took. Values that were not held are skipped, and an entry the maps
// already have for them is left alone.
void gameplay_state::restore_fighter(uint32_t record, const held_fighter& fighter) {
  const std::span<uint8_t> target = rom_range(*board, record, cast_record_bytes);
  // The size of the target range sets the length, so no byte is written beyond it.
  std::copy(fighter.bytes.begin(), fighter.bytes.begin() + static_cast<long>(target.size()),
            target.begin());
  if (!fighter.name.empty()) fighter_names[record] = fighter.name;
  if (fighter.has_random) fighter_random[record] = fighter.random;
  if (fighter.has_tone) {
    fighter_tone[record] = fighter.tone;
    fighter_outfit[record] = fighter.outfit;
  }
  if (fighter.has_moves) moves_override[record] = fighter.moves;
  if (fighter.has_command_table) command_table_override[record] = fighter.command_table;
  if (fighter.command_set >= 0)
    command_set_override[record] = static_cast<uint8_t>(fighter.command_set);
  if (fighter.has_owner_kinds) owner_kinds[record] = fighter.owner_kinds;
}

// The order matters: fighters are copied while their bytes are still in the ROM, then the kept
// bytes go back and the maps are cleared, and only then are the copies restored and the hosts
// filled.
void gameplay_state::apply_remix() {
  const cast_index_data& index = read_cast_record();
  std::vector<fight_snapshot> snapshots;
  // The pointer returned leads into `snapshots`, so it holds only until the next push_back.
  auto snapshot_of = [&](uint32_t record) -> const fight_snapshot* {
    for (const fight_snapshot& s : snapshots)
      if (s.record == record) return &s;
    return nullptr;
  };
  // The value counts only for modes above 1. In modes 0 and 1 it becomes 0, so picks that differ
  // only in an unused value compare equal.
  auto pick_of = [&](uint32_t player) {
    const int32_t mode = name_mode[player];
    return record_pick{mode, mode > 1 ? name_value[player] : 0};
  };

  if (remix_applied) {
    if (remix_on) {
      // A player's fighter is kept only if its pick is still the player's current one, status bit
      // 0x10 is set and the select position is a multiple of 9, such as 0, 9 or 18. If both
      // players share a record it is taken once.
      for (uint32_t p = 0; p < 2; ++p) {
        const uint32_t r = player_record(p);
        const auto pick = record_picks.find(r);
        if (r == 0 || pick == record_picks.end() || (player_status(*board, p) & 0x10) == 0 ||
            ram_byte(*board, select_position + player_stride * p) % 9 != 0 ||
            pick->second != pick_of(p) || snapshot_of(r) != nullptr)
          continue;
        snapshots.push_back({r, hold_fighter(r), pick->second});
      }
    }
    if (remix_on && remix_names && fight_latch) {
      // During a fight with remix names on, other named cast records that were seen are kept too,
      // with an empty pick if they had none. The two hosts are left to the loop below.
      for (uint32_t record : seen_records) {
        if (record == first_host || record == second_host || !index.kept_records.contains(record) ||
            !fighter_names.contains(record) || snapshot_of(record) != nullptr)
          continue;
        const auto pick = record_picks.find(record);
        snapshots.push_back({record, hold_fighter(record),
                             pick != record_picks.end() ? pick->second : record_pick{}});
      }
      // Seen hosts go into held_fighters, which outlives this call. A host already held there
      // keeps its earlier copy.
      for (uint32_t host : {first_host, second_host})
        if (seen_records.contains(host) && fighter_names.contains(host) &&
            !held_fighters.contains(host))
          held_fighters.emplace(host, hold_fighter(host));
    }
    // Every record is put back, including those just copied, so nothing of the last apply remains
    // when the remix is off.
    for (const auto& [record, kept] : index.kept_records) {
      const std::span<uint8_t> target = rom_range(*board, record, cast_record_bytes);
      std::copy(kept.begin(), kept.begin() + static_cast<long>(target.size()), target.begin());
    }
  }

  remix_applied = false;
  fighter_names.clear();
  look_names.clear();
  moves_override.clear();
  command_set_override.clear();
  owner_kinds.clear();
  command_table_override.clear();
  held_moves.clear();
  record_picks.clear();

  if (remix_on) {
    remix_applied = true;
    // Hosts wait for the next loop, which brings back their pick as well.
    for (const fight_snapshot& s : snapshots)
      if (s.record != first_host && s.record != second_host) restore_fighter(s.record, s.fighter);
    // The size test comes first so that the status bytes are not read from a shorter RAM.
    const bool a_player_plays = board->nvram().size() > 0x7600 &&
                                ((player_status(*board, 0) | player_status(*board, 1)) & 8) != 0;
    for (uint32_t host : {first_host, second_host}) {
      // A kept host skips set_record_pick at the end of the loop, so it is not filled anew.
      if (const fight_snapshot* s = snapshot_of(host)) {
        restore_fighter(host, s->fighter);
        record_picks[host] = s->pick;
        if (s->pick.mode == 3) dress_host(host, s->pick.value);
        continue;
      }
      record_pick pick;
      // Player index 1 is asked first and so decides when both players stand on the same host.
      // With no one playing, the first host follows index 0 and the second index 1, unless that
      // mode is 0. Otherwise the pick stays {0, 0}.
      if (player_record(1) == host) {
        pick = pick_of(1);
      } else if (player_record(0) == host) {
        pick = pick_of(0);
      } else if (!a_player_plays) {
        const uint32_t own_player = host == first_host ? 0 : 1;
        if (name_mode[own_player] != 0) pick = pick_of(own_player);
      }
      set_record_pick(host, pick.mode, pick.value);
    }
    // Inside a remix frame only the flag is set; elsewhere the fighters are refreshed at once.
    names_refresh = remix_names;
    if (names_refresh && !inside_remix_frame) refresh_fighters();
    write_roster_model_table();
    write_slot_tables();
    // Moves are restored here only up to 205 frames after boot_frame, and not with the
    // pn_stance_pn switch on.
    if (board->frame_counter() - boot_frame <= early_frames &&
        !board->switches().games.pn_stance_pn)
      restore_moves();
    if (host_look > 0) make_extra_head_block(look_records[0]);
    return;
  }
  // Reached with the remix off: both tables are still written, and a host look still gets its
  // extra head block.
  write_roster_model_table();
  write_slot_tables();
  if (host_look > 0) make_extra_head_block(look_records[0]);
}

void gameplay_state::switch_remix(bool on, bool moves, bool names) {
  // The flags must be set before apply_remix, which reads them. When switching off, remix_applied
  // is still true there, and that is what sends the records back to their kept bytes.
  remix_on = on;
  name_box_shown = false;
  remix_moves = moves && on;
  remix_names = names && on;
  apply_remix();
  update_lean();

  // Neck fits, builds, model sets and departing fighters describe the fighters from before the
  // switch, so both players start empty.
  neck_fits = {};
  for (uint32_t p = 0; p < 2; ++p) {
    builds[p] = build_record{};
    model_set[p].clear();
    departing_fighters[p] = departing_fighter{};
  }
  last_no_schedule = false;

  if (on) return;
  std::vector<uint8_t>& image = board->images().maincpu;
  // Unless tables_on is set, the free window is filled with 0xff. This has to follow apply_remix,
  // because the made roster model table at 0xf80800 lies inside the window.
  if (!tables_on) {
    // Leaving here skips nothing below: an image shorter than 0xfc0000 cannot hold the byte at
    // 0xfd0524 either.
    if (image.size() < free_window_end) return;
    std::fill(image.begin() + free_window_first, image.begin() + free_window_end, 0xff);
  }
  // A negative saved_rom_byte means there is no byte to put back.
  if (saved_rom_byte >= 0 && image.size() > opponent_command_byte)
    image[opponent_command_byte] = static_cast<uint8_t>(saved_rom_byte);
}

void set_remix(karvex& board, bool on, bool moves, bool names) {
  if (const std::shared_ptr<gameplay_state> state = state_of(board))
    state->switch_remix(on, moves, names);
}

}  // namespace game::pn
