// The fighting game's frame end. The remix watches the select screen and
// both players: it re-applies when the screen comes up, keeps the host
// records holding the fighters the players chose, leans and builds their
// models every frame, gives a host record back to its own character when no
// player uses it, and renames made fighters a player has left. After it come
// the move tables held since the reset, the strand log and the ranking names.

#include <cinttypes>

#include "base/log/log.h"
#include "games/pn/player_blocks.h"
#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

constexpr size_t picking_ram = 0x7600;     // at least this for picking characters
constexpr size_t name_watch_ram = 0x1eb5;  // at least this for the name watch
constexpr uint64_t early_frames = 205;
constexpr int32_t latch_frames = 120;

}  // namespace

void gameplay_state::end_frame() {
  if (picture_armed) update_name_picture();
  const size_t ram = board->nvram().size();
  if (remix_on) {
    run_remix_frame();
  } else if (host_look > 0 && name_box_visible() && ram > picking_ram) {
    write_player_marks();
  }
  if (!held_moves.empty() && board->frame_counter() - boot_frame > early_frames) {
    for (const auto& [record, moves] : held_moves)
      write_rom_u32(*board, record + field_moves, moves);
    held_moves.clear();
  } else if (look_records[0] != 0) {
    write_player_names();
  }
  if (board->switches().games.pn_strandlog && ram > 0xffff) log_strands();
  update_ranking_names();
}

void gameplay_state::run_remix_frame() {
  const bool v = name_box_visible();
  const size_t ram = board->nvram().size();
  const uint64_t frame = board->frame_counter();
  auto status = [&](uint32_t p) { return player_status_byte(p); };
  const bool a_player_plays = ram > picking_ram && ((status(0) | status(1)) & 8) != 0;

  // Made fighters the players leave, and the records seen in a fight.
  auto name_watch = [&] {
    std::array<uint32_t, 2> current{};
    for (uint32_t p = 0; p < 2; ++p)
      current[p] = ram_u32(*board, player_record_word + player_stride * p);
    if (a_player_plays) {
      if (!fight_latch) {
        seen_records.clear();
        built_records.clear();
        held_fighters.clear();
      }
      fight_latch = true;
      fight_latch_frames = 0;
      if (!v)
        for (uint32_t p = 0; p < 2; ++p)
          if ((status(p) & 8) == 0 && current[p] >> 16 == 0x00fd) seen_records.insert(current[p]);
    } else if (fight_latch && !v && ++fight_latch_frames > latch_frames) {
      fight_latch = false;
      seen_records.clear();
      built_records.clear();
      held_fighters.clear();
    }
    for (uint32_t p = 0; p < 2; ++p) {
      if (current[p] == last_player_record[p]) continue;
      const uint32_t old = last_player_record[p];
      last_player_record[p] = current[p];
      if (old == first_host || old == second_host || is_kept_record(old) || old == current[1 - p] ||
          v || fight_latch)
        continue;
      name_fighter(old);
      write_roster_model_table();
      write_slot_tables();
      restore_moves_early();
    }
  };

  if (v) {
    if (!name_box_shown) {
      inside_remix_frame = true;
      apply_remix();
      inside_remix_frame = false;
      applied_frame = static_cast<int64_t>(frame);
    }
    if (ram >= picking_ram) pick_characters();
    if (host_look == 0 && ram > picking_ram) choose_look_row();
    if (ram > picking_ram) write_player_marks();
    update_lean();
    fix_strands();
    write_player_names();
    build_models(true);
    if (remix_names && ram >= name_watch_ram) name_watch();
    name_box_shown = true;
    sync_command_sets();
    return;
  }

  if (name_box_shown && names_refresh) refresh_fighters();
  update_lean();
  fix_strands();
  write_player_names();
  build_models(false);
  if (remix_on && a_player_plays) {
    const uint32_t first = ram_u32(*board, player_record_word);
    const uint32_t second = ram_u32(*board, player_record_word + player_stride);
    for (uint32_t host : {first_host, second_host}) {
      const auto pick = record_picks.find(host);
      if (pick == record_picks.end() || pick->second.mode == 0) continue;
      bool used = host == first || host == second;
      for (uint32_t p = 0; p < 2; ++p)
        used = used || ((status(p) & 8) != 0 && remembered_pick[p] == host);
      if (used) continue;
      if (board->switches().games.pn_randlog)
        log_event("pn", "GONE %06x back to %s's own, frame %" PRIu64 "\n", host,
                  std::string(cast_name(host)).c_str(), frame);
      set_record_pick(host, 0, 0);
      if (remix_names) name_fighter(host);
      write_roster_model_table();
      write_slot_tables();
    }
  }
  if (remix_names && ram >= name_watch_ram) name_watch();
  applied_frame = -1;
  name_box_shown = false;
  sync_command_sets();
}

void gameplay_state::choose_look_row() {
  int32_t chosen = -1;
  bool mixed = false;
  for (uint32_t p = 0; p < 2; ++p) {
    int32_t k = -1;
    if (const uint32_t r = player_record(p); r != 0) {
      k = head_kind(r);
    } else if ((player_status_byte(p) & 8) != 0 && player_cursor(p) <= 8) {
      const uint8_t character =
          rom_byte(*board, (p == 0 ? first_select_grid : second_select_grid) + player_cursor(p));
      if (character <= 25) {
        const uint32_t roster = rom_u32(*board, roster_table + 4u * character);
        if (roster == first_host || roster == second_host) k = 0;
      }
    }
    if (k < 0) continue;
    if (chosen < 0) {
      chosen = k;
    } else if (k != chosen) {
      mixed = true;
    }
  }
  set_look_row(chosen > 0 && !mixed ? chosen : 0);
}

}  // namespace game::pn
