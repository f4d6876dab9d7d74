// Each player's models, frame by frame. When a player's cast record changes,
// the fighter they leave is kept as the departing fighter for the draw hook,
// the models of the new record fill the player's model set and, for a made
// fighter in a fight, a build list orders its models in groups that the draw
// hook lets appear one after another from a scheduled start frame.

#include <algorithm>
#include <cinttypes>
#include <vector>

#include "base/log/log.h"
#include "games/pn/player_blocks.h"
#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

// Frames a departing fighter stays drawn as itself, and the build's lead.
constexpr uint64_t departing_frames = 12;
constexpr int64_t build_lead = 8;
// Frames after its start until a build is dropped: one that starts at frame 500 is gone at 601.
constexpr int64_t build_expiry = 100;
constexpr uint32_t head_models_offset = 0x40;
constexpr uint32_t head_model_limit = 121;
constexpr uint32_t part_list_words = 32;
constexpr int32_t extra_group = 7;
constexpr int32_t head_group = 8;

// The part offsets of a record that build up together, groups 0 to 6.
const std::vector<std::vector<uint32_t>>& build_groups() {
  // The position in this list is the group number, from which build_fade derives its timing, so
  // reordering the rows changes the timing of the parts.
  static const std::vector<std::vector<uint32_t>> groups{
      {0x3e, 0x4a}, {0x3a, 0x46}, {0x36, 0x42}, {0x32}, {0x12, 0x0e}, {0x1a, 0x26}, {0x1e, 0x2a}};
  return groups;
}

}  // namespace

