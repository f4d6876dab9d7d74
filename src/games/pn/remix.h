// The fighter remix's view of the game's character data: the layout of the
// cast records and the ROM tables around them, the program's fixed tables
// about the cast, the cast index built once from the ROM, and the small free
// functions on them. The operations live on game::pn::gameplay_state (pn.h).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace game::pn {

// --- cast record layout and the ROM tables around it ---

inline constexpr uint32_t cast_record_bytes = 374;
inline constexpr uint32_t move_words = 187;
inline constexpr uint32_t move_table_bytes = 4 * move_words;
inline constexpr uint32_t command_rows = 50;
inline constexpr uint32_t command_row_bytes = 7;

inline constexpr uint32_t field_moves = 0x04;
inline constexpr uint32_t field_command_set = 0x0c;
inline constexpr uint32_t field_slot = 0x0d;
inline constexpr uint32_t field_head_model = 0x16;
inline constexpr uint32_t field_slot_flag_word = 0x56;
inline constexpr uint32_t field_part_list_a = 0x5e;
inline constexpr uint32_t field_part_list_b = 0x62;
inline constexpr uint32_t field_head = 0x72;

// Each player's status byte, one player block apart.
inline constexpr uint32_t player_status_address = 0x407483;
inline constexpr uint32_t player_status_stride = 0x80;

inline constexpr uint32_t first_host = 0xfd4f99;
inline constexpr uint32_t second_host = 0xfd3f6f;
inline constexpr uint32_t boss_record = 0xfd369b;

inline constexpr uint32_t roster_table = 0xfd2e8f;
inline constexpr uint32_t roster_count = 26;
inline constexpr uint32_t select_table = 0xfd2b33;
inline constexpr uint32_t select_entries = 14;
inline constexpr uint32_t roster_model_table = 0xfda917;
inline constexpr uint32_t made_roster_model_table = 0xf80800;
inline constexpr uint32_t first_select_grid = 0xfd2f1b;
inline constexpr uint32_t second_select_grid = 0xfd2f24;
inline constexpr uint32_t command_table_list = 0xfdb820;
inline constexpr uint32_t default_command_word = 0xfdb844;
inline constexpr uint32_t move_table_list = 0xff5f6f;
inline constexpr uint32_t free_window_first = 0xf80000;
inline constexpr uint32_t free_window_end = 0xfc0000;

// Address kinds by the upper 16 bits of a word.
inline constexpr bool is_model_pointer(uint32_t word) {
  return word >> 16 == 0x002d;
}
inline constexpr bool is_own_head(uint32_t word) {
  return word >> 16 == 0x00fd;
}
inline constexpr bool is_made_head(uint32_t word) {
  return word >> 16 == 0x00f8;
}
inline constexpr bool is_move_table_address(uint32_t word) {
  return word >> 16 == 0x00fc;
}

