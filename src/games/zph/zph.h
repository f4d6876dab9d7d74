// Zephrun, the space-combat game: its registration, its running state on the
// board and the hooks that correct what the board and the renderers produce
// for pictures wider than the cabinet's, and its backup-RAM score block.
//
// Map of this folder:
//   zph.h               this header
//   registration.cpp    profile, controls, presentation and the registry entry
//   gameplay_state.cpp  create_gameplay with its hooks, reset, frame start and the options
//   game_memory.h/.cpp  bounds-checked reads of the game's RAM and ROM, its registers,
//                       small vector and matrix helpers
//   scene_objects.cpp   object tables, part lists, model bounds, the lattice around the
//                       camera, the widened view test and the pending records
//   read_filters.cpp    the coprocessor and RAM read filters and their pure rules
//   annotation.cpp      the display-list hook: pointer fix, side copies, field rows and
//                       the object commands
//   scene_lookup.cpp    the grid and area scenes, their cell lists, clusters and cones
//   listed_models.cpp   the draw hook that leaves out the models of the grid table
//   side_fill.cpp       tile layer 3's side areas, their cache, and the layer hooks
//   score_block.cpp     the backup-RAM score block: checksum, score and settings
//   scripted_play.cpp   the scenario players: scripted runs with their checks, recordings
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "board/game/auto_play.h"
#include "board/game/gameplay.h"

class karvex;

namespace game::zph {

inline constexpr std::string_view game_id = "zph";

// --- registration.cpp ---

// Registers the game; run by the module's static initialiser.
void register_module();
// Frees the presentation's lists (run at exit).
void destroy_presentation();

// --- scene object records (scene_objects.cpp) ---

// Model bounds: box centre, half sizes and the largest vertex distance from the origin.
struct bounds {
  std::array<float, 3> centre{};
  std::array<float, 3> half{};
  float radius = 0.0f;
};

// One object record attached to a display-list word: the model words, the
// rotation (row-major, rows are the images of the axes) and position, and the
// draw fields; handed to the board as a game::extra_model (to_extra_model).
struct list_object {
  uint32_t first_word = 0;   // the model's first word (texture word of a list object command)
  uint32_t second_word = 0;  // the model address with its flag bits (polygon word)
  uint32_t extra_word = 0;   // 0, or a word taken from the game's camera object (size word)
  std::array<float, 9> rotation{};
  std::array<float, 3> position{};
  uint8_t draw_flag = 1;
  float scale = 1.0f;
  bounds model{};  // grid cells only
  uint8_t cell_flag = 0;
  uint64_t tag = 0;  // the tagged model word of a pending record, 0 otherwise
};

// A model entry list: records holding only the two model words and scale 1.
using part_list = std::vector<list_object>;

// An object noted in the current display list.
struct recorded_object {
  std::array<float, 3> position{};
  std::array<float, 9> rotation{};
  part_list parts;
  uint8_t small_lattice = 0;  // objects of class 0xdb88c
  uint32_t descriptor = 0;    // the ROM descriptor, or the object's own address
};

// One visible part in the camera's view space.
struct pending_record {
  std::array<float, 9> rotation{};
  std::array<float, 3> position{};
  list_object part{};  // words, extra word and trailing fields; scale and draw flag final
  uint64_t tag = 0;    // (second word AND 0xffffff) OR (descriptor << 24)
};

// The current display list's records.
struct list_frame {
  uint32_t base = 0;  // list address AND 0xffff0000
  uint32_t last = 0;
  std::vector<pending_record> records;
  std::vector<recorded_object> objects;
  std::set<uint32_t> noted;
  std::array<float, 3> camera_position{};
  uint8_t camera_valid = 0;
  int32_t attach_index = 0;  // 0 = none
  std::array<float, 12> camera_matrix{};
  uint8_t changed = 0;
};

// The lattice around the camera: cell sizes (0 = no cells on that axis),
// the radius and the height of the second layer (0 = none).
struct lattice_range {
  float cell_x = 0.0f;
  float cell_y = 0.0f;
  float cell_z = 0.0f;
  float radius = 0.0f;
  float layer_height = 0.0f;
};

struct lattice_cell {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float weight = 1.0f;
};

// A camera position and whether it is known (else it is read from RAM).
struct camera_point {
  std::array<float, 3> position{};
  bool valid = false;
};

// A view-space placement: rotation (row-major) and position.
struct view_transform {
  std::array<float, 9> rotation{};
  std::array<float, 3> position{};
};

// One entry of a grid or cell table.
struct grid_entry {
  uint32_t first_word = 0;
  uint32_t second_word = 0;
  float angle = 0.0f;  // radians
  int32_t height = 0;  // cell tables only
  bool present = false;
};

// --- scene lookups (scene_lookup.cpp) ---

struct cell_offset {
  int32_t x = 0;
  int32_t y = 0;
  auto operator<=>(const cell_offset&) const = default;
};

// A cell list of the ROM: groups of offsets.
using cell_list = std::vector<std::vector<cell_offset>>;
// Four lists of one row (or column) value.
using cell_rows = std::array<cell_list, 4>;

struct lookup_entry {
  int32_t list = 0;
  int32_t group = 0;
  uint8_t kind = 0;  // 1 a coarse cell, 0 a fine cell
  int32_t x = 0;
  int32_t y = 0;
};

struct scene_lookup {
  std::array<float, 4> largest{};  // the largest offset length of each camera row list
  std::vector<lookup_entry> entries;
  std::array<std::map<cell_offset, int32_t>, 4> first_group;  // offset to its first group
  std::vector<cell_offset> cone;
};

// --- the running state (gameplay_state.cpp) ---

struct side_cache_entry {
  int32_t side = -1;  // -1: empty
  int32_t rows = 0;
  std::vector<std::array<uint32_t, 4>> signature;
  uint32_t flags = 0;  // bit 0 left stored, bit 1 right stored
  std::vector<uint32_t> left;
  std::vector<uint32_t> right;
};

class gameplay_state : public game::gameplay_state {
 public:
  uint8_t bypass = 1;
  uint8_t tracking = 0;
  uint8_t side_fill = 1;
  std::array<side_cache_entry, 4> side_cache{};
  uint64_t side_fill_runs = 0;
  uint64_t zeroed_results = 0;
  uint64_t substitutions = 0;
  uint8_t pointer_replaced = 0;
  uint64_t grid_records = 0;
  uint64_t field_records = 0;
  uint64_t area_records = 0;
  uint32_t area_done = 0;
  int32_t area_part = -1;
  uint64_t area_frame = 0;
  int32_t last_row_word = -1;
  uint64_t clamped_scales = 0;
  uint64_t cell_records = 0;
  uint64_t listed_draws = 0;
  uint64_t lattice_parts = 0;
  uint64_t added_parts = 0;
  uint64_t added_small_parts = 0;
  uint8_t special_frame = 0;
  uint32_t descriptor_base = 0;
  std::map<uint32_t, uint32_t> descriptor_objects;
  std::set<uint32_t> frame_objects;
  int32_t last_list_base = 0;
  uint8_t hit_flag = 0;
  list_frame pending;
  uint32_t shadow_list = 0;
  std::map<uint32_t, part_list> shadow_objects;
  part_list shadow_parts;  // the list kept beside the map
  std::map<uint32_t, bounds> model_bounds;
  std::vector<uint32_t> listed_models;
  std::map<uint32_t, std::vector<cell_offset>> cone_cache;
  std::array<float, 3> scale_memory{};
  uint8_t scale_valid = 0;
  uint8_t grid_flag = 0;
  int32_t copro_word_index = -1;
  std::map<uint64_t, scene_lookup> lookups;
  const scene_lookup* lookup = nullptr;
  uint64_t lookup_uses = 0;
  int32_t lookup_key = -1;
  uint64_t lookup_frame = 0;
  uint64_t lookup_rows = 0;

