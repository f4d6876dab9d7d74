#include "tests/host/program/start_test_game.h"

#include "tests/host/program/start_test_replay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "board/game/control_layout.h"
#include "board/game/game_context.h"
#include "board/game/game_page_texts.h"
#include "board/game/local_cabinet_link.h"
#include "board/game/registry.h"
#include "board/romset/romset.h"
#include "board/romset/romset_fixture.h"
#include "host/start/game_host_instance.h"
#include "machine/karvex.h"
#include "machine/linked_pair.h"
#include "support/display_list_builder.h"
#include "tests/machine/synthetic_game.h"

namespace start_test_game {
namespace {

using romset_test::bytes;

// The id the game registers under: the start tests' own, or that of the
// second test program, which carries the same game as "zph" so that the
// input replays and the recordings that only some games allow run on it.
#ifdef KX_START_TEST_GAME_ID
constexpr std::string_view registered_id = KX_START_TEST_GAME_ID;
#else
constexpr std::string_view registered_id = id;
#endif

const game::profile profile{
    .id = registered_id,
    .title = title,
    .romset_name = "kxstart",
    .code_map_path = "games/kxstart/kxstart_map.txt",
    .rom_hint = "the start tests build their set themselves",
};
// The racing game's steering and accelerator, driving two analog channels
// from their keys as the racing layout does (Left, Right and Up by default),
// and a camera button, a host input that the host maps to port 2 bit 0 in
// before_frame.
// KX_TEST_QUICK_RESTART=1: the race restarts quickly, and Back is the menu
// pad button, as in the racing game.
bool restarts_quickly() {
  static const bool on = [] {
    const char* text = std::getenv("KX_TEST_QUICK_RESTART");
    return text != nullptr && text[0] == '1';
  }();
  return on;
}

const game::controls controls = [] {
  game::controls c;
  c.analog_names = {"Wheel", "Accelerator"};
  c.analog_rest = {0x80, 0x30};
  c.analog_one_sided = {0, 1};
  c.analog_default_axis = {0, 5, 255, 255, 255, 255, 255, 255};
  c.layout.names[2] = "Steer Left";
  c.layout.names[3] = "Steer Right";
  c.layout.names[4] = "Accelerator";
  c.layout.setting_names[4] = "accelerator";
  c.layout.default_keys[0][2] = scancode::left;
  c.layout.default_keys[0][3] = scancode::right;
  c.layout.default_keys[0][4] = scancode::up;
  c.layout.digital_axes = {{0, 2, 3, true}, {1, -1, 4, false}};
  c.layout.names[6] = "Cycle camera";
  c.layout.setting_names[6] = "camera";
  c.layout.host_inputs[6] = input_replay::host_input::camera;
  c.layout.default_keys[0][6] = scancode::c;
  c.layout.default_pads.fill(-1);
  c.layout.default_pads[start_input] = 6;  // the gamepad's Start
  if (restarts_quickly()) c.layout.default_pads[menu_input] = pad_button::back;
  return c;
}();
// Ray tracing is allowed, as the racing game allows it: nothing is traced
// unless KX_RT_SHADOWS or KX_RT_REFLECTIONS asks.
game::presentation presentation{.raytrace_allowed = 1, .frame_rate = 60};

// KX_TEST_CUBE=1: the board draws a lit cube in its 3D and no bars are
// painted over it, so that the 3D is what the window shows. KX_TEST_CUBE=2:
// the half-rate variant: the cube turns every second machine frame (the list
// of an even frame is written again unchanged in the odd one, so its logic
// frames lie two machine frames apart) and the game asks for interpolated
// pictures, 120 a second.
int cube_mode() {
  static const int mode = [] {
    const char* text = std::getenv("KX_TEST_CUBE");
    if (text == nullptr) return 0;
    return text[0] == '1' ? 1 : text[0] == '2' ? 2 : 0;
  }();
  return mode;
}
bool cube_scene() {
  return cube_mode() != 0;
}

// Two files of the set's own: the synthetic program's vector table and its
// code, the first one's CRC-32 recognising an archive as this set.
constexpr romset_file own_files[] = {
    {.region = region_maincpu, .offset = 0, .mode = 0},
    {.region = region_maincpu, .offset = synthetic_game::boot_address, .mode = 0},
};

romset make_romset() {
  romset set;
  set.id = registered_id;
  set.zip_name = zip_name;
  set.set_name = "kxstart";
  set.title = title;
  set.region_layout[region_maincpu] = {0x2000000, 0xff};
  set.files = own_files;
  set.file_count = std::size(own_files);
  set.listing = "games/kxstart/kxstart.romset";
  set.id_file = 0;
  set.needs_io_bios = true;
  return set;
}

// Under "zph" every input bit a frame began with is kept in the work RAM,
// so that a replay whose buttons differ anywhere ends in another state; a
// frame with every button of port 2 pressed reaches the game's ending, the
// two bytes the credits preview looks for in the NVRAM.
constexpr size_t pressed_history_offset = 0x100;
constexpr size_t ending_offset = 0xf008;
game::gameplay_callbacks zph_gameplay(karvex& board) {
  game::gameplay_callbacks hooks;
  hooks.on_frame_begin = [&board] {
    const std::array<uint8_t, 3>& buttons = board.io_window().inputs.buttons;
    for (size_t port = 0; port < buttons.size(); ++port)
      board.work_ram()[pressed_history_offset + port] |= static_cast<uint8_t>(~buttons[port]);
    if (buttons[2] == 0) {
      board.nvram()[ending_offset] = 0x0d;
      board.nvram()[ending_offset + 1] = 0x09;
    }
  };
  return hooks;
}

// KX_TEST_THROW_FRAME=N: the game's frame hook throws from machine frame N
// on, as a game hook that meets impossible data does (0: never).
uint64_t throw_frame() {
  static const uint64_t frame = [] {
    const char* text = std::getenv("KX_TEST_THROW_FRAME");
    return text ? std::strtoull(text, nullptr, 10) : 0;
  }();
  return frame;
}
game::gameplay_callbacks kxstart_gameplay(karvex& board) {
  game::gameplay_callbacks hooks;
  if (throw_frame() == 0) return hooks;
  hooks.on_frame_begin = [&board] {
    if (board.frame_counter() >= throw_frame())
      throw std::runtime_error("test game: frame hook failed at frame " +
                               std::to_string(board.frame_counter()));
  };
  return hooks;
}

// The cabinets' pages of a game with local multiplayer, as the racing game's.
const ::game_page_texts page_texts{
    .live_monitor = true,
    .game_item_help = "The test game's settings.",
    .cabinets_page_help = "Shared settings.",
    .player_row_help = "This player's settings.",
    .waiting_text = "waiting for attract mode",
    .analog_item_help = "Change this player's axes.",
    .retire_on_disconnect = true,
    .max_players = 4,
};

const bool registered = [] {
  if (cube_mode() == 2) {
    presentation.interpolated_pictures = 1;
    presentation.frame_rate = 120;
  }
  game::register_game({.profile = &profile,
                       .controls = &controls,
                       .presentation = &presentation,
                       .create_gameplay = registered_id != id ? zph_gameplay : kxstart_gameplay});
  register_romset(make_romset());
  set_game_host_factory([]() -> std::unique_ptr<game_host> { return std::make_unique<host>(); });
  return true;
}();

struct named_file {
  std::string name;
  bytes data;
};

// Invented part names and contents; the BIOS images carry the CRC-32s the
// loader knows them by.
std::vector<named_file> common_files() {
  std::vector<named_file> files;
  for (int i = 0; i < 7; ++i)
    files.push_back({"kxs-common-" + std::to_string(i) + ".ic" + std::to_string(10 + i),
                     romset_test::pattern(64 + 16 * i, 200 + i)});
  return files;
}
std::vector<named_file> own_set_files() {
  return {{"kxs-main-0.ic1", synthetic_game::set_file(0)},
          {"kxs-main-1.ic2", synthetic_game::set_file(1)}};
}
named_file io_bios() {
  return {"kxs-io.ic3", romset_test::with_crc(romset_test::pattern(4096, 303), io_bios_crc)};
}
named_file adv_io_bios() {
  return {"kxs-io2.ic4", romset_test::with_crc(romset_test::pattern(4096, 304), adv_io_bios_crc)};
}

std::string listing(const std::vector<named_file>& files) {
  std::string text = "# invented by the start tests\n";
  for (const named_file& file : files) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", romset_test::crc_of(file.data));
    text += file.name + " " + crc + "\n";
  }
  return text;
}

void write_zip(const std::string& path, const std::vector<named_file>& files) {
  std::vector<romset_test::zip_entry> entries;
  for (const named_file& file : files) entries.push_back({file.name, file.data, true});
  romset_test::make_zip(path, entries);
}

// KX_TEST_PLAYER_BANDS=1: each cabinet's bars carry its player's band.
bool paints_player_bands() {
  static const bool on = [] {
    const char* text = std::getenv("KX_TEST_PLAYER_BANDS");
    return text != nullptr && text[0] == '1';
  }();
  return on;
}

// Eight upright colour bars over the whole picture, and across them the
// band of `player` when it has one (0: none).
void paint_bars(bitmap_rgb32& picture, uint32_t player,
                const uint32_t (&colours)[8] = bar_colours) {
  const int32_t band_top = static_cast<int32_t>(player) * picture.height / player_band_parts;
  const int32_t band_end = static_cast<int32_t>(player + 1) * picture.height / player_band_parts;
  // Every row is one of two: the bars, or the band; each is made once.
  std::vector<uint32_t> bars(static_cast<size_t>(picture.width));
  std::vector<uint32_t> band(bars.size());
  for (int32_t x = 0; x < picture.width; ++x) {
    const int bar = x * 8 / picture.width;
    const uint32_t tag = bar % 2 ? 0xff000000u : 0u;
    bars[x] = colours[bar] | tag;
    band[x] = player_band_colour | tag;
  }
  for (int32_t y = 0; y < picture.height; ++y) {
    const bool in_band = player != 0 && y >= band_top && y < band_end;
    std::copy(in_band ? band.begin() : bars.begin(), in_band ? band.end() : bars.end(),
              picture.row(y));
  }
}

}  // namespace

