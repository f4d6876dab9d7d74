// Pugnara, the fighting game: its registration, its running state on the
// board and the hooks that share it, its backdrops and name picture, the
// operator settings and ROM switches a host may change, and its scripted play.
//
// Map of this folder:
//   pn.h                 this header
//   registration.cpp     profile, controls, presentation and the registry entry
//   game_memory.cpp      checked reads and writes of the program ROM and the RAMs
//   player_blocks.h      the players' blocks in the RAM and the tile map's row length
//   gameplay_state.cpp   the running state, its hooks, its random numbers and the
//                        guard every board entry point passes first
//   backdrops.cpp        the named backdrops, the backdrop hooks and their entry points
//   name_picture.cpp     the 56 x 64 picture drawn into the game's name box
//   settings.cpp         the EEPROM settings, ROM switches, ROM patches and cheats
//   scripted_play.cpp    the scenario player and the "mash", "brawl", "fight" commands
//   remix.h              the fighter remix's record layout, fixed tables and cast index
//   remix_tables.cpp     the fixed tables: the cast, looks, owner sites, part groups
//   cast_index.cpp       the cast index scanned from the ROM, polygon counts, leans
//   remix_support.cpp    slot codes, look rows, the extra head block, record values,
//                        which record a player plays
//   slot_tables.cpp      the slot, select and roster-model tables (and a player's
//                        roster-model block), the code switch, the reset and the
//                        moves held after it
//   fighter_names.cpp    made names from weighted contributors
//   made_moves.cpp       a made fighter's move and command tables
//   make_fighter.cpp     a made fighter built into a host record
//   host_records.cpp     what stands in each record: picks, looks, the book of names
//   remix_apply.cpp      applying the remix and switching it on or off
//   ranking_names.cpp    made names in the game's ranking, on its screen and as text
//   auto_inputs.cpp      presses for players with a name pick, the hold bit, player marks
//   remix_frame.cpp      the frame end: the remix frame by frame and what runs after it
//   name_plates.cpp      made and look names in the fight screen's name plates
//   lean.cpp             head tilts and tints, made fighters' command sets, the
//                        boss's skin colour
//   model_build.cpp      each player's model set, departing fighter and build
//   neck_fit.cpp         the neck fit of made fighters and the owner of a shared model
//   video_hooks.cpp      the drawing hooks: the wireframe, the filters, the walk start, a
//                        made fighter's appearance, its torso and head, its colour sources
//   colour_hook.cpp      a made fighter's colours: head colours, outfit themes, skin, pale tone
//   fighter_dump.cpp     the first player's polygon lists as JSON lines at one frame
//   strands.cpp          the strands of fighters that changed, stopped or laid out again
//   pn_xgu_hle.h/.cpp    the high-level coprocessor consumer (pn_xgu_board.cpp: on the board)
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "board/game/auto_play.h"
#include "board/game/gameplay.h"
#include "board/game/records.h"
#include "games/pn/remix.h"

class karvex;

