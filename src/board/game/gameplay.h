// The hooks record through which a game changes what the board and the
// renderers do, the per-object hooks one of them returns, and the base of each
// game's running state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class karvex;

namespace game {

// Records produced by a game's hooks and consumed by the renderers, picture
// composition and frame history; each is defined by the subsystem that reads it.
struct surface_effects;    // a polygon's surface-effect record (3D renderer)
struct object_pose;        // one object's captured pose (frame history)
struct logic_record;       // the game's part of a logic frame (frame history)
struct side_panel_item;    // one item drawn into a wide picture's side area (2D composition)
struct extra_model;        // a further model drawn with an object (object decoding)
struct visibility_record;  // one object's visibility in a frame (frame history)

// Base of each game's running state, shared between its hooks and the record.
class gameplay_state {
 public:
  virtual ~gameplay_state() = default;
  uint32_t cheat_bits = 0;  // the active cheat bits
};

// Inclusive address bounds; a last bound below first covers first alone.
struct address_range {
  uint32_t first = 0;
  uint32_t last = 0;
  bool operator==(const address_range&) const = default;
};

// A display list's camera as the game reports it: three rows of four floats.
struct list_camera_record {
  std::array<std::array<float, 4>, 3> rows{};
  bool valid = false;
};

// What the renderer applies to one object's polygons (the result of draw_object).
struct object_hooks {
  uint8_t hidden = 0;             // non-zero: the object is not drawn
  uint8_t traced = 1;             // zero: skip the surface-effect geometry step
  int32_t texture_override = -1;  // 0 or more replaces every polygon's texture number
  std::function<void(float& x, float& y, float& z)> vertex_modifier;
  std::function<void(float& x, float& y, float& z)> normal_modifier;
  std::function<int(int polygon)> polygon_filter;  // negative leaves the polygon out
  std::function<uint16_t(uint16_t colour)> colour_modifier;
  std::function<void(int polygon, uint32_t flags, const std::array<float, 3>& normal, bool tracing,
                     game::surface_effects& effects)>
      surface_effects;
  std::function<void(uint32_t, int, int& r, int& g, int& b)> colour_hook;

  // The renderer's cache of decoded objects cannot serve an object that any of
  // these change.
  bool bypasses_decode_cache() const {
    return vertex_modifier || normal_modifier || polygon_filter || colour_modifier ||
           surface_effects || colour_hook || texture_override >= 0;
  }
};

// The hooks a game sets on its board; every hook is optional and an empty one
// leaves the caller's own behaviour unchanged. Moved into the board, never copied.
struct gameplay_callbacks {
  gameplay_callbacks() = default;
  gameplay_callbacks(gameplay_callbacks&&) = default;
  gameplay_callbacks& operator=(gameplay_callbacks&&) = default;
  gameplay_callbacks(const gameplay_callbacks&) = delete;
  gameplay_callbacks& operator=(const gameplay_callbacks&) = delete;

  uint32_t supported_cheats = 0;
  std::shared_ptr<gameplay_state> state;
  std::function<void()> on_reset;
  std::function<void()> on_frame_begin;
  std::function<void()> on_frame_end;
  std::function<void(karvex* source)> observe_link_source;
  uint32_t watch_address = 0;  // V60 address of one 16-bit word in work RAM
  std::function<void(uint16_t lanes)> on_watch_write;
  std::function<uint32_t(uint32_t pc, uint32_t value)> filter_copro_read;
  std::function<uint32_t(uint32_t pc, uint32_t word)> filter_copro_write;
  address_range read32_range{};
  std::function<uint32_t(uint32_t pc, uint32_t address, uint32_t value)> filter_read32;
  address_range read_pc_range{};
  std::function<uint32_t(uint32_t pc, uint32_t address, uint16_t value)> filter_read;
  std::function<std::vector<extra_model>(uint32_t& word_index)> annotate_list_word;
  std::function<list_camera_record(int list)> list_camera;
  std::function<bool(uint32_t object)> is_light_object;
  std::function<bool(uint32_t object)> is_camera_object;
  std::function<bool(uint32_t, uint32_t)> is_replay_car;
  std::function<std::vector<object_pose>()> capture_object_poses;
  std::function<logic_record()> capture_logic_record;
  std::function<std::vector<side_panel_item>()> side_panel;
  std::function<bool(uint32_t object, uint32_t& texture, uint32_t& polygons, uint32_t& size)>
      remap_model;
  std::function<std::vector<extra_model>(uint32_t object, uint32_t)> extra_models;
  std::function<std::vector<visibility_record>(uint32_t object)> object_visibility;
  std::function<void()> on_walk_begin;
  std::function<void()> on_walk_end;
  std::function<std::vector<uint8_t>()> save_scene_data;
  std::function<bool(const std::vector<uint8_t>&)> load_scene_data;  // false: not taken
  std::function<bool(const karvex& other)> accepts_render_settings_from;
  std::function<void(uint32_t object, uint32_t& texture, uint32_t& polygons, uint32_t& size)>
      remap_rear_view_model;
  std::function<void(uint32_t object, uint32_t& texture, uint32_t& polygons, uint32_t& size)>
      remap_model_paint;
  std::function<object_hooks(uint32_t object, uint32_t texture, uint32_t polygons, uint32_t size,
                             const float* matrix)>
      draw_object;
  std::function<std::optional<uint32_t>(uint32_t, uint32_t)> polygon_override;
  std::function<uint32_t(uint32_t tile_index)> backdrop_tile_override;
  std::function<std::vector<uint32_t>(std::string_view name)> find_sky_art;
  std::function<std::optional<std::string_view>(uint32_t backdrop_hash)> sky_art_for_backdrop;
  std::function<bool(uint32_t backdrop_hash, bool previous)> backdrop_is_sky;
  std::function<bool()> allow_side_fill;
  std::function<bool(int layer)> layer_extends_to_sides;
  std::function<bool(int layer, uint32_t* pixels, int, int, int)> fill_layer_sides;
  std::function<uint64_t(int layer)> tile_layer_key;
  std::function<int(int layer, bool)> tile_layer_reuse;
};

// Whether read32_range covers an address: first <= address <= max(first, last).
inline bool in_read32_range(const address_range& range, uint32_t address) {
  uint32_t last = range.last < range.first ? range.first : range.last;
  return address >= range.first && address <= last;
}

}  // namespace game
