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
//   gameplay_state.cpp   the game's running state on the board, the hooks record and
//                        the settings flags
//   game_memory.h/.cpp   the game's memory, registers and poses as the hooks read them;
//                        the fault a hook raises on unexpected game data
//   board_hooks.cpp      reset, first frame, light and camera objects, backdrop, side
//                        fill, scene data and the 32-bit read filter's dispatch
//   draw_distance.cpp    scenery-list watch, extra-scenery pass, budget and detail filters
//   animated_scenery.cpp mask tests, animated objects and the car visibility list
//   live_monitor.cpp     the Live Monitor's capture of the master's cars and their serving
//   local_link.cpp       cabinets linked in one process: the racing side of the local link
//   auto_play.cpp        the scenario players and the qualifying driver (scenario_play.h
//                        holds their parts for the tests; road_model.cpp the driver's road)
//   host.h, host.cpp     the game host: settings keys, EEPROM preparation, frame
//                        slots, link play and shared race settings
//   host_menus.cpp       the game host's quality rows and Game rows
//   xgu_functions.cpp    the game's own coprocessor functions over its road records
//   video_effects.cpp    ray-traced shadows and reflections: traced objects, water,
//                        paint, light faces and lifted faces
//   liveries.cpp         the standalone car colour, rival paint and the draw hook
//   paint.h, rival_paint.cpp  paint colour codes, a model's faces and the
//                        nearest-face table of rival paint
//   replay_models.cpp    rear view and replay camera models, the replay car filter,
//                        the replay view index and the Look back bit
//   replay_camera_views.cpp  the replay camera's views and followed car, and the
//                        render settings copied onto a replay machine
//   replay_cockpit.cpp   the player sample, and the cockpit and rival wheels drawn
//                        around a replay camera inside a car
//   car_poses.cpp        the replay car records of each frame and a car's computer driver
//   car_panel.cpp        the replay car panel: its blocks, the driver name and the
//                        followed-car label
//   race_recording.h/.cpp  the race recording, its recorder on the board's hooks
//                        with the byte budgets, and checkpoint thinning
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/devices/link_block.h"
#include "board/game/auto_play.h"
#include "board/game/control_layout.h"
#include "board/game/gameplay.h"
#include "board/game/local_cabinet_link.h"
#include "board/xgu/xgu.h"
#include "video/history/records.h"
#include "video/render3d/object_records.h"
#include "video/tiles/tile_layers.h"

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

// One mask test of the game's animated scenery: the record tested and the
// bit the game read for its cell.
struct cell_check {
  uint32_t record = 0;
  uint8_t bit = 0;
  bool operator==(const cell_check&) const = default;
};

// A Live Monitor snapshot of one car record: its status word and the block
// from offset 0x14.
struct monitor_car {
  uint32_t status = 0;
  std::array<uint8_t, 434> block{};
};

inline constexpr size_t course_cells = 256;
inline constexpr size_t cell_check_limit = 4096;

// The racing game's running state, kept by the board's hooks record and
// copied whole by quick restart and the replay checkpoints.
class gameplay_state : public game::gameplay_state {
 public:
  uint8_t extended_draw_distance = 1;             // 1 extended, 0 the arcade's limits
  uint8_t lod = 0;                                // 1 the game's own level of detail
  uint8_t player_rival_cars = 0;                  // 1 rivals on the player car's models
  uint8_t scenery_pending = 0;                    // a new scenery list waits for its pass
  uint8_t first_frame = 0;                        // set by a reset, used by the next frame end
  uint8_t standalone_car_color = 0;               // the standalone car colour is enabled
  std::array<float, 4> player_sample{};           // newest steering and heading sample
  std::array<float, 4> previous_player_sample{};  // the one before
  uint8_t player_sample_valid = 0;
  uint32_t last_game_view = 0;                         // the replay camera's last game view (0-3)
  int32_t last_replay_view = 5;                        // the replay camera's last own view (4 or 5)
  std::array<uint8_t, course_cells> listed_cells{};    // cells of this frame's scenery list
  std::bitset<course_cells> near_cells;                // within two cells of the camera cell
  std::array<uint8_t, car_record_count> drawn_cars{};  // cars the game drew in this list
  uint8_t any_drawn_car = 0;
  std::vector<cell_check> cell_checks;           // this frame's mask tests (at most 4096)
  std::vector<cell_check> previous_cell_checks;  // the frame before's
  std::array<monitor_car, car_record_count> monitor_cars{};
  int32_t monitor_racers = 0;  // human racers in the snapshot; 0 when none was taken
};

// The program ROM must reach every table the liveries read.
inline constexpr size_t standalone_colour_rom_bytes = 0xfd4a45;