namespace game::pn {

inline constexpr std::string_view game_id = "pn";
// The fighters' polygons lie at and above this polygon address, the stage's below.
inline constexpr uint32_t fighter_polygon_bound = 0x80000;

// --- registration.cpp ---

extern const game::profile profile;
extern const game::controls controls;
extern game::presentation presentation;
// Fills the presentation's sky-art and object-decoder lists (static initialisation).
void init_presentation();

// --- game_memory.cpp ---
// "ROM" is the board's main-CPU image indexed by V60 address, little-endian;
// "RAM" the work RAM at 0x400000 (64 KB) and 0x500000 (256 KB). An access
// outside the image or both RAMs reads 0 and writes nothing.

bool rom_holds(const karvex& board, uint32_t address, uint32_t length);
uint8_t rom_byte(const karvex& board, uint32_t address);
uint32_t rom_u32(const karvex& board, uint32_t address);
// The bytes of a range the image holds; empty when it does not.
std::span<uint8_t> rom_range(karvex& board, uint32_t address, uint32_t length);
// Writes inside the image; nothing outside it.
void write_rom_byte(karvex& board, uint32_t address, uint8_t value);
void write_rom_u32(karvex& board, uint32_t address, uint32_t value);
uint8_t ram_byte(const karvex& board, uint32_t address);
int16_t ram_i16(const karvex& board, uint32_t address);
uint32_t ram_u32(const karvex& board, uint32_t address);
void write_ram_byte(karvex& board, uint32_t address, uint8_t value);
void write_ram_i16(karvex& board, uint32_t address, int16_t value);
// Whether [address, address + length) lies wholly inside one of the RAMs.
bool ram_holds(uint32_t address, uint32_t length);
// The status byte of player 0 or 1 in the game's player blocks.
uint8_t player_status(const karvex& board, uint32_t player);

// --- gameplay_state.cpp ---

// ROM bytes kept before a change, to be written back.
struct kept_rom_range {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
};

// --- colour_hook.cpp ---

// A colour in hexagonal HSV: hue in [0, 1), saturation and value in [0, 1].
struct hsv_colour {
  float h = 0.0f;
  float s = 0.0f;
  float v = 0.0f;
};
// 31 x a unit value to the nearest 5-bit component (halves away from zero), clamped.
int nearest_component(float unit);
// From and to 5-bit components.
hsv_colour to_hsv(int r, int g, int b);
void from_hsv(const hsv_colour& c, int& r, int& g, int& b);
// An outfit pixel in a theme (0-7, others as 0) about the outfit hue; themes
// 1 and 2 count it in the histogram (none: the pixel is kept, false).
bool outfit_theme_colour(int theme, float outfit_hue, const hsv_colour& c,
                         outfit_histogram* histogram, uint64_t frame, int& r, int& g, int& b);
// The pale tone of one look: a light blue-white by the colour's brightest component.
void pale_tone(int& r, int& g, int& b);

class gameplay_state;

// The colour hook of one drawn object: what its head entry, its outfit and
// its skin reference give (negative hues and saturation for none).
struct colour_work {
  gameplay_state* state = nullptr;
  uint64_t frame = 0;
  float head_hue = -1.0f;
  float head_saturation = -1.0f;
  float head_value_scale = 1.0f;
  float outfit_hue = -1.0f;
  int32_t outfit_theme = 0;
  outfit_histogram* histogram = nullptr;
  uint32_t skin_record = 0;  // 0: no skin matching
  bool inline_skin = false;  // the reference is inline_reference, not skin_reference
  colour_accumulator inline_reference{};
  colour_accumulator* skin_reference = nullptr;
  int32_t dominant = -1;  // 0 or more: the pale tone
  // A polygon's colour (5-bit components) under its appearance code.
  void operator()(uint32_t polygon, int code, int& r, int& g, int& b);
};

class gameplay_state : public game::gameplay_state {
 public:
  explicit gameplay_state(karvex& owner) : board(&owner) {}

  // A random number below n (0 for n = 0, the generator stepping all the
  // same); the first call seeds from the board's seed text, else the clock.
  uint32_t next_random(uint32_t n);

  // --- auto_inputs.cpp ---
  // Frame begin: the presses of players with a name pick, and the hold bit.
  void adjust_player_inputs();
  // Whether the select screen's pick may be confirmed now.
  bool auto_confirm_due(bool flag) const;
  // Bit 4 of a player's status byte.
  bool player_flag4(uint32_t player) const;
  // The marks beside each present player's side and the blanked text areas.
  void write_player_marks();
  void write_player_marks_if(bool flag);
  // A player's status byte and select cursor, 0 when the RAM is too short.
  uint8_t player_status_byte(uint32_t player) const;
  uint8_t player_cursor(uint32_t player) const;

  // --- remix_frame.cpp ---
  // Frame end: the name picture, the remix, the held move tables, the
  // strand log and the ranking names.
  void end_frame();
  void run_remix_frame();
  // The look row of the select screen: the head kind both players' fighters share.
  void choose_look_row();

