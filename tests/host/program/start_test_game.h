// A test-only game for the program's start: its registration, ROM set and
// game host (registered as the program's host), and the fixture that makes
// its set: invented file names and CRC-32s, the listings that name them in an
// assets folder with the game's code map, the set's zip and the I/O board
// BIOS zip beside it. Its main program is the board tests' synthetic game,
// which runs on native code unless a run asks for the interpreter.
//
// After every machine frame the host leaves marks the window tests read: the
// frame count, the program's pass count, the sound sample frames so far, the
// input bits pressed so far, the fast boots (one per machine reset in PC
// play), the calls of before_frame and the extremes of the wheel and the
// accelerator in the NVRAM (`nvram_marks`), and in place of the sound
// board's (silent) output a numbered ramp, sample frame i holding `ramp_value(i)` on both channels,
// so that a gap in what was played shows. It also paints the board's picture (which draws no layers
// yet) with eight upright colour bars, `bar_colours`, every other one with a tag in its top byte as
// the board's pixels carry (the Live Monitor's cabinet, painted after each
// linked frame, `monitor_bar_colours`); with KX_TEST_PLAYER_BANDS=1 a band
// of `player_band_colour` crosses a player's bars at its player's place
// (`player_band_parts`), so that a shot tells the cabinets apart; with
// KX_TEST_CUBE=1 it leaves the bars off and
// has the board draw a lit cube in its 3D instead, and with KX_TEST_CUBE=2 it
// is the half-rate variant: the cube turns every second frame and the game
// asks for interpolated pictures. With KX_TEST_FAULT_FRAME=N it asks the program,
// once, after machine frame N, to execute an unhandled opcode, which halts the
// machine. With KX_TEST_ATTRACT=1 it says it shows its attract, so that the
// menu opens over a running game. A second program carries the same game under the id "zph"
// (`zph_id`), for the tools only some games allow; it leaves no marks in the
// NVRAM, which an input replay's RAM hash covers. There a frame with every
// button of port 2 pressed reaches the game's ending (the NVRAM bytes the
// credits preview looks for), and each attach prints whether the game is
// told that an input replay plays ("start test game: attached; replaying %d").
//
// The game offers local multiplayer as the racing game does (its page texts:
// the Live Monitor allowed, players retired on a disconnect, four players),
// so a plain start runs the cabinet session runner (Start on a pad is its
// Start button; the link it makes for them tells, as the session drops it,
// whether each cabinet it retired still had its game shown: "start test
// game: a retired cabinet's game shown: %d"); with
// KX_TEST_SINGLE_CABINET set, and under "zph", it offers none and a plain
// start takes the single-cabinet way. With KX_TEST_THROW_FRAME=N its frame
// hook throws from machine frame N on; with KX_TEST_READY_AFTER=N it is
// ready for a join (or a LAN room) only from machine frame N on.
//
// With KX_TEST_LAN_PORT=N the game takes part in linked LAN races as a
// racing cabinet would, its rooms on base port N and its host socket on the
// port KX_TEST_LAN_HOST_PORT names (N + 1 without it), so that tests side by
// side never share a port: its shared race
// settings are the EEPROM's first three bytes (each below
// `lan_setting_limit`, else refused), and taking them writes them there; its
// LAN NVRAM range is `lan_nvram_offset`, `lan_nvram_length`; a departed
// cabinet's last image stands in for it as a driven car. After each frame
// of a linked game the host plays the link board's side of the game: it
// enables the board in the cabinet's role, writes the role and the machine's
// frame counter into its own car block (`lan_car_role`, `lan_car_counter`)
// and the role over the LAN NVRAM range, and copies the counters of the car
// blocks it sees into the NVRAM marks (`seen_counters`, one per cabinet).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "games/game_host/game_host.h"
#include "games/game_host/race_replay.h"

namespace start_test_game {

inline constexpr std::string_view id = "kxstart";
inline constexpr std::string_view zph_id = "zph";
inline constexpr const char* title = "Start Test";
inline constexpr const char* zip_name = "kxstart.zip";
inline constexpr const char* bios_zip_name = "karvexio.zip";

// The NVRAM's first bytes after a frame: little-endian 32-bit words.
struct nvram_marks {
  uint32_t frames = 0;
  uint32_t passes = 0;
  uint32_t sample_frames = 0;
  uint32_t pressed = 0;        // every input bit the board saw pressed: port 0, 1, 2 from bit 0
  uint32_t boots = 0;          // fast boots since the program started
  uint32_t before_frames = 0;  // calls of the host's before_frame
  // The analog channels the board saw: the wheel's lowest and highest value
  // (0x80 at rest) and the accelerator's highest (0x30 at rest).
  uint32_t wheel_low = 0;
  uint32_t wheel_high = 0;
  uint32_t accelerator_high = 0;
  // With KX_TEST_REPLAY_CALLS=1 the host gives race replay support (with no
  // recording) and counts the machine frames whose calls came in order:
  // before_frame, replay_support::start_recording, the frame, after_frame;
  // and the calls of start_recording made off the main thread.
  uint32_t ordered_frames = 0;
  uint32_t recordings_off_main = 0;
  // The player whose cabinet the host was made for: 1 for the data folder
  // itself, N for "/two-cabinets/N", 5 for the Live Monitor's folder. It
  // stays with the cabinet when its folder changes.
  uint32_t player = 0;
  // In a linked LAN race: the frame counter each cabinet's car block
  // carried when this one last saw it (0: never seen).
  std::array<uint32_t, 4> seen_counters{};
};
inline constexpr size_t nvram_mark_words = 16;
// The linked race's parts of the test game.
inline constexpr uint8_t lan_setting_limit = 8;
inline constexpr uint32_t lan_nvram_offset = 0x200;
inline constexpr uint32_t lan_nvram_length = 16;
inline constexpr int lan_car_role = 0;     // byte of the own car block
inline constexpr int lan_car_counter = 1;  // four bytes, little-endian
// The analog channels at rest.
inline constexpr uint32_t wheel_rest = 0x80;
inline constexpr uint32_t accelerator_rest = 0x30;
// The arcade bit (port 2 bit 0) the host's before_frame presses for the
// camera, the test game's one player input (a host input, key C by default).
inline constexpr uint8_t camera_button = 0x01;
inline constexpr uint32_t bar_colours[8] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00,
                                            0xff00ff, 0xff0000, 0x0000ff, 0x202020};
