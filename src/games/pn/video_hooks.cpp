// The fighting game's drawing hooks: the wireframe outline of the fighters,
// at each display-list walk's start the neck fit, and per object the
// fighters-only and stage-only filters, the dump, the appearance of a freshly
// built made fighter, its torso noted, its head turned and moved onto the
// torso, and what its colours are made of.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

// Keeps the low 23 bits of a polygon address. The next bit up, 0x800000, is free for marking the
// second store when a fighter is dumped.
constexpr uint32_t polygon_mask = 0x7fffff;
// Counted in floats, so the byte size of the polygon RAM is compared with four times this number.
constexpr size_t second_store_words = 0x400000;

// The polygons of index k(x, d) and on are not yet reached by a sweep that
// passes n polygons in d frames, x frames after it began.
int64_t swept(int64_t x, int64_t d, int64_t n) {
  // The clamp comes before the multiplication so that a huge frame count cannot overflow it. The +
  // 1 means one polygon counts as reached even when x is zero or negative, so callers must test
  // for a sweep that has not begun. With n = 100 and d = 16, x = 8 gives 8 * 100 / 16 + 1 = 51.
  return std::min(n, std::clamp<int64_t>(x, 0, int64_t{1} << 30) * n / d + 1);
}

float distance(const std::array<float, 3>& a, const std::array<float, 12>& m) {
  return std::hypot(a[0] - m[9], a[1] - m[10], a[2] - m[11]);
}

}  // namespace

// Two sweeps run over the polygons: one of 16 frames from step.appear, one of 10 frames from
// step.colour. The result is -1 before the first sweep arrives, 2 for white at a sweep's edge, 3
// for grey between sweeps and 0 for the polygon's own colours. With appear 0, colour 40 and 100
// polygons, frame 8 gives 3 for polygons 0 to 25, 2 for 26 to 50 and -1 from 51 on.
int appearance_code(const build_fade_step& step, int polygon) {
  const int64_t t = step.frames, a = step.appear, b = step.colour, n = step.polygons, i = polygon;
  if (i >= swept(t - a, 16, n)) return -1;
  // The same sweep seen four frames ago marks the trailing end of the white edge. The separate
  // test of t - 4 is needed because swept gives at least 1 for a negative time, which would deny
  // polygon 0 its white frames.
  if (t - 4 < a || i >= swept(t - 4 - a, 16, n)) return 2;
  if (t < b) return 3;
  if (i >= swept(t - b, 10, n)) return 3;
  if (t - 4 < b || i >= swept(t - 4 - b, 10, n)) return 2;
  return 0;
}

void apply_effect_code(int code, int& r, int& g, int& b) {
  if (code == 2) {
    r = g = b = 31;
  } else if (code == 3) {
    // The weights add up to 100, so dividing by 200 halves the brightness before 9 is added. For
    // 5-bit channels this maps black to 9 and full white to 3100 / 200 + 9 = 24.
    const int grey = std::clamp((30 * r + 59 * g + 11 * b) / 200 + 9, 0, 31);
    r = g = b = grey;
  }
}

std::span<const float> polygon_data_of(const karvex& board, const float* data) {
  const render3d::renderer_state& renderer = board.renderer();
  // A pointer counts as the second store only if it is the start of polygon RAM and the RAM holds
  // the full store; null and other pointers fall back to the polygon ROM.
  if (data != nullptr && renderer.polygon_ram.size() >= second_store_words * 4 &&
      data == reinterpret_cast<const float*>(renderer.polygon_ram.data()))
    return {data, second_store_words};
  const std::span<const uint8_t> rom = renderer.board.polygon_rom;
  return {reinterpret_cast<const float*>(rom.data()), rom.size() / 4};
}