  // The board's reset: the clock cheat and the fight tracking let go, and
  // the kept move tables stand in for the first frames.
  void reset_remix();

  // --- name_picture.cpp ---
  // Builds the picture from 56 x 64 pixels (0xRRGGBB) or clears it (null);
  // false, with nothing armed, for more than 15 colours.
  bool build_name_picture(const uint32_t* pixels);
  // Finds the name box and keeps the picture written into it, or withdraws it.
  void update_name_picture();
  // Whether the tile map shows the select screen's name box anywhere.
  bool name_box_visible() const;
  // The word the backdrop hash sees at a tile-RAM index: bit 16 and the
  // saved word inside the active picture's box, else 0.
  uint32_t backdrop_tile(uint32_t index) const;

  // --- settings.cpp ---
  // Writes `bytes` at a ROM address when the range's present bytes have
  // zlib's CRC-32 `expected`; whether it did.
  bool patch_rom_if_crc(uint32_t address, uint32_t length, uint32_t expected,
                        std::span<const uint8_t> bytes);

  // --- cast_index.cpp ---
  // The cast index, scanned from the ROM at the first call on this state.
  const cast_index_data& read_cast_record();
  void add_cast_record(uint32_t record);
  // The polygon count of a model pointer (-1 when it is none or outside the image).
  int32_t polygon_count(uint32_t model) const;
  // The polygon count of a model whose first polygon is at a word index.
  int32_t polygons_from(uint32_t first_polygon) const;
  // The first-polygon index of a model header, 0 outside the image.
  uint32_t model_first_polygon(uint32_t header) const;

  // --- remix_support.cpp ---
  uint8_t slot_code(uint32_t record, const kept_record& kept) const;
  void set_look_row(int32_t look);
  void make_extra_head_block(uint32_t record);
  void roll_record_values(uint32_t record);
  uint32_t player_record(uint32_t player) const;
  bool is_kept_record(uint32_t record) const;
  // The address the roster-model table in use gives a character, none without an entry.
  std::optional<uint32_t> roster_model_address(uint8_t character) const;
  // Appends the first-polygon indices of the models in player p's roster-model block.
  void slot_block_models(uint32_t player, std::vector<uint32_t>& out) const;
  // The made and look names in the fight screen's name plates.
  void write_player_names();
  // Mends the strands (hair and the like) of fighters that changed.
  void fix_strands();
  // One log line per strand task: where it stands, its highest point, its first points.
  void log_strands();
  void log_strands_if_ram();
  // make_fighter's word copy: word w of source s into the target record.
  void make_fighter_copy_word(uint32_t target, uint32_t word, uint32_t source,
                              const std::array<uint32_t, 3>& sources,
                              const std::array<uint8_t, 3>& kinds, std::array<uint8_t, 6>& owners);

  // --- model_build.cpp ---
  // Notices each player's change of record: the old fighter departs, the
  // new one's models fill the model set and, for a made fighter in a fight,
  // the build list, whose start is scheduled unless no_schedule.
  void build_models(bool no_schedule);
  // For a polygon of a fighter being built, the step the draw hook shows.
  bool build_fade(uint32_t polygon, build_fade_step& out);

  // --- neck_fit.cpp ---
  // The player whose model set holds a polygon: the only one that does; when
  // both do and both torsos were seen, the last answer unless the other
  // torso is more than twice as near the view; -1 when neither does.
  int32_t owner_player(uint32_t polygon);
  // The points of the polygon list at a word index of the polygon data
  // (its first two, then two a record), read once and cached by address.
  const std::vector<std::array<float, 3>>& torso_points(std::span<const float> data,
                                                        uint32_t polygon);
  // The torso of a player drawn under the current view: its camera and box.
  void note_torso(int32_t player, std::span<const float> data, uint32_t polygon);
  // Measures a head polygon of a player whose torso was seen (unless flag)
  // and gives, in the head's model space, the offset that closes the neck;
  // false when none applies.
  bool place_head(int32_t player, uint8_t flag, std::span<const float> data, uint32_t polygon,
                  float cos, float sin, std::array<float, 3>& offset);
  bool place_head_if_noted(int32_t player, uint8_t flag, std::span<const float> data,
                           uint32_t polygon, float cos, float sin, std::array<float, 3>& offset);