// Player N's band: rows N / 16 to (N + 1) / 16 of the picture's height,
// all above its middle row.
inline constexpr uint32_t player_band_colour = 0x808080;
inline constexpr int player_band_parts = 16;
// The Live Monitor's cabinet's bars: the players' in the reverse order.
inline constexpr uint32_t monitor_bar_colours[8] = {0x202020, 0x0000ff, 0xff0000, 0xff00ff,
                                                    0x00ff00, 0x00ffff, 0xffff00, 0xffffff};
inline int16_t ramp_value(uint64_t sample_frame) {
  return static_cast<int16_t>(static_cast<int64_t>(sample_frame % 30000) - 15000);
}

// The host: the game's save file and default EEPROM are settable by tests.
class host final : public game_host {
 public:
  void attach(game_context& context) override;
  void after_frame() override;
  void after_fast_boot() override { boots += 1; }
  bool in_attract() const override;
  // With KX_TEST_PLAY_STYLE=1 the game has the PC and Arcade play styles.
  bool has_play_style() const override;
  // With KX_TEST_QUICK_RESTART=1 the game's race restarts quickly, as the
  // racing game's solo race does, and its menu pad button is Back.
  bool can_quick_restart() const override;
  bool has_quick_restart() const override;
  bool quick_restart() override;
  // With KX_TEST_PATCHED_CODE set the game says at each reset that it
  // patched its code, so that its native code is built again.
  bool needs_recompile() override;
  const ::romset& romset() const override;
  const ::control_layout& control_layout() override;
  void before_frame(input_replay::input_frame& frame) override;
  replay_support* replay() override;
  std::vector<uint8_t> default_eeprom() const override { return default_image; }
  // With KX_TEST_PLAYER_SAVES=1 the game keeps "kxstart.sav", holding
  // "player N" for its cabinet's player.
  std::string save_file_name() const override;
  std::string save_data() const override;
  void load_save_data(const std::string& bytes) override { loaded = bytes; }
  uint64_t save_generation() const override { return generation; }
  const ::game_page_texts* game_page_texts() const override;
  bool boot_complete(const karvex& board) const override;
  // The cabinets of a session linked in lockstep (none of them link: the
  // synthetic game never enables its link block).
  std::unique_ptr<local_cabinet_link> make_local_link(const std::vector<karvex*>& cabinets,
                                                      karvex* monitor) override;
  bool ready_for_lan() const override;
  bool supports_lan() const override;
  lan_config lan_identity() const override;
  std::function<link_block(const link_block&)> lan_game_policy() const override;
  std::vector<uint8_t> shared_race_settings() const override;
  bool apply_shared_race_settings(std::span<const unsigned char> settings) override;
  std::pair<uint32_t, uint32_t> lan_nvram_range() const override;
  std::array<uint32_t, 4> trace_state(const karvex& board) const override;
  // A linked LAN race's link board side, after each frame.
  void play_link_board();

  std::vector<uint8_t> default_image;
  std::string save_name;
  std::string data;
  std::string loaded;
  uint64_t generation = 0;
  karvex* machine = nullptr;
  game_context* context = nullptr;
  std::array<uint32_t, 4> seen_counters{};
  uint64_t sample_frames = 0;
  uint32_t pressed = 0;  // input bits seen pressed
  uint32_t boots = 0;
  uint32_t before_frames = 0;
  uint32_t wheel_low = 255;
  uint32_t wheel_high = 0;
  uint32_t accelerator_high = 0;
  bool fault_asked = false;  // KX_TEST_FAULT_FRAME's request was made
  // KX_TEST_REPLAY_CALLS: the step of the frame's calls reached (0 none, 1
  // before_frame, 2 start_recording) at the board's frame `call_frame`.
  std::unique_ptr<replay_support> calls;
  // KX_TEST_REPLAY_SESSION: race replays of a recording always held.
  std::unique_ptr<replay_support> replays;
  bool replays_made = false;
  int call_step = 0;
  uint64_t call_frame = 0;
  uint32_t ordered_frames = 0;
  uint32_t recordings_off_main = 0;
  uint32_t player = 0;  // 0 until attached
  std::thread::id main_thread;
};

// The program's host (the one game_host_instance builds).
host& program_host();

// Writes the listings into `assets` ("games/common.romset" and the set's own)
// and the two zips into `folder`; `set_zip` names the set's archive there.
void write_set(const std::string& assets, const std::string& folder,
               const std::string& set_zip = zip_name, bool with_bios = true);
// The maincpu image of the set, for a folder of extracted images.
std::vector<uint8_t> main_program_image();
// Another archive: the same members but one, so that the set's identifying file is missing.
void write_foreign_zip(const std::string& path);

}  // namespace start_test_game