namespace {

// The cube's list, palette entries and shading levels; the model goes into
// the polygon ROM.
void write_cube_scene(karvex& board) {
  kx_test::display_list_builder list;
  list.screen_window(248, 192, 0, 495, 0, 383).scale(64, 64).centre(0, 0);
  list.texture_words(0x40100, {0x401, 0x402, 0x403, 0x404, 0x405, 0x406});
  std::array<float, 12> place = kx_test::translation_matrix(1.5f, 1.0f, 6);
  if (cube_mode() == 2) {
    // A turn about the upright axis, a step every second frame.
    const float angle = 0.15f * static_cast<float>(board.frame_counter() / 2);
    const float c = std::cos(angle), s = std::sin(angle);
    place = {c, 0, -s, 0, 1, 0, s, 0, c, 1.5f, 1.0f, 6};
  }
  list.matrix(place).draw_object(0x40100, 0x30000000, 0).end();
  for (uint32_t list_base : {0x600000u, 0x610000u}) {
    uint32_t address = list_base;
    for (const uint16_t word : list.words()) {
      board.write_word(address, word, 0xffff);
      address += 2;
    }
  }
  const auto palette = [](uint32_t entry) { return 0x900000 + 2 * entry; };
  const auto shading = [](uint32_t bank) {
    return 0x910000 + 2 * (bank * 0x2000 + (31 << 8) + 63);
  };
  const std::pair<uint32_t, uint16_t> writes[] = {
      {palette(0x1001), 0x801f}, {palette(0x1003), 0x83e0}, {palette(0x1006), 0xfc00},
      {shading(0), 31 << 3},     {shading(1), 31 << 3},     {shading(2), 31 << 3}};
  for (const auto& [address, value] : writes) board.write_word(address, value, 0xffff);
  if (cube_mode() == 2) {
    // The turning cube shows every face in turn: the other three get colours
    // too (yellow, magenta, cyan), so that no side of it is black on black.
    for (const auto& [entry, value] :
         {std::pair<uint32_t, uint16_t>{0x1002, 0x83ff}, {0x1004, 0xfc1f}, {0x1005, 0xffe0}})
      board.write_word(palette(entry), value, 0xffff);
  }
  board.write_word(0x680002, 0x1f, 0xffff);
}

}  // namespace