  // --- video_hooks.cpp ---
  // The hooks of one object drawn from the polygon data at `data` (the
  // polygon ROM or the second polygon store).
  game::object_hooks draw_fighter_object(uint32_t polygons, const float* data, uint32_t texture = 0,
                                         uint32_t size = 0);
  // The colour hook's outfit and skin of a polygon (colour_hook.cpp's caller).
  void outfit_of(uint32_t polygon, colour_work& work);

  // --- fighter_dump.cpp ---
  // At the chosen frame, the first player's polygon list drawn from the
  // polygon word (bit 23: the second store) as one JSON line, once.
  void dump_fighter(uint32_t texture, uint32_t polygon_word, uint32_t size);

  // --- lean.cpp ---
  // Made fighters take their host's command set in play and their own
  // outside it; an opponent made fighter sets the game's byte of its set.
  void sync_command_sets();
  // The commonest colour code of the boss's polygons, worked out once;
  // -1 without the boss's record.
  int32_t dominant_colour();
  // This frame's tilts of each player's head models, published in
  // model_tilts and (player 1's of a model player 0 also uses) second_model_tilts.
  void update_lean();

  // --- slot_tables.cpp ---
  void write_slot_tables();
  void write_select_table();
  void write_roster_model_table();
  // Switches the game's code onto the slot tables or back; whether a byte changed.
  bool patch_slot_code(bool on);
  void restore_moves();
  void restore_moves_early();

  // --- ranking_names.cpp ---
  // Follows the game's ranking and writes the made names on its screen.
  void update_ranking_names();
  // One line per named record: its 10 bytes in hexadecimal, a space, the name.
  std::string ranking_names_text() const;
  void set_ranking_names_text(std::string_view text);

  // --- remix_apply.cpp ---
  // Puts every cast record back and rebuilds what the remix needs, keeping
  // the made fighters the players and the current fight use.
  void apply_remix();
  void switch_remix(bool on, bool moves, bool names);
  // A record's bytes and per-record values, and putting them back.
  held_fighter hold_fighter(uint32_t record) const;
  void restore_fighter(uint32_t record, const held_fighter& fighter);

  // --- make_fighter.cpp, made_moves.cpp ---
  void make_fighter(uint32_t host);

  // --- host_records.cpp ---
  int32_t head_kind(uint32_t record);
  void make_head_block(uint32_t record, uint32_t model);
  void dress_host(uint32_t record, int32_t look);
  void set_record_pick(uint32_t record, int32_t mode, int32_t value);
  void name_fighter(uint32_t record);
  // The book of made names, built at the first call that needs it.
  const std::map<std::string, int32_t>& fill_name_book();
  bool set_fighter_name(uint32_t player, std::string_view text);
  void set_host_look(int32_t look);
  void refresh_fighters();
  void pick_characters();
  void pick_characters_when_ready();

  karvex* board;
  bool hold_bit = false;
  bool clock_latch = false;
  bool picture_armed = false;
  bool picture_active = false;
  int32_t picture_box = 0;
  std::vector<uint16_t> picture_chars;
  std::vector<uint16_t> picture_palette;
  std::vector<uint16_t> picture_tiles;
  std::vector<uint16_t> saved_chars;
  std::vector<uint16_t> saved_palette;
  std::vector<uint16_t> saved_tiles;
  bool remix_on = false;
  bool remix_moves = false;
  bool remix_names = false;
  bool name_box_shown = false;
  std::array<uint32_t, 2> cursor_records{};
  std::array<uint8_t, 180> ranking_copy{};
  bool ranking_copied = false;
  std::array<std::string, 18> ranking_names{};
  uint32_t ranking_version = 0;
  int32_t host_look = 0;
  int32_t look_row = -1;
  std::array<uint32_t, 2> look_records{};
  int64_t applied_frame = -1;
  uint32_t seed = 0;
  std::array<int32_t, 2> name_mode{1, 1};
  std::array<int32_t, 2> name_value{};
  std::array<uint32_t, 2> remembered_pick{};
  // The ROM bytes apply_rom_patches replaced, and the cheats' status lines
  // printed so far (0-2): both belong to this board.
  std::vector<kept_rom_range> kept_rom;
  int32_t cheat_lines_printed = 0;