// The order of the steps matters. An object hidden by the switches or by a fade returns before the
// head and torso bookkeeping, so it neither advances walk_counts nor is noted as a torso.
game::object_hooks gameplay_state::draw_fighter_object(uint32_t polygons, const float* data,
                                                       uint32_t texture, uint32_t size) {
  game::object_hooks hooks;
  const uint32_t address = polygons & polygon_mask;
  const bool fighter = address >= fighter_polygon_bound;
  const game_switches& switches = board->switches().games;
  // Fighters-only hides the stage, stage-only hides the fighters, and both together hide
  // everything.
  if ((switches.pn_fighters_only && (!fighter || switches.pn_stage_only)) ||
      (switches.pn_stage_only && !switches.pn_fighters_only && fighter)) {
    hooks.hidden = 1;
    return hooks;
  }
  const std::span<const float> words = polygon_data_of(*board, data);
  if (!switches.pn_dump_fighter.empty()) {
    const bool second =
        words.data() != nullptr &&
        words.data() == reinterpret_cast<const float*>(board->renderer().polygon_ram.data());
    dump_fighter(texture, address | (second ? 0x800000u : 0u), size);
  }

  build_fade_step fade;
  const bool fading = build_fade(address, fade);
  if (fading && fade.frames < fade.appear) {
    hooks.hidden = 1;
    return hooks;
  }

  const model_tilt* entry = nullptr;
  if (!model_tilts.empty()) {
    if (const auto found = model_tilts.find(address); found != model_tilts.end()) {
      entry = &found->second;
      // An address in both maps is a head model shared by the two players, so the draw has to be
      // matched to one of them. The first fallback is order: the second draw of this address in
      // the walk takes the second entry.
      if (const auto second = second_model_tilts.find(address);
          second != second_model_tilts.end()) {
        const int32_t count = walk_counts[address]++;
        bool take_second = count == 1;
        const render3d::view_t* view = board->renderer().view.get();
        // Once both torsos are noted, position replaces draw order: the head goes to the player
        // whose noted neck is nearer to the current view translation.
        if (torso_noted[0] && torso_noted[1] && view != nullptr)
          take_second = distance(neck_fits[1].view_translation, view->matrix) <
                        distance(neck_fits[0].view_translation, view->matrix);
        if (take_second) entry = &second->second;
      }
    }
  }
  if (address != 0) {
    // When both players wear the same torso model, the address cannot tell them apart, so the
    // running count gives the first draw to player 0 and later ones to player 1.
    if (torso_polygon[0] == address && torso_polygon[1] == address)
      note_torso(shared_torso_count++ == 0 ? 0 : 1, words, address);
    else if (torso_polygon[0] == address)
      note_torso(0, words, address);
    else if (torso_polygon[1] == address)
      note_torso(1, words, address);
  }
  std::array<float, 3> offset{};
  bool moved = false;
  if (entry != nullptr && (entry->player == 0 || entry->player == 1) &&
      torso_noted[static_cast<size_t>(entry->player)])
    moved = place_head(entry->player, entry->flag, words, address, entry->cos, entry->sin, offset);

  if (entry != nullptr && (entry->sin != 0.0f || moved)) {
    const float c = entry->cos, s = entry->sin;
    // Captured by value because the hook runs after this method has returned. The turn is about
    // the y axis and precedes the offset, so the offset itself is not turned; with c = 0 and s =
    // 1, (1, 0, 0) becomes (0, 0, -1).
    hooks.vertex_modifier = [c, s, moved, offset](float& x, float& y, float& z) {
      if (s != 0.0f) {
        const float turned_x = x * c + z * s;
        z = z * c - x * s;
        x = turned_x;
      }
      if (moved) {
        x += offset[0];
        y += offset[1];
        z += offset[2];
      }
    };
    // Normals are directions, so they take the turn but not the offset.
    if (s != 0.0f)
      hooks.normal_modifier = [c, s](float& x, float&, float& z) {
        const float turned_x = x * c + z * s;
        z = z * c - x * s;
        x = turned_x;
      };
  }
  colour_work work;
  work.state = this;
  work.frame = board->frame_counter();
  if (entry != nullptr) {
    work.head_hue = entry->hue;
    work.head_saturation = entry->saturation;
    work.head_value_scale = entry->value_scale;
  }
  if (remix_on && !name_box_shown) outfit_of(address, work);
  if (work.dominant >= 0) hooks.texture_override = work.dominant;
  if (fading) hooks.polygon_filter = [fade](int polygon) { return appearance_code(fade, polygon); };
  if (fading || work.head_hue >= 0.0f || work.outfit_hue >= 0.0f || work.skin_record != 0 ||
      work.dominant >= 0)
    hooks.colour_hook = std::move(work);
  return hooks;
}

