// A made fighter's moves: a move table mixed run by run from its three
// sources' tables, a command table mixed row by row, and the owner byte of
// each special move, in free space of the ROM image.

#include <algorithm>
#include <cstring>

#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

// Each slot owns 0x300 bytes, so slot 2 has its move table at 0xf81600. Slots 0 to 36 end at or
// below 0xf87f00, under the command tables.
constexpr uint32_t made_move_tables = 0xf81000;
constexpr uint32_t made_move_stride = 0x300;
constexpr uint32_t made_command_tables = 0xf88000;
constexpr uint32_t made_command_stride = 0x160;
constexpr uint32_t command_table_bytes = command_rows * command_row_bytes;
// The command table that never gives rows.
constexpr uint32_t rowless_command_word = command_table_list + 4 * 5;
constexpr uint8_t no_owner = 0xfe;

// Little-endian: bytes 01 02 03 04 give 0x04030201. The top byte is widened to unsigned first, as
// 0x80 or more shifted by 24 does not fit a signed int.
uint32_t word_at(const uint8_t* b) {
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

// Works out facts on the source move tables and keeps them in move_facts until a table's bytes in
// the image change. The reference is to that shared member, so a later rebuild changes what a
// caller sees.
const gameplay_state::move_table_facts& gameplay_state::current_move_facts() {
  const cast_index_data& index = cast_index;
  const uint8_t* image = board->images().maincpu.data();
  move_table_facts& facts = move_facts;
  // With move_facts_fixed set, a matching table count is enough and the bytes are not compared.
  if (move_facts_fixed && facts.words.size() == index.move_tables.size()) return facts;
  bool same = facts.words.size() == index.move_tables.size();
  for (size_t t = 0; t < index.move_tables.size() && same; ++t)
    same = std::memcmp(facts.words[t].data(), image + index.move_tables[t], move_table_bytes) == 0;
  if (same) return facts;

  const std::vector<move_run>& runs = index.move_runs;
  facts.words.assign(index.move_tables.size(), {});
  facts.repeated.assign(index.move_tables.size(), {});
  facts.filled.fill(0);
  // Words outside the runs all get the number runs.size(), so they count as one further run in the
  // comparison below.
  std::array<size_t, move_words> run_of{};
  run_of.fill(runs.size());
  for (size_t k = 0; k < runs.size(); ++k)
    for (uint32_t i = runs[k].first; i < runs[k].end; ++i) run_of[i] = k;
  for (size_t t = 0; t < index.move_tables.size(); ++t) {
    std::array<uint32_t, move_words>& words = facts.words[t];
    std::memcpy(words.data(), image + index.move_tables[t], move_table_bytes);
    // A word is repeated only if its value also stands in a different run of the same table: twice
    // within one run does not count. The filled count is the number of tables whose word i is not
    // zero.
    for (uint32_t i = 0; i < move_words; ++i) {
      if (words[i] != 0) facts.filled[i] += 1;
      for (uint32_t j = 0; j < move_words && !facts.repeated[t][i]; ++j)
        facts.repeated[t][i] = run_of[j] != run_of[i] && words[j] == words[i];
    }
  }
  facts.uniform_runs.assign(runs.size(), true);
  for (size_t k = 0; k < runs.size(); ++k)
    for (uint32_t i = runs[k].first; i < runs[k].end; ++i)
      for (const auto& words : facts.words)
        if (words[i] != facts.words[0][i]) facts.uniform_runs[k] = false;
  return facts;
}

// Returns how many words inside the runs stayed empty, or 0 if no table was made. Each run a
// source supplies adds one to that source's entry in name_weights.
int32_t gameplay_state::make_moves(uint32_t host, const std::array<std::string, 3>& names,
                                   std::map<std::string, int32_t>& name_weights) {
  const cast_index_data& index = cast_index;
  const std::vector<uint8_t>& image = board->images().maincpu;
  const auto slot_at = std::find(index.records.begin(), index.records.end(), host);
  const auto slot = static_cast<uint32_t>(slot_at - index.records.begin());
  const uint32_t made = made_move_tables + slot * made_move_stride;
  const uint32_t made_commands = made_command_tables + slot * made_command_stride;
  // These checks come before the first draw and the first write, so a refused host leaves the
  // generator, the image and the weights as they were.
  if (!remix_moves || index.move_runs.empty() || slot_at == index.records.end() ||
      made_commands + command_table_bytes > free_window_end ||
      !rom_holds(*board, made_commands, command_table_bytes) ||
      !rom_holds(*board, made, move_table_bytes))
    return 0;

  auto valid = [&](uint32_t table) {
    return is_move_table_address(table) && rom_holds(*board, table, move_table_bytes);
  };
  // Word i of a table the caller knows to be valid.
  auto word = [&](uint32_t table, uint32_t i) { return word_at(image.data() + table + 4 * i); };
  auto made_word = [&](uint32_t i) { return word_at(image.data() + made + 4 * i); };
  std::array<uint8_t, 6> owners;
  owners.fill(no_owner);
  const std::vector<move_run>& runs = index.move_runs;
  const std::vector<uint32_t>& tables = index.move_tables;
  const move_table_facts& facts = current_move_facts();

  // 1. Which source each run prefers: uniform runs at random, the others
  // dealt out evenly from a random start.
  std::vector<uint32_t> choice(runs.size(), 0);
  // Run 0 stays at choice 0, the first name, in either branch. With fewer than two runs one draw
  // is still taken and its result dropped.
  if (runs.size() < 2) {
    next_random(3);
  } else {
    std::vector<size_t> differing;
    for (size_t k = 1; k < runs.size(); ++k) {
      if (facts.uniform_runs[k]) {
        choice[k] = next_random(3);
      } else {
        differing.push_back(k);
      }
    }
    // Shuffles from the back: four runs take draws of 4, 3 and 2. Dealing then goes round the
    // sources, so with start 2 the four shuffled runs get sources 2, 0, 1 and 2.
    for (size_t i = differing.size(); i-- > 1;)
      std::swap(differing[i], differing[next_random(static_cast<uint32_t>(i + 1))]);
    const uint32_t start = next_random(3);
    for (size_t t = 0; t < differing.size(); ++t)
      choice[differing[t]] = static_cast<uint32_t>((start + t) % 3);
  }

  // 2. The sources' move tables and kinds.
  std::array<uint32_t, 3> src{};
  std::array<uint8_t, 3> kind{};
  for (size_t s = 0; s < 3; ++s) {
    src[s] = record_le32(index, random_record_of_name(names[s]), field_moves);
    kind[s] = 11;
    // The kind comes from the first kept record that has this move table, which need not be the
    // record drawn; 11 stands if there is none.
    for (const auto& [record, kept] : index.kept_records) {
      if (rom_le32(kept, field_moves) != src[s]) continue;
      kind[s] = kept[field_command_set];
      break;
    }
  }
  // A valid source table is one of the index's move tables.
  std::array<bool, 3> src_valid{};
  std::array<size_t, 3> src_table{};
  for (size_t s = 0; s < 3; ++s) {
    src_valid[s] = valid(src[s]);
    src_table[s] =
        static_cast<size_t>(std::find(tables.begin(), tables.end(), src[s]) - tables.begin());
    // The past-the-end index would read outside facts.words, so src_valid has to be tested before
    // source_word is called.
    if (src_table[s] == tables.size()) src_valid[s] = false;
  }
  auto source_word = [&](size_t s, uint32_t i) { return facts.words[src_table[s]][i]; };

  // make_fighter_copy_word on the tables this step has checked.
  uint8_t* made_bytes = board->images().maincpu.data() + made;
  // Copies word i and settles its owner at the same time, so overwriting a word also replaces its
  // owner. A table that is not one of the three sources resets the owner to no_owner.
  auto copy_from = [&](uint32_t table, uint32_t i) {
    uint8_t* to = made_bytes + 4 * i;
    std::memcpy(to, image.data() + table + 4 * i, 4);
    for (size_t e = 0; e < owner_tables.size(); ++e) {
      if (owner_tables[e].flag != 0 || owner_tables[e].index != i) continue;
      uint8_t owner = no_owner;
      for (size_t s = 0; s < 3; ++s)
        if (src[s] == table) owner = kind[s];
      owners[e] = owner;
    }
    // Bytes 03 01 become 7d 01, so 0x00120103 is stored as 0x0012017d. The made word then differs
    // from the source's, which the repeat test in step 3 has to allow for.
    if (to[0] == 3 && to[1] == 1) to[0] = 0x7d;
  };
  // Whether word i of a table stands in it again outside [first, end).
  auto stands_outside = [&](uint32_t table, uint32_t value, const move_run& run) {
    const uint8_t* t = image.data() + table;
    for (uint32_t j = 0; j < move_words; ++j) {
      if (j >= run.first && j < run.end) {
        j = run.end - 1;
        continue;
      }
      if (word_at(t + 4 * j) == value) return true;
    }
    return false;
  };
  // Fills an empty made word where at least half of all characters have a move.
  auto fill_empty = [&](uint32_t i) {
    std::array<uint32_t, 32> candidates;
    size_t count = 0;
    for (size_t s = 0; s < 3; ++s)
      if (src_valid[s] && source_word(s, i) != 0) candidates[count++] = src[s];
    if (count == 0)
      for (size_t t = 0; t < tables.size(); ++t)
        if (count < candidates.size() && facts.words[t][i] != 0) candidates[count++] = tables[t];
    if (count == 0) return;
    // The draw is made before the half test, so the generator moves on even when the word stays
    // empty. With 40 tables, 20 filled ones pass and 19 do not.
    const size_t n = facts.filled[i];
    const uint32_t j = next_random(static_cast<uint32_t>(count));
    if (2 * n >= tables.size()) copy_from(candidates[j], i);
  };

  // 3. Run by run from the best source.
  for (size_t k = 0; k < runs.size(); ++k) {
    const move_run& run = runs[k];
    int best = -1;
    int best_empty = 0;
    // Tries the preferred source first. A later one wins only with strictly fewer empty words: for
    // choice 2 and empties 1, 0, 0 in the order 2, 0, 1, source 0 is taken.
    for (uint32_t t = 0; t < 3; ++t) {
      const uint32_t s = (choice[k] + t) % 3;
      if (!src_valid[s]) continue;
      int empty = 0;
      for (uint32_t i = run.first; i < run.end; ++i)
        if (source_word(s, i) == 0) ++empty;
      if (best < 0 || empty < best_empty) {
        best = static_cast<int>(s);
        best_empty = empty;
      }
    }
    if (best < 0) continue;
    const auto b = static_cast<size_t>(best);
    for (uint32_t i = run.first; i < run.end; ++i) {
      copy_from(src[b], i);
      const uint32_t value = made_word(i);
      if (value == 0) {
        fill_empty(i);
        continue;
      }
      // The stored repeats hold for unchanged source words only; a word that copy_from altered has
      // to be looked up afresh.
      const bool twice = value == source_word(b, i) ? facts.repeated[src_table[b]][i]
                                                    : stands_outside(src[b], value, run);
      if (!twice) continue;
      // Looks for a replacement that is filled and not itself repeated in its own table. If
      // neither other source has one, the repeated word stays.
      for (size_t t = 1; t < 3; ++t) {
        const size_t s = (b + t) % 3;
        if (!src_valid[s]) continue;
        if (source_word(s, i) == 0 || facts.repeated[src_table[s]][i]) continue;
        copy_from(src[s], i);
        if (made_word(i) == 0) fill_empty(i);
        break;
      }
    }
    // A word filled from a table outside the sources has no owner yet; it takes the kind of the
    // run's main source.
    for (size_t e = 0; e < owner_tables.size(); ++e)
      if (owner_tables[e].flag == 0 && owners[e] == no_owner &&
          owner_tables[e].index >= run.first && owner_tables[e].index < run.end)
        owners[e] = kind[b];
    name_weights[names[b]] += 1;
  }

  // 4. Nothing outside the runs.
  uint32_t from = 0;
  // Runs have to be in rising order of first, or the gap before one run would wipe another already
  // filled. For runs 4 to 8 and 10 to 12, ends excluded, this clears words 0 to 3, 8 and 9, and 12
  // onward.
  for (const move_run& run : runs) {
    if (run.first > from) std::memset(made_bytes + 4 * from, 0, 4 * (run.first - from));
    from = std::max(from, run.end);
  }
  if (from < move_words) std::memset(made_bytes + 4 * from, 0, 4 * (move_words - from));

  // 5, 6. The host plays the made table.
  write_rom_u32(*board, host + field_moves, made);
  // Drops the entry of an earlier build, as a new one is set only when a source's word 0 matches
  // the made table's.
  moves_override.erase(host);
  for (size_t s = 0; s < 3; ++s) {
    if (src_valid[s] && source_word(s, 0) == word(made, 0)) {
      moves_override[host] = src[s];
      break;
    }
  }

  // 7-9. Commands, row by row from the sources.
  std::array<uint32_t, 3> cmd{};
  std::array<uint8_t, 3> row_kind{};
  for (size_t s = 0; s < 3; ++s) {
    // Draws again, so the commands can come from another record of the name than the moves did.
    // Set 2 reads list entry 2, set 3 entry 0, sets 9 and 10 entry 1, and 12 or more the default
    // word.
    const uint8_t c = index.kept_records.at(random_record_of_name(names[s]))[field_command_set];
    uint32_t entry_word = command_table_list + 4u * c;
    row_kind[s] = c;
    if (c == 3) {
      entry_word = command_table_list;
      row_kind[s] = 0;
    } else if (c == 9 || c == 10) {
      entry_word = command_table_list + 4;
      row_kind[s] = 1;
    } else if (c >= 12) {
      entry_word = default_command_word;
    }
    cmd[s] = rom_u32(*board, entry_word);
  }
  const uint32_t default_table = rom_u32(*board, default_command_word);
  // Row 0 and the rows no source can fill keep what the default table gives them.
  if (rom_holds(*board, default_table, command_table_bytes))
    std::memmove(board->images().maincpu.data() + made_commands,
                 board->images().maincpu.data() + default_table, command_table_bytes);
  const uint32_t rowless = rom_u32(*board, rowless_command_word);
  for (uint32_t r = 1; r < command_rows; ++r) {
    std::array<size_t, 3> candidates{};
    size_t count = 0;
    for (size_t s = 0; s < 3; ++s) {
      // Summed in 64 bits, since a table address near the top of the 32-bit range would wrap round
      // and pass the size check.
      const uint64_t row = uint64_t{cmd[s]} + uint64_t{command_row_bytes} * r;
      if (cmd[s] == rowless || row + command_row_bytes > image.size()) continue;
      const uint32_t first = rom_u32(*board, static_cast<uint32_t>(row));
      if (first != 0 && first != 0xffffffff) candidates[count++] = s;
    }
    if (count == 0) continue;
    const size_t s = candidates[next_random(static_cast<uint32_t>(count))];
    std::memmove(board->images().maincpu.data() + made_commands + command_row_bytes * r,
                 board->images().maincpu.data() + cmd[s] + command_row_bytes * r,
                 command_row_bytes);
    for (size_t e = 0; e < owner_tables.size(); ++e)
      if (owner_tables[e].flag == 1 && owner_tables[e].index == r) owners[e] = row_kind[s];
  }
  command_table_override[host] = made_commands;
  owner_kinds[host] = owners;

  int32_t empty = 0;
  for (const move_run& run : runs)
    for (uint32_t i = run.first; i < run.end; ++i)
      if (made_word(i) == 0) ++empty;
  return empty;
}

}  // namespace game::pn