void gameplay_state::build_models(bool no_schedule) {
  const size_t ram = board->nvram().size();
  if (ram <= 7935) return;
  const bool in_play =
      ram > 29956 && ((player_status(*board, 0) | player_status(*board, 1)) & 8) != 0;
  // The first scheduling call after one without scheduling treats both records as new and keeps no
  // departing fighter.
  const bool forget = !no_schedule && last_no_schedule;
  last_no_schedule = no_schedule;
  const uint64_t frame = board->frame_counter();
  const game_switches& switches = board->switches().games;

  for (uint32_t p = 0; p < 2; ++p) {
    build_record& build = builds[p];
    const uint32_t record = ram_u32(*board, player_record_word + player_stride * p);
    if (forget) build.target = 0;
    if (build.frame >= 0 && static_cast<int64_t>(frame) - build.frame > build_expiry) {
      build.frame = -1;
      build.list.clear();
    }
    // Everything below runs only in the call that sees a player's record change.
    if (record == build.target) continue;

    // Has to copy model_set before it is cleared further down. Values the old fighter lacks get
    // defaults: tone -1, outfit 0 and an empty histogram whose frame is UINT64_MAX.
    if (build.target != 0 && !forget) {
      const uint32_t old = build.target;
      departing_fighter& departing = departing_fighters[p];
      departing.record = old;
      departing.frame = frame + departing_frames;
      departing.models = model_set[p];
      const auto tone = fighter_tone.find(old);
      departing.tone = tone != fighter_tone.end() ? tone->second : -1.0f;
      const auto outfit = fighter_outfit.find(old);
      departing.outfit = outfit != fighter_outfit.end() ? outfit->second : 0;
      const auto histogram = outfit_histograms.find(old);
      departing.histogram =
          histogram != outfit_histograms.end() ? histogram->second : outfit_histogram{};
      if (histogram == outfit_histograms.end()) departing.histogram.frame = UINT64_MAX;
      const auto skin = skin_references.find(old);
      departing.has_skin = skin != skin_references.end();
      departing.skin = departing.has_skin ? skin->second : colour_accumulator{};
    }

    // Only 0x00fd0000 to 0x00fdffff count as cast records; for any other value the player ends
    // with an empty model set and no build.
    const bool cast_address = record >> 16 == 0x00fd;
    if (switches.pn_randlog && cast_address) {
      const auto name = fighter_names.find(record);
      log_event("pn", "BLOCK pl%u %06x %s frame %" PRIu64 "\n", p, record,
                name != fighter_names.end() ? name->second.c_str() : "-", frame);
    }
    build.target = record;
    build.frame = -1;
    build.list.clear();
    model_set[p].clear();
    if (!cast_address) continue;
    const bool building = !switches.pn_no_build && in_play && fighter_names.contains(record);

    auto polygon_of = [&](uint32_t word) -> uint32_t {
      return is_model_pointer(word) ? model_first_polygon(word) : 0;
    };
    // In the build list, a model met twice keeps its last group: one that stands in group 2 and
    // again as a head model ends in group 8. That makes the order of the calls below matter.
    auto collect = [&](uint32_t polygon, int32_t group) {
      if (polygon == 0) return;
      model_set[p].insert(polygon);
      if (building) build.list[polygon] = {group, polygons_from(polygon)};
    };
    for (size_t g = 0; g < build_groups().size(); ++g)
      for (uint32_t offset : build_groups()[g])
        collect(polygon_of(rom_u32(*board, record + offset)), static_cast<int32_t>(g));
    for (uint32_t offset : {field_part_list_a, field_part_list_b}) {
      const uint32_t list = rom_u32(*board, record + offset);
      if (list >> 16 != 0x00fd) continue;
      // An unusable word is skipped here, whereas the head's list ends at its first one.
      for (uint32_t n = 0; n < part_list_words; ++n)
        if (rom_holds(*board, list + 4 * n, 4))
          collect(polygon_of(rom_u32(*board, list + 4 * n)), extra_group);
    }
    for (uint32_t offset : {0x22u, 0x2eu, 0x76u, 0x7au, 0x7eu})
      collect(polygon_of(rom_u32(*board, record + offset)), extra_group);
    const uint32_t head = rom_u32(*board, record + field_head);
    if (is_own_head(head) || is_made_head(head)) {
      for (uint32_t n = 0; n < head_model_limit; ++n) {
        const uint32_t at = head + head_models_offset + 4 * n;
        if (!rom_holds(*board, at, 4)) break;
        const uint32_t polygon = polygon_of(rom_u32(*board, at));
        if (polygon == 0) break;
        collect(polygon, head_group);
      }
    }
    collect(polygon_of(rom_u32(*board, record + field_head_model)), head_group);
    std::vector<uint32_t> block;
    slot_block_models(p, block);
    for (uint32_t polygon : block) collect(polygon, head_group);

    // The start frame stays -1 in these cases, and build_fade then reports no fade.
    if (!building || no_schedule) continue;
    // While fight_latch is set and this player's status bit of value 8 is clear, a record is
    // scheduled only the first time. The insert stands last in the test, so a record is noted only
    // under those conditions.
    if (ram > 0x7600 && (player_status(*board, p) & 8) == 0 && fight_latch &&
        !built_records.insert(record).second)
      continue;
    // A delay beyond any run of the board stands for "never" without overflowing.
    const int64_t delay =
        std::clamp<int64_t>(switches.pn_build_delay, -(int64_t{1} << 40), int64_t{1} << 40);
    // At frame 1000 with no delay the build starts at 1008. A delay far below zero gives a
    // negative start, which counts as no build.
    build.frame = static_cast<int64_t>(frame) + delay + build_lead;
    if (switches.pn_randlog)
      log_event("pn", "BUILD pl%u %06x frame %" PRIu64 ": %zu models\n", p, record, frame,
                build.list.size());
  }
}

// Returns false and leaves out untouched when the model has no owning player, the owner has no
// scheduled build or the build list lacks the model.
bool gameplay_state::build_fade(uint32_t polygon, build_fade_step& out) {
  const int32_t p = owner_player(polygon);
  if (p < 0) return false;
  const build_record& build = builds[static_cast<size_t>(p)];
  if (build.frame < 0) return false;
  const auto entry = build.list.find(polygon);
  if (entry == build.list.end()) return false;
  // The first value is negative until the start frame. Group 3 gives 18 and 76, the head group 48
  // and 86; the polygon count is raised to at least 1.
  out = {static_cast<int64_t>(board->frame_counter()) - build.frame, 6 * entry->second.group,
         2 * entry->second.group + 70, std::max(entry->second.polygons, 1)};
  return true;
}

}  // namespace game::pn