const ::romset& host::romset() const {
  return *find_romset(registered_id);
}

const ::game_page_texts* host::game_page_texts() const {
  // "zph" and a start with KX_TEST_SINGLE_CABINET offer no local
  // multiplayer, so that a plain start takes the single-cabinet way.
  static const bool single = std::getenv("KX_TEST_SINGLE_CABINET") != nullptr;
  if (registered_id != id || single) return nullptr;
  return &page_texts;
}

bool host::boot_complete(const karvex& board) const {
  return board.game_ready();
}

bool host::ready_for_lan() const {
  // KX_TEST_READY_AFTER=N: not before machine frame N, so that a join waits.
  static const uint64_t after = [] {
    const char* text = std::getenv("KX_TEST_READY_AFTER");
    return text ? std::strtoull(text, nullptr, 10) : 0;
  }();
  return machine && machine->game_ready() && machine->frame_counter() >= after;
}

namespace {

// KX_TEST_LAN_PORT: the rooms' base port (0: the game has no LAN play).
uint16_t lan_port() {
  static const uint16_t port = [] {
    const char* text = std::getenv("KX_TEST_LAN_PORT");
    return static_cast<uint16_t>(text ? std::strtoul(text, nullptr, 10) : 0);
  }();
  return port;
}

// The EEPROM's bytes as its saved image orders them: the I/O board's words
// low byte first, or the board's own image without them.
uint8_t eeprom_byte(const karvex& board, size_t at) {
  if (const eeprom_words* words = board.eeprom())
    return static_cast<uint8_t>((*words)[at / 2] >> (8 * (at % 2)));
  return board.substitute_eeprom()[at];
}
void set_eeprom_byte(karvex& board, size_t at, uint8_t value) {
  if (eeprom_words* words = board.eeprom()) {
    const int shift = 8 * static_cast<int>(at % 2);
    uint16_t& word = (*words)[at / 2];
    word = static_cast<uint16_t>((word & ~(0xff << shift)) | value << shift);
    return;
  }
  board.substitute_eeprom()[at] = value;
}

constexpr size_t shared_settings_size = 3;

}  // namespace

