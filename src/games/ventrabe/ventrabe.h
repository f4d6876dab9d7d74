// Ventrabe, the air-combat game: its registration, its running state on the
// board and the hooks: two cheats, the per-list cameras for picture
// interpolation, the scenery draw distance, and the wide-picture ground and
// tile layers.
//
// Map of this folder:
//   ventrabe.h          this header
//   registration.cpp    profile, controls, presentation and the registry entry
//   gameplay_state.cpp  create_gameplay with its hooks, reset, the entry points, view cycling
//   game_memory.h       bounds-checked reads and writes of the game's RAM and ROM, registers
//   cheats.cpp          the coprocessor rule and the two cheats of the read filter
//   cameras.cpp         the scenery camera capture and the list cameras
//   scenery.cpp         the scenery draw-distance extension
//   horizon.cpp         the ground planes stretched under a wide picture's horizon
//   tile_layers.cpp     the two layers repeated into the side areas
//   scripted_play.cpp   the scenario players: the boot and attract checks, recordings
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "board/game/auto_play.h"
#include "board/game/gameplay.h"
#include "video/render3d/object_records.h"

class karvex;

namespace game::ventrabe {

inline constexpr std::string_view game_id = "ventrabe";

// --- registration.cpp ---
void register_module();
void init_presentation();
void destroy_presentation();

// One display list's scenery bookkeeping.
struct scenery_list {
  uint8_t decided = 0;
  uint8_t enabled = 0;  // draw_distance as it was when the list was first seen
  int32_t saved_word_index = 0;
  uint8_t armed = 0;
  uint32_t reference_node = 0;
  std::unordered_set<uint32_t> nodes;  // the scenery nodes the game drew in this list
};

// One display list's captured camera and the frame it was written in.
struct camera_slot {
  std::array<float, 12> camera{};  // three rotation columns, then the translation
  int32_t valid = 0;
  uint64_t frame = 0;
};

struct credits_sample {
  float model_x = 0, model_y = 0, model_z = 0;
  float view_x = 0, view_y = 0, view_z = 0;
};

struct credits_fit {
  std::vector<credits_sample> samples;
  uint64_t frame = 0;
};

class gameplay_state : public game::gameplay_state {
 public:
  ~gameplay_state() override = default;
  uint8_t keep_copro_result = 0;  // pass the coprocessor result at 0x2fc8e unchanged
  uint8_t draw_distance = 1;      // the scenery draw-distance extension is wanted
  std::array<scenery_list, 2> scenery{};
  std::array<camera_slot, 2> cameras{};
  std::array<credits_fit, 2> credits{};

  void reset();
};

// The game's state on a board built for it; null on another game's board.
gameplay_state* ventrabe_state(karvex& board);

// --- gameplay_state.cpp ---
game::gameplay_callbacks create_gameplay(karvex& board);
void set_keep_copro_result(karvex& board, bool on);
void set_draw_distance(karvex& board, bool on);

// A held view-change request and the frames its button stays down.
struct view_press {
  bool last_request = false;
  int32_t frames_left = 0;
  int32_t view = 0;  // 0 to 3
};
void cycle_view(view_press& press, karvex& board, bool request);

// --- cheats.cpp ---
uint32_t filter_copro_result(bool keep, unsigned pc, unsigned value);
uint32_t filter_read(karvex& board, gameplay_state& state, uint32_t pc, uint32_t address,
                     uint16_t value);

// --- cameras.cpp ---
// The camera capture of a list word; the word index may move to where extra
// objects attach.
void capture_camera(karvex& board, gameplay_state& state, uint32_t word_index);
// The camera fitted from the credits text's points written into a list.
void fit_credits_camera(karvex& board, gameplay_state& state, uint32_t word_index);
game::list_camera_record list_camera(const karvex& board, const gameplay_state& state, int list);

// --- scenery.cpp ---
// Whether `length` bytes at `address` lie in the scenery ROM (logged once when not).
bool read_scenery_rom(uint32_t address, uint32_t length);
// The extra objects for a list word; the word index may move to the word
// where the list's first scenery node was written.
std::vector<game::extra_model> extend_scenery(karvex& board, gameplay_state& state,
                                              uint32_t& word_index);

// --- horizon.cpp ---
// The hooks of one object of the display-list walk: in a wide picture the
// three ground planes reach out to the picture's edges and the wide backdrop
// object is widened; every other object is drawn as it is.
game::object_hooks draw_object(const karvex& board, uint32_t texture, uint32_t polygons,
                               uint32_t size, const float* data);

// --- tile_layers.cpp ---
bool layer_extends_to_sides(const karvex& board, int layer);
int tile_layer_reuse(int layer, bool reuse);

// --- scripted_play.cpp ---

// The scenario player of a scenario name, or none for a name the game does
// not know; `strict` adds the run's checks, milestones and frame limit.
std::unique_ptr<game::auto_play> create_auto_play(const std::string_view& scenario, int seed,
                                                  bool strict);

}  // namespace game::ventrabe