// The hooks record with the racing game's state (the hooks below installed).
game::gameplay_callbacks create_gameplay(karvex& machine);
// The board's racing state; null when the board runs another game.
gameplay_state* racing_state(karvex& machine);
void set_draw_distance(karvex& machine, bool extended);
void set_lod(karvex& machine, bool on);
void set_rival_cars(karvex& machine, bool player);
bool enable_standalone_car_color(karvex& machine);

// --- board_hooks.cpp ---

// Reset: the look-back flag, the scenery bookkeeping and both mask-test lists
// cleared, the first-frame fix armed.
void on_reset(karvex& machine, gameplay_state& state);
// The first frame after a reset sets the byte at 0x400e23 to 15 when it is 0;
// every frame then copies the standalone colour's models.
void on_frame_end(karvex& machine, gameplay_state& state);
// The player car written by the game's lighting call (and, for the camera,
// by its linked camera call on a board with a link board).
bool is_light_object(const karvex& machine, uint32_t object);
bool is_camera_object(const karvex& machine, uint32_t object);
// Whether the scene word (at 0x5017f0) shows the sky backdrop.
bool backdrop_is_sky(const karvex& machine, uint32_t value);
bool allow_side_fill(const karvex& machine);
// Repeats layer 4's side pattern (rows 192-223, 64 pixels wide) into the
// side areas of its picture when the layer shows it; false leaves the sides
// to the board.
bool fill_layer_sides(const karvex& machine, int layer, uint32_t* pixels, int width, int rows,
                      int side);
// Two bytes in replay scenes: extended draw distance and the standalone
// colour; the loader takes exactly two bytes of 0 or 1.
std::vector<uint8_t> save_scene_data(const gameplay_state& state);
bool load_scene_data(gameplay_state& state, const std::vector<uint8_t>& bytes);
// The 32-bit reads of 0x5011b0-0x501adc: the polygon budget, the mask tests and
// the Look back bit.
uint32_t filter_read32(karvex& machine, gameplay_state& state, uint32_t pc, uint32_t address,
                       uint32_t value);

// --- live_monitor.cpp ---

// Once per linked frame on the Live Monitor's machine, with the linked master
// (or none): drops the snapshot, then copies the master's computer-driven cars
// into it once both race the same course on a settled link.
void observe_link_source(karvex& machine, gameplay_state& state, karvex* source);
// A read at the course-cell routine: the course-cell word of a snapshot car
// takes that car's status word and block into RAM and answers its cell.
uint32_t filter_read(karvex& machine, gameplay_state& state, uint32_t address, uint16_t value);

// --- local_link.cpp ---

// The racing game's link of cabinets in one process. The three-machine form
// links the first (and the second when given) with the monitor and reports
// the monitor at position 2; the list form reports the list at 0-3 and the
// monitor at 4. std::invalid_argument for a group the link cannot make.
std::unique_ptr<local_cabinet_link> make_local_link(karvex* first, karvex* second, karvex* monitor);
std::unique_ptr<local_cabinet_link> make_local_link(const std::vector<karvex*>& cabinets,
                                                    karvex* monitor);
// What a retired cabinet publishes: its stored image with everything from
// byte 199 on cleared (bytes 200-467 followed live from a master, byte 286
// cleared), the car-data flag set, and bytes 1 and 6-15 live.
kxcomm::link_ram retired_cabinet_image(const kxcomm::link_ram& stored,
                                       const kxcomm::link_ram& live);

// --- auto_play.cpp ---

// The scenario players: "" coins up and drives two races, "views" cycles the
// cameras as it does, "alternate" and "intermediate" drive one race on those
// courses, "service" opens and leaves the test menu, "qualifying" changes the
// settings, qualifies and enters the initials SDK; null for any other name.
// `checking` turns on the milestones, the verdict and the frame limit.
std::unique_ptr<game::auto_play> create_auto_play(const std::string_view& scenario, int seed,
                                                  bool checking);

// --- draw_distance.cpp ---

// The game's write of its scenery list (the count byte at 0x501cc0).
void on_scenery_list(karvex& machine, gameplay_state& state, uint16_t lanes);
// Each display-list word: the cars the game draws, and at its scenery
// routine the extra scenery, rival cars, trackside and animated objects.
std::vector<game::extra_model> annotate_list_word(karvex& machine, gameplay_state& state,
                                                  uint32_t word);
// The polygon budget as the game's callers read it (0x7fffffff: no limit).
uint32_t budget_filter(const karvex& machine, const gameplay_state& state, uint32_t pc,
                       uint32_t value);
// Full detail: two coprocessor results read as -1.0 while the level of detail is off.
uint32_t filter_copro_read(const gameplay_state& state, uint32_t pc, uint32_t value);
// The skip flag of the game's own trackside objects at extended draw distance.
game::object_hooks draw_object(const karvex& machine, const gameplay_state& state, uint32_t object,
                               uint32_t size);

// --- animated_scenery.cpp ---

// A mask read by one of the animated-scenery routines, kept for the next pass.
void record_cell_check(const karvex& machine, gameplay_state& state, uint32_t pc, uint32_t address,
                       uint32_t value);