bool host::supports_lan() const {
  return lan_port() != 0;
}

lan_config host::lan_identity() const {
  lan_config config;
  if (lan_port() == 0) return config;
  config.magic = {'K', 'X', 'T', 'S'};
  config.variant = 1;
  config.base_port = lan_port();
  static const uint16_t host_port = [] {
    const char* text = std::getenv("KX_TEST_LAN_HOST_PORT");
    return static_cast<uint16_t>(text ? std::strtoul(text, nullptr, 10) : 0);
  }();
  config.host_port = host_port;
  config.mode = 1;
  config.max_members = 4;
  return config;
}

std::function<link_block(const link_block&)> host::lan_game_policy() const {
  // The departed car drives on as a slave with its last car block.
  return [](const link_block& last) {
    link_block out = last;
    out[1] = 2;
    out[4] = 1;
    return out;
  };
}

std::vector<uint8_t> host::shared_race_settings() const {
  if (!machine) return {};
  std::vector<uint8_t> settings;
  for (size_t k = 0; k < shared_settings_size; ++k) settings.push_back(eeprom_byte(*machine, k));
  return settings;
}

bool host::apply_shared_race_settings(std::span<const unsigned char> settings) {
  if (!machine || settings.size() != shared_settings_size) return false;
  for (const unsigned char value : settings)
    if (value >= lan_setting_limit) return false;
  for (size_t k = 0; k < shared_settings_size; ++k) set_eeprom_byte(*machine, k, settings[k]);
  return true;
}