// Sources are tried in order and the first match wins: a departing fighter well before its end,
// the owner's current build, then a departing fighter in its last frames.
void gameplay_state::outfit_of(uint32_t polygon, colour_work& work) {
  const game_switches& switches = board->switches().games;
  const bool outfit_off = switches.pn_outfit == "off";
  const bool outfit_set = !switches.pn_outfit.empty() && !outfit_off;
  const bool skin_off = switches.pn_skin_match == "off";
  // A negative hue means no recolouring and stays so even under a forced outfit. A setting that
  // does not start with a number falls back to the fighter's own tone.
  const auto hue_of = [&](float own) {
    if (outfit_off || own < 0.0f) return -1.0f;
    if (outfit_set) {
      char* end = nullptr;
      const float forced = std::strtof(switches.pn_outfit.c_str(), &end);
      if (end != switches.pn_outfit.c_str()) return forced;
    }
    return own;
  };
  const auto theme_of = [&](int32_t own) {
    return switches.pn_outfit_theme ? static_cast<int32_t>(*switches.pn_outfit_theme) : own;
  };
  const uint64_t frame = board->frame_counter();
  const auto from_departing = [&](departing_fighter& d) {
    work.outfit_hue = hue_of(d.tone);
    work.outfit_theme = theme_of(d.outfit);
    work.histogram = &d.histogram;
    if (!skin_off && d.has_skin) {
      work.skin_record = d.record;
      work.inline_skin = true;
      work.inline_reference = d.skin;
    }
  };
  // The last eight frames before d.frame are left to the second loop below, so a new build using
  // the same model gets the first claim there. With d.frame = 100 this loop matches up to frame
  // 91, the later one up to 100.
  for (departing_fighter& d : departing_fighters)
    if (d.record != 0 && frame + 8 < d.frame && d.models.contains(polygon)) {
      from_departing(d);
      return;
    }
  if (!fighter_tone.empty()) {
    const int32_t owner = owner_player(polygon);
    const uint32_t record = owner >= 0 ? builds[static_cast<size_t>(owner)].target : 0;
    if (record != 0 && fighter_names.contains(record)) {
      if (!skin_off) {
        work.skin_record = record;
        work.skin_reference = &skin_references[record];
      }
      const auto tone = fighter_tone.find(record);
      work.outfit_hue = tone == fighter_tone.end() ? -1.0f : hue_of(tone->second);
      const auto outfit = fighter_outfit.find(record);
      work.outfit_theme = theme_of(outfit == fighter_outfit.end() ? 0 : outfit->second);
      work.histogram = &outfit_histograms[record];
      return;
    }
    if (record == boss_record && remix_names && fighter_names.contains(boss_record))
      work.dominant = dominant_colour();
  }
  for (departing_fighter& d : departing_fighters)
    if (d.record != 0 && frame <= d.frame && d.models.contains(polygon)) {
      from_departing(d);
      return;
    }
}

void configure_video(karvex& board, const std::shared_ptr<gameplay_state>& state,
                     game::gameplay_callbacks& hooks) {
  if (const std::optional<uint32_t> wireframe = board.switches().games.pn_wireframe) {
    const uint32_t outline = *wireframe + 0xff000000u;
    hooks.polygon_override = [outline](uint32_t polygon,
                                       uint32_t colour) -> std::optional<uint32_t> {
      if ((polygon & polygon_mask) < fighter_polygon_bound) return std::nullopt;
      if ((colour & 0x01000000u) != 0 && (colour & 0x80000000u) == 0) return std::nullopt;
      return outline;
    };
  }
  // Runs before the walk's objects are drawn: the draw counts must start from zero, and the neck
  // fits are what shared heads are matched against.
  hooks.on_walk_begin = [state] {
    state->walk_counts.clear();
    fit_necks(*state);
  };
  hooks.draw_object = [state](uint32_t, uint32_t texture, uint32_t polygons, uint32_t size,
                              const float* data) {
    return state->draw_fighter_object(polygons, data, texture, size);
  };
}

}  // namespace game::pn
