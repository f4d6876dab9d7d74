// The constant records by which a game module describes itself to the board,
// the host and the input layer, and the registration that bundles them with
// the module's factories.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "board/game/control_layout.h"
#include "board/game/gameplay.h"

class karvex;

namespace game {

class auto_play;

// A range of addresses, end excluded.
struct address_span {
  uint32_t first = 0;
  uint32_t end = 0;
};

// A game's identity and boot facts.
struct profile {
  std::string_view id{};             // registry key, never empty
  std::string_view title{};          // shown by the host
  std::string_view romset_name{};    // the name of the game's ROM set
  std::string_view code_map_path{};  // "games/<id>/<id>_map.txt", the recompiler code map
  std::string_view rom_hint{};  // how to produce the extracted images; shown when one is missing
  std::optional<uint32_t> ready_word{};  // work-RAM offset of the word set non-zero once booted
  std::optional<uint32_t> mode_byte{};   // V60 address of the game's mode byte
  uint8_t busy_mode = 0;                 // mode-byte value at which the game counts as busy
  double cycles_per_instruction = 8.0;   // a scanline's V60 budget is 5248 divided by it
  std::vector<address_span> address_ranges{};  // address ranges the game names to the board core
};

// The values an analog channel takes at its axis' two ends.
struct analog_range {
  uint8_t low = 0;
  uint8_t high = 255;
  uint8_t inverted = 0;  // the axis direction is reversed
};

// A game's inputs: the arcade's port bits and analog channels, and the
// player inputs the front end binds to them.
struct controls {
  // One per input bit: 0-7 port 0, 8-15 port 1, 16-23 port 2; empty = unused.
  std::array<std::string_view, 24> button_names{};
  std::array<std::string_view, 8> analog_names{};      // empty = the game lacks the channel
  std::array<std::string_view, 8> analog_env_names{};  // identifier of each channel
  std::array<uint8_t, 8> analog_rest{};                // value when nothing drives the channel
  // Gamepad axis by default: 0 left X, 1 left Y, 2 right X, 3 right Y, 4 left
  // trigger, 5 right trigger, 255 none.
  std::array<uint8_t, 8> analog_default_axis{};
  std::array<uint8_t, 8> analog_one_sided{};  // 1: the axis only raises the channel from rest
  std::array<game::analog_range, 8> analog_range{};
  std::array<uint8_t, 8> analog_player{};  // 0 first player, 1 second
  uint8_t substitute_analog = 0;  // without I/O board emulation, the input substitute serves analog
  control_layout layout{};        // the player inputs, their settings keys and default bindings
};

// An exact screen position whose 2D quads move by factor times the side width.
struct shifted_position {
  float x = 0;
  float y = 0;
  int32_t factor = 0;
};

// One row-scroll track of the tile layers (six words read by frame capture).
struct row_scroll_track {
  std::array<uint32_t, 6> words{};
};

// A sky panorama the game keeps in ROM: its name (also the host's picture
// name), the ROM address of its panorama table and of a table replacing its
// first tile row (0 none).
struct sky_entry {
  std::string_view name{};
  uint32_t table = 0;
  uint32_t first_row_table = 0;
};

// Work-RAM addresses of the 16-bit words (low byte first) holding the game's layer scroll.
struct scroll_source {
  uint32_t x_address = 0;
  uint32_t y_address = 0;
  uint32_t second_x_address = 0;
  uint32_t second_y_address = 0;
  uint32_t select_address = 0;
  uint32_t format = 0;  // how the 9-bit value sits in its word
  uint32_t extra_address = 0;
  uint8_t enabled = 0;
};

// Objects in first..last with this texture take the colour for untextured polygons.
struct decoder_entry {
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t texture = 0;
  uint16_t colour = 0;
};

// An entry of the object table by which list writes are tied to game objects:
// the writing instruction, the register holding the object (plus `offset`),
// the caller on the stack (0 any), whether the sum points at the object id,
// and the kind byte kept with the word (20 bytes).
struct list_annotation {
  uint32_t pc = 0;
  uint32_t register_number = 0;
  uint32_t caller = 0;
  uint32_t offset = 0;
  uint8_t indirect = 0;
  uint8_t kind = 0;
};

// A window or projection centre that marks a HUD view, and the side of the
// picture its HUD moves to in a wide picture.
struct hud_centre {
  float x = 0;
  float y = 0;
  int32_t side = 0;
};

// Polygons with addresses in first..last drawn with this texture address take
// `code` in place of an all-ones texture word.
struct paint_range {
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t texture = 0;
  uint16_t code = 0;
};

// A tile layer that the game stretches over a wide picture in one scene.
struct layer_stretch {
  int32_t scene = 0;  // only the low byte is compared with the scene byte
  int32_t layer = 0;
  int32_t divisor = 0;
};

// Character numbers first..last of one HUD tile group.
struct hud_tile_group {
  uint16_t first = 0;
  uint16_t last = 0;
};

// A game's picture rules, read by the renderers, composition and frame history.
// A half-open range [low, high) of object identities; empty when low == high.
struct identity_range {
  uint32_t low = 0;
  uint32_t high = 0;
};

struct presentation {
  std::vector<hud_centre> hud_view_centres{};    // compared with projection centres
  std::vector<hud_centre> hud_window_centres{};  // compared with window centres
  std::vector<uint32_t> draw_last_models{};      // polygon addresses drawn after all others
  std::vector<uint32_t> hud_shift_models{};      // polygon addresses moved with the wide HUD
  std::vector<paint_range> paint_ranges{};
  std::function<uint16_t(uint32_t object)> object_group{};  // depth-ordering group, 0 none
  uint8_t interpolated_pictures = 0;
  uint8_t match_objects = 0;
  uint8_t raytrace_allowed = 0;
  // Polygons whose address (low 23 bits) lies below it receive shadows; 0
  // turns the shadow-depth pass off.
  uint32_t shadow_receiver_bound = 0;
  float motion_limit = 8.0f;
  uint8_t motion_flag = 0;
  // The camera-based blend: pictures blend through the world seen by each
  // frame's captured camera; pinned identities pair only with their own kind.
  bool camera_motion_blend = false;
  bool keep_parts_for_special_pass = false;  // frames with special-pass objects keep GPU parts
  std::vector<uint32_t> pinned_ids{};
  // Blended pictures: the near-crossing cull, the polygon addresses it leaves
  // alone, the models that neither it nor seam closing touch, and the
  // polygon-address ranges whose models give seam edges.
  bool blend_cull_on = false;
  std::array<identity_range, 6> blend_exempt_ranges{};
  std::vector<uint32_t> blend_exempt_models{};
  std::array<identity_range, 2> seam_ranges{};
  int32_t frame_rate = 120;  // the picture rate the host starts with: 120 or 30
  uint8_t wide_hud = 0;
  std::array<uint8_t, 4> wide_flags{};
  uint8_t curtain_row = 0;
  int32_t curtain_left = 0;
  int32_t curtain_right = 0;
  uint8_t curtain = 0;
  std::array<std::vector<uint32_t>, 2> object_lists{};  // hidden under the free camera; wide HUD
  std::array<std::vector<shifted_position>, 2> shifted_positions{};  // one per display list
  std::vector<uint32_t> camera_words{};
  std::vector<row_scroll_track> row_scroll_tracks{};
  uint32_t object_address_bound = 0;
  std::array<uint32_t, 12> rom_addresses{};
  std::vector<uint32_t> code_addresses{};
  std::array<address_span, 2> rom_ranges{};
  // The sky: its panoramas, the tilemap (0..3) that shows it and the tilemap
  // row where it starts.
  std::vector<sky_entry> sky_entries{};
  uint8_t sky_flag = 0;
  int32_t sky_tilemap = 0;
  int32_t sky_first_row = 0;
  game::scroll_source scroll_source{};
  std::vector<decoder_entry> decoder_list{};
  std::vector<list_annotation> list_annotations{};
  address_range annotation_range{};  // object ids first..last, last excluded
  uint32_t camera_address = 0;       // work-RAM address of the display-list camera
  // Four bytes of work RAM a redraw of an earlier frame's picture shows as
  // they were when that picture was drawn (off unless the game names them).
  uint32_t game_bytes_address = 0;
  bool keep_game_bytes = false;
  uint8_t track_lists = 0;
  int (*classify_object)(uint32_t address) = nullptr;  // car number for the renderer, 0 none
  // Tile layers in wide pictures.
  bool partial_layer_clear = false;  // rebuilds empty only old row spans (every one does now)
  bool stretch_sky = false;          // the picture is stretched over wide frames
  bool overlay_parts = false;        // overlay objects may go to the compositor as a part
  uint8_t side_clear_layers = 0;     // bit n: clear layer n's sides in the rows below
  int32_t side_clear_first_row = 0;
  int32_t side_clear_end_row = 0;
  bool curtain_sides = false;  // continue repeating layer rows into the side areas
  std::vector<layer_stretch> layer_stretches{};
  bool sky_enlarged_only = false;
  // The HUD moved out to the edges of wide pictures.
  bool hud_shift = false;  // hud_view_centres and hud_window_centres above mark its views
  std::vector<hud_tile_group> hud_tile_groups{};
  // Camera motion between logic frames: the motion of the step before predicts
  // the next one (and selects the careful pairing); scenery identities stand
  // still in the world.
  uint8_t camera_motion_prediction = 0;
  std::array<identity_range, 6> scenery_ranges{};
  std::vector<uint32_t> scenery_ids{};
};

// Whether an object identity is scenery: inside one of the scenery ranges or
// listed among the scenery ids.
inline bool is_scenery(const presentation& p, uint32_t id) {
  for (const identity_range& range : p.scenery_ranges) {
    if (id >= range.low && id < range.high) return true;
  }
  for (uint32_t listed : p.scenery_ids) {
    if (listed == id) return true;
  }
  return false;
}

// One game-specific test-script command appends three-byte input frames.
using script_frames = std::vector<std::array<uint8_t, 3>>;

// A game's entry in the registry: its records and its factories.
struct registration {
  const game::profile* profile = nullptr;
  const game::controls* controls = nullptr;
  game::presentation* presentation = nullptr;  // writable: some games fill its lists at start-up
  // The high-level coprocessor's runner (first) and its reset (second).
  std::pair<std::function<void()>, std::function<void()>> (*create_xgu_hle)(karvex&) = nullptr;
  gameplay_callbacks (*create_gameplay)(karvex&) = nullptr;
  std::unique_ptr<auto_play> (*create_auto_play)(const std::string_view& mode, int number,
                                                 bool flag) = nullptr;
  bool (*parse_script_command)(std::string_view word, std::istringstream& rest,
                               script_frames& frames) = nullptr;
};

}  // namespace game
