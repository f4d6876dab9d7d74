// The fighting game's drawing hooks: at each display-list walk's start the
// neck fit, and per object the appearance of a freshly built made fighter,
// its torso noted and its head turned and moved onto the torso.

#include <algorithm>
#include <cmath>
#include <memory>

#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

constexpr uint32_t polygon_mask = 0x7fffff;
constexpr size_t second_store_words = 0x400000;

// The polygons of index k(x, d) and on are not yet reached by a sweep that
// passes n polygons in d frames, x frames after it began.
int64_t swept(int64_t x, int64_t d, int64_t n) {
  return std::min(n, std::clamp<int64_t>(x, 0, int64_t{1} << 30) * n / d + 1);
}

float distance(const std::array<float, 3>& a, const std::array<float, 12>& m) {
  return std::hypot(a[0] - m[9], a[1] - m[10], a[2] - m[11]);
}

}  // namespace

int appearance_code(const build_fade_step& step, int polygon) {
  const int64_t t = step.frames, a = step.appear, b = step.colour, n = step.polygons, i = polygon;
  if (i >= swept(t - a, 16, n)) return -1;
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
    const int grey = std::clamp((30 * r + 59 * g + 11 * b) / 200 + 9, 0, 31);
    r = g = b = grey;
  }
}

std::span<const float> polygon_data_of(const karvex& board, const float* data) {
  const render3d::renderer_state& renderer = board.renderer();
  if (data != nullptr && renderer.polygon_ram.size() >= second_store_words * 4 &&
      data == reinterpret_cast<const float*>(renderer.polygon_ram.data()))
    return {data, second_store_words};
  const std::span<const uint8_t> rom = renderer.board.polygon_rom;
  return {reinterpret_cast<const float*>(rom.data()), rom.size() / 4};
}

game::object_hooks gameplay_state::draw_fighter_object(uint32_t polygons, const float* data) {
  game::object_hooks hooks;
  const uint32_t address = polygons & polygon_mask;
  const std::span<const float> words = polygon_data_of(*board, data);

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
      if (const auto second = second_model_tilts.find(address); second != second_model_tilts.end()) {
        const int32_t count = walk_counts[address]++;
        bool take_second = count == 1;
        const render3d::view_t* view = board->renderer().view.get();
        if (torso_noted[0] && torso_noted[1] && view != nullptr)
          take_second = distance(neck_fits[1].view_translation, view->matrix) <
                        distance(neck_fits[0].view_translation, view->matrix);
        if (take_second) entry = &second->second;
      }
    }
  }
  if (address != 0) {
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
    if (s != 0.0f)
      hooks.normal_modifier = [c, s](float& x, float&, float& z) {
        const float turned_x = x * c + z * s;
        z = z * c - x * s;
        x = turned_x;
      };
  }
  if (fading) {
    hooks.polygon_filter = [fade](int polygon) { return appearance_code(fade, polygon); };
    hooks.colour_hook = [](uint32_t, int code, int& r, int& g, int& b) {
      apply_effect_code(code, r, g, b);
    };
  }
  return hooks;
}

void configure_video(karvex& board, const std::shared_ptr<gameplay_state>& state,
                     game::gameplay_callbacks& hooks) {
  (void)board;
  hooks.on_walk_begin = [state] {
    state->walk_counts.clear();
    fit_necks(*state);
  };
  hooks.draw_object = [state](uint32_t, uint32_t, uint32_t polygons, uint32_t,
                              const float* data) {
    return state->draw_fighter_object(polygons, data);
  };
}

}  // namespace game::pn