  // Empties the per-reset state; the options, caches and counters stay.
  void reset();
  // Empties the list frame record (base and last 0, nothing recorded).
  void clear_pending();
};

// Makes the state and installs the hooks.
game::gameplay_callbacks create_gameplay(karvex& board);
// The board's space-combat state; null when the board runs another game.
gameplay_state* zph_state(karvex& board);
// The hooks record's frame start (exposed for tests and the record).
void on_frame_begin(karvex& board, gameplay_state& state);

// The options; nothing happens on a board of another game.
void set_bypass(karvex& board, bool on);
void set_side_fill(karvex& board, bool on);
void set_tracking(karvex& board, bool on);

// --- scene_objects.cpp ---

list_object make_object_record(uint32_t first_word, uint32_t second_word, float yaw,
                               float base_angle, float b, float c);
grid_entry read_grid_entry(const karvex& board, uint32_t table, uint32_t mask, uint32_t shift,
                           int32_t x, int32_t y);
grid_entry read_cell_entry(const karvex& board, uint32_t table, uint32_t shift, int32_t width,
                           int32_t height, int32_t x, int32_t y);
part_list model_parts(const karvex& board, bool use_short_list, uint32_t flags);
bounds model_bounds(const karvex& board, gameplay_state& state, uint32_t model_word);
uint32_t object_descriptor(const karvex& board, const gameplay_state& state, uint32_t address);
void record_object(karvex& board, gameplay_state& state, uint32_t address, bool camera_list);
void begin_list_base(gameplay_state& state, uint32_t address);
std::vector<lattice_cell> lattice_cells(const karvex& board, const std::array<float, 3>& position,
                                        bool include_origin, const lattice_range& range,
                                        const camera_point& camera);
bool push_visible_object(const karvex& board, gameplay_state& state, const view_transform& view,
                         const list_object& record, float max_distance, uint32_t tag);
void push_object_parts(const karvex& board, gameplay_state& state, const view_transform& view,
                       const part_list& parts, const std::array<float, 9>& rotation,
                       const std::vector<lattice_cell>& cells, uint32_t tag, float max_distance);
std::vector<list_object> emit_pending_objects(karvex& board, gameplay_state& state, uint32_t& word);
// scale × Rz(-b) × Ry(-a) for binary angles a and b.
std::array<float, 9> yaw_pitch_matrix(float scale, uint16_t a, uint16_t b);
// The position of a wrapped object near the reference; none when the
// reference is not a finite position.
std::optional<std::array<float, 3>> wrap_position(const karvex& board,
                                                  const std::array<float, 3>& reference, uint32_t a,
                                                  uint32_t b, uint32_t c);
// The three u32 at address+12, +16 and +20 taken as floats.
std::array<float, 3> read_position(const karvex& board, uint32_t address);
// The board's record for one list object record.
game::extra_model to_extra_model(const list_object& record);

// --- read_filters.cpp ---

uint32_t filter_copro_read(karvex& board, gameplay_state& state, uint32_t pc, uint32_t value);
uint32_t filter_copro_write(karvex& board, gameplay_state& state, uint32_t word);
uint32_t filter_read32(karvex& board, gameplay_state& state, uint32_t pc, uint32_t address,
                       uint32_t value);
uint32_t filter_read(karvex& board, gameplay_state& state, uint32_t pc, uint32_t address,
                     uint16_t value);
uint32_t copro_read_rule(bool bypass, uint32_t pc, uint32_t value);
uint32_t copro_write_rule(int32_t index, uint32_t word, int32_t side);
uint32_t flag_byte_rule(bool bypass, uint32_t value);
int32_t extra_columns(int32_t side);

// --- annotation.cpp ---

// The display-list hook: records for the word at `index`, which it may move.
std::vector<list_object> annotate_list_word(karvex& board, gameplay_state& state, uint32_t& index);

// --- scene_lookup.cpp ---

std::vector<list_object> annotate_grid(karvex& board, gameplay_state& state);
std::vector<list_object> annotate_area(karvex& board, gameplay_state& state);
cell_list read_cell_list(const karvex& board, uint32_t address);
cell_rows read_cell_rows(const karvex& board, uint32_t base, uint32_t i);
cell_rows read_cell_columns(const karvex& board, uint32_t base, uint32_t i);
// The camera row lists, the neighbour row blocks (rows v+1, v-1, ... v+16)
// and the ring count make one lookup.
scene_lookup build_scene_lookup(const cell_rows& camera_rows,
                                const std::vector<cell_rows>& neighbours, int32_t rings,
                                bool tracking);
std::vector<lookup_entry> cluster_cells(const cell_rows& camera_rows,
                                        const std::vector<cell_rows>& neighbours,
                                        const std::array<float, 4>& largest);
std::vector<cell_offset> cone_offsets(const std::vector<cell_offset>& offsets, int32_t radius,
                                      const std::set<cell_offset>* exclude, float min_length);

// --- listed_models.cpp ---

game::object_hooks draw_object(const karvex& board, gameplay_state& state, uint32_t model);

// --- side_fill.cpp ---

bool fill_layer_sides(const karvex& board, gameplay_state& state, int layer, uint32_t* pixels,
                      int stride, int rows, int side);
bool fill_sides(std::array<side_cache_entry, 4>& cache, uint64_t& runs, uint32_t* pixels,
                int stride, int rows, int side);
uint32_t measure_rows(uint32_t* pixels, int stride, int rows, int side);
bool extend_rows(uint32_t* pixels, int stride, int rows, int side);
uint64_t tile_layer_key(const gameplay_state& state, int layer);
int tile_layer_reuse(const karvex& board, int layer);
bool backdrop_is_sky(const karvex& board);

// --- score_block.cpp ---

inline constexpr uint32_t score_block_offset = 0xfc80;  // in the RAM at 0x400000
inline constexpr size_t score_block_bytes = 128;
uint16_t score_block_crc(const uint8_t* data, size_t length);
uint8_t* find_score_block(karvex& board);
int64_t read_score_block(karvex& board);
bool write_score_block(karvex& board, int64_t score);
int read_setting(karvex& board, int index);
bool write_setting(karvex& board, int index, int value);

// --- scripted_play.cpp ---

// The scenario player of a scenario name, or none for a name the game does
// not know; `strict` adds the run's checks, milestones and frame limit.
std::unique_ptr<game::auto_play> create_auto_play(const std::string_view& scenario, int seed,
                                                  bool strict);

}  // namespace game::zph
