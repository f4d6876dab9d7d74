// Quendrive, the racing game: its registration, control layout and steering
// filter, the machine settings it keeps in the I/O board's EEPROM, its game
// host, its running state and its extra coprocessor functions.
//
// Map of this folder:
//   qd.h                 this header
//   registration.cpp     profile, controls, presentation and the registry entry;
//                        the car-record index the renderer classifies objects by
//   control_layout.cpp   the player inputs of the game's controls record
//   steering_filter.cpp  keys and stick to wheel values; course and letter stepping
//   eeprom.cpp           the EEPROM image: signature, checksum and the accessors;
//                        the attract and course-selection tests
//   gameplay_state.cpp   the game's running state on the board and its settings flags
//   host.h, host.cpp     the game host: settings keys, EEPROM preparation, frame
//                        slots, link play and shared race settings
//   host_menus.cpp       the game host's quality rows and Game rows
//   xgu_functions.cpp    the game's own coprocessor functions over its road records
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "board/game/control_layout.h"
#include "board/game/gameplay.h"
#include "board/xgu/xgu.h"

class karvex;
class game_host;

namespace game::qd {

// --- registration.cpp ---

inline constexpr std::string_view game_id = "qd";
// Car records: 16 of 640 bytes from this V60 address.
inline constexpr uint32_t car_records_address = 0x400d00;
inline constexpr uint32_t car_record_bytes = 640;
inline constexpr int car_record_count = 16;
// 1-16 for the address of a car record, 0 for any other address.
int car_record_index(uint32_t address);

// --- control_layout.cpp ---

// The player inputs of the game's controls record (built, not kept: the
// registration copies it into the record).
::control_layout racing_control_layout();

// --- steering_filter.cpp ---

inline constexpr int steering_drive = 0;
inline constexpr int steering_course_select = 1;
inline constexpr int steering_initials = 2;

struct steering_filter {
  float position = 0.0f;     // the smoothed wheel, -1..1
  bool key_steered = false;  // keys drove the wheel last
  int32_t mode = 0;          // the mode of the previous call
  int32_t index = 0;         // the course or letter
  int32_t repeat = 0;        // frames the direction has been held
  int32_t direction = 0;     // -1, 0, +1

  // The wheel value 0..255 for the held keys and the stick's value, in mode
  // steering_drive (with the Standard curve or raw), steering_course_select
  // or steering_initials; `speed` is the car's speed word, `time_step` seconds.
  int update(int mode, bool neg, bool pos, unsigned value, bool standard, float speed,
             float time_step);

