// A made fighter: the body parts of up to three of the game's characters,
// a head from one of them (now and then another's), moves mixed from all
// three and a name made from theirs, built into a cast record of the ROM
// image. Every choice is a draw of the state's generator, so a seed always
// makes the same fighter.

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "base/log/log.h"
#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

// Both fields can point into their own record, so a copy of the record needs them moved to its new
// address.
constexpr std::array<uint32_t, 2> self_pointers{field_part_list_a, field_part_list_b};
constexpr uint32_t list_words = 32;
constexpr uint32_t head_tries = 100;

bool in_list(std::span<const std::string_view> list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

// Throws std::out_of_range for a name without records, which make_fighter catches. An empty list
// throws as well, since a draw from 0 gives 0.
uint32_t gameplay_state::random_record_of_name(const std::string& name) {
  const std::vector<uint32_t>& list = cast_index.records_by_name.at(name);
  return list.at(next_random(static_cast<uint32_t>(list.size())));
}

// Draws the name first and then one of its records, so a name with ten records is no likelier than
// a name with one. The index must hold at least one name.
uint32_t gameplay_state::random_record() {
  const auto& by_name = cast_index.records_by_name;
  auto name = by_name.begin();
  std::advance(name, next_random(static_cast<uint32_t>(by_name.size())));
  return name->second.at(next_random(static_cast<uint32_t>(name->second.size())));
}

void gameplay_state::make_fighter(uint32_t host) {
  try {
    build_fighter(host);
  } catch (const std::out_of_range&) {
    // Only a ROM whose cast index lacks a character the remix draws from
    // gets here: the record keeps what was built so far.
    log_once({"pn", "made fighter without its sources"},
             "pn: a made fighter for %06x lacks a source record in the cast index\n", host);
  }
}

// The number and order of draws decide the result: a draw added, dropped or moved gives a
// different fighter for the same seed. Sources are read from the kept records, because the host's
// record in the image is written here and may already hold an earlier build.
void gameplay_state::build_fighter(uint32_t host) {
  const cast_index_data& index = read_cast_record();
  const game_switches& switches = board->switches().games;
  const uint32_t home = host == second_host ? second_host : first_host;
  const auto host_kept = index.kept_records.find(host);
  const auto home_kept = index.kept_records.find(home);
  if (host_kept == index.kept_records.end() || home_kept == index.kept_records.end() ||
      index.records.empty() || index.own_head_records.empty())
    return;
  const kept_record& home_bytes = home_kept->second;
  auto kept_word = [&](uint32_t record, uint32_t offset) {
    return record_le32(index, record, offset);
  };

  // 2. Start from the home character.
  const std::span<uint8_t> target = rom_range(*board, host, cast_record_bytes);
  std::copy(home_bytes.begin(), home_bytes.end(), target.begin());
  // A pointer into the home record is moved to the same place in the host: with home 0x1000 and
  // host 0x3000, 0x1080 becomes 0x3080. One that points elsewhere is left alone.
  for (uint32_t offset : self_pointers) {
    const uint32_t v = rom_le32(home_bytes, offset);
    if (v >= home && v - home < cast_record_bytes)
      write_rom_u32(*board, host + offset, v - home + host);
  }
  write_rom_byte(*board, host + field_slot, host_kept->second[field_slot]);

  // 3, 4. Three regular characters.
  std::vector<const std::string*> regular;
  for (const auto& [name, records] : index.records_by_name)
    if (in_list(regular_characters, name)) regular.push_back(&name);
  // The loops below redraw until the names differ and would never end with fewer than three to
  // choose from.
  if (regular.size() < 3) return;
  const auto regular_count = static_cast<uint32_t>(regular.size());
  std::array<std::string, 3> names;
  for (size_t k = 0; k < 3; ++k) {
    bool repeated = true;
    while (repeated) {
      names[k] = *regular[next_random(regular_count)];
      repeated = std::find(names.begin(), names.begin() + static_cast<long>(k), names[k]) !=
                 names.begin() + static_cast<long>(k);
    }
  }

  // 5. Funny mode.
  const bool funny = switches.pn_random_funny || next_random(3) == 0;
  // A set pn_random_funny skips the one-in-three draw, so the same seed then runs on differently.
  // The two listed names take places 0 and 1 in either order, and place 2 is redrawn until it
  // differs from both.
  if (funny) {
    const std::string a(funny_list_a[next_random(2)]);
    const std::string b(funny_list_b[next_random(2)]);
    if (next_random(2) == 0) {
      names[0] = b;
      names[1] = a;
    } else {
      names[0] = a;
      names[1] = b;
    }
    do {
      names[2] = *regular[next_random(regular_count)];
    } while (names[2] == names[0] || names[2] == names[1]);
  }

  // 6, 7. Which source gives each part group; each source gives one at least.
  std::array<uint32_t, 7> picks{};
  for (uint32_t& pick : picks) pick = next_random(3);
  // A source without a group takes one from a source that has at least two, so that none loses its
  // last. From picks 0 0 0 0 0 0 1, source 2 can take any group but the last. Seven picks among at
  // most two sources leave one with four or more, so the loop can end.
  for (uint32_t s = 0; s < 3; ++s) {
    if (std::find(picks.begin(), picks.end(), s) != picks.end()) continue;
    uint32_t k = 0;
    do {
      k = next_random(7);
    } while (std::count(picks.begin(), picks.end(), picks[k]) < 2);
    picks[k] = s;
  }
  const std::string& torso_source = names[picks[0]];
  // In funny mode, or when the torso and the first name come from opposite funny lists, groups 0,
  // 2 and 3 all go to the first name.
  const bool crossed = (in_list(funny_list_a, torso_source) && in_list(funny_list_b, names[0])) ||
                       (in_list(funny_list_b, torso_source) && in_list(funny_list_a, names[0]));
  if (funny || crossed) picks[0] = picks[2] = picks[3] = 0;

  // 8. The part groups.
  std::map<std::string, int32_t> name_weights;
  std::map<std::string, float> look_weights;
  std::string torso_name;
  std::string head_name;
  const std::vector<std::vector<uint32_t>>& groups = part_groups();
  for (size_t g = 0; g < groups.size(); ++g) {
    const bool steady = funny && (g == 0 || g == 2 || g == 3);
    // The draw stands before the steady test, so each group uses it up even where its result
    // cannot count. A wild group then takes two draws for its record, any other group one.
    const bool wild = next_random(4) == 0 && !steady;
    const uint32_t rec = wild ? random_record() : random_record_of_name(names[picks[g]]);
    bool used = false;
    for (uint32_t offset : groups[g]) {
      const uint32_t word = kept_word(rec, offset);
      // Both the source word and the home word have to be model pointers; otherwise the home word
      // copied earlier stays.
      if (!is_model_pointer(word) || !is_model_pointer(rom_le32(home_bytes, offset))) continue;
      write_rom_u32(*board, host + offset, word);
      used = true;
    }
    // A wild group adds nothing to the name but does count towards the look. A group with no word
    // taken over counts as home's look.
    if (used && !wild) name_weights[names[picks[g]]] += group_name_weights[g];
    if (g == 0) torso_name = cast_name(rec);
    look_weights[std::string(used ? cast_name(rec) : cast_name(home))] += group_look_weights[g];
    if (switches.pn_partlog) {
      std::string line(512, '\0');
      int length =
          std::snprintf(line.data(), line.size(), "PART %06x group %zu from %06x %s%s:", host, g,
                        rec, std::string(cast_name(rec)).c_str(), used ? "" : " (not used)");
      for (uint32_t offset : groups[g]) {
        const uint32_t word = kept_word(rec, offset);
        length += std::snprintf(line.data() + length, line.size() - static_cast<size_t>(length),
                                " +%02x %08x (%d polys)", offset, word, polygon_count(word));
      }
      line.resize(static_cast<size_t>(length));
      log_event("pn", "%s\n", line.c_str());
    }
  }

  // 9. The part lists.
  {
    const uint32_t rec = random_record_of_name(names[next_random(3)]);
    look_weights[std::string(cast_name(rec))] += 1.0f;
    const kept_record& rec_bytes = index.kept_records.at(rec);
    for (uint32_t offset : self_pointers) {
      // As unsigned values, a pointer below its record wraps to a huge number, so one comparison
      // rejects both sides: 0x10 below gives 0xfffffff0.
      const uint32_t a = rom_le32(rec_bytes, offset) - rec;
      const uint32_t b = rom_le32(home_bytes, offset) - home;
      if (a >= cast_record_bytes || b >= cast_record_bytes) continue;
      for (uint32_t n = 0; n < list_words; ++n) {
        if (a + 4 * n + 4 > cast_record_bytes || b + 4 * n + 4 > cast_record_bytes) break;
        const uint32_t word = rom_le32(rec_bytes, a + 4 * n);
        // Offset b is where the host's own list lies, as step 2 moved its pointer by the same
        // distance.
        if (is_model_pointer(word) && is_model_pointer(rom_le32(home_bytes, b + 4 * n)))
          write_rom_u32(*board, host + b + 4 * n, word);
      }
    }
  }

  // 10. The head.
  if (is_own_head(rom_le32(home_bytes, field_head))) {
    // In funny mode the second name gives the head, and no draw is taken for a wild one.
    const bool wild = !funny && next_random(5) == 0;
    const std::string& head_source = names[funny ? 1 : 0];
    auto own_head = [&](uint32_t record) {
      return std::find(index.own_head_records.begin(), index.own_head_records.end(), record) !=
             index.own_head_records.end();
    };
    uint32_t h = 0;
    bool found = false;
    for (uint32_t tries = 0; tries < head_tries && !found; ++tries) {
      h = wild ? random_record() : random_record_of_name(head_source);
      found = own_head(h);
    }
    if (!found) {
      // Drawing on only ends when the source has an own head at all; else
      // the made fighter keeps the home head.
      const std::vector<uint32_t>& source = index.records_by_name.at(head_source);
      if (std::any_of(source.begin(), source.end(), own_head)) {
        do {
          h = random_record_of_name(head_source);
        } while (!own_head(h));
      } else {
        h = home;
      }
    }
    // One time in twelve an own head of the extra characters replaces the one found; without any
    // such record the choice stands.
    if (next_random(12) == 0) {
      std::vector<uint32_t> extras;
      for (std::string_view extra : extra_characters) {
        const auto list = index.records_by_name.find(std::string(extra));
        if (list == index.records_by_name.end()) continue;
        for (uint32_t record : list->second)
          if (own_head(record)) extras.push_back(record);
      }
      if (!extras.empty()) h = extras[next_random(static_cast<uint32_t>(extras.size()))];
    }
    write_rom_u32(*board, host + field_head, kept_word(h, field_head));
    write_rom_u32(*board, host + field_head_model, rom_le32(home_bytes, field_head_model));
    head_name = cast_name(h);

    // Outside funny mode this draw is taken only for a wild head, which makes the chance 1/5 times
    // 1/5, or 1 in 25. In funny mode it is 1 in 6.
    const bool boss_head = funny ? next_random(6) == 0 : wild && next_random(5) == 0;
    const auto boss = index.kept_records.find(boss_record);
    if (boss_head && boss != index.kept_records.end() &&
        is_model_pointer(rom_le32(boss->second, field_head_model)) &&
        is_model_pointer(rom_le32(home_bytes, field_head_model))) {
      const uint32_t model = rom_le32(boss->second, field_head_model);
      write_rom_u32(*board, host + field_head, 0);
      write_rom_u32(*board, host + field_head_model, model);
      head_name = cast_name(boss_record);
      make_head_block(host, model);
    }
    // The name credits the planned source even if another head was taken; the look credits the
    // head chosen by the draws.
    name_weights[names[funny ? 1 : 0]] += 4;
    look_weights[head_name] += 4.0f;
  }

  // 11. A head a host forces.
  if (const std::optional<std::string>& forced = switches.pn_force_head) {
    // Comes after the head draws, so forcing a head leaves the later draws unchanged. Other text
    // is read as a hexadecimal address, fd1200 giving 0xfd1200, and text that does not start with
    // a hex number gives 0.
    if (*forced == boss_lower_name) {
      write_rom_u32(*board, host + field_head, 0);
      if (const auto boss = index.kept_records.find(boss_record); boss != index.kept_records.end())
        write_rom_u32(*board, host + field_head_model, rom_le32(boss->second, field_head_model));
    } else {
      write_rom_u32(*board, host + field_head,
                    static_cast<uint32_t>(std::strtoul(forced->c_str(), nullptr, 16)));
    }
  }

  // 12-15. Values, moves and the name.
  fighter_random[host] = static_cast<float>(next_random(1000)) / 1000.0f;
  command_set_override[host] =
      index.kept_records.at(index.records_by_name.at(names[0]).at(0))[field_command_set];
  // Has to come before make_fighter_name, because the runs each source supplies add to
  // name_weights.
  const int32_t empty_moves = make_moves(host, names, name_weights);
  const std::string& made_name = fighter_names[host] =
      make_fighter_name(name_weights, switches.pn_short_names);

  // 16. The look: the strongest contributor to how the fighter looks.
  std::string look_name;
  float largest = 0.0f;
  float sum = 0.0f;
  for (const auto& [name, weight] : look_weights) {
    // On equal weights the name first in map order stays, as only a larger weight replaces it.
    if (look_name.empty() || weight > largest) {
      look_name = name;
      largest = weight;
    }
    sum += weight;
  }
  // Weights 6, 3 and 1 give a share of 0.6. This and the next field are overwritten by each
  // completed build, so they describe the last fighter made.
  look_share = look_weights.empty() || !(sum > 0.0f) ? 1.0f : largest / sum;
  head_matches_torso = !head_name.empty() && head_name == torso_name;

  if (switches.pn_looklog)
    log_event("pn", "LOOK %s %.2f %s head %s torso %s\n", made_name.c_str(),
              static_cast<double>(look_share), look_name.c_str(), head_name.c_str(),
              torso_name.c_str());
  if (switches.pn_randlog) {
    log_event("pn", "MADE %06x %s+%s+%s %s, %d commands empty, head %s torso %s\n", host,
              names[0].c_str(), names[1].c_str(), names[2].c_str(), made_name.c_str(), empty_moves,
              head_name.c_str(), torso_name.c_str());
    std::string line = "MADEOF";
    char number[16];
    std::snprintf(number, sizeof number, " %06x", host);
    line += number;
    for (const auto& [name, weight] : name_weights) {
      std::snprintf(number, sizeof number, ":%d", weight);
      line += " " + name + number;
    }
    log_event("pn", "%s\n", line.c_str());
  }
}

}  // namespace game::pn