std::pair<uint32_t, uint32_t> host::lan_nvram_range() const {
  return {lan_nvram_offset, lan_nvram_length};
}

void host::play_link_board() {
  kxcomm* link = machine->link_block();
  const int role = context ? context->link_role : 0;
  if (link == nullptr || (role != 1 && role != 2)) return;
  link->enable = 1;
  link->ram[1] = static_cast<uint8_t>(role);
  link->ram[4] = 1;
  const uint32_t counter = static_cast<uint32_t>(machine->frame_counter());
  link->ram[kxcomm::own_car_block + lan_car_role] = static_cast<uint8_t>(role);
  for (int b = 0; b < 4; ++b)
    link->ram[kxcomm::own_car_block + lan_car_counter + b] =
        static_cast<uint8_t>(counter >> (8 * b));
  for (uint32_t k = 0; k < lan_nvram_length; ++k)
    machine->nvram()[lan_nvram_offset + k] = static_cast<uint8_t>(role);
  for (size_t cabinet = 0; cabinet < seen_counters.size(); ++cabinet) {
    const size_t at = kxcomm::first_car_slot + kxcomm::car_block_size * cabinet + lan_car_counter;
    uint32_t seen = 0;
    for (int b = 0; b < 4; ++b) seen |= uint32_t{link->ram[at + b]} << (8 * b);
    if (seen != 0) seen_counters[cabinet] = seen;
  }
}

std::array<uint32_t, 4> host::trace_state(const karvex& board) const {
  return {static_cast<uint32_t>(board.frame_counter()), boots, board.game_ready() ? 1u : 0u, 0};
}

const ::control_layout& host::control_layout() {
  return controls.layout;
}

namespace {

bool counts_replay_calls() {
  static const bool on = [] {
    const char* text = std::getenv("KX_TEST_REPLAY_CALLS");
    return text != nullptr && text[0] == '1';
  }();
  return on;
}

// Race replay support with no recording, whose recording step checks that
// it comes after before_frame and before the frame.
class call_order final : public replay_support {
 public:
  explicit call_order(host& owner) : owner_(owner) {}
  bool has_recording() const override { return false; }
  std::shared_ptr<replay_session> open_session(unsigned long long) override { return nullptr; }
  void start_recording() override {
    if (std::this_thread::get_id() != owner_.main_thread) owner_.recordings_off_main += 1;
    const bool in_order = owner_.call_step == 1 && owner_.machine &&
                          owner_.machine->frame_counter() == owner_.call_frame;
    owner_.call_step = in_order ? 2 : 0;
  }

 private:
  host& owner_;
};

}  // namespace

replay_support* host::replay() {
  if (!replays_made) {
    replays_made = true;
    replays = make_test_replays(machine);
  }
  if (replays) return replays.get();
  if (!counts_replay_calls()) return nullptr;
  if (!calls) calls = std::make_unique<call_order>(*this);
  return calls.get();
}

void host::before_frame(input_replay::input_frame& frame) {
  before_frames += 1;
  call_step = 1;
  call_frame = machine ? machine->frame_counter() : 0;
  if (cube_scene() && machine) write_cube_scene(*machine);
  if (frame.host_inputs & input_replay::host_input::camera) frame.buttons[2] |= camera_button;
}