 private:
  int step_selection(int mode, bool neg, bool pos, unsigned value);
};

// --- eeprom.cpp ---

inline constexpr size_t eeprom_bytes = 128;
// CRC-16 with polynomial 0x1021, initial value 0, unreflected, no final XOR.
uint16_t eeprom_crc16(std::span<const uint8_t> bytes);

// One machine setting: its EEPROM byte and its number of values.
struct machine_setting_entry {
  const char* label;
  uint32_t byte;
  int values;
};
inline constexpr int machine_setting_count = 4;
inline constexpr int car_color_setting = 0;
inline constexpr int race_type_setting = 1;
inline constexpr int course_select_setting = 2;
inline constexpr int difficulty_setting = 3;
extern const std::array<machine_setting_entry, machine_setting_count> machine_settings;

// The coinage table in the program ROM: 27 entries of 4 bytes.
inline constexpr uint32_t coinage_table_address = 0xfc6924;
inline constexpr int coin_setting_count = 27;
inline constexpr int free_play_coin_setting = 26;

// Reads give -1 and writes false on an image without the maker's signature.
// Writes return true only when the image changed, and reseal its checksum.
int machine_setting(karvex& machine, int index);
bool set_machine_setting(karvex& machine, int index, int value);
bool set_link_player(karvex& machine, unsigned player);  // 1 master, 2 slave
bool set_link_relay(karvex& machine);
bool clear_link_player(karvex& machine);
int monitor_type(const karvex& machine);  // 0 4:3, 1 16:9
bool set_monitor_type(karvex& machine, unsigned type);
int coin_setting(const karvex& machine);  // 0..26
bool set_coin_setting(karvex& machine, unsigned setting);
int language(const karvex& machine);  // 0 Japanese, 1 English
bool set_language(karvex& machine, int language);

// Race phase: 3 and 7 attract and title, 16 course selection, 18-20 a race
// (20 while it runs), 30 name entry.
inline constexpr uint32_t race_phase_address = 0x501138;
int race_phase(const karvex& machine);
// The byte or the little-endian 32-bit word at a V60 address in either work
// RAM; 0 outside them.
uint8_t ram_byte(const karvex& machine, uint32_t address);
uint32_t ram_word(const karvex& machine, uint32_t address);
bool in_attract(const karvex& machine);
bool at_course_select(const karvex& machine);

// --- gameplay_state.cpp ---

// The racing game's running state, kept by the board's hooks record.
class gameplay_state : public game::gameplay_state {
 public:
  uint8_t extended_draw_distance = 1;  // 1 extended, 0 the arcade's limits
  uint8_t lod = 0;                     // 1 the game's own level of detail
  uint8_t player_rival_cars = 0;       // 1 rivals on the player car's models
  uint8_t scenery_pending = 0;         // a new scenery list waits for its pass
  uint8_t standalone_car_color = 0;    // the standalone car colour is enabled
};

// The program ROM must reach every table the liveries read.
inline constexpr size_t standalone_colour_rom_bytes = 0xfd4a45;

game::gameplay_callbacks create_gameplay(karvex& machine);
// The board's racing state; null when the board runs another game.
gameplay_state* racing_state(karvex& machine);
void set_draw_distance(karvex& machine, bool extended);
void set_lod(karvex& machine, bool on);
void set_rival_cars(karvex& machine, bool player);
bool enable_standalone_car_color(karvex& machine);

// --- host.cpp ---

std::unique_ptr<game_host> make_host();

// Presses a view button in the frame's buttons (set bits pressed) for six frames
// each time Cycle camera is pressed in a race.
struct view_cycle_state {
  bool was_pressed = false;
  int32_t press_frames = 0;
  int32_t view = 0;
};
void cycle_view_button(view_cycle_state& state, const karvex& machine, bool pressed,
                       std::array<uint8_t, 3>& buttons);

// --- xgu_functions.cpp ---

// The game's own coprocessor functions: road and collision queries over the
// road records in the coprocessor data ROM.
class xgu_functions {
 public:
  struct entry {
    uint32_t number;
    uint32_t inputs;  // input words the function pops
    void (xgu_functions::*handler)();
  };
  static const std::array<entry, 12> table;
  static const entry* find(uint32_t number);
  static uint32_t input_count(uint32_t number);  // ~0u for an unknown number

  explicit xgu_functions(karvex& machine);
  // Runs the function; false when the number is not in the table.
  bool call(uint32_t number);

  void set_road_base();     // word b
  void set_sphere();        // x, y, z, radius
  void record_corners();    // n -> the record's words 0-11
  void record_centre();     // n -> words 12-14
  void sphere_distance();   // x, y, z -> distance to the sphere's surface
  void record_attribute();  // n (low 16 bits) -> word 15
  void keep_block();        // 12 words
  void no_hit();            // 3 floats -> -1.0
  void ground_query();      // h, l, x, z -> coprocessor RAM words 0-2
  void set_circle();        // x, z, radius
  void circle_distance();   // x, z -> distance to the circle in x-z
  void rotated_offset();    // a, r, x, z -> s, c, x + s, z + c

  uint32_t road_base = 0;  // word index into the data ROM
  std::array<float, 4> sphere{};
  std::array<float, 3> circle{};
  std::array<uint32_t, 12> block{};

 private:
  uint32_t rom_word(uint64_t index) const;
  uint64_t rom_words() const;
  uint64_t record_word(uint32_t record, uint32_t word) const;

  karvex& machine_;
  xgu::hle hle_;
};

}  // namespace game::qd