  // The fighter remix (remix.h). The cast index is built once per state.
  cast_index_data cast_index;
  lean_list leans;
  std::map<uint32_t, std::string> fighter_names;
  std::map<uint32_t, std::string> look_names;
  std::map<uint32_t, uint32_t> moves_override;
  std::map<uint32_t, uint32_t> command_table_override;
  std::map<uint32_t, uint8_t> command_set_override;
  std::map<uint32_t, std::array<uint8_t, 6>> owner_kinds;
  std::map<uint32_t, float> fighter_random;
  std::map<uint32_t, float> fighter_tone;
  std::map<uint32_t, int32_t> fighter_outfit;
  std::unordered_map<uint32_t, outfit_histogram> outfit_histograms;
  std::unordered_map<uint32_t, colour_accumulator> skin_references;
  std::map<uint32_t, record_pick> record_picks;
  std::map<uint32_t, uint32_t> held_moves;
  uint64_t boot_frame = 0;
  std::map<uint32_t, held_fighter> held_fighters;
  bool fight_latch = false;
  int32_t fight_latch_frames = 0;
  std::set<uint32_t> seen_records;
  std::set<uint32_t> built_records;
  bool remix_applied = false;
  bool inside_remix_frame = false;
  std::array<uint32_t, 2> last_player_record{};
  bool names_refresh = false;
  bool tables_on = false;
  bool slot_tables_on = false;
  std::map<uint32_t, std::vector<uint32_t>> select_models;
  std::array<uint8_t, 2> host_chars{};
  std::map<std::string, int32_t> name_book;
  bool name_book_made = false;  // built once, even when no seed made it a name
  // What make_fighter's move step learns of the game's move tables, kept
  // while their words stay as they were: each table's words, which words
  // stand again outside their run, and which runs all tables share.
  struct move_table_facts {
    std::vector<std::array<uint32_t, move_words>> words;
    std::vector<std::array<bool, move_words>> repeated;
    std::vector<bool> uniform_runs;
    std::array<uint32_t, move_words> filled{};  // tables with a move at each slot
  };
  move_table_facts move_facts;
  // Set while the book's fighters are made: they write nothing into the
  // game's move tables, so the facts need no check between them.
  bool move_facts_fixed = false;
  float look_share = 1.0f;
  bool head_matches_torso = false;
  // First-use copies of the ROM this board's remix writes back: the look
  // row's bytes, the extra head records' empty heads, the select table, the
  // host look's ten spots and the game's own roster-model table.
  std::vector<uint8_t> kept_look_row;
  bool extra_heads_read = false;
  std::array<bool, 4> extra_head_empty{};
  std::vector<uint8_t> kept_select_table;
  std::vector<uint8_t> kept_look_spots;
  bool look_spots_valid = false;
  std::vector<uint8_t> saved_roster_models;
  int32_t dominant_colour_code = -2;  // -2 not worked out yet
  int32_t saved_rom_byte = -1;        // the game's own opponent command byte, -1 unread
  // The model build, per player.
  std::array<build_record, 2> builds;
  std::array<std::unordered_set<uint32_t>, 2> model_set;
  std::array<departing_fighter, 2> departing_fighters;
  bool last_no_schedule = false;
  int32_t last_owner = -1;
  // The head tilts, per player: this frame's list and the one of the record
  // before, published for tilt_countdown more frames after a change.
  std::unordered_map<uint32_t, model_tilt> model_tilts;
  std::unordered_map<uint32_t, model_tilt> second_model_tilts;
  std::array<uint32_t, 2> torso_polygon{};
  std::array<std::vector<model_tilt>, 2> tilt_list;
  std::array<std::vector<model_tilt>, 2> previous_tilt_list;
  std::array<int32_t, 2> tilt_countdown{};
  std::array<uint32_t, 2> tilt_record{};
  std::array<float, 2> move_lean{};
  std::array<float, 2> smoothed_lean{};
  std::array<neck_fit, 2> neck_fits;
  // Which torsos were noted in this walk, and how often a torso both
  // players share has been drawn in it.
  std::array<bool, 2> torso_noted{};
  int32_t shared_torso_count = 0;
  // How often each head polygon was drawn in this walk.
  std::unordered_map<uint32_t, int32_t> walk_counts;
  // Per body polygon, the skin colours the skin match has seen.
  std::unordered_map<uint32_t, colour_accumulator> skin_samples;
  // The points of each polygon list asked for, by address, kept for the state's life.
  std::unordered_map<uint32_t, std::vector<std::array<float, 3>>> model_points;
  // Per strand task (its RAM offset + 0x4c), each segment's root and
  // whether it was at rest, from the last strand pass.
  std::map<uint32_t, std::vector<std::array<float, 4>>> strand_rests;