inline uint32_t rom_le32(std::span<const uint8_t> bytes, size_t offset) {
  const uint8_t* b = bytes.data() + offset;
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

using kept_record = std::array<uint8_t, cast_record_bytes>;

// --- fixed tables of the module (remix_tables.cpp) ---

struct cast_entry {
  uint32_t address;
  std::string_view name;
};
extern const std::array<cast_entry, 26> cast_table;
// The cast table's name of a record, or "???".
std::string_view cast_name(uint32_t record);

extern const std::array<uint32_t, 3> extra_records;
// Per look 0-7, the record that dresses the first and the second host record.
extern const std::array<std::array<uint32_t, 2>, 8> look_sources;

// The ten ROM spots of a host look and their value per look (-1: the spot's saved bytes).
struct rom_spot {
  uint32_t address;
  uint32_t length;
};
extern const std::array<rom_spot, 10> look_spots;
extern const std::array<std::array<int32_t, 10>, 8> look_rows;

// Eight rows of 18 bytes (three floats, a word and a half) for the look adjustments.
inline constexpr uint32_t look_adjustment_address = 0xfd278b;
inline constexpr uint32_t look_adjustment_bytes = 18;
extern const std::array<std::array<uint8_t, look_adjustment_bytes>, 8> look_adjustments;

inline constexpr std::array<uint32_t, 4> extra_head_records{0xfd369b, 0xfd510f, 0xfd5285, 0xfd53fb};
inline constexpr std::array<int32_t, 7> outfit_weights{6, 1, 1, 4, 4, 4, 3};

// A code site whose owner byte the remix keeps: its ROM address, the register
// it loads, the move-word index (flag 0) or command row (flag 1) it stands for.
struct owner_table {
  uint32_t site;
  uint32_t register_number;
  uint32_t index;
  uint32_t flag;
};
extern const std::array<owner_table, 6> owner_tables;

// The part pointers (record offsets) that travel together, and each group's
// weight in the name and in the look.
const std::vector<std::vector<uint32_t>>& part_groups();
inline constexpr std::array<int32_t, 7> group_name_weights{2, 1, 1, 1, 1, 1, 1};
inline constexpr std::array<float, 7> group_look_weights{3.0f, 2.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

extern const std::array<std::string_view, 8> regular_characters;
extern const std::array<std::string_view, 2> funny_list_a;
extern const std::array<std::string_view, 2> funny_list_b;
extern const std::array<std::string_view, 3> extra_characters;
extern const std::string_view boss_lower_name;

// --- names (fighter_names.cpp) ---

// a followed by b, b's first letter dropped when it repeats a's last one.
std::string join_syllables(std::string_view a, std::string_view b);
// The syllables of a roster name; any other name is one syllable, itself.
std::vector<std::string> syllables_of(std::string_view name);
// The made name of weighted contributors, by syllables or (short) by letters.
std::string make_fighter_name(const std::map<std::string, int32_t>& name_weights, bool short_names);

// --- the cast index (cast_index.cpp) ---

struct move_run {
  uint32_t first;
  uint32_t end;
  bool operator==(const move_run&) const = default;
};

struct cast_index_data {
  bool scanned = false;
  std::map<uint32_t, kept_record> kept_records;
  std::vector<uint32_t> records;
  std::vector<uint32_t> own_head_records;
  std::vector<uint32_t> move_tables;
  std::map<std::string, std::vector<uint32_t>> records_by_name;
  std::vector<move_run> move_runs;
  std::map<uint32_t, uint8_t> slot_codes;
  std::unordered_map<uint16_t, float> lean_by_move;
};

// The slot code each of the first 64 records gets: two records a slot
// number, bit 0 telling them apart, bits 1 and 2 kept from the record.
std::map<uint32_t, uint8_t> number_slots(const cast_index_data& index);

// A word of a record's kept bytes; throws std::out_of_range ("map::at") for a
// record the index does not hold.
uint32_t record_le32(const cast_index_data& index, uint32_t record, uint32_t offset);

// The leans a host gave by record: "hexkey:float" entries separated by
// commas (an entry without ":value" is 0); parsing stops at the first
// character that starts no entry.
using lean_list = std::vector<std::pair<uint32_t, float>>;
lean_list parse_lean_list(std::string_view text);
// A record's lean in degrees: the list's first entry for it, else the game's own.
float lean_override(uint32_t record, const lean_list& leans);

// --- per-record values of a made fighter ---

// The draw hooks' colour data of a made fighter.
struct outfit_histogram {
  std::array<uint32_t, 512> bins{};
  uint64_t frame = 0;
  uint64_t below_median = 0;
  uint64_t total = 0;
  uint32_t median = 0;
};
struct colour_accumulator {
  double hue = 0.0;
  double saturation = 0.0;
  double value = 0.0;
  uint64_t samples = 0;
};

struct record_pick {
  int32_t mode = 0;
  int32_t value = 0;
  bool operator==(const record_pick&) const = default;
};

// A made fighter's models in build order: each model's group and polygon count.
struct build_entry {
  int32_t group = 0;
  int32_t polygons = 0;
  bool operator==(const build_entry&) const = default;
};
// A player's build record: the cast record its model set belongs to (0 none),
// the frame its build starts at (-1 none) and the models the build shows.
struct build_record {
  uint32_t target = 0;
  int64_t frame = -1;
  std::unordered_map<uint32_t, build_entry> list;
};
// What the draw hook learns of a fighter being built: frames since the
// build's start, the frame the model appears at, the frame its colours come
// back and its polygon count (at least 1).
struct build_fade_step {
  int64_t frames = 0;
  int32_t appear = 0;
  int32_t colour = 0;
  int32_t polygons = 1;
  bool operator==(const build_fade_step&) const = default;
};
// The fighter a player has just left, still drawn as itself for a few frames.
struct departing_fighter {
  uint32_t record = 0;
  uint64_t frame = 0;  // the frame until which it applies
  std::unordered_set<uint32_t> models;
  float tone = -1.0f;
  int32_t outfit = 0;
  outfit_histogram histogram{};
  colour_accumulator skin{};
  bool has_skin = false;
};

// How the draw hooks turn and tint one model: the rotation of a head
// (1 and 0 for none) and its tint (a negative hue or saturation for none),
// the player it belongs to (-1 none), and whether it is a slot-block or
// select-screen model.
struct model_tilt {
  uint32_t polygon = 0;
  float cos = 1.0f;
  float sin = 0.0f;
  float hue = -1.0f;
  float saturation = -1.0f;
  float value_scale = 1.0f;
  int32_t player = -1;
  uint8_t flag = 0;
  bool operator==(const model_tilt&) const = default;
};
// The tints of a made fighter wearing no head of its own, by its random value (hue,
// saturation, value scale).
inline constexpr std::array<std::array<float, 3>, 6> head_tints{{{0.0f, 0.0f, 1.0f},
                                                                 {0.13f, 0.55f, 1.0f},
                                                                 {0.08f, 0.6f, 0.85f},
                                                                 {0.04f, 0.65f, 0.9f},
                                                                 {0.6f, 0.35f, 1.0f},
                                                                 {0.6f, 0.08f, 0.6f}}};

// What the draw hooks learn of a player's neck while the display list is
// walked: the torso's view and the box of its points, the head's lowest
// point and the neck offset that closes the gap.
struct neck_fit {
  bool torso_seen = false;
  bool head_measured = false;
  std::array<float, 9> view_rotation{};
  std::array<float, 9> inverse_rotation{};
  std::array<float, 3> view_translation{};
  std::array<float, 3> box_min{};
  std::array<float, 3> box_max{};
  int32_t up_axis = 1;
  float up_sign = 1.0f;
  float head_bottom = 0.0f;
  float neck_offset = 0.0f;
  uint32_t torso_polygon = 0;
  std::array<float, 9> head_log_a{};
  std::array<float, 9> head_log_b{};
  bool head_log = false;
};

// A made fighter kept across a re-apply: its bytes and values as far as it has them.
struct held_fighter {
  kept_record bytes{};
  std::string name;
  bool has_random = false;
  float random = 0.0f;
  bool has_tone = false;
  float tone = 0.0f;
  int32_t outfit = 0;
  bool has_moves = false;
  uint32_t moves = 0;
  bool has_command_table = false;
  uint32_t command_table = 0;
  int32_t command_set = -1;
  bool has_owner_kinds = false;
  std::array<uint8_t, 6> owner_kinds{};
};

}  // namespace game::pn
