// Pugnara, the fighting game: its registration, its running state on the
// board and the hooks that share it, its backdrops and name picture, the
// operator settings and ROM switches a host may change, and its scripted play.
//
// Map of this folder:
//   pn.h                 this header
//   registration.cpp     profile, controls, presentation and the registry entry
//   game_memory.cpp      checked reads and writes of the program ROM and the RAMs
//   gameplay_state.cpp   the running state, its hooks, its random numbers and the
//                        guard every board entry point passes first
//   backdrops.cpp        the named backdrops, the backdrop hooks and their entry points
//   name_picture.cpp     the 56 x 64 picture drawn into the game's name box
//   settings.cpp         the EEPROM settings, ROM switches, ROM patches and cheats
//   scripted_play.cpp    the scenario player and the "mash", "brawl", "fight" commands
//   pn_xgu_hle.h/.cpp    the high-level coprocessor consumer (pn_xgu_board.cpp: on the board)
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "board/game/auto_play.h"
#include "board/game/gameplay.h"
#include "board/game/records.h"

class karvex;

namespace game::pn {

inline constexpr std::string_view game_id = "pn";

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
uint8_t ram_byte(const karvex& board, uint32_t address);
int16_t ram_i16(const karvex& board, uint32_t address);
uint32_t ram_u32(const karvex& board, uint32_t address);
void write_ram_byte(karvex& board, uint32_t address, uint8_t value);
void write_ram_i16(karvex& board, uint32_t address, int16_t value);
// Whether [address, address + length) lies wholly inside one of the RAMs.
bool ram_holds(uint32_t address, uint32_t length);

// --- gameplay_state.cpp ---

// ROM bytes kept before a change, to be written back.
struct kept_rom_range {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
};

class gameplay_state : public game::gameplay_state {
 public:
  explicit gameplay_state(karvex& owner) : board(&owner) {}

  // A random number below n (0 for n = 0, the generator stepping all the
  // same); the first call seeds from the board's seed text, else the clock.
  uint32_t next_random(uint32_t n);

  // Frame begin: the hold bit. Frame end: the name picture.
  void adjust_player_inputs();
  void end_frame();
  // The board's reset: the clock cheat lets go and the remembered picks go.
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

 private:
  void withdraw_name_picture();
  void arm_name_picture(int32_t box);
  void assert_name_picture();
  int32_t find_name_box() const;
};

game::gameplay_callbacks create_gameplay(karvex& board);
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

// --- scripted_play.cpp ---

std::unique_ptr<game::auto_play> create_auto_play(const std::string_view& scenario, int seed,
                                                  bool checked);
bool parse_script_command(std::string_view word, std::istringstream& rest,
                          game::script_frames& frames);
void append_fight_inputs(int count, uint32_t seed, game::script_frames& frames);

}  // namespace game::pn