 private:
  // make_fighter's draws: a random record of a cast name, and a random
  // record of a random name; out_of_range for a name the index lacks.
  uint32_t random_record_of_name(const std::string& name);
  uint32_t random_record();
  void build_fighter(uint32_t host);
  const move_table_facts& current_move_facts();
  // The made move and command tables of make_fighter; the count of empty move words.
  int32_t make_moves(uint32_t host, const std::array<std::string, 3>& names,
                     std::map<std::string, int32_t>& name_weights);
  void withdraw_name_picture();
  void arm_name_picture(int32_t box);
  void assert_name_picture();
  int32_t find_name_box() const;
};

game::gameplay_callbacks create_gameplay(karvex& board);
// At each display-list walk's start: the neck offsets follow what the last
// walk measured, and the walk's records are cleared (neck_fit.cpp).
void fit_necks(gameplay_state& state);
// --- video_hooks.cpp ---
// The drawing hooks of the fighting game, added to the board's hooks record.
void configure_video(karvex& board, const std::shared_ptr<gameplay_state>& state,
                     game::gameplay_callbacks& hooks);
// The code of a polygon of a model being built: -1 not drawn yet, 2 white, 3 grey, 0 its colour.
int appearance_code(const build_fade_step& step, int polygon);
// A colour's three 5-bit components under an appearance code.
void apply_effect_code(int code, int& r, int& g, int& b);
// The polygon data a drawn object's words come from: the second store when
// `data` is its start, else the polygon ROM.
std::span<const float> polygon_data_of(const karvex& board, const float* data);
// --- fighter_dump.cpp ---
// "frame[:file]": the frame (its leading digits) and the file (else standard error).
struct fighter_dump_setting {
  uint64_t frame = 0;
  std::optional<std::string> path;
};
fighter_dump_setting parse_dump_setting(std::string_view text);
// A polygon list's points and its quads (four point indices and a colour).
struct dumped_list {
  std::vector<std::array<float, 3>> points;
  std::vector<std::array<int32_t, 5>> quads;
};
// The slot of a cast record that names a polygon address ("18"-"74", "h<i>"
// in its head block, "k<offset>_<i>" in a part list); empty for none.
std::string dump_tag(const karvex& board, uint32_t record, uint32_t polygon);
// The list at a word index of the polygon data, read only inside it; quad
// colours from the palette through the colour table (0x7fff outside it).
dumped_list decode_dump_list(const karvex& board, std::span<const float> data, uint32_t polygon,
                             uint32_t texture, uint32_t size);
void write_dump_line(std::FILE* out, uint32_t record, const std::string& tag, uint32_t polygon_word,
                     const std::array<float, 12>& matrix, const dumped_list& list);
// One dump: its setting, its stream (opened at the first line) and the
// polygon words written so far.
class fighter_dump {
 public:
  explicit fighter_dump(std::string_view setting);
  ~fighter_dump();
  fighter_dump(const fighter_dump&) = delete;
  fighter_dump& operator=(const fighter_dump&) = delete;
  void dump(const karvex& board, uint32_t texture, uint32_t polygon_word, uint32_t size);