namespace {

// The player of a cabinet's folder: the data folder's 1, "/two-cabinets/N"'s
// N, the Live Monitor's 5.
uint32_t player_of_folder(const std::string& folder) {
  const std::string marker = "/two-cabinets/";
  const size_t at = folder.rfind(marker);
  if (at != std::string::npos)
    return static_cast<uint32_t>(std::atoi(folder.c_str() + at + marker.size()));
  const std::string monitor = "/live-monitor";
  if (folder.size() >= monitor.size() &&
      folder.compare(folder.size() - monitor.size(), monitor.size(), monitor) == 0)
    return 5;
  return 1;
}

bool keeps_player_saves() {
  static const bool on = [] {
    const char* text = std::getenv("KX_TEST_PLAYER_SAVES");
    return text != nullptr && text[0] == '1';
  }();
  return on;
}

class test_link final : public local_cabinet_link {
 public:
  test_link(const std::vector<karvex*>& cabinets, karvex* monitor)
      : group_(cabinets, monitor), monitor_(monitor) {
    for (size_t k = 0; k < cabinets.size() && k < 4; ++k) cabinets_[k] = cabinets[k];
  }
  // The Live Monitor's host hears of no frame (only the players' do), so
  // its bars are painted here.
  void run_frame(uint64_t) override {
    group_.run_frame();
    if (monitor_ && !cube_scene())
      paint_bars(monitor_->compositor().geometry.frame_bitmap, 0, monitor_bar_colours);
  }
  cabinet_link_state cabinet_state(unsigned index) const override {
    const karvex* machine = index < 4 ? cabinets_[index] : index == 4 ? monitor_ : nullptr;
    if (machine == nullptr || machine->link_block() == nullptr) return {};
    const kxcomm& link = *machine->link_block();
    return {link.ram[2], link.ram[3], link.counter};
  }
  // A retired cabinet shows the others its link RAM as it stands.
  bool retire(karvex& machine) override {
    const bool retired = group_.retire(machine, [](const kxcomm::link_ram& previous,
                                                   const kxcomm::link_ram&) { return previous; });
    if (retired) retired_.push_back(&machine);
    return retired;
  }
  // The session drops the link before the cabinets it retired: whether their
  // games were still shown is told here.
  ~test_link() override {
    for (const karvex* machine : retired_)
      std::fprintf(stderr, "start test game: a retired cabinet's game shown: %d\n",
                   machine->game_shown() ? 1 : 0);
  }

 private:
  linked_pair group_;
  std::array<karvex*, 4> cabinets_{};
  karvex* monitor_ = nullptr;
  std::vector<const karvex*> retired_;
};

}  // namespace

std::unique_ptr<local_cabinet_link> host::make_local_link(const std::vector<karvex*>& cabinets,
                                                          karvex* monitor) {
  return std::make_unique<test_link>(cabinets, monitor);
}

std::string host::save_file_name() const {
  return keeps_player_saves() ? "kxstart.sav" : save_name;
}

std::string host::save_data() const {
  return keeps_player_saves() ? "player " + std::to_string(player) + "\n" : data;
}

void host::attach(game_context& context) {
  machine = context.machine;
  if (player == 0) player = player_of_folder(context.data_folder);
  this->context = &context;
  main_thread = std::this_thread::get_id();
  // What the game is told of an input replay, for the tests to read (only
  // "zph" may replay).
  if (registered_id != id)
    std::fprintf(stderr, "start test game: attached; replaying %d\n", context.replaying);
  if (cube_scene() && machine) {
    machine->images().polygons = kx_test::cube_mesh(1).bytes();
    machine->renderer().board.polygon_rom = machine->images().polygons;
  }
}

namespace {

// KX_TEST_FAULT_FRAME: after that machine frame the program is asked once
// to execute an opcode the V60 has no handler for (0: never).
uint64_t fault_frame() {
  static const uint64_t frame = [] {
    const char* text = std::getenv("KX_TEST_FAULT_FRAME");
    return text ? std::strtoull(text, nullptr, 10) : 0;
  }();
  return frame;
}

// KX_TEST_ATTRACT=1: the game says it shows its attract, so that the menu
// opens over a running game.
bool shows_attract() {
  static const bool attract = [] {
    const char* text = std::getenv("KX_TEST_ATTRACT");
    return text != nullptr && text[0] == '1';
  }();
  return attract;
}

}  // namespace

bool host::in_attract() const {
  return shows_attract();
}

bool host::has_play_style() const {
  static const bool offered = std::getenv("KX_TEST_PLAY_STYLE") != nullptr;
  return offered;
}

bool host::can_quick_restart() const {
  return restarts_quickly();
}
bool host::has_quick_restart() const {
  return restarts_quickly();
}
bool host::quick_restart() {
  return restarts_quickly();
}

bool host::needs_recompile() {
  return std::getenv("KX_TEST_PATCHED_CODE") != nullptr;
}