// The first eight cars' positions and draw-mask bits, for a list object that
// is one of them, in a race.
std::vector<game::visibility_record> object_visibility(const karvex& machine, uint32_t object);

// --- video_effects.cpp ---

// The per-object hooks of the ray-traced effects for object word `object`
// drawing polygon word `polygon` from model data `model` (a model outside the
// polygon ROM matches no model list): the object's tracing flag and a
// surface-effect hook setting each face's trace, light, lift, reflection and
// mirror members.
game::object_hooks video_effects(karvex& machine, unsigned int object, unsigned int polygon,
                                 const float* model);

// --- liveries.cpp ---

// The frame end's copy of the coloured models of the standalone colour into
// the player car's record.
void copy_standalone_colour(karvex& machine, const gameplay_state& state);
// Sets the paint hook and the draw hook (video effects, rival paint, the skip
// flag and the standalone colour), sharing the rival paint's face tables.
void install_liveries(karvex& machine, const std::shared_ptr<gameplay_state>& state,
                      game::gameplay_callbacks& hooks);

// --- replay_models.cpp ---

// The rear view: in the game's in-car view the player car's seat body is
// drawn as its exterior.
void remap_rear_view_model(karvex& machine, uint32_t object, uint32_t& texture, uint32_t& polygon,
                           uint32_t& size);
// The bodies and parts of the cars under an active replay override; false
// leaves the object out.
bool remap_model(karvex& machine, const gameplay_state& state, uint32_t object, uint32_t& texture,
                 uint32_t& polygon, uint32_t& size);
// Whether a captured object slot is a car for the replay camera.
bool is_replay_car(const karvex& machine, uint32_t object, uint32_t polygon);
// The view the replay camera uses: the game's (0-3) without an override, the
// override's (0-5) with one; none for an override's view outside 0-5.
std::optional<int> replay_view_index(const karvex& machine);
// The view word read with its rear-view bit turned while Look back is held
// (the free camera off).
uint32_t look_back_filter(const karvex& machine, uint32_t pc, uint32_t address, uint32_t value);

// --- replay_camera_views.cpp ---

// The replay session's camera operations on the replay machine: each
// installs an override (recorded views, the pose 0) and answers whether the
// machine took it. The first override of a session; mode 0 through all six
// views; mode 1 between the game's views and the replay-only ones; mode 2
// within the group; the next or previous captured car (direction +1 or -1).
bool init_replay_camera(karvex& machine);
bool cycle_replay_views(karvex& machine);
bool toggle_replay_view_group(karvex& machine);
bool cycle_view_within_group(karvex& machine);
bool switch_replay_car(karvex& machine, int direction);
// Whether a car may use the in-car view: the player's (or 0) always, a rival
// only while rivals are drawn on the player car's models.
bool car_has_cockpit(karvex& machine, unsigned car);
// Takes the source's rival-car setting; whether the picture may change (a
// rival's in-car view is left when rivals turn to arcade cars).
bool accepts_render_settings_from(karvex& machine, const karvex& source);

// --- replay_cockpit.cpp ---

// A human racer: a car whose identity byte is below 8 with its bit set in
// the racers' mask (the player's car counts as one where the panel and the
// cockpit ask).
bool car_is_racer(const karvex& machine, uint32_t car);
// The read of the player's view word: the newest steering and heading sample
// of the player's car (the one before kept), or none without a player car.
void take_player_sample(const karvex& machine, gameplay_state& state);
// The samples as each logic frame keeps them: a the newest, b the one before.
game::logic_record capture_logic_record(const gameplay_state& state);
// The models drawn with the car the replay camera sits in: the cockpit while
// mounted, and a followed rival's four wheels; `is_car` is the replay car filter.
std::vector<game::extra_model> extra_models(const karvex& machine, const gameplay_state& state,
                                            const std::function<bool(uint32_t, uint32_t)>& is_car,
                                            uint32_t object, uint32_t polygon);

// --- car_poses.cpp ---

// One replay car record (render3d::car_pose bytes) for each racing car.
std::vector<game::object_pose> capture_object_poses(const karvex& machine);
// The entry of the course's computer-driver table a computer car drives as;
// 0 for a racer, a car outside the records or no matching entry.
uint32_t computer_driver_entry(const karvex& machine, uint32_t car);

// --- car_panel.cpp ---

// The replay car panel of the frame: standings, and for the car the replay
// camera sits in its driver's name, lap, speed, car number and rank.
std::vector<game::side_panel_item> side_panel(karvex& machine);

// The name of driver entry `entry` (0: the player's) with its blanks trimmed;
// empty when the entry has no name.
std::string driver_name_text(karvex& machine, unsigned entry);
// The label of the car the replay camera follows: "Recorded car", "Player
// car", "Car N", or one of them marked unavailable.
std::string selected_car_text(const karvex& machine);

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