 private:
  std::FILE* stream();
  fighter_dump_setting setting_;
  bool opened_ = false;
  std::FILE* file_ = nullptr;
  std::set<uint32_t> written_;
};

// The board's fighting-game state, or null when the board runs another game.
std::shared_ptr<gameplay_state> state_of(karvex& board);

// --- backdrops.cpp ---

struct backdrop_name {
  std::string_view name;
  uint32_t hash;
};
extern const std::array<backdrop_name, 8> backdrop_names;
// The hashes recorded under a name, in table order.
std::vector<uint32_t> backdrop_hashes(std::string_view name);
// The first name recorded with a hash.
std::optional<std::string_view> backdrop_for_hash(uint32_t hash);
// Sky is shown exactly on screen word 0x5020f0; 0 keeps the previous decision.
bool backdrop_is_sky(uint32_t screen_word, bool previous);

bool load_backdrop_art(karvex& board, std::string_view name, std::vector<uint32_t>&& pixels,
                       int32_t width, int32_t height);
std::vector<std::string> backdrop_art_names(karvex& board);

// --- name_picture.cpp ---

inline constexpr int name_picture_width = 56;
inline constexpr int name_picture_height = 64;
// Pixels (name_picture_width x name_picture_height) or null to clear.
bool set_name_picture(karvex& board, const uint32_t* pixels);

// --- settings.cpp ---

// One machine setting: its EEPROM word, the shift of its byte and its bounds.
struct machine_setting_row {
  uint32_t word;
  uint32_t shift;
  int32_t minimum;
  int32_t maximum;
};
extern const std::array<machine_setting_row, 6> machine_settings;

int32_t get_eeprom_word(karvex& board);
bool set_eeprom_word(karvex& board, int32_t value);
int32_t get_machine_setting(karvex& board, uint32_t index);
bool set_machine_setting(karvex& board, uint32_t index, int32_t value);
void set_hold_bit(karvex& board, bool on);
bool set_quad_bytes(karvex& board, int32_t value);
bool set_rom_switch(karvex& board, bool on);
uint32_t apply_rom_patches(karvex& board);
void undo_rom_patches(karvex& board);
void apply_cheats(karvex& board, int32_t refill, bool low, bool hold_clock);

// --- the remix's board entry points (host_records.cpp, slot_tables.cpp, remix_apply.cpp,
// ranking_names.cpp, auto_inputs.cpp) ---
// Each does nothing and returns the neutral value on a board of another game.

bool set_fighter_name(karvex& board, int32_t player, std::string_view text);
// The book of made names (empty on another game).
const std::map<std::string, int32_t>& name_book(karvex& board);
void set_host_look(karvex& board, int32_t look);
bool patch_slot_code(karvex& board, bool on);
void set_remix(karvex& board, bool on, bool moves, bool names);
bool auto_confirm_due(karvex& board, bool flag);
// The ranking's made names as text and back (ranking_names.cpp), and the
// count of their changes.
uint32_t ranking_version(karvex& board);
std::string ranking_names_text(karvex& board);
void set_ranking_names_text(karvex& board, std::string_view text);

// --- scripted_play.cpp ---

std::unique_ptr<game::auto_play> create_auto_play(const std::string_view& scenario, int seed,
                                                  bool checked);
bool parse_script_command(std::string_view word, std::istringstream& rest,
                          game::script_frames& frames);
void append_fight_inputs(int count, uint32_t seed, game::script_frames& frames);

}  // namespace game::pn