void host::after_frame() {
  if (!machine) return;
  if (call_step == 2 && machine->frame_counter() == call_frame + 1) ordered_frames += 1;
  call_step = 0;
  if (!fault_asked && fault_frame() != 0 && machine->frame_counter() >= fault_frame()) {
    fault_asked = true;
    machine->write32(synthetic_game::fault_request_address, 1);
  }
  std::vector<int16_t>& samples = machine->audio_samples();
  for (size_t i = 0; i + 1 < samples.size(); i += 2) {
    samples[i] = samples[i + 1] = ramp_value(sample_frames);
    sample_frames += 1;
  }
  const std::array<uint8_t, 3>& buttons = machine->io_window().inputs.buttons;
  pressed |= static_cast<uint32_t>(~(buttons[0] | buttons[1] << 8 | buttons[2] << 16)) & 0xffffff;
  const std::array<uint8_t, 8>& analog = machine->io_window().inputs.analog;
  wheel_low = std::min<uint32_t>(wheel_low, analog[0]);
  wheel_high = std::max<uint32_t>(wheel_high, analog[0]);
  accelerator_high = std::max<uint32_t>(accelerator_high, analog[1]);
  play_link_board();
  const uint32_t words[nvram_mark_words] = {
      static_cast<uint32_t>(machine->frame_counter()),
      static_cast<uint32_t>(machine->work_ram()[0] | machine->work_ram()[1] << 8 |
                            machine->work_ram()[2] << 16 | machine->work_ram()[3] << 24),
      static_cast<uint32_t>(sample_frames),
      pressed,
      boots,
      before_frames,
      wheel_low,
      wheel_high,
      accelerator_high,
      ordered_frames,
      recordings_off_main,
      player,
      seen_counters[0],
      seen_counters[1],
      seen_counters[2],
      seen_counters[3]};
  if (!cube_scene())
    paint_bars(machine->compositor().geometry.frame_bitmap, paints_player_bands() ? player : 0);
  // Under "zph" the marks stay out of the NVRAM: an input replay runs its
  // frames without the host's frame hooks, and its RAM hash covers the NVRAM.
  if (registered_id != id) return;
  for (size_t w = 0; w < nvram_mark_words; ++w)
    for (int b = 0; b < 4; ++b)
      machine->nvram()[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
}

std::vector<uint8_t> main_program_image() {
  return synthetic_game::make_regions(synthetic_game::id, true).maincpu;
}

host& program_host() {
  return static_cast<host&>(*game_host_instance());
}

void write_set(const std::string& assets, const std::string& folder, const std::string& set_zip,
               bool with_bios) {
  std::filesystem::create_directories(assets + "/games/kxstart");
  std::filesystem::create_directories(folder);
  std::vector<named_file> common = common_files();
  std::vector<named_file> common_listing = common;
  common_listing.push_back(io_bios());
  common_listing.push_back(adv_io_bios());
  romset_test::write_text(assets + "/games/common.romset", listing(common_listing));
  romset_test::write_text(assets + "/games/kxstart/kxstart.romset", listing(own_set_files()));
  // The program's code map, as the game ships one: its entry and its three
  // interrupt handlers, so that the game runs on native code.
  std::string code_map;
  for (uint32_t pc :
       {synthetic_game::boot_address, synthetic_game::vblank_handler_address,
        synthetic_game::timer_handler_address, synthetic_game::uart_handler_address}) {
    char line[32];
    std::snprintf(line, sizeof line, "entry %06x\n", pc);
    code_map += line;
  }
  romset_test::write_text(assets + "/games/kxstart/kxstart_map.txt", code_map);

  std::vector<named_file> set = common;
  for (named_file& file : own_set_files()) set.push_back(file);
  write_zip(folder + "/" + set_zip, set);
  if (with_bios) write_zip(folder + "/" + bios_zip_name, {io_bios()});
}

void write_foreign_zip(const std::string& path) {
  std::vector<named_file> files = common_files();
  files.push_back(own_set_files()[1]);
  write_zip(path, files);
}

}  // namespace start_test_game
